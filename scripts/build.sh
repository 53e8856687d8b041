#!/usr/bin/env bash
# Configures and builds into build/ (or $VABIX_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VABIX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
# Several builds may share the machine: no new compiler starts while the
# load is above twice the number of cores.
cmake --build "$build" -- -l "$((2 * $(nproc)))"
