#!/usr/bin/env bash
# Checks every #include of src/ against the allowed dependencies between its folders, and
# fails naming each include that breaks them. The build enforces the same layering through
# include paths (cmake/kavrin.cmake); this check needs no build and also catches what a
# library could reach through a dependency it has for another reason.
#   scripts/check-includes.sh [SRC_DIR]     (default: the tree's src/)
#
# The layers are the table src/layers.txt (read by scripts/layers.sh): a folder may include
# its own headers, those of the entries its line names and, in turn, what the folders among
# them may include; an entry that is a header (gpu/stream.h) allows that header alone. Two
# rules hold beside the table: gpu/host/ is private to src/gpu, and only src/gpu includes a
# CUDA toolkit header (<cuda*.h>).
set -uo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
# shellcheck source=scripts/layers.sh
. "$(dirname "$0")/layers.sh"

bad=0
checked=0
complain() {
  echo "check-includes: $1" >&2
  bad=1
}

table=$src/layers.txt
layers_read "$table" || complain "$table: the table of the layers is wrong (above)"
declare -A may=()
for folder in "${layer_order[@]}"; do
  may[$folder]=$(layers_reach "$folder")
  [ -e "$src/$folder" ] || complain "$table: $folder has a line but src/ has no $folder"
  for entry in ${layer_entries[$folder]}; do
    if [[ "$entry" == */* ]] && [ ! -f "$src/$entry" ]; then
      complain "$table: $folder builds on $entry, which is no header of src/"
    fi
  done
done

while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  case "$rel" in
  */*) folder=${rel%%/*} ;;
  *) folder=$rel ;; # params.h
  esac
  if [ -z "${may[$folder]+x}" ]; then
    complain "$rel: folder '$folder' has no line in src/layers.txt"
    continue
  fi
  rules=${may[$folder]}
  while IFS=: read -r line text; do
    checked=$((checked + 1))
    if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(cuda[^>]*)\> ]]; then
      [ "$folder" = gpu ] || complain "$rel:$line: <${BASH_REMATCH[1]}> outside src/gpu (include gpu/runtime.h)"
      continue
    fi
    [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    inc=${BASH_REMATCH[1]}
    if [[ "$inc" == *..* || "$inc" == /* ]]; then
      complain "$rel:$line: \"$inc\": include by folder from src/, not by relative path"
      continue
    fi
    if [[ "$inc" != */* ]]; then
      # A bare name: beside the including file, or params.h at the top of src/.
      if [ -f "$(dirname "$file")/$inc" ]; then
        continue
      elif [ "$inc" = params.h ]; then
        target=params.h
      else
        complain "$rel:$line: \"$inc\" is no header of src/"
        continue
      fi
    else
      if [ ! -f "$src/$inc" ]; then
        complain "$rel:$line: \"$inc\" is no header of src/"
        continue
      fi
      target=${inc%%/*}
    fi
    [ "$target" = "$folder" ] && continue
    if [[ "$inc" == gpu/host/* ]]; then
      complain "$rel:$line: \"$inc\" is private to src/gpu"
      continue
    fi
    ok=0
    for a in $rules; do
      if [ "$a" = "$target" ] || [ "$a" = "$inc" ]; then
        ok=1
        break
      fi
    done
    if [ $ok -eq 0 ]; then
      complain "$rel:$line: \"$inc\": $folder may not include $target (allowed: ${rules:-nothing})"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.cu' \) -print0 | sort -z)

if [ $bad -ne 0 ]; then
  echo "check-includes: FAILED: move the code or the header to the layer it belongs to" >&2
  exit 1
fi
echo "check-includes: ok, $checked includes"
