#!/usr/bin/env bash
# The Windows console program against the Linux one, on a table of inputs:
# the same exit status, compact output byte for byte the same, pretty output
# the same with each line feed stored as CR LF.
#   console-matches-linux.sh LINUX_ROWSMITHCMD WINDOWS_ROWSMITHCMD.exe WINE_RUNNER
set -uo pipefail
linux="$1" windows="$2" wine="$3"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# name|content (printf format)
inputs=(
  'plain.csv|name,age,city\nBob,42,Paris\nAnn,7,Oslo\n'
  'numbers.csv|a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r\n42,-7,+5,007, 12,2147483648,1.5,1e3,.5,0x10,0x1p3,0x1.8p-1074,0x1p-1074,1e-310,inf,"42",9007199254740993,12 \n'
  '日本語の表.csv|名前,値\nélan,1\n'
  'emoji 😀.csv|😀,𝄞\nx,y\n'
  'utf16le.csv|\xff\xfea\x00,\x00\xe9\x00\n\x00\x3d\xd8\x00\xde,\x001\x00\n\x00'
  'utf16be.csv|\xfe\xff\x00a\x00,\x00b\x00\n\x00x\x00,\x002'
  'latin1.csv|caf\xe9,na\xefve\n\xe0,\xff\n'
  'cr-only.csv|a,b\r1,2\r3,4\r'
  'quoted-crlf.csv|a,b\r\n"line one\r\nline two","say ""hi"""\r\n'
  'header-only.csv|a,b\n'
  'empty.csv|'
)
status=0
fail() { echo "FAIL: $*"; status=1; }
for entry in "${inputs[@]}"; do
  name="${entry%%|*}"
  printf "${entry#*|}" > "$name"
done
# compare NAME SWITCHES: both programs convert NAME with SWITCHES.
compare() {
  local name="$1" switches="$2"
  local base="${name%.csv}${switches// /}"
  "$linux" -o $switches "$name" "$base.linux.json" >/dev/null 2>&1
  local linux_status=$?
  "$wine" "$windows" -o $switches "$name" "$base.windows.json" >/dev/null 2>&1
  local windows_status=$?
  [ "$linux_status" = "$windows_status" ] || fail "$name $switches: exit status $linux_status on Linux, $windows_status on Windows"
  [ -e "$base.linux.json" ] || [ ! -e "$base.windows.json" ] || fail "$name $switches: only Windows wrote a file"
  [ -e "$base.linux.json" ] || return
  if [ "$switches" = "-cp" ]; then
    cmp -s "$base.linux.json" "$base.windows.json" || fail "$name $switches: outputs differ"
  else
    sed 's/$/\r/' "$base.linux.json" | head -c -1 | cmp -s - "$base.windows.json" ||
      fail "$name $switches: the Windows output is not the Linux output with CR LF line ends"
  fi
}
for entry in "${inputs[@]}"; do
  name="${entry%%|*}"
  for switches in "" "-cp" "-nh"; do
    compare "$name" "$switches"
  done
done
# The system's encodings by the same names: Linux's iconv, Windows' code
# pages; bytes that do not decode fail on both at the same byte.
printf '\xe9\xcd\xd1,\xc7\xcf\xd2\xcf\xc4\n\xf0\xc5\xd4\xd2,\xf3\xd0\xc2\x9a\n' > koi8.csv
printf 'a,b\n\x80\xe9,\xb0\xdb\xfe\n' > dos.csv
printf 'a,b\n\x93\xfa,\x81 \n' > sjis.csv
for args in "--encoding=KOI8-R koi8.csv" "--encoding=cp437 dos.csv" \
            "--encoding=windows-1251 koi8.csv" "--encoding=shift_jis sjis.csv"; do
  compare "${args#* }" "${args% *}"
done
for system in linux windows; do
  if [ $system = linux ]; then "$linux" --encoding=shift_jis sjis.csv; else "$wine" "$windows" --encoding=shift_jis sjis.csv; fi \
    >/dev/null 2>sjis.$system.errors
  grep -q 'shift_jis text at byte 7' sjis.$system.errors || fail "shift_jis on $system: not byte 7: $(cat sjis.$system.errors)"
done
"$wine" "$windows" --encoding=koi8 plain.csv >/dev/null 2>unknown.errors
grep -q "or a code page such as cp437, koi8-r" unknown.errors ||
  fail "an unknown --encoding name does not say where to find the names"
# Exit status of runs that fail before converting.
for args in "missing.csv" "-nh" "-x plain.csv" "--encoding=no-such-encoding plain.csv" "--encoding=cp99999 plain.csv"; do
  "$linux" $args >/dev/null 2>&1; linux_status=$?
  "$wine" "$windows" $args >/dev/null 2>&1; windows_status=$?
  [ "$linux_status" = "$windows_status" ] || fail "$args: exit status $linux_status on Linux, $windows_status on Windows"
done
# A wildcard reaches the program as typed, as with Windows' own console
# programs: no file that matches it is converted or replaced in its place.
printf 'a\n1\n' > xa.csv
for pattern in 'x?.csv' 'x*.csv' 'x>.csv' 'x<.csv' 'x"csv'; do
  "$linux" "$pattern" >/dev/null 2>&1; linux_status=$?
  "$wine" "$windows" "$pattern" >/dev/null 2>"$dir/errors"; windows_status=$?
  [ "$linux_status" = "$windows_status" ] || fail "$pattern: exit status $linux_status on Linux, $windows_status on Windows"
  grep -q "Input file not found\." "$dir/errors" || fail "$pattern: not reported as missing: $(cat "$dir/errors")"
done
[ ! -e xa.json ] || fail "a wildcard converted xa.csv"
echo previous > oa.json
"$wine" "$windows" -o xa.csv 'o?.json' >/dev/null 2>&1
[ "$(cat oa.json)" = previous ] || fail "the output o?.json replaced oa.json"
rm -f oa.json xa.json
# A name outside the ANSI code page converts that file and no other one.
"$wine" "$windows" "日本語の表.csv" >/dev/null 2>&1
[ -e "日本語の表.json" ] || fail "no 日本語の表.json from its own name"
[ "$(ls *.json | grep -cv '\.\(linux\|windows\)\.json$')" = 1 ] || fail "other files written: $(ls)"
[ $status = 0 ] && echo "The Windows console program matches the Linux one on ${#inputs[@]} inputs."
exit $status
