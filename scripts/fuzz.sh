#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan into build-fuzz/ and runs
# each for SECONDS (default 60) on a copy of its seed corpus and kept findings
# (tests/fuzz/corpus/, tests/fuzz/findings/), so that new
# corpus entries stay out of the repository. Prints per target the runs made,
# the corpus size and the result; an input that stopped a run is saved under
# build-fuzz/findings/<target>/ beside the run's log.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Exit status: 1 when a target found a fault (a crash, a sanitizer report, a
# leak, a broken expectation, one allocation beyond the memory limit) or did
# not run at all; 0 otherwise. A unit past the time limit (10 s) or a process
# past the memory limit (2048 MB) depends on the machine's speed and load as
# much as on the input, so its input is run once more alone: it counts as a
# fault only when it reaches the limit again, and is printed either way.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VABIX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true

"$root/scripts/setup.sh"
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends --no-upgrade "$p"
  fi
done

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVABIX_BUILD_GUI=OFF -DVABIX_BUILD_TESTS=OFF -DVABIX_FUZZ=ON "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build "$build" -- -l "$((2 * $(nproc)))"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$t")"); done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# What stopped a run, from its log: sets `unit` to the input libFuzzer saved
# ("Test unit written to"; empty when it saved none) and `kind` to "timeout"
# for a unit past -timeout, "memory" for a process past -rss_limit_mb, and
# "fault" for anything else (a crash, a sanitizer or leak report, a broken
# expectation, one allocation past the limit).
classify() {
  local log="$1"
  unit="$(sed -n 's/^.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)"
  if grep -q 'ERROR: libFuzzer: timeout after' "$log"; then
    kind=timeout
  elif grep -q 'ERROR: libFuzzer: out-of-memory (used:' "$log"; then
    kind=memory
  else
    kind=fault
  fi
}

failed=0
printf '%-22s %12s %8s  %s\n' target runs corpus result
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$work" "$findings"
  # The kept findings seed the run too: inputs that once broke a reader.
  for kept in "$root/tests/fuzz/corpus/$name" "$root/tests/fuzz/findings/$name"; do
    if [ -d "$kept" ]; then cp -n "$kept"/* "$work/" 2>/dev/null || true; fi
  done
  log="$build/findings/$name.log"
  dict=()
  if [ -f "$root/tests/fuzz/$name.dict" ]; then dict=("-dict=$root/tests/fuzz/$name.dict"); fi
  result=ok
  limits=(-timeout=10 -rss_limit_mb=2048)
  if ! (cd "$findings" && "$build/fuzz/$target" -max_total_time="$seconds" "${limits[@]}" \
        -max_len=65536 -print_final_stats=1 "${dict[@]}" -artifact_prefix="$findings/" "$work" >"$log" 2>&1); then
    classify "$log"
    if [ -z "$unit" ]; then
      result="FAILED: the target did not run (see $log)"
      failed=1
    elif [ "$kind" = fault ]; then
      result="FAILED: $unit (see $log)"
      failed=1
    # Time and memory limits are also reached by a slow or loaded machine
    # (wall-clock time, and memory the whole process gathered over many
    # units): the input counts only when it reaches the limit again alone.
    elif (cd "$findings" && "$build/fuzz/$target" "${limits[@]}" "$unit" >"$log.again" 2>&1); then
      result="$kind, not counted: alone it stays in the limits: $unit"
    else
      result="FAILED: $kind again when run alone: $unit (see $log.again)"
      failed=1
    fi
  fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || echo '?')"
  printf '%-22s %12s %8s  %s\n' "$target" "$runs" "$(ls "$work" | wc -l)" "$result"
done
exit "$failed"
