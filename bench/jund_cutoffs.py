#!/usr/bin/env python3
"""Cutoffs as a biologist reads them: JunD on E. coli with the calibrated cutoff and with maxPvalue.

Usage: bench/jund_cutoffs.py TIVRA [DATA_DIR]

Trains the JunD motif (DATA_DIR/jund_sites_bamm.txt) with the E. coli 536 genome as background,
scans the genome and a copy of it with each record's letters shuffled (random.Random(1)), on both
strands, and prints per cutoff: the cutoff value, the hits on each, the hits expected by chance
(P x windows x 2 readings) and the share of hits that hold the AP-1 core TGA(C/G)TCA. Python 3
standard library only; not part of the test command (about a minute).
"""
import os
import random
import re
import subprocess
import sys
import tempfile

from science import read_fasta, write_fasta

CORE = re.compile("TGA[CG]TCA")
WIDTH = 10


def scan(tivra, work, genome, extra):
    """Returns (cutoff as printed, hit windows' letters)."""
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(work, "g.conf"), "w") as f:
        f.write("motifDir motifs\nbgseqFile ecoli.fa\noutDir out\noutFile out/hits.txt\nWAY 2\n" + extra)
    printed = subprocess.run([tivra, "--quiet", "--positions", "none", "--label", "first", genome, "g.conf"],
                             cwd=work, check=True, capture_output=True, text=True).stdout
    cutoff = printed.strip().splitlines()[-1].split("\t")[2]
    sequences = dict(read_fasta(os.path.join(work, genome)))
    windows = []
    with open(os.path.join(out, "hits.txt")) as f:
        for line in f:
            w = line.split("\t")
            record = next(s for name, s in sequences.items() if name.split()[0] == w[0])
            start = int(w[4]) - 1
            windows.append(record[start:start + WIDTH].upper())
    return cutoff, windows


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tivra = os.path.abspath(sys.argv[1])
    data = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "data")
    with tempfile.TemporaryDirectory(prefix="tivra_jund_") as work:
        genome = read_fasta(os.path.join(data, "ecoli536_NC_008253.fna.gz"))
        write_fasta(os.path.join(work, "ecoli.fa"), genome)
        rng = random.Random(1)
        shuffled = []
        for name, seq in genome:
            letters = list(seq)
            rng.shuffle(letters)
            shuffled.append((name, "".join(letters)))
        write_fasta(os.path.join(work, "shuffled.fa"), shuffled)
        os.makedirs(os.path.join(work, "motifs"))
        with open(os.path.join(data, "jund_sites_bamm.txt")) as f, \
                open(os.path.join(work, "motifs", "jund.mf"), "w") as m:
            m.write(">JunD\n" + f.read())
        windows = sum(max(0, len(seq) - WIDTH + 1) for _, seq in genome)

        print("| cutoff | cutoff value | hits on the genome | on the shuffled copy | expected by chance "
              "| hits with TGA(C/G)TCA, genome / shuffled |")
        print("|---|---|---|---|---|---|")
        for label, p in (("calibrated (default)", None), ("`maxPvalue 1e-4`", 1e-4), ("`maxPvalue 1e-5`", 1e-5)):
            extra = "" if p is None else "maxPvalue %g\n" % p
            cutoff, on_genome = scan(tivra, work, "ecoli.fa", extra)
            _, on_shuffled = scan(tivra, work, "shuffled.fa", extra)
            share = ["%d%%" % round(100.0 * sum(bool(CORE.search(w)) for w in hits) / max(1, len(hits)))
                     for hits in (on_genome, on_shuffled)]
            expected = "-" if p is None else "%.0f" % (p * windows * 2)
            print("| %s | %s | %d | %d | %s | %s / %s |" % (label, cutoff, len(on_genome), len(on_shuffled),
                                                           expected, share[0], share[1]))


if __name__ == "__main__":
    main()
