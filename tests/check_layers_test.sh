#!/usr/bin/env bash
# scripts/check_layers.sh on scratch copies of the tree: it passes on the tree
# as it is and on an include downwards, and fails, naming the file, on each
# include that runs up or across.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
check="$root/scripts/check_layers.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# name | file (made when missing) | line added | expected: pass or fail
cases=(
  "the tree as it is|||pass"
  "downwards: the document includes the settings|src/core/document/is_doc.cpp|#include \"core/env/settings.h\"|pass"
  "up: the document includes the results|src/core/document/is_doc.cpp|#include \"core/results/result_table.h\"|fail"
  "up: the network includes the application|src/core/net/app_net.cpp|#include \"core/app/agent_app.h\"|fail"
  "up: a header of the results includes the window|src/core/results/result.h|#include \"gui/app/main_frame.h\"|fail"
  "up: base includes the platform|src/base/status.h|#include \"platform/files.h\"|fail"
  "Qt in the core|src/core/ui/ui.h|#include <QString>|fail"
  "product code includes the test support|src/core/results/result.cpp|#include \"support/temp_folder.h\"|fail"
  "across: a plug-in includes the core|plugins/scratch/engine.cpp|#include \"core/ui/ui.h\"|fail"
  "a folder in no layer|src/core/elsewhere/thing.cpp|#include \"base/status.h\"|fail"
)

copy="$scratch/tree"
mkdir -p "$copy"
cp -r "$root/src" "$root/tools" "$root/plugins" "$root/scripts" "$copy/"

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name file line expected <<<"$entry"
  # Each case changes one file of the copy and puts it back afterwards.
  if [[ -n "$file" ]]; then
    if [[ -e "$copy/$file" ]]; then cp "$copy/$file" "$scratch/saved"; else rm -f "$scratch/saved"; fi
    mkdir -p "$(dirname "$copy/$file")"
    printf '%s\n' "$line" >>"$copy/$file"
  fi
  if "$copy/scripts/check_layers.sh" "$copy" >"$scratch/out" 2>&1; then got=pass; else got=fail; fi
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL: $name: expected $expected, got $got" >&2
    cat "$scratch/out" >&2
    failures=$((failures + 1))
  elif [[ "$got" == fail ]] && ! grep -q "^$file:" "$scratch/out"; then
    echo "FAIL: $name: the report does not name $file" >&2
    cat "$scratch/out" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
  if [[ -n "$file" ]]; then
    if [[ -e "$scratch/saved" ]]; then cp "$scratch/saved" "$copy/$file"; else rm "$copy/$file"; fi
  fi
done
exit $((failures > 0))
