#!/usr/bin/env bash
# Builds the programs and runs the whole test suite, warnings treated as errors.
#
#   scripts/test.sh             Release build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
#   scripts/test.sh --thread    ThreadSanitizer build in build-thread/, the tests of tolvex (the
#                               program with threads) and of reading ahead only
#   scripts/test.sh --help      shows this text
#
# Ends with ctest's status: 0 when every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/usage.sh
source scripts/lib/usage.sh
usage="scripts/test.sh [--sanitize | --thread | --help]"
build=build
flags=(-DCMAKE_BUILD_TYPE=Release)
only=()
case $# in
  0) ;;
  1)
    case $1 in
      --help | -h) show_help scripts/test.sh ;;
      --sanitize)
        build="build-sanitize"
        flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOSTEXT_SANITIZE=ON) ;;
      --thread)
        build="build-thread"
        flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOSTEXT_THREAD_SANITIZE=ON)
        only=(-L 'tolvex|threads')
        # A report ends the process with a status of its own, which every test checks.
        export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" ;;
      *) refuse "$usage" "unknown argument $1" ;;
    esac ;;
  *) refuse "$usage" "one argument at most" ;;
esac
scripts/install-deps.sh
cmake -S . -B "$build" -DDOSTEXT_TESTS=ON -DDOSTEXT_WERROR=ON "${flags[@]}"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${only[@]}"
