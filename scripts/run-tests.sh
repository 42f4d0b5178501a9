#!/usr/bin/env bash
# Installs what is needed, builds kestrin and runs every test.
#   scripts/run-tests.sh            plain build (warnings are errors)
#   scripts/run-tests.sh sanitize   AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/run-tests.sh tsan       ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-plain}
jobs=${JOBS:-$(nproc)}

bash scripts/setup-debian.sh

# Reuse earlier compilations of the same sources, from any checkout.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
fi

# The sanitizer builds keep line tables only (-g1): their reports still name
# file and line, and the build tree takes half the disk of full debug info.
# AddressSanitizer with UndefinedBehaviorSanitizer is built unoptimised: at -O1
# the compiler takes over twice as long on the heaviest readers, and about a
# third longer over the whole tree.
case "$mode" in
  plain)
    build=build/test
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_WERROR=ON
    ;;
  sanitize)
    build=build/sanitize
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
      -DKESTRIN_SANITIZE=address,undefined -DKESTRIN_WERROR=ON
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  tsan)
    build=build/tsan
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
      -DKESTRIN_SANITIZE=thread -DKESTRIN_WERROR=ON
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
    ;;
  *)
    echo "usage: $0 [plain|sanitize|tsan]" >&2
    exit 2
    ;;
esac

cmake --build "$build" -j "$jobs"
# The database engines the capture tests read from, for this run only.
source scripts/capture-engines.sh
trap capture_engines_stop EXIT
capture_engines_start
export KESTRIN_TEST_REQUIRE_ENGINES=1
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
