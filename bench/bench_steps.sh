#!/usr/bin/env bash
# The run in steps against the one-process run on the scanning benchmark's inputs:
#   bash bench/bench_steps.sh path/to/Tivra DIR [shards]
# DIR holds genome.fa, bg.fa and motifs/ as bench_pipeline writes them (it keeps them when
# given its own work directory). Prints wall times of the one-process run with 2 threads, of the
# Snakemake workflow with N shards on 2 cores, and of merge alone, each with --positions full
# and none, and the bundle and partial sizes. A genome.fa.fai beside genome.fa is used by the shards.
set -euo pipefail
tivra=$(readlink -f "$1"); dir=$(readlink -f "$2"); shards=${3:-4}
snakefile=$(readlink -f "$(dirname "$0")/../workflow/Snakefile")
cd "$dir"
printf 'motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 1\nMaxMcOrder 3\nmodel 1\nWAY 2\n' > steps.conf
now() { date +%s.%N; }
rm -rf one flow; mkdir -p one/out flow/out
ln -sf ../motifs one/motifs; ln -sf ../bg.fa one/bg.fa; ln -sf ../motifs flow/motifs; ln -sf ../bg.fa flow/bg.fa
cp steps.conf one/; cp steps.conf flow/

# The one-process run, the workflow and merge alone, with every position histogram file and
# with none.
declare -A one_s flow_s merge_s
same=yes
for mode in full none; do
  rm -rf one/out one/hits.txt flow/out flow/hits.txt flow/tivra-work flow/.snakemake; mkdir -p one/out flow/out
  t0=$(now); (cd one && "$tivra" --threads 2 --positions $mode ../genome.fa steps.conf > so.txt); t1=$(now)
  one_s[$mode]=$(echo "$t1 - $t0" | bc)
  t1=$(now)
  (cd flow && snakemake -s "$snakefile" --cores 2 --quiet \
      --config genome=../genome.fa settings=steps.conf shards="$shards" threads=1 tivra="$tivra" \
      "merge_options=--threads 2 --positions $mode" > snake.log 2>&1)
  t2=$(now); flow_s[$mode]=$(echo "$t2 - $t1" | bc)
  cmp -s one/hits.txt flow/hits.txt || same=no
  diff -rq one/out flow/out > /dev/null || same=no
  partials=$(ls flow/tivra-work/shard_*.partial)
  t3=$(now); (cd flow && "$tivra" merge --models tivra-work/models.bundle --threads 2 --positions $mode steps.conf ${partials//flow\//}); t4=$(now)
  merge_s[$mode]=$(echo "$t4 - $t3" | bc)
done
t5=$(now); (cd flow && "$tivra" train --models trained-again.bundle steps.conf > /dev/null); t6=$(now)

for mode in full none; do
  one=${one_s[$mode]}; flow=${flow_s[$mode]}; merge=${merge_s[$mode]}
  echo "--positions $mode:"
  echo "  one process, 2 threads:          $one s"
  echo "  workflow, $shards shards on 2 cores:   $flow s  (overhead $(echo "scale=1; 100 * ($flow - $one) / $one" | bc) %)"
  echo "  merge alone (2 threads):         $merge s  ($(echo "scale=1; 100 * $merge / $one" | bc) % of the one-process run)"
done
echo "training alone (about):            $(echo "$t6 - $t5" | bc) s"
echo "bundle: $(stat -c %s flow/tivra-work/models.bundle) bytes; partials: $(stat -c %s $partials | tr '\n' ' ')bytes"
echo "hits: $(wc -l < one/hits.txt); results identical: $same"
