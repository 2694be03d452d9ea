#!/usr/bin/env bash
# The two tables of ARCHITECTURE.md that come from src/layers.txt, the folders and what may
# include what, each between its pair of markers. Without --write it fails, with the
# difference, when the document disagrees with the table (CI lane includes); with --write it
# puts the tables made from src/layers.txt between the markers.
#   scripts/layers-doc.sh [--write] [ROOT]     (ROOT: the tree, default this one)
set -uo pipefail
write=0
if [ "${1:-}" = --write ]; then
  write=1
  shift
fi
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
doc=$root/ARCHITECTURE.md
# shellcheck source=scripts/layers.sh
. "$(dirname "$0")/layers.sh"
layers_read "$root/src/layers.txt" || exit 1

code_list() {
  local text="" e
  for e in "$@"; do
    text+="${text:+ }\`$e\`"
  done
  echo "${text:-nothing}"
}

folders_table() {
  local f path built
  echo "| folder | what it is | built |"
  echo "|---|---|---|"
  for f in "${layer_order[@]}"; do
    case "$f" in
    *.h) path="src/$f" ;;
    *) path="src/$f/" ;;
    esac
    case "${layer_built[$f]}" in
    classes) built="per class count" ;;
    once) built="once" ;;
    *) built="-" ;;
    esac
    echo "| \`$path\` | ${layer_note[$f]} | $built |"
  done
}

includes_table() {
  local f
  echo "| folder | builds on | may include, in all |"
  echo "|---|---|---|"
  for f in "${layer_order[@]}"; do
    # shellcheck disable=SC2046,SC2086 # the lists are words
    echo "| \`$f\` | $(code_list ${layer_entries[$f]}) | $(code_list $(layers_reach "$f")) |"
  done
}

begin_marker() { echo "<!-- begin $1: made from src/layers.txt by scripts/layers-doc.sh --write -->"; }
end_marker() { echo "<!-- end $1 -->"; }

# The document with the part between the markers of $1 replaced by the file $2; fails when
# the markers are not there once each, in order.
replace_part() {
  local name=$1 part=$2 input=$3
  local begin end
  begin=$(begin_marker "$name")
  end=$(end_marker "$name")
  if [ "$(grep -cxF "$begin" "$input")" != 1 ] || [ "$(grep -cxF "$end" "$input")" != 1 ]; then
    echo "layers-doc: $doc: needs the lines '$begin' and '$end' once each" >&2
    return 1
  fi
  awk -v begin="$begin" -v end="$end" -v part="$part" '
    $0 == begin { print; while ((getline line < part) > 0) print line; skip = 1; next }
    $0 == end { if (!skip) exit 1; skip = 0 }
    !skip { print }
    END { if (skip) exit 1 }' "$input"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
folders_table >"$tmp/folders"
includes_table >"$tmp/includes"
if ! replace_part folders "$tmp/folders" "$doc" >"$tmp/doc1" ||
  ! replace_part includes "$tmp/includes" "$tmp/doc1" >"$tmp/doc2"; then
  echo "layers-doc: the markers of $doc are missing or out of order" >&2
  exit 1
fi
if cmp -s "$tmp/doc2" "$doc"; then
  echo "layers-doc: ok, ARCHITECTURE.md agrees with src/layers.txt"
  exit 0
fi
if [ $write -eq 1 ]; then
  cat "$tmp/doc2" >"$doc"
  echo "layers-doc: wrote the tables of ARCHITECTURE.md from src/layers.txt"
  exit 0
fi
echo "layers-doc: ARCHITECTURE.md disagrees with src/layers.txt (run scripts/layers-doc.sh --write):" >&2
diff -u "$doc" "$tmp/doc2" | sed -n '3,$p' >&2
exit 1
