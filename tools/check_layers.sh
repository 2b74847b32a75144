#!/usr/bin/env bash
# Checks that the source folders include only downwards:
#   platform/ < core/ < sigdb/ < heuristics_dos/, heuristics_script/ < app/
# A file may include headers of its own folder and of lower layers; the two heuristics folders
# do not include each other. Prints each include that breaks the order and exits 1 when there
# is one. Usage: check_layers.sh SOURCE_ROOT
set -u
root="${1:?usage: check_layers.sh SOURCE_ROOT}"

shopt -s nullglob
files=()
for dir in platform core sigdb heuristics_dos heuristics_script app; do
  files+=("$root/$dir"/*.h "$root/$dir"/*.cpp)
done
[ ${#files[@]} -gt 0 ] || exit 0

# One pass over every file: the folder of an include's target is its text up to the first "/".
awk -v prefix="$root/" '
  function layer(d) {
    if (d == "platform") return 0
    if (d == "core") return 1
    if (d == "sigdb") return 2
    if (d == "heuristics_dos" || d == "heuristics_script") return 3
    if (d == "app") return 4
    return -1
  }
  FNR == 1 {
    rel = substr(FILENAME, length(prefix) + 1)
    dir = substr(rel, 1, index(rel, "/") - 1)
    own = layer(dir)
  }
  /^[[:space:]]*#[[:space:]]*include[[:space:]]*"/ {
    text = $0
    sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*"/, "", text)
    slash = index(text, "/")
    if (slash == 0) next
    target = substr(text, 1, slash - 1)
    if (target ~ /"/) next
    theirs = layer(target)
    if (theirs < 0 || target == dir) next
    if (theirs >= own) {
      print rel ":" FNR ": " dir "/ may not include " target "/"
      bad = 1
    }
  }
  END { exit bad }
' "${files[@]}"
