#!/usr/bin/env bash
# Sets up, builds and runs every test; exits non-zero when any test fails.
#
#   scripts/test.sh             the normal build in build/ (or $VABIX_BUILD_DIR)
#   scripts/test.sh --sanitize  everything built with AddressSanitizer and
#                               UndefinedBehaviorSanitizer in build-sanitize/
#                               (or $VABIX_SANITIZE_BUILD_DIR), the same tests
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VABIX_BUILD_DIR:-$root/build}"
cmake_args=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build="${VABIX_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
  # Line tables only: a report still names the file and line of every frame,
  # and the build takes half the disk that full debug information does.
  cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -DVABIX_LEAK_CHECKED_BUILD"
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
    "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
    "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined")
  # Qt keeps some allocations until exit on purpose; leaks of the program's
  # own code are still reported through the suppressions file's gaps.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
fi
"$root/scripts/setup.sh"
VABIX_BUILD_DIR="$build" "$root/scripts/build.sh" "${cmake_args[@]}"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
