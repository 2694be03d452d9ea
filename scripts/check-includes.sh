#!/usr/bin/env bash
# Checks every #include of src/ against the allowed dependencies between its folders, and
# fails naming each include that breaks them. The build enforces the same layering through
# include paths (cmake/kavrin.cmake); this check needs no build and also catches what a
# library could reach through a dependency it has for another reason.
#   scripts/check-includes.sh [SRC_DIR]     (default: the tree's src/)
#
# The layers, top first. A folder may include its own headers and those its line names;
# an entry that is a file (gpu/stream.h) allows that header alone.
#   driver       everything below
#   selftest     engine and what the engine may include
#   engine       kernels gpusieve sieve report work diag state kernel_args params.h gpu
#   report       state kernel_args work diag params.h        (never the engine; results are
#                                                             appended under work's lock files)
#   config       state diag params.h                         (never the engine)
#   work         diag                                        (never the engine)
#   gpusieve     gpu cpu kernel_args state params.h          (the GPU sieve's host side
#                                                             fills buffers of the record)
#   kernels      gpu cpu kernel_args params.h                (device code: no host program)
#   sieve        cpu params.h                                (the CPU sieve: no host program)
#   state        gpu/stream.h params.h                       (the record: no runtime header)
#   diag, kernel_args, params.h                              (nothing)
#   cpu          nothing: the processor's features, which every CPU variant's switch reads
#   gpu          itself: the seam at the bottom; gpu/host/ is its private part, and only
#                src/gpu includes a CUDA toolkit header (<cuda*.h>)
set -uo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}

allowed() {
  case "$1" in
  driver) echo "selftest engine kernels gpusieve sieve report config work diag state kernel_args params.h gpu" ;;
  selftest) echo "engine kernels gpusieve sieve report work diag state kernel_args params.h gpu" ;;
  engine) echo "kernels gpusieve sieve report work diag state kernel_args params.h gpu" ;;
  report) echo "state kernel_args work diag params.h" ;;
  config) echo "state diag params.h" ;;
  work) echo "diag" ;;
  gpusieve) echo "gpu cpu kernel_args state params.h" ;;
  kernels) echo "gpu cpu kernel_args params.h" ;;
  sieve) echo "cpu params.h" ;;
  state) echo "gpu/stream.h params.h" ;;
  diag | kernel_args | params.h | gpu) echo "" ;;
  cpu) echo "" ;;
  *) echo "?" ;;
  esac
}

bad=0
checked=0
complain() {
  echo "check-includes: $1" >&2
  bad=1
}

while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  case "$rel" in
  */*) folder=${rel%%/*} ;;
  *) folder=$rel ;; # params.h
  esac
  rules=$(allowed "$folder")
  if [ "$rules" = "?" ]; then
    complain "$rel: folder '$folder' has no line in the table of scripts/check-includes.sh"
    continue
  fi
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
