#!/usr/bin/env bash
# Shows that the power-cut test has teeth: for each flush of the calibration (FlushSite in
# src/dump/qx_cal/calibmod/file_layer.h), a build that leaves that one flush out
# (-DMPX_CAL_OMIT_FLUSH=<site>) must fail tests/reliability/power_cut_test.cpp.
#
#   scripts/flush-check.sh [site ...]      # default: every site
#
# Builds under build/flush-<site> (only the power-cut test); logs in build/flush-<site>.log.
# Exits non-zero when a build without its flush still passes.
set -euo pipefail
cd "$(dirname "$0")/.."

all_sites=(WorkingFile WorkingFileMove NameRemoval HistoryLine HistoryFile)
sites=("$@")
if ((${#sites[@]} == 0)); then sites=("${all_sites[@]}"); fi

passed=()
for site in "${sites[@]}"; do
  build="build/flush-$site"
  log="build/flush-$site.log"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMPX_CAL_OMIT_FLUSH="$site" \
    -DMPX_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$build" -j2 --target reliability_power_cut_test >/dev/null
  if "$build/tests/reliability/reliability_power_cut_test" --gtest_brief=1 >"$log" 2>&1; then
    echo "without $site: the power-cut test passes (the flush is not shown to be needed)"
    passed+=("$site")
  else
    echo "without $site: the power-cut test fails ($(grep -c '^\[  FAILED  \] States' "$log") states), as it must"
  fi
done
if ((${#passed[@]})); then
  echo "not shown to be needed: ${passed[*]}" >&2
  exit 1
fi
