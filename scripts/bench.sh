#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ (or $VABIX_BENCH_BUILD_DIR), optimised
# (or as $VABIX_BENCH_BUILD_TYPE says),
# and runs the results table's and the fetches' benchmarks, or the ones named:
#   scripts/bench.sh                 results_bench and http_bench
#   scripts/bench.sh xbase_bench     only that one
#   scripts/bench.sh sharing_bench   the results table shared by two copies
#                                    beside one copy holding it alone
# Arguments after "--" go to every benchmark (e.g. --benchmark_filter=lookup).
# With VABIX_BENCH_PERF=1 each benchmark runs under "perf record" with call
# graphs (linux-perf is installed when missing) and leaves <name>.perf.data
# in the build directory, for "perf report -i". Profile in a build with
# symbols: VABIX_BENCH_BUILD_TYPE=RelWithDebInfo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VABIX_BENCH_BUILD_DIR:-$root/build-bench}"

names=()
while (($#)) && [ "$1" != "--" ]; do
  names+=("$1")
  shift
done
if (($#)); then shift; fi
if ((${#names[@]} == 0)); then names=(results_bench http_bench); fi

# Beside what the build needs: the fetch benchmark's multi-process peer and
# the writer benchmark's sqlite3 shell, which only the benchmarks need, and
# the profiler only when asked for.
packages=(nginx sqlite3)
if [ -n "${VABIX_BENCH_PERF:-}" ]; then packages+=(linux-perf); fi
"$root/scripts/setup.sh" "${packages[@]}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VABIX_BENCH_BUILD_TYPE:-Release}" \
  -DVABIX_BUILD_BENCH=ON >/dev/null
# Several builds may share the machine: no new compiler starts while the
# load is above twice the number of cores.
cmake --build "$build" --target "${names[@]}" -- -l "$((2 * $(nproc)))"

for name in "${names[@]}"; do
  echo "== $name"
  if [ -n "${VABIX_BENCH_PERF:-}" ]; then
    perf record -F 1999 --call-graph dwarf,16384 -o "$build/$name.perf.data" -- \
      "$build/bin/$name" "$@"
  else
    "$build/bin/$name" "$@"
  fi
done
