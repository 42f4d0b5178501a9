#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) in build/fuzz
# and runs them, as many side by side as there are cores; exits with a
# non-zero status if any target met a crash, leak, time-out or out-of-memory.
#
#   scripts/run-fuzzers.sh [-t SECONDS] [-r RUNS] [-k] [-b DIR] [-n] [TARGET...]
#     -t SECONDS  time per target (default 20; 0: no time limit)
#     -r RUNS     also stop a target after RUNS executions (default: no limit)
#     -k          keep and grow the working corpus in <build>/corpus/<target>
#                 (otherwise each run starts from the seeds alone)
#     -b DIR      build directory (default build/fuzz)
#     -n          do not configure or build; run the programs already in DIR/fuzz
#     TARGET      names as in fuzz/CMakeLists.txt (default: every target)
#   FUZZ_JOBS=N   parallel fuzzing processes per target (default 1)
#   FUZZ_AT_ONCE=N  targets run side by side (default: the number of cores)
#   FUZZ_TIMEOUT=S  seconds one input may take (default 10; long runs at a
#                 low priority on a busy machine want more)
#
# A finding is written as <build>/findings/<target>/crash-*, leak-*,
# timeout-* or oom-*; run the target on that file to reproduce it:
#   build/fuzz/fuzz/<target>_fuzzer build/fuzz/findings/<target>/crash-...
# For each failing target the output also holds why (the property that
# failed, the first lines of the sanitizer's report) and the failing input
# as base64, so that a CI log whose build tree is gone is enough to rebuild
# the input and replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
runs=0
keep=0
build=build/fuzz
make=1
while getopts "t:r:kb:n" opt; do
  case "$opt" in
    t) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    k) keep=1 ;;
    b) build=$OPTARG ;;
    n) make=0 ;;
    *) sed -n '2,25p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

if ((make)); then
  bash scripts/setup-debian.sh
  if command -v ccache >/dev/null; then
    export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKESTRIN_FUZZ=ON -DKESTRIN_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-2}" --target fuzzers
fi

if (($# == 0)); then
  set -- $(sed -n 's/^kestrin_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: its seeds, its run, and a result line in <build>/logs/<target>.result.
fuzz_one() {
  local target=$1
  local bin=$build/fuzz/${target}_fuzzer
  local seeds=$build/seeds/$target
  local findings=$build/findings/$target
  local corpus=$build/corpus/$target
  local log=$build/logs/$target.log
  rm -rf "$seeds"
  mkdir -p "$findings" "$corpus"
  "$bin" --write-seeds="$seeds" >/dev/null
  ((keep)) || { rm -rf "$corpus"; mkdir -p "$corpus"; }
  local limit=(-max_total_time="$seconds")
  ((runs > 0)) && limit+=(-runs="$runs")
  local jobs=${FUZZ_JOBS:-1}
  local parallel=()
  ((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs")
  local committed=()
  [ -d fuzz/corpus/"$target" ] && committed=(fuzz/corpus/"$target")
  local start result=ok
  start=$(date +%s)
  touch "$build/logs/$target.start"
  # -timeout: one input may take 10 s (FUZZ_TIMEOUT); -rss_limit_mb / -malloc_limit_mb: 2 GiB
  # for the whole process, 512 MiB for one allocation.
  if ! "$bin" "${limit[@]}" "${parallel[@]}" -timeout="${FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" "${committed[@]}" \
      >"$log" 2>&1; then
    result="FAILED (see $log and $findings)"
  fi
  local elapsed=$(($(date +%s) - start))
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{s += $1} END {print s + 0}')
  printf '%-18s %12s %8s  %s\n' "$target" "$execs" "$elapsed" "$result" >"$build/logs/$target.result"
}

# Why a target failed, and each input it wrote, as base64. The log holds the
# input's bytes as well (grep -a reads it as text), and cat -v shows the
# control characters of a report line instead of passing them on.
report_failure() {
  local target=$1
  local log=$build/logs/$target.log
  local findings=$build/findings/$target
  echo "--- $target: why it failed ($log)"
  # From the first line that gives a reason: the property or the sanitizer's
  # report with its first frames.
  awk 'n < 24 && (n > 0 || /FUZZ PROPERTY FAILED|ERROR: |runtime error:|deadly signal|terminate called|uncaught exception/) { print; n++ }' \
    "$log" | cut -c 1-300 | cat -v
  grep -a -E '^SUMMARY: ' "$log" | cut -c 1-300 | cat -v || true
  # The inputs written in this run: named in the log, or else the findings
  # newer than the run's start (several fuzzing processes log elsewhere).
  local inputs=()
  mapfile -t inputs < <(grep -a -o 'Test unit written to .*' "$log" | sed 's/^Test unit written to //' | sort -u)
  if ((${#inputs[@]} == 0)); then
    mapfile -t inputs < <(find "$findings" -type f -newer "$build/logs/$target.start" 2>/dev/null | sort)
  fi
  local input shown=0
  for input in "${inputs[@]}"; do
    [ -f "$input" ] || continue
    shown=1
    local name size
    name=$(basename "$input")
    size=$(stat -c %s "$input")
    if ((size > 1048576)); then
      echo "--- $target: input $name is $size bytes, too large to print"
      continue
    fi
    echo "--- $target: input $name ($size bytes) as base64; rebuild and replay it with"
    echo "    base64 -d > $name <<'EOF' ... EOF; <build>/fuzz/${target}_fuzzer $name"
    base64 "$input"
    echo "--- end of $name"
  done
  if ((!shown)); then
    echo "--- $target: no input file written; libFuzzer's own lines:"
    grep -a -E '^Base64: ' "$log" | cut -c 1-8000 || echo "(none)"
  fi
}

# Targets run side by side, one per core (FUZZ_AT_ONCE), each on its own
# process; the table is printed in the order the targets were given.
at_once=${FUZZ_AT_ONCE:-$(nproc)}
mkdir -p "$build/logs"
running=0
for target in "$@"; do
  rm -f "$build/logs/$target.result"
  if ((running >= at_once)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

status=0
printf '%-18s %12s %8s  %s\n' target executions seconds result
for target in "$@"; do
  result_file=$build/logs/$target.result
  if [ ! -f "$result_file" ]; then
    printf '%-18s %12s %8s  %s\n' "$target" - - "FAILED (no result; see $build/logs/$target.log)"
    status=1
    continue
  fi
  cat "$result_file"
  if grep -q FAILED "$result_file"; then
    status=1
    report_failure "$target" >&2
  fi
done
exit $status
