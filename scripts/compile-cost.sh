#!/usr/bin/env bash
# What each translation unit costs to compile: builds a tree from scratch with
# every compiler run timed, then lists the files by CPU time with their peak
# memory, and the total.
#
#   scripts/compile-cost.sh [-b DIR] [-t TARGET] [-j JOBS] [-n ROWS] [-- CMAKE_ARGS...]
#     -b DIR     build directory, emptied first (default build/cost)
#     -t TARGET  what to build (default kestrin, the program alone)
#     -j JOBS    compiler runs at once (default: the number of cores); CPU
#                times are sums of user and system time, so they hardly depend
#                on it, but a machine busy with other work inflates them
#     -n ROWS    rows of the table (default 25)
#     CMAKE_ARGS further configure arguments (default: -DCMAKE_BUILD_TYPE=Release
#                -DKESTRIN_TESTS=OFF -DKESTRIN_FAKE_SERVER=OFF)
#
# The table is also written to DIR/compile-cost.txt. A Release tree compiles a
# library's sources in groups (KESTRIN_UNITY); one group alone:
#   scripts/compile-cost.sh -t src/readers/CMakeFiles/kestrin_readers.dir/Unity/unity_air_cxx.cxx.o
# File by file: -- -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_FAKE_SERVER=OFF -DKESTRIN_UNITY=OFF
# clang users can add -- -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-ftime-trace
# and open the .json files beside the objects in chrome://tracing.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/cost
target=kestrin
jobs=$(nproc)
rows=25
while getopts "b:t:j:n:" opt; do
  case "$opt" in
    b) build=$OPTARG ;;
    t) target=$OPTARG ;;
    j) jobs=$OPTARG ;;
    n) rows=$OPTARG ;;
    *) sed -n '2,21p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" = "--" ] && shift
cmakeArgs=("$@")
((${#cmakeArgs[@]})) || cmakeArgs=(-DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_FAKE_SERVER=OFF)

command -v /usr/bin/time >/dev/null || { echo "compile-cost: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }

rm -rf "$build"
mkdir -p "$build"
log=$PWD/$build/compile-times.log
# The compiler launcher: one line per compiler run, "user system maxKB output".
launcher=$PWD/$build/timed-compile.sh
cat >"$launcher" <<EOF
#!/usr/bin/env bash
out=""; prev=""
for a in "\$@"; do [ "\$prev" = "-o" ] && out=\$a; prev=\$a; done
exec /usr/bin/time -f "%U %S %M \$out" -a -o "$log" "\$@"
EOF
chmod +x "$launcher"

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" "${cmakeArgs[@]}" >/dev/null
start=$(date +%s)
cmake --build "$build" -j "$jobs" --target "$target" >/dev/null
elapsed=$(($(date +%s) - start))

{
  printf '%8s %9s  %s\n' "CPU s" "peak MB" "translation unit (or precompiled header)"
  awk '{ printf "%8.2f %9.0f  %s\n", $1 + $2, $3 / 1024, $4 }' "$log" | sort -rn | head -n "$rows"
  awk -v e="$elapsed" -v j="$jobs" '{ cpu += $1 + $2; if ($3 > peak) peak = $3; n++ }
    END { printf "\n%d compiler runs: %.0f CPU s in all, the largest peaking at %.0f MB; %d s on %d jobs\n",
          n, cpu, peak / 1024, e, j }' "$log"
} | tee "$build/compile-cost.txt"
