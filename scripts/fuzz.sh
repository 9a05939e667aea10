#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) and runs
# each, starting from its committed seed corpus and the inputs earlier runs kept.
#
#   scripts/fuzz.sh [seconds per target (default 60)] [target ...]
#   scripts/fuzz.sh --campaign [--runs N] [--time SECONDS] [target ...]
#   scripts/fuzz.sh --merge [target ...]
#
# The first form is a bounded run (CI runs 20 s per target). --campaign runs each target
# until it has made N executions (default 10,000,000) or SECONDS have passed (default: no
# limit), and writes a report per target to <build>/campaign/<target>.txt (executions,
# exec/s, coverage, corpus size, faults) and a summary to <build>/campaign/summary.txt.
# --merge adds to fuzz/corpus/<target> the kept inputs that reach coverage it lacks.
#
# Targets: dbc_source image_eval exports calibration calibration_files table_records
# (default: all). calibration and table_records keep their files on the test backend's
# memory disk; calibration_files is the calibration target on real files (the platform
# layer's file code) and shares the calibration corpus.
# Inputs found are kept in <build>/corpus/<target> and reused by the next run; a crashing
# input is saved as <build>/artifacts/<target>/crash-* (replay it with
# <build>/fuzz/fuzz_<target> <file>, or with the GCC replay build/.../fuzz_replay_<target>).
# Environment: MPX_FUZZ_BUILD_DIR (default build/fuzz), MPX_FUZZ_CXX (default clang++-14).
# Exits non-zero when any target finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=bounded
seconds=60
runs=10000000
limit=0
case "${1:-}" in
  --campaign) mode=campaign; shift ;;
  --merge) mode=merge; shift ;;
  [0-9]*) seconds=$1; shift ;;
esac
while [[ $mode == campaign && $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --time) limit=$2; shift 2 ;;
    *) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
all_targets=(dbc_source image_eval exports calibration calibration_files table_records)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

# The committed corpus a target starts from.
seeds_of() {
  case $1 in
    calibration_files) echo fuzz/corpus/calibration ;;
    *) echo "fuzz/corpus/$1" ;;
  esac
}

build=${MPX_FUZZ_BUILD_DIR:-build/fuzz}
cxx=${MPX_FUZZ_CXX:-clang++-14}
cc=${cxx/clang++/clang}
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DMPX_BUILD_FUZZ=ON -DMPX_BUILD_TESTS=OFF -DMPX_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [[ $mode == merge ]]; then
  for t in "${targets[@]}"; do
    before=$(find "$(seeds_of "$t")" -type f | wc -l)
    "$build/fuzz/fuzz_$t" -merge=1 "$(seeds_of "$t")" "$build/corpus/$t" >"$build/merge-$t.log" 2>&1
    echo "$t: $(( $(find "$(seeds_of "$t")" -type f | wc -l) - before )) inputs added to $(seeds_of "$t")"
  done
  exit 0
fi

report_dir="$build/campaign"
mkdir -p "$report_dir"
failed=()
header=$(printf '%-18s %12s %8s %8s %8s %8s %7s' target executions exec/s seconds cov features corpus)
echo "$header"
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  log="$build/fuzz-$t.log"
  mkdir -p "$corpus" "$artifacts"
  if [[ $mode == campaign ]]; then
    bounds=(-runs="$runs")
    if ((limit > 0)); then bounds+=(-max_total_time="$limit"); fi
  else
    bounds=(-max_total_time="$seconds")
  fi
  status=0
  started=$SECONDS
  "$build/fuzz/fuzz_$t" "${bounds[@]}" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$(seeds_of "$t")" \
    >"$log" 2>&1 || status=$?
  elapsed=$((SECONDS - started))
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  files=$(find "$corpus" -type f | wc -l)
  line=$(printf '%-18s %12s %8s %8s %8s %8s %7s' "$t" "${executions:-?}" "${speed:-?}" \
         "$elapsed" "${cov:-?}" "${features:-?}" "$files")
  echo "$line"
  faults=none
  if ((status != 0)); then
    failed+=("$t")
    faults="exit $status: $(grep -E -m1 'ERROR|check failed' "$log" || echo 'see the log')"
    echo "fuzz_$t found a fault (exit $status); see $log and $artifacts" >&2
    grep -E 'ERROR|check failed|SUMMARY' "$log" | head -5 >&2 || true
  fi
  if [[ $mode == campaign ]]; then
    # One line per target, so campaigns of single targets run side by side add up.
    echo "$line" >"$report_dir/$t.line"
    { echo "$header"; cat "$report_dir"/*.line; } >"$report_dir/summary.txt"
    {
      echo "target:      $t"
      echo "executions:  ${executions:-?} (goal $runs)"
      echo "exec/s:      ${speed:-?}"
      echo "seconds:     $elapsed"
      echo "coverage:    ${cov:-?} edges, ${features:-?} features"
      echo "corpus:      $files inputs in $corpus"
      echo "faults:      $faults"
      echo "log:         $log"
    } >"$report_dir/$t.txt"
  fi
done
if ((${#failed[@]})); then
  echo "faults found by: ${failed[*]}" >&2
  exit 1
fi
