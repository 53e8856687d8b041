#!/usr/bin/env bash
# Sets up, builds and starts the program with the arguments given. What the
# set-up and the build print goes to standard error, so the program's own
# output (--help, --version) stays alone on standard output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" >&2
exec "${VABIX_BUILD_DIR:-$root/build}/bin/vabix" "$@"
