#!/usr/bin/env bash
# Sets up, builds and starts the program with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${VABIX_BUILD_DIR:-$root/build}/bin/vabix" "$@"
