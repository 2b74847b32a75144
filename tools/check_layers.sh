#!/usr/bin/env bash
# Checks that the source folders include only downwards:
#   platform/ < core/ < sigdb/ < heuristics_dos/, heuristics_script/ < app/
# A file may include headers of its own folder and of lower layers; the two heuristics folders
# do not include each other. Prints each include that breaks the order and exits 1 when there
# is one. Usage: check_layers.sh SOURCE_ROOT
set -u
root="${1:?usage: check_layers.sh SOURCE_ROOT}"

layer() {
  case "$1" in
    platform) echo 0 ;;
    core) echo 1 ;;
    sigdb) echo 2 ;;
    heuristics_dos | heuristics_script) echo 3 ;;
    app) echo 4 ;;
    *) echo "" ;;
  esac
}

bad=0
for dir in platform core sigdb heuristics_dos heuristics_script app; do
  [ -d "$root/$dir" ] || continue
  own=$(layer "$dir")
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' <<<"${rest#*:}")
    [ -n "$target" ] || continue
    theirs=$(layer "$target")
    [ -n "$theirs" ] || continue
    if [ "$target" != "$dir" ] && { [ "$theirs" -gt "$own" ] || [ "$theirs" -eq "$own" ]; }; then
      echo "${file#"$root"/}:$line: $dir/ may not include $target/"
      bad=1
    fi
  done < <(grep -n -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
             "$root/$dir"/*.h "$root/$dir"/*.cpp 2>/dev/null)
done
exit "$bad"
