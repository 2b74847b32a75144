#!/usr/bin/env bash
# Runs the layer check on small trees of its own: each upward include must be reported, a
# downward one must pass.
set -u
check="${1:?usage: layers_check_test.sh CHECK_SCRIPT}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0

# expect CASE_NAME EXPECTED_RC FILE INCLUDE
expect() {
  local name="$1" want="$2" file="$3" include="$4"
  rm -rf "$tmp/tree"
  mkdir -p "$tmp/tree/$(dirname "$file")"
  printf '#include <cstdint>\n#include "%s"\n' "$include" >"$tmp/tree/$file"
  out=$(bash "$check" "$tmp/tree")
  local rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "FAIL $name: exit $rc, expected $want ($out)"
    failed=1
  elif [ "$want" -ne 0 ] && ! grep -q "^$file:2: " <<<"$out"; then
    echo "FAIL $name: the report does not name $file:2 ($out)"
    failed=1
  fi
}

expect "core includes the run" 1 core/a.cpp app/main_program.h
expect "platform includes core" 1 platform/b.cpp core/limits.h
expect "detector includes the run" 1 heuristics_dos/c.h app/file_scanner.h
expect "the two heuristics folders" 1 heuristics_script/d.cpp heuristics_dos/e.h
expect "signature folder includes a detector" 1 sigdb/f.cpp heuristics_dos/g.h
expect "run includes a detector" 0 app/h.cpp heuristics_dos/g.h
expect "detector includes the signature folder" 0 heuristics_dos/i.cpp sigdb/signame_file.h
expect "core includes platform" 0 core/j.cpp platform/console.h
expect "own folder" 0 core/k.cpp core/text.h
exit "$failed"
