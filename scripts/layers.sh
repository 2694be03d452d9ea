#!/usr/bin/env bash
# Reads src/layers.txt, the table of the layers of src/, for the scripts that hold the tree to
# it (check-includes.sh, layers-doc.sh); sourced, not run. The build reads the same table in
# cmake/layers.cmake.
#
#   layers_read TABLE      fills the arrays below, or names every fault of the table on stderr
#                          and returns 1: a line that is not "folder built entries | note", a
#                          folder given twice, an unknown way of building, an entry that is no
#                          folder on a line below (or no header of one)
#   layers_reach FOLDER    prints what FOLDER may include: the entries of its line and, in turn,
#                          the folders that the folders among them may include, in table order
#
# After layers_read: layer_order (the folders, top first), and per folder layer_built
# (classes|once|header), layer_entries (space-separated) and layer_note.

# shellcheck disable=SC2034 # the arrays are for the scripts that source this one
declare -a layer_order=()
# shellcheck disable=SC2034
declare -A layer_built=() layer_entries=() layer_note=() layer_line=()

layers_read() {
  local table=$1 n=0 bad=0 raw left note folder built entry owner
  local -a words
  layer_order=()
  layer_built=() layer_entries=() layer_note=() layer_line=()
  if [ ! -f "$table" ]; then
    echo "layers: no table at $table" >&2
    return 1
  fi
  while IFS= read -r raw || [ -n "$raw" ]; do
    n=$((n + 1))
    [[ "$raw" =~ ^[[:space:]]*(#|$) ]] && continue
    if [[ "$raw" != *"|"* ]]; then
      echo "layers: $table:$n: no \"|\" before the note" >&2
      bad=1
      continue
    fi
    left=${raw%%|*}
    note=${raw#*|}
    note=${note#"${note%%[![:space:]]*}"}
    read -ra words <<<"$left"
    if [ ${#words[@]} -lt 3 ] || [ -z "$note" ]; then
      echo "layers: $table:$n: a line is: folder built entries... | what it is" >&2
      bad=1
      continue
    fi
    folder=${words[0]}
    built=${words[1]}
    if [ -n "${layer_line[$folder]+x}" ]; then
      echo "layers: $table:$n: $folder has a line already (line ${layer_line[$folder]})" >&2
      bad=1
      continue
    fi
    case "$built" in
    classes | once | header) ;;
    *)
      echo "layers: $table:$n: $folder: built '$built' is none of classes, once, header" >&2
      bad=1
      ;;
    esac
    layer_order+=("$folder")
    layer_line[$folder]=$n
    layer_built[$folder]=$built
    layer_note[$folder]=$note
    if [ "${words[2]}" = "-" ] && [ ${#words[@]} -eq 3 ]; then
      layer_entries[$folder]=""
    else
      layer_entries[$folder]="${words[*]:2}"
    fi
  done <"$table"
  # Every entry names a folder below its own line, or a header of one.
  for folder in "${layer_order[@]}"; do
    for entry in ${layer_entries[$folder]}; do
      owner=${entry%%/*}
      if [ -z "${layer_line[$owner]+x}" ]; then
        echo "layers: $table:${layer_line[$folder]}: $folder builds on '$entry', which has no line" >&2
        bad=1
      elif [ "${layer_line[$owner]}" -le "${layer_line[$folder]}" ]; then
        echo "layers: $table:${layer_line[$folder]}: $folder builds on '$entry', whose line is not below it" >&2
        bad=1
      fi
    done
  done
  return $bad
}

layers_reach() {
  local folder=$1 entry f
  local -A reach=()
  local -a todo=()
  for entry in ${layer_entries[$folder]}; do
    reach[$entry]=1
    [[ "$entry" == */* ]] || todo+=("$entry")
  done
  while [ ${#todo[@]} -gt 0 ]; do
    f=${todo[0]}
    todo=("${todo[@]:1}")
    for entry in ${layer_entries[$f]}; do
      [[ "$entry" == */* ]] && continue # a single header is its own line's alone
      if [ -z "${reach[$entry]+x}" ]; then
        reach[$entry]=1
        todo+=("$entry")
      fi
    done
  done
  local -a out=() headers=()
  [ ${#reach[@]} -gt 0 ] && mapfile -t headers < <(printf '%s\n' "${!reach[@]}" | grep / | sort)
  for f in "${layer_order[@]}"; do
    [ -n "${reach[$f]+x}" ] && out+=("$f")
    for entry in "${headers[@]}"; do
      [[ "$entry" == "$f"/* ]] && out+=("$entry")
    done
  done
  echo "${out[*]}"
}
