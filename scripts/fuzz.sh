#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UBSan; build/fuzz) and runs each
# named harness (default: all five) for the given number of seconds on its seed corpus in
# tests/fuzz/corpus/<harness>. New inputs go to a scratch directory, findings (crash-*,
# leak-*, timeout-*) to build/fuzz/findings/<harness>/. Fails on the first finding.
#   usage: scripts/fuzz.sh SECONDS [settings|motif|fasta|index|run ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(settings motif fasta index run)

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DTIVRA_FUZZ=ON -DTIVRA_TESTS=OFF >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target "${harnesses[@]/#/fuzz_}"

root=$(pwd)
for h in "${harnesses[@]}"; do
  work=$(mktemp -d)
  findings="$root/build/fuzz/findings/$h"
  mkdir -p "$findings"
  echo "fuzz_$h: $seconds s"
  status=0
  "$root/build/fuzz/fuzz_$h" -max_total_time="$seconds" -max_len=4096 -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "$root/tests/fuzz/corpus/$h" >"$findings/log.txt" 2>&1 || status=$?
  rm -rf "$work"
  if [ $status -ne 0 ]; then
    tail -n 40 "$findings/log.txt" >&2
    echo "fuzz_$h found a fault; the input is in $findings/" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units" "$findings/log.txt" || true
done
