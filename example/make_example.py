#!/usr/bin/env python3
"""Writes the example data set: three training motif files, a background file and a
sequence file with planted sites. Fixed seed, so every run writes the same bytes.

Run from anywhere: python3 example/make_example.py
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20240611)
BASES = "ACGT"
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def revcomp(s):
    return s.translate(COMPLEMENT)[::-1]


def weighted(probs):
    """One base drawn from a {base: weight} table."""
    r = rng.random() * sum(probs.values())
    for b in BASES:
        r -= probs.get(b, 0.0)
        if r < 0:
            return b
    return "T"


def column(consensus, strength):
    """A position's base weights: the consensus base gets strength, the others share the rest."""
    if consensus == "N":
        return {b: 0.25 for b in BASES}
    rest = (1.0 - strength) / 3.0
    return {b: (strength if b == consensus else rest) for b in BASES}


class Motif:
    def __init__(self, name, consensus, strengths, pairs):
        self.name = name
        self.columns = [column(c, s) for c, s in zip(consensus, strengths)]
        # pairs: (i, j, table) -- the base at j is drawn from table[base at i] most of the time
        self.pairs = pairs

    def site(self):
        s = [weighted(c) for c in self.columns]
        for i, j, table in self.pairs:
            if s[i] in table and rng.random() < 0.85:
                s[j] = table[s[i]]
        return "".join(s)


MOTIFS = [
    # Width 12, two planted dependencies: 2 -> 9 and 5 -> 6.
    (Motif("pairDep12", "TGANNCNCNNGA", [0.85, 0.8, 0.9, 1, 1, 0.7, 1, 0.75, 1, 1, 0.8, 0.85],
           [(2, 9, {"A": "T", "G": "C", "C": "G", "T": "A"}),
            (5, 6, {"C": "G", "A": "T", "G": "C", "T": "A"})]), 120),
    # Width 10, positions independent of each other.
    (Motif("plain10", "AGATAAGNCA", [0.75, 0.9, 0.9, 0.9, 0.85, 0.8, 0.7, 1, 0.6, 0.65], []), 60),
    # Width 16, one long-range dependency 0 -> 15 and one between neighbours 7 -> 8.
    (Motif("wide16", "NCCGCGNGGNGGCACN", [1, 0.7, 0.85, 0.8, 0.9, 0.8, 1, 0.85, 1, 1, 0.8, 0.85,
                                          0.8, 0.75, 0.7, 1],
           [(0, 15, {"A": "T", "C": "G", "G": "C", "T": "A"}),
            (7, 8, {"G": "G", "A": "C", "C": "A", "T": "T"})]), 180),
]


def random_dna(n, gc=0.42):
    w = {"A": (1 - gc) / 2, "T": (1 - gc) / 2, "C": gc / 2, "G": gc / 2}
    return "".join(weighted(w) for _ in range(n))


def fasta(records):
    out = []
    for header, seq in records:
        out.append(">" + header + "\n")
        out.extend(seq[i:i + 60] + "\n" for i in range(0, len(seq), 60))
    return "".join(out)


def main():
    motif_dir = os.path.join(HERE, "motifs")
    os.makedirs(motif_dir, exist_ok=True)
    for motif, count in MOTIFS:
        with open(os.path.join(motif_dir, motif.name + ".mf"), "w") as f:
            f.write(">" + motif.name + " synthetic sites\n")
            for _ in range(count):
                f.write(motif.site() + "\n")

    background = [("bg%d background" % (i + 1), random_dna(50000)) for i in range(4)]
    with open(os.path.join(HERE, "background.fa"), "w") as f:
        f.write(fasta(background))

    # Scanned sequences: headers "id chromosome start"; every motif planted a few times per
    # record, on either strand.
    records = []
    for idx, (chrom, start, length) in enumerate(
            [("chr2", 1000, 30000), ("chr5", 250000, 25000), ("chr11", 72000, 25000),
             ("chrX", 5000, 20000)]):
        seq = list(random_dna(length))
        for motif, _ in MOTIFS:
            for _ in range(5):
                site = motif.site()
                if rng.random() < 0.5:
                    site = revcomp(site)
                pos = rng.randrange(0, length - len(site))
                seq[pos:pos + len(site)] = site
        records.append(("seq%d %s %d" % (idx + 1, chrom, start), "".join(seq)))
    with open(os.path.join(HERE, "sequences.fa"), "w") as f:
        f.write(fasta(records))


if __name__ == "__main__":
    main()
