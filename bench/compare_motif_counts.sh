#!/usr/bin/env bash
# Whole runs of two builds side by side with 1, 3 and 40 motifs and 1, 2 and 3 threads, with the
# built-in block size and with small blocks (TIVRA_SCAN_BLOCK_WINDOWS): every output (stdout,
# stderr, exit status, every file) must be the same byte for byte.
#   bash bench/compare_motif_counts.sh OLD_BINARY NEW_BINARY [DATA_DIR]
# DATA_DIR (default ../shared/data next to the repository) gives the JunD sites and the human
# chr1 excerpt (soft-masked, with runs of N); the 40 motifs are copies of the example motifs and
# of JunD under other names, half of them with fixed cutoffs. Prints DIFF lines, then ALL SAME
# or the number of differences.
set -u
old=$(readlink -f "$1"); new=$(readlink -f "$2")
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${3:-$root/../shared/data}"
work=$(mktemp -d /tmp/tivra_motif_counts.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Motif folders of 1, 3 and 40 motifs.
make_motifs() { # dir count
  mkdir -p "$1"
  local k=0 src name
  while [ "$k" -lt "$2" ]; do
    case $((k % 4)) in
      0) src="$root/example/motifs/pairDep12.mf" ;;
      1) src="$root/example/motifs/plain10.mf" ;;
      2) src="$root/example/motifs/wide16.mf" ;;
      3) src=jund ;;
    esac
    name=$(printf 'm%02d' "$k")
    if [ "$src" = jund ]; then { echo ">$name"; cat "$data/jund_sites_bamm.txt"; } > "$1/$name.mf"
    else { echo ">$name"; tail -n +2 "$src"; } > "$1/$name.mf"; fi
    k=$((k + 1))
  done
}
for n in 1 3 40; do make_motifs "$work/motifs$n" "$n"; done
head -c 300000 "$data/hg38_chr1_5k-55k_softmasked.fa" > "$work/bg.fa"
# Records of many lengths: the chr1 excerpt cut into pieces, the example sequences after them.
awk 'NR > 1' "$data/hg38_chr1_5k-55k_softmasked.fa" | tr -d '\n' | fold -w 60 > "$work/letters"
{
  start=1
  for len in 500 3000 120000 7 40000 330000; do
    echo ">r$start chr$start $start"
    tr -d '\n' < "$work/letters" | cut -c "$start-$((start + len - 1))" | fold -w 60
    start=$((start + len))
  done
  cat "$root/example/sequences.fa"
} > "$work/seq.fa"

ndiff=0
run_side() { # binary dir motifs threads block way model logratio
  local bin=$1 dir=$2
  rm -rf "$dir"; mkdir -p "$dir/out"
  {
    echo "motifDir $work/motifs$3"; echo "bgseqFile $work/bg.fa"; echo "outDir out"; echo "outFile out/hits.txt"
    echo "WAY $6"; echo "model $7"; echo "LogRatio $8"; echo "MaxMcOrder 2"; echo "hisInterval 0.1"; echo "printModel 1"
    for k in 01 05 09 13 17 21 25 29 33 37; do echo "m$k 6.5"; done
  } > "$dir/run.conf"
  (cd "$dir" && if [ "$5" = 0 ]; then unset TIVRA_SCAN_BLOCK_WINDOWS; else export TIVRA_SCAN_BLOCK_WINDOWS=$5; fi
   "$bin" --quiet --threads "$4" --bed out/h.bed --positions sparse "$work/seq.fa" run.conf >stdout 2>stderr
   echo $? > status)
  sed -i "s#$dir#DIR#g" "$dir/stdout" "$dir/stderr"
}
for motifs in 1 3 40; do
  for setting in "2 0 1" "4 1 0" "1 2 1"; do
    set -- $setting
    for threads in 1 2 3; do
      for block in 0 333; do
        run_side "$old" "$work/a" "$motifs" "$threads" "$block" "$1" "$2" "$3"
        run_side "$new" "$work/b" "$motifs" "$threads" "$block" "$1" "$2" "$3"
        if ! diff -r -q "$work/a" "$work/b" > /dev/null; then
          echo "DIFF motifs $motifs WAY $1 model $2 LogRatio $3 threads $threads block $block"
          diff -r -q "$work/a" "$work/b" | head -5
          ndiff=$((ndiff + 1))
        fi
      done
    done
  done
done
if [ "$ndiff" = 0 ]; then echo "ALL SAME"; else echo "$ndiff DIFFERENCES"; fi
