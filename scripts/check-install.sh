#!/usr/bin/env bash
# Checks the install and the Debian package as a user meets them: the release build installed
# into a fresh prefix that is then moved elsewhere, and the package (scripts/package.sh makes
# it) unpacked into another directory. From each: every tool's --help and --version and one
# real command; a small C host program (tests/install/host.c) built against the installed
# libraries through find_package and through pkg-config, and run; and nothing in the prefix
# may name the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
version=$(sed -n 's/^project(mpx_q770 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=(build/release/packages/mpx-q770_"${version}"_*.deb)
[[ -f ${package[0]} ]] || { echo "check-install: no package; run scripts/package.sh" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mpx-check-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Nothing may come from the build tree by the environment either.
unset LD_LIBRARY_PATH MPX_MODELDB_LIBRARY MPX_CALIBMOD_LIBRARY PKG_CONFIG_PATH CMAKE_PREFIX_PATH

fail() { echo "check-install: $*" >&2; exit 1; }

check_prefix() {
  local prefix=$1 work=$2
  echo "check-install: $prefix"
  mkdir -p "$work/base" "$work/working" "$work/store"
  export MPX_SPOOL_DIR=$work/store

  for tool in mpxq qxcal dbc; do
    "$prefix/bin/$tool" --help >/dev/null || fail "$tool --help"
    [[ $("$prefix/bin/$tool" --version) == "$tool $version" ]] || fail "$tool --version"
  done
  "$prefix/bin/mpxq" query 0x1007 4=3 9=0 >/dev/null || fail "mpxq query"
  "$prefix/bin/dbc" check --quiet src/mpx/mpxapi/modeldb/db/{root,drv,internal,lm,mnt,pa,sm,tables}.mdb ||
    fail "dbc check"
  # The installed compiler asks the image it holds: the shipped source answers the same.
  "$prefix/bin/dbc" diff --shipped src/mpx/mpxapi/modeldb/db >/dev/null || fail "dbc diff"
  "$prefix/bin/qxcal" sample "$work/base/htab0000.tbl" >/dev/null || fail "qxcal sample"
  # The library beside the tool is the one loaded, even with the build tree's on the search path.
  local loaded
  loaded=$(LD_LIBRARY_PATH=$source_dir/build/release/lib "$prefix/bin/qxcal" calibrate \
             "$work/base/htab0000.tbl" --work "$work/working" --levels 3,0,-5,0,0,5 --json |
           python3 -c 'import json, sys; print(json.load(sys.stdin)["library"])')
  [[ $(realpath "$loaded") == $(realpath "$prefix")/* ]] || fail "qxcal loaded $loaded"

  # The host program, through the CMake package config...
  cmake -S tests/install -B "$work/host-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/host-cmake" >/dev/null
  rm -rf "$work/working" && mkdir "$work/working"
  "$work/host-cmake/host" "$work/base" "$work/working" || fail "host (find_package)"
  # ... and through pkg-config.
  local flags
  flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs mpx-q770-modeldb mpx-q770-calibmod)
  # shellcheck disable=SC2086 # the flags are words
  cc -std=c11 -Wall -Wextra -Werror tests/install/host.c -o "$work/host-pkg-config" $flags \
     -Wl,-rpath,"$prefix/lib"
  rm -rf "$work/working" && mkdir "$work/working"
  "$work/host-pkg-config" "$work/base" "$work/working" || fail "host (pkg-config)"

  # Nothing names the build tree: no run path, no string in any file.
  if grep -rlF "$source_dir" "$prefix"; then fail "files above name the build tree $source_dir"; fi
  local object
  while IFS= read -r -d '' object; do
    readelf -d "$object" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -v '\[\$ORIGIN' &&
      fail "$object has a run path outside the prefix"
  done < <(find "$prefix/bin" "$prefix/lib" -type f -print0)
  unset MPX_SPOOL_DIR
}

# An install, moved after installing: the run paths and the tools' library search are
# relative to where the files are.
cmake --install build/release --prefix "$scratch/installed" >/dev/null
mv "$scratch/installed" "$scratch/moved"
check_prefix "$scratch/moved" "$scratch/work-installed"

dpkg-deb -x "${package[0]}" "$scratch/package"
check_prefix "$scratch/package/usr" "$scratch/work-package"
echo "check-install: the installed prefix and the package work from where they are"
