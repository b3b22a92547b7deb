#!/usr/bin/env bash
# Builds the optimised program and the benchmarks, then prints the benchmark tables:
#   bash bench/run_benchmarks.sh [Mbp]      (genome size for the scanning table, default 100)
# 1. Scanning: the whole program on a synthetic genome in every scenario (bench_pipeline).
# 2. Background model training at Markov orders 0 and 3 on 100 Mbp (bench_background).
# 3. Motif model training on 100,000 sites (bench_train).
set -euo pipefail

mbp="${1:-100}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target Tivra bench_pipeline bench_background bench_train -j"$(nproc)" >/dev/null

echo "== Scanning ($mbp Mbp genome, three motifs of widths 12, 16 and 20) =="
"$build/bench_pipeline" "$build/Tivra" "$mbp"
echo
echo "== Background model training (100 Mbp) =="
"$build/bench_background"
echo
echo "== Motif model training (width 20, maximum order 3) =="
"$build/bench_train" 100000
