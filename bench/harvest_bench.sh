#!/usr/bin/env bash
# Builds and runs the harvest and search-run benchmarks beside their peers
# (Python lxml, with SQLite for the storing one), installing python3-lxml
# when it is missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VABIX_BENCH_BUILD_DIR:-$root/build-bench}"
if ! dpkg-query -W -f='${Status}' python3-lxml 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends --no-upgrade python3-lxml
fi
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVABIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target harvest_bench search_run_bench
VABIX_HARVEST_PEER="$root/bench/harvest_peer.py" "$build/bin/harvest_bench" "$@"
"$build/bin/search_run_bench" "$@"
