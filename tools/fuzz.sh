#!/usr/bin/env bash
# Fuzzes the targets of tests/fuzz for as long as asked, one process each, in parallel.
# Usage: tools/fuzz.sh [SECONDS] [TARGET...]   (SECONDS 0: until stopped; default: all targets)
# Builds build-fuzz with clang when needed. The corpus grows in build-fuzz/tests/fuzz/corpus/
# TARGET; an input that shows a fault is written to build-fuzz/tests/fuzz/artifacts/TARGET/ and
# ends that target's run with a non-zero exit code. Keep it as a seed in tests/fuzz/seeds/TARGET/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(scan_file dos_signature_ext signame_file command_line)

build="$here/build-fuzz"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVEXMOR_FUZZ=ON -DVEXMOR_TESTS=OFF >/dev/null
ninja -C "$build" >/dev/null

pids=()
for t in "${targets[@]}"; do
  corpus="$build/tests/fuzz/corpus/$t"
  artifacts="$build/tests/fuzz/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$here/tests/fuzz/seeds/$t" \
    >"$build/tests/fuzz/$t.log" 2>&1 &
  pids+=($!)
  echo "fuzzing $t (log: $build/tests/fuzz/$t.log)"
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "FINDING in ${targets[$i]}: see $build/tests/fuzz/${targets[$i]}.log" >&2
    failed=1
  fi
done
exit "$failed"
