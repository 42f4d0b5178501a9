#!/usr/bin/env bash
# Installs what is needed, builds kestrin and runs every test.
#   scripts/run-tests.sh            plain build (warnings are errors)
#   scripts/run-tests.sh sanitize   AddressSanitizer + UndefinedBehaviorSanitizer, built
#                                   with clang in build/sanitize together with the fuzz
#                                   targets, which scripts/run-fuzzers.sh -n -b build/sanitize
#                                   then runs without building again
#   scripts/run-tests.sh tsan       ThreadSanitizer
#   scripts/run-tests.sh release    builds the program and the fake server as users build
#                                   them (Release, as scripts/run-service.sh does) with
#                                   warnings as errors, in build/release-check; runs no
#                                   tests: some warnings show only with optimisation
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-plain}
jobs=${JOBS:-$(nproc)}

bash scripts/setup-debian.sh

# Reuse earlier compilations of the same sources, from any checkout (the
# sloppiness lets ccache take the precompiled header into account).
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD"
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

# The sanitizer builds keep line tables only (-g1): their reports still name
# file and line, and the build tree takes half the disk of full debug info.
# AddressSanitizer with UndefinedBehaviorSanitizer is built by clang with the
# libFuzzer targets in the same tree (one build serves both), the sources of
# its libraries compiled in groups as in a Release tree; the ThreadSanitizer
# build compiles file by file without the precompiled header, so that a source
# file missing an include of its own is caught there.
case "$mode" in
  plain)
    build=build/test
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_WERROR=ON
    ;;
  sanitize)
    build=build/sanitize
    cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKESTRIN_FUZZ=ON -DKESTRIN_WERROR=ON -DKESTRIN_UNITY=ON
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  tsan)
    build=build/tsan
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
      -DKESTRIN_SANITIZE=thread -DKESTRIN_WERROR=ON -DKESTRIN_PCH=OFF -DKESTRIN_UNITY=OFF
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
    ;;
  release)
    build=build/release-check
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_WERROR=ON
    cmake --build "$build" -j "$jobs" --target kestrin fake_app_server
    echo "-- $build built in $SECONDS s"
    exit 0
    ;;
  *)
    echo "usage: $0 [plain|sanitize|tsan|release]" >&2
    exit 2
    ;;
esac

cmake --build "$build" -j "$jobs"
echo "-- $build built in $SECONDS s"
# The database engines the capture tests read from, for this run only.
source scripts/capture-engines.sh
trap capture_engines_stop EXIT
capture_engines_start
export KESTRIN_TEST_REQUIRE_ENGINES=1
# One "cpus" slot per core for the tests that keep a core busy; the program
# tests, which mostly wait for the service and the fake server, ask for none and
# run beside them, up to six more at a time.
resources=$PWD/$build/ctest-resources.json
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %d}]}]}\n' "$jobs" >"$resources"
ctest --test-dir "$build" --output-on-failure -j "$((jobs + 6))" --resource-spec-file "$resources" --timeout 300
