#!/usr/bin/env bash
# Each program's manifest, read back from its resource section, declares
# per-monitor (v2) DPI awareness with the older systems' fallback, and long
# paths, in the namespaces the system reads them from.
#   manifest-test.sh OBJCOPY PROGRAM.exe...
set -uo pipefail
objcopy="$1"
shift
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
status=0
for program in "$@"; do
  "$objcopy" -O binary --only-section=.rsrc "$program" "$dir/rsrc" || { echo "FAIL: no resources in $program"; status=1; continue; }
  for declaration in \
    '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' \
    '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' \
    '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'; do
    grep -aqF "$declaration" "$dir/rsrc" || { echo "FAIL: $(basename "$program") lacks $declaration"; status=1; }
  done
done
exit $status
