#!/usr/bin/env python3
"""The fixed cost per motif of a motif collection: training with its background.

    python3 bench/bench_collection.py path/to/Tivra [PFM_DIR] [motifs] [Mbp]

Writes a background of 1 Mbp (fixed seed; lower-case stretches and runs of N as in a soft-masked
genome) and a collection of 200 motifs, whose sites are sampled from the JASPAR count matrices
of PFM_DIR (default ../shared/data/jaspar_pfm; a .pfm is four rows A, C, G, T of counts), matrix
k mod 16 for motif k, 60 sites with seed 1000 + k. Runs `Tivra train` (no scanning) on the
collection and on its first motif alone, with 1 and 2 threads, best of three runs each, and
prints the milliseconds per motif: the whole run over the motif count, and the difference of
the two runs over the motifs added.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def read_pfm(path):
    rows = [[float(x) for x in line.split()] for line in open(path) if line.strip()]
    return [list(col) for col in zip(*rows)]  # one (A, C, G, T) column per position


def write_inputs(work, pfm_dir, motifs, mbp):
    pfms = sorted(f for f in os.listdir(pfm_dir) if f.endswith('.pfm'))
    rng = random.Random(7)
    letters = []
    n = int(mbp * 1_000_000)
    have = 0  # letters so far (the list holds runs of them)
    while have < n:
        kind = rng.random()
        run = rng.randint(200, 3000)
        if kind < 0.02:
            letters.append('N' * run)
        elif kind < 0.5:
            letters.append(''.join(rng.choice('acgt') for _ in range(run)))
        else:
            letters.append(''.join(rng.choice('ACGT') for _ in range(run)))
        have += run
    seq = ''.join(letters)[:n]
    with open(os.path.join(work, 'bg.fa'), 'w') as out:
        for r, start in enumerate(range(0, n, 250_000)):
            out.write('>bg%d\n' % r)
            part = seq[start:start + 250_000]
            out.write('\n'.join(part[i:i + 80] for i in range(0, len(part), 80)) + '\n')
    for k in range(motifs):
        name = pfms[k % len(pfms)]
        cols = read_pfm(os.path.join(pfm_dir, name))
        pick = random.Random(1000 + k)
        sites = [''.join(pick.choices('ACGT', weights=[c + 0.25 for c in col])[0] for col in cols)
                 for _ in range(60)]
        d = os.path.join(work, 'motifs%d' % (1 if k == 0 else motifs))
        for target in ({d} | {os.path.join(work, 'motifs%d' % motifs)}):
            os.makedirs(target, exist_ok=True)
            with open(os.path.join(target, 'c%03d.mf' % k), 'w') as out:
                out.write('>c%03d_%s\n' % (k, name[:-4]) + '\n'.join(sites) + '\n')


def best_of_three(cmd, cwd):
    best = None
    for _ in range(3):
        t0 = time.perf_counter()
        subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    return best


def main():
    tivra = os.path.abspath(sys.argv[1])
    pfm_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '../../shared/data/jaspar_pfm')
    motifs = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    mbp = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    work = tempfile.mkdtemp(prefix='tivra_bench_collection_')
    try:
        write_inputs(work, pfm_dir, motifs, mbp)
        print('%d motifs, %g Mbp background, MaxMcOrder 3, training only (best of three runs)' % (motifs, mbp))
        print('threads  run with %d (s)  run with 1 (s)  ms per motif (whole run)  ms per added motif' % motifs)
        for threads in (1, 2):
            times = {}
            for count in (1, motifs):
                conf = os.path.join(work, 'run%d.conf' % count)
                with open(conf, 'w') as out:
                    out.write('motifDir motifs%d\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\n'
                              'MaxMcOrder 3\nLogRatio 1\nWAY 2\n' % count)
                os.makedirs(os.path.join(work, 'out'), exist_ok=True)
                times[count] = best_of_three([tivra, 'train', '--threads', str(threads), '--models',
                                              'm%d.bundle' % count, conf], work)
            print('%7d  %14.3f  %14.3f  %24.2f  %18.2f' % (
                threads, times[motifs], times[1], 1000 * times[motifs] / motifs,
                1000 * (times[motifs] - times[1]) / (motifs - 1)))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
