#!/usr/bin/env bash
# Builds the programs and runs the whole test suite.
#   scripts/test.sh             Release build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
#   scripts/test.sh --thread    ThreadSanitizer build in build-thread/, the tests of tolvex (the
#                               program with threads) only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build
flags=(-DCMAKE_BUILD_TYPE=Release)
only=()
if [[ "${1:-}" == --sanitize ]]; then
  build=build-sanitize
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOSTEXT_SANITIZE=ON)
elif [[ "${1:-}" == --thread ]]; then
  build=build-thread
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOSTEXT_THREAD_SANITIZE=ON)
  only=(-L tolvex)
  # A report ends the process with a status of its own, which every test checks.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"
fi
cmake -S . -B "$build" "${flags[@]}"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${only[@]}"
