#!/usr/bin/env bash
# Builds the optimised program and the benchmarks, then prints the benchmark tables:
#   bash bench/run_benchmarks.sh [Mbp]      (genome size for the scanning table, default 100)
# 1. Scanning: the whole program on a synthetic genome in every scenario (bench_pipeline).
# 2. Background model training at Markov orders 0 and 3 on 100 Mbp (bench_background).
# 3. Motif model training on 100,000 sites (bench_train).
# 4. Reading a 100 Mbp FASTA file plain, gzip- and BGZF-compressed (bench_fasta), next to a
#    `gzip -dc >/dev/null` pass over the same gzip file. Needs gzip and bgzip
#    (scripts/install-test-deps.sh installs them).
# 5. A genome: the whole program on a 100 Mbp genome, one motif, orders 0 and 3, --positions full
#    and none, next to a plain compiled weight-matrix loop over the same file (bench_genome,
#    bench_pwm).
# 6. Many motifs: the whole program with 16 JASPAR motifs on a genome of records of 5 Mbp, orders
#    0 and 3, 1 and 2 threads, next to the weight-matrix loop over the same 16 matrices, two
#    1-thread runs at once, the bound this machine sets on 2 threads, and rounds of 1-thread runs
#    on each processor alone next to 2-thread runs, for the bound the processors' own speeds set
#    (bench_motifs; the matrices from ../shared/data/jaspar_pfm next to the repository, or
#    TIVRA_PFM_DIR).
set -euo pipefail

mbp="${1:-100}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTIVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target Tivra bench_pipeline bench_background bench_train bench_fasta bench_genome bench_pwm bench_pvalue bench_motifs -j"$(nproc)" >/dev/null

echo "== Scanning ($mbp Mbp genome, three motifs of widths 12, 16 and 20) =="
"$build/bench_pipeline" "$build/Tivra" "$mbp"
echo
echo "== Background model training (100 Mbp) =="
"$build/bench_background"
echo
echo "== Motif model training (width 20, maximum order 3) =="
"$build/bench_train" 100000
echo
echo "== Reading FASTA (100 Mbp genome, 25 records; best of three passes after a warm-up) =="
fasta_dir="$(mktemp -d /tmp/tivra_bench_read_XXXXXX)"
trap 'rm -rf "$fasta_dir"' EXIT
genome="$fasta_dir/genome.fa"
"$build/bench_fasta" --write "$genome" 100
gzip -c "$genome" > "$genome.gz"
bgzip -@ "$(nproc)" -c "$genome" > "$genome.bgz"
rows="$("$build/bench_fasta" "$genome" "$genome.gz" "$genome.bgz")"
echo "$rows" | sed "s|$fasta_dir/||"
# The same file through gzip alone, timed like the reader: best of three after a warm-up.
best=""
for pass in 0 1 2 3; do
  start=$(date +%s.%N)
  gzip -dc "$genome.gz" > /dev/null
  end=$(date +%s.%N)
  if [ "$pass" -gt 0 ]; then
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.3f", b }')
  fi
done
letters=$(echo "$rows" | awk -F'[:,]' 'NR == 1 { sub(/ letters/, "", $3); print $3 + 0 }')
gz_read=$(echo "$rows" | awk 'NR == 2 { for (i = 1; i < NF; ++i) if ($(i + 1) == "s:") print $i }')
awk -v t="$best" -v n="$letters" -v r="$gz_read" 'BEGIN {
  printf "gzip -dc genome.fa.gz >/dev/null: %.3f s: %.0f MB/s of sequence\n", t, n / 1e6 / t
  printf "reading genome.fa.gz takes %.2f times the gzip -dc pass\n", r / t
}'
echo
echo "== A genome (100 Mbp, one motif of width 15, two readings; best of three runs) =="
"$build/bench_genome" "$build/Tivra" "$build/bench_pwm" 100
echo
echo "== Many motifs ($mbp Mbp genome in records of 5 Mbp, 16 JASPAR motifs, two readings, cutoffs at p = 1e-4; best of three runs) =="
"$build/bench_motifs" "$build/Tivra" "$build/bench_pwm" "${TIVRA_PFM_DIR:-$root/../shared/data/jaspar_pfm}" "$mbp"
echo
echo "== The p-value table per motif (widths 10-30, orders 0-3, Linear and Circle) =="
"$build/bench_pvalue"
