#!/usr/bin/env bash
# Draws the main window with a sample document offscreen and saves it as
# docs/screenshot.png (or the path given).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VABIX_BUILD_DIR:-$root/build}"
out="${1:-$root/docs/screenshot.png}"
"$root/scripts/build.sh"
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/tests/gui_screenshot" "$out"
echo "wrote $out"
