#!/usr/bin/env bash
# Makes the packages: the Debian package from the release build (checked with lintian) and
# the zip of the 32-bit Windows DLLs for the host driver's developers from the cross build.
# Installs what it needs first. Prints where they are, with their contents and sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
MPX_WITH_PACKAGING=1 scripts/install-deps.sh

# The date in the package's changelog is the last commit's, so one commit packs the same.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

cmake --preset release >/dev/null
cmake --build --preset release --target installed curvegen
(cd build/release && cpack >/dev/null)
deb=$(ls build/release/packages/mpx-q770_*.deb)
# Every tag lintian keeps is explained in packaging/debian/lintian-overrides.
if ! report=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "$report" >&2
  echo "package: lintian finds errors or warnings in $deb" >&2
  exit 1
fi

# The cross build runs the database compiler and the curve generator of the release build.
cmake --preset windows >/dev/null
cmake --build --preset windows --target installed
(cd build/windows && cpack >/dev/null)
zip=$(ls build/windows/packages/mpx-q770-*-win32.zip)

echo
dpkg-deb --info "$deb" | sed -n '/Package:/,/Installed-Size:/p'
dpkg-deb --contents "$deb" |
  awk '$1 !~ /^d/ {size = $3; $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); printf "  %8s %s\n", size, $0}'
python3 - "$zip" <<'PYTHON'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for entry in archive.infolist():
        if not entry.is_dir():
            print(f"  {entry.file_size:>8} {entry.filename}")
PYTHON
echo
for file in "$deb" "$zip"; do echo "package: $file ($(stat -c %s "$file") bytes)"; done
