#!/usr/bin/env bash
# The run in steps against the one-process run on the scanning benchmark's inputs:
#   bash bench/bench_steps.sh path/to/Tivra DIR [shards]
# DIR holds genome.fa, bg.fa and motifs/ as bench_pipeline writes them (it keeps them when
# given its own work directory). Prints wall times of the one-process run with 2 threads, of the
# Snakemake workflow with N shards on 2 cores, and of merge alone, and the bundle and partial sizes.
set -euo pipefail
tivra=$(readlink -f "$1"); dir=$(readlink -f "$2"); shards=${3:-4}
snakefile=$(readlink -f "$(dirname "$0")/../workflow/Snakefile")
cd "$dir"
printf 'motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 1\nMaxMcOrder 3\nmodel 1\nWAY 2\n' > steps.conf
now() { date +%s.%N; }
rm -rf one flow; mkdir -p one/out flow/out
ln -sf ../motifs one/motifs; ln -sf ../bg.fa one/bg.fa; ln -sf ../motifs flow/motifs; ln -sf ../bg.fa flow/bg.fa
cp steps.conf one/; cp steps.conf flow/

t0=$(now); (cd one && "$tivra" --threads 2 ../genome.fa steps.conf > so.txt); t1=$(now)
(cd flow && snakemake -s "$snakefile" --cores 2 --quiet \
    --config genome=../genome.fa settings=steps.conf shards="$shards" threads=1 tivra="$tivra" > snake.log 2>&1); t2=$(now)
partials=$(ls flow/tivra-work/shard_*.partial)
t3=$(now); (cd flow && "$tivra" merge --models tivra-work/models.bundle steps.conf ${partials//flow\//}); t4=$(now)
t5=$(now); (cd flow && "$tivra" train --models /dev/null/x steps.conf > /dev/null 2>&1 || true); t6=$(now)

same=yes
cmp -s one/hits.txt flow/hits.txt || same=no
diff -rq one/out flow/out > /dev/null || same=no
one=$(echo "$t1 - $t0" | bc); flow=$(echo "$t2 - $t1" | bc); merge=$(echo "$t4 - $t3" | bc)
echo "one process, 2 threads:            $one s"
echo "workflow, $shards shards on 2 cores:     $flow s  (overhead $(echo "scale=1; 100 * ($flow - $one) / $one" | bc) %)"
echo "merge alone:                       $merge s  ($(echo "scale=1; 100 * $merge / $one" | bc) % of the one-process run)"
echo "training alone (about):            $(echo "$t6 - $t5" | bc) s"
echo "bundle: $(stat -c %s flow/tivra-work/models.bundle) bytes; partials: $(stat -c %s $partials | tr '\n' ' ')bytes"
echo "hits: $(wc -l < one/hits.txt); results identical: $same"
