#!/usr/bin/env bash
# The installer as a user's silent install uses it, in a fresh Wine prefix:
# installs both programs, a Start-menu entry and an uninstaller; the
# installed console program converts a file; the uninstaller removes it all.
#   installer-test.sh SETUP.exe MAKER DESKTOP_NAME CONSOLE_NAME APP_ID VERSION WINE_RUNNER
set -uo pipefail
setup="$1" maker="$2" desktop="$3" console="$4" app_id="$5" version="$6" wine="$7"
dir="$(mktemp -d)"
trap 'WINEPREFIX="$dir/prefix" wineserver -k 2>/dev/null; rm -rf "$dir"' EXIT
export WINEPREFIX="$dir/prefix" # made fresh by the runner
status=0
fail() { echo "FAIL: $*"; status=1; }
run() { "$wine" "$@"; local s=$?; wineserver -w; return $s; }

run "$setup" /S || fail "the installer exited with $?"
folder="$WINEPREFIX/drive_c/Program Files/$maker/$desktop"
for file in "$desktop.exe" "$console.exe" Uninstall.exe README.txt LICENSE.txt; do
  [ -f "$folder/$file" ] || fail "not installed: $file"
done
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$desktop.lnk"
[ -f "$shortcut" ] || fail "no Start-menu entry"
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_id"
run reg query "$key" /v DisplayVersion 2>/dev/null | grep -q "$version" || fail "no uninstall entry for version $version"

printf 'name,n\nBob,1\n' > "$dir/small.csv"
(cd "$dir" && run "C:\\Program Files\\$maker\\$desktop\\$console.exe" -cp small.csv >/dev/null 2>&1)
[ "$(cat "$dir/small.json" 2>/dev/null)" = $'\xEF\xBB\xBF[{"n":1,"name":"Bob"}]' ] ||
  fail "the installed console program did not convert: $(cat "$dir/small.json" 2>&1)"

# The uninstaller copies itself away and runs from there; run waits for it.
run "C:\\Program Files\\$maker\\$desktop\\Uninstall.exe" /S || fail "the uninstaller exited with $?"
[ ! -e "$folder" ] || fail "left behind: $(ls "$folder")"
[ ! -e "$WINEPREFIX/drive_c/Program Files/$maker" ] || fail "the maker's empty folder is left"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is left"
run reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is left"
[ $status = 0 ] && echo "Installed, converted and uninstalled."
exit $status
