#!/usr/bin/env bash
# Fails when an include of the program runs up or across its layers.
#
#   scripts/check_layers.sh [ROOT]   (ROOT: the source tree, the repository by default)
#
# The folders of src/ are layers, bottom to top:
#
#   base < platform < xbase < core/ui < core/env < core/net < core/document
#     < core/results < core/monitor < core/plugins < core/search < core/output
#     < core/app < gui
#
# A file includes ("...", by path from src/) only its own folder and the
# folders below it; a lower folder reaches a higher one only through a hook
# passed in. Beside them:
#   src/main.cpp, src/no_gui.cpp  the executable: any folder of src/
#   tools/                        its own folder and base, platform, xbase, core
#   src/plugin_api/               nothing of the program (the engines' C contract)
#   plugins/                      src/plugin_api, src/platform, src/base, plugins/common
#                                 (what the engines share) and Qt
# Qt (<Q...>) is for gui/ and plugins/ alone. Product code never includes the
# test support (tests/support). Tests (*_test.cpp, tests/, bench/) drive the
# whole program and are not checked.
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"

layers=(base platform xbase core/ui core/env core/net core/document core/results core/monitor
        core/plugins core/search core/output core/app gui)

declare -A rank_by_layer=()
for i in "${!layers[@]}"; do rank_by_layer[${layers[$i]}]=$i; done

# Sets `rank` to the rank of a path inside src/ ("core/results/result.h" ->
# 7), or -1 when it lies in no layer. A folder of core/ is its own layer;
# elsewhere the first folder is.
rank_of() {
  local path="$1" layer
  if [[ "$path" == core/*/* ]]; then
    layer="${path#core/}"
    layer="core/${layer%%/*}"
  elif [[ "$path" == */* ]]; then
    layer="${path%%/*}"
  else
    rank=-1
    return
  fi
  rank="${rank_by_layer[$layer]:--1}"
}

failures=0
fail() {
  echo "$1:$2: $3" >&2
  failures=$((failures + 1))
}

# Checks one include line: `rel` is the file's path from the root, `kind`
# says which rule holds ("layer" with its `own` rank, "main", "tool", "api"
# or "plugin").
check_line() {
  local rel="$1" kind="$2" own="$3" line_no="$4" text="$5" target
  if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(Q[A-Za-z]*)[/\>] ]]; then
    if [[ "$kind" != plugin && ! ( "$kind" == layer && "${layers[$own]}" == gui ) ]]; then
      fail "$rel" "$line_no" "Qt include <${BASH_REMATCH[1]}> outside gui/ and plugins/"
    fi
    return
  fi
  [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || return 0
  target="${BASH_REMATCH[1]}"
  # Forms the build generates beside the file (ui_*.h) carry no folder.
  [[ "$target" == */* ]] || return 0
  if [[ "$target" == support/* ]]; then
    fail "$rel" "$line_no" "product code includes the test support \"$target\""
    return
  fi
  case "$kind" in
    api)
      [[ "$target" == plugin_api/* ]] ||
        fail "$rel" "$line_no" "the plug-in contract includes \"$target\""
      ;;
    plugin)
      local own_dir="${rel#plugins/}"
      own_dir="${own_dir%%/*}"
      [[ "$target" == plugin_api/* || "$target" == platform/* || "$target" == base/* ||
         "$target" == plugins/common/* || "$target" == "plugins/$own_dir/"* ||
         "$target" == "$own_dir/"* ]] ||
        fail "$rel" "$line_no" "a plug-in includes \"$target\" (across the program)"
      ;;
    tool)
      [[ "$target" == "${rel%/*}/"* ]] && return
      rank_of "$target"
      if [[ $rank -lt 0 || "$target" == gui/* ]]; then
        fail "$rel" "$line_no" "a tool includes \"$target\""
      fi
      ;;
    main)
      rank_of "$target"
      [[ $rank -ge 0 || "$target" == plugin_api/* ]] ||
        fail "$rel" "$line_no" "\"$target\" is in no layer"
      ;;
    layer)
      if [[ "$target" == plugin_api/* ]]; then
        # The program's side of the contract: the core's plug-in layer and above.
        [[ $own -ge ${rank_by_layer[core/plugins]} ]] ||
          fail "$rel" "$line_no" "${layers[$own]} includes the plug-in contract \"$target\""
        return
      fi
      rank_of "$target"
      if [[ $rank -lt 0 ]]; then
        fail "$rel" "$line_no" "\"$target\" is in no layer"
      elif [[ $rank -gt $own ]]; then
        fail "$rel" "$line_no" \
          "${layers[$own]} includes \"$target\" of ${layers[$rank]}, a higher layer"
      fi
      ;;
  esac
}

is_test() {
  [[ "$1" == *_test.cpp || "$1" == *_test_main.cpp ]]
}

# Every include line of the tree, "path:line:text", in one pass. The
# rule of a file is worked out once, at its first line.
cd "$root"
current="" kind="" own=0
while IFS= read -r hit; do
  rel="${hit%%:*}"
  rest="${hit#*:}"
  line_no="${rest%%:*}"
  text="${rest#*:}"
  if [[ "$rel" != "$current" ]]; then
    current="$rel"
    kind=skip
    is_test "$rel" && continue
    case "$rel" in
      src/main.cpp | src/no_gui.cpp) kind=main ;;
      src/plugin_api/*) kind=api ;;
      src/*)
        rank_of "${rel#src/}"
        own=$rank
        if [[ $own -lt 0 ]]; then
          fail "$rel" 0 "the file lies in no layer; add its folder to scripts/check_layers.sh"
        else
          kind=layer
        fi
        ;;
      tools/*) kind=tool ;;
      plugins/*) kind=plugin ;;
    esac
  fi
  [[ "$kind" == skip ]] || check_line "$rel" "$kind" "$own" "$line_no" "$text"
done < <(find src tools plugins -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
           -print0 2>/dev/null | sort -z |
         xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("|<Q)' || true)

if [[ $failures -gt 0 ]]; then
  echo "check_layers: $failures include(s) against the layers" >&2
  exit 1
fi
echo "check_layers: the includes keep the layers"
