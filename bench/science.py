#!/usr/bin/env python3
"""Science benchmark: does a higher Markov order find binding sites better or worse?

Usage: bench/science.py TIVRA [DATA_DIR] [--quick]

Runs the binary TIVRA on the real data in DATA_DIR (default ../shared/data beside the project)
and on a synthetic set with planted pairwise dependencies, and prints one table. Python 3
standard library only; every random choice has a fixed seed, so the table is reproducible.
Not part of the test command: it takes a few minutes.
"""
import gzip
import os
import random
import re
import subprocess
import sys
import tempfile

CORE = re.compile("TGA[CG]TCA")
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def read_fasta(path):
    opener = gzip.open if path.endswith(".gz") else open
    records, name, parts = [], None, []
    with opener(path, "rt") as f:
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                if name is not None:
                    records.append((name, "".join(parts)))
                name, parts = line[1:], []
            elif line:
                parts.append(line)
    if name is not None:
        records.append((name, "".join(parts)))
    return records


def write_fasta(path, records):
    with open(path, "w") as f:
        for name, seq in records:
            f.write(">%s\n" % name)
            for i in range(0, len(seq), 70):
                f.write(seq[i:i + 70] + "\n")


def write_motif(directory, sites):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "m.mf"), "w") as f:
        f.write(">m sites\n" + "\n".join(sites) + "\n")


class Runner:
    def __init__(self, tivra, work):
        self.tivra, self.work, self.count = tivra, work, 0

    def run(self, motif_dir, background, seq_file, keys, way=2, cutoff=None):
        """Trains and scans; returns (hits as (label, strand, pos, score), order, structure)."""
        self.count += 1
        d = os.path.join(self.work, "run%d" % self.count)
        os.makedirs(os.path.join(d, "out"))
        lines = ["motifDir " + motif_dir, "bgseqFile " + background, "outDir out",
                 "outFile out/hits.txt", "WAY %d" % way, "printModel 1"]
        lines += ["%s %s" % kv for kv in keys.items()]
        if cutoff is not None:
            lines += ["m %r" % cutoff, "minLogRatio -1e9"]
        with open(os.path.join(d, "conf"), "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([self.tivra, "--quiet", "--positions", "none", "--label", "first", seq_file, "conf"],
                       cwd=d, check=True, stdout=subprocess.DEVNULL)
        hits = []
        with open(os.path.join(d, "out", "hits.txt")) as f:
            for line in f:
                w = line.split("\t")
                hits.append((w[0], w[3], int(w[4]), float(w[5])))
        with open(os.path.join(d, "out", "m.model")) as f:
            report = f.read()
        crit = "BIC selection" if keys.get("criteria") == "B" else "AIC selection"
        sel = report[report.index(crit):]
        order = int(re.search(r"Markov order: (\d+)", sel).group(1))
        structure = re.search(r"Markov structure: (\w+)", sel).group(1)
        if keys.get("model") == 1:
            structure = "Linear"
        subprocess.run(["rm", "-rf", d])
        return hits, order, structure


def auc(pos, neg):
    """Probability that a positive scores above a negative (ties count half)."""
    allv = sorted([(v, 1) for v in pos] + [(v, 0) for v in neg])
    rank_sum, i = 0.0, 0
    while i < len(allv):
        j = i
        while j < len(allv) and allv[j][0] == allv[i][0]:
            j += 1
        mid = (i + j + 1) / 2.0
        rank_sum += mid * sum(1 for k in range(i, j) if allv[k][1])
        i = j
    n1, n0 = len(pos), len(neg)
    return (rank_sum - n1 * (n1 + 1) / 2.0) / (n1 * n0)


def best_per_label(hits, labels):
    best = {l: float("-inf") for l in labels}
    for label, _, _, score in hits:
        if label in best and score > best[label]:
            best[label] = score
    return best


# --- Planted pairwise dependencies --------------------------------------------------------------

def planted_model(rng, width=12):
    """Independent positions with a mild preference; three pairs of positions whose letters are
    chosen together (uniform margins, so order 0 sees nothing there)."""
    pairs = [(1, 2), (4, 8), (9, 10)]
    paired = {p for pair in pairs for p in pair}
    profiles = {}
    for p in range(width):
        if p in paired:
            continue
        w = [1.0] * 4
        w[rng.randrange(4)] = 4.0
        profiles[p] = w
    joints = {pair: [a + b for a, b in zip("ACGT", rng.sample("ACGT", 4))] for pair in pairs}
    return width, profiles, joints


def planted_site(rng, model):
    width, profiles, joints = model
    s = [""] * width
    for p, w in profiles.items():
        s[p] = rng.choices("ACGT", weights=w)[0]
    for (i, j), combos in joints.items():
        combo = rng.choice(combos) if rng.random() < 0.9 else rng.choice("ACGT") + rng.choice("ACGT")
        s[i], s[j] = combo[0], combo[1]
    return "".join(s)


def random_dna(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


# --- The table ---------------------------------------------------------------------------------

def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    quick = "--quick" in sys.argv
    if not args:
        sys.exit(__doc__)
    tivra = os.path.abspath(args[0])
    here = os.path.dirname(os.path.abspath(__file__))
    data = args[1] if len(args) > 1 else os.path.join(here, "..", "..", "shared", "data")
    work = tempfile.mkdtemp(prefix="tivra_science_")
    runner = Runner(tivra, work)

    genome = read_fasta(os.path.join(data, "ecoli536_NC_008253.fna.gz"))
    gname = genome[0][0].split()[0]
    gseq = genome[0][1].upper()
    gfile = os.path.join(work, "genome.fa")
    write_fasta(gfile, [(gname, gseq)])
    jund = [l.strip().upper() for l in open(os.path.join(data, "jund_sites_bamm.txt")) if l.strip()]
    jund_dir = os.path.join(work, "jund")
    write_motif(jund_dir, jund)

    peaks = [s.upper() for _, s in read_fasta(os.path.join(data, "jund_chipseq_bamm.fa"))]
    rng = random.Random(19)
    shuffled = []
    for s in peaks:
        letters = list(s)
        rng.shuffle(letters)
        shuffled.append("".join(letters))
    peak_records = [("peak%d" % i, s) for i, s in enumerate(peaks)] + \
                   [("shuf%d" % i, s) for i, s in enumerate(shuffled)]
    peak_file = os.path.join(work, "peaks.fa")
    write_fasta(peak_file, peak_records)

    rng = random.Random(1919)
    model = planted_model(rng)
    planted_dir = os.path.join(work, "planted")
    write_motif(planted_dir, [planted_site(rng, model) for _ in range(400)])
    planted_bg = os.path.join(work, "planted_bg.fa")
    write_fasta(planted_bg, [("bg%d" % i, random_dna(rng, 1000)) for i in range(200)])
    planted_records = []
    for i in range(300):
        s = random_dna(rng, 60)
        at = rng.randrange(60 - 12)
        site = planted_site(rng, model)
        if rng.random() < 0.5:
            site = site.translate(COMPLEMENT)[::-1]
        planted_records.append(("pos%d" % i, s[:at] + site + s[at + 12:]))
    planted_records += [("neg%d" % i, random_dna(rng, 60)) for i in range(300)]
    planted_file = os.path.join(work, "planted.fa")
    write_fasta(planted_file, planted_records)

    def genome_row(keys):
        hits, order, structure = runner.run(jund_dir, gfile, gfile, keys)
        core = sum(1 for _, _, p, _ in hits if CORE.search(gseq[p:p + 10]))
        share = 100.0 * core / len(hits) if hits else 0.0
        return "%d %s" % (order, structure[0]), len(hits), share, core

    def peak_auc(keys):
        hits, _, _ = runner.run(jund_dir, peak_file, peak_file, keys, cutoff=-1e9)
        best = best_per_label(hits, [n for n, _ in peak_records])
        return auc([best["peak%d" % i] for i in range(len(peaks))],
                   [best["shuf%d" % i] for i in range(len(peaks))])

    def planted_auc(keys):
        hits, order, structure = runner.run(planted_dir, planted_bg, planted_file, keys, cutoff=-1e9)
        best = best_per_label(hits, [n for n, _ in planted_records])
        return auc([best["pos%d" % i] for i in range(300)], [best["neg%d" % i] for i in range(300)]), \
            "%d %s" % (order, structure[0])

    print("JunD on E. coli 536 (background = genome, both strands), JunD ChIP-seq peaks against the")
    print("same peaks shuffled, planted pairwise dependencies against random sequences")
    print("%-8s %-3s %-4s | %-8s %6s %7s %5s | %8s | %-8s %8s" %
          ("prior", "max", "crit", "chosen", "hits", "core%", "core", "peakAUC", "planted", "plantAUC"))
    kinds = ["even", "backoff"]
    orders = [0, 1, 2, 3] if not quick else [0, 3]
    for kind in kinds:
        for maxo in orders:
            for crit in "AB":
                keys = {"mcPriorKind": kind, "MaxMcOrder": maxo, "criteria": crit}
                chosen, n, share, core = genome_row(keys)
                pa = peak_auc(keys)
                pl, pchosen = planted_auc(keys)
                print("%-8s %-3d %-4s | %-8s %6d %6.1f%% %5d | %8.3f | %-8s %8.3f" %
                      (kind, maxo, crit, chosen, n, share, core, pa, pchosen, pl))
                sys.stdout.flush()

    print("\nmcPrior sweep, JunD on E. coli, MaxMcOrder 3 (and 1), criteria A")
    print("%-8s %-3s %-7s | %-8s %6s %7s %5s" % ("prior", "max", "mcPrior", "chosen", "hits", "core%", "core"))
    for kind in kinds:
        for maxo in (3, 1):
            for prior in (0.01, 0.02, 0.05, 0.1, 0.2):
                chosen, n, share, core = genome_row({"mcPriorKind": kind, "MaxMcOrder": maxo, "mcPrior": prior})
                print("%-8s %-3d %-7g | %-8s %6d %6.1f%% %5d" % (kind, maxo, prior, chosen, n, share, core))
                sys.stdout.flush()

    print("\nNever lose: JunD subsampled, held-out sites found at a false-positive rate of genome windows")
    print("(both strands; Linear; order 0 against forced order 2; mean over 3 seeds)")
    print("%-8s %5s | %8s %8s %8s | %8s %8s %8s" %
          ("prior", "sites", "0 @1e-3", "2 @1e-3", "2 - 0", "0 @1e-5", "2 @1e-5", "2 - 0"))
    n_windows = 2 * (len(gseq) - 9)
    rates = (1e-3, 1e-5)
    seeds = (1, 2, 3) if not quick else (1,)
    for kind in kinds:
        for size in (50, 100, 200):
            found = {(o, f): [] for o in (0, 2) for f in rates}
            for seed in seeds:
                r = random.Random(1000 * size + seed)
                idx = list(range(len(jund)))
                r.shuffle(idx)
                train = [jund[i] for i in idx[:size]]
                held = [jund[i] for i in idx[size:]]
                sub_dir = os.path.join(work, "sub_%s_%d_%d" % (kind, size, seed))
                write_motif(sub_dir, train)
                held_file = os.path.join(work, "held_%d_%d.fa" % (size, seed))
                write_fasta(held_file, [(gname, gseq)] + [("held%d" % i, s) for i, s in enumerate(held)])
                for order in (0, 2):
                    keys = {"mcPriorKind": kind, "MaxMcOrder": order, "model": 1}
                    hits, _, _ = runner.run(sub_dir, gfile, held_file, keys, cutoff=-2.0)
                    neg = sorted((h[3] for h in hits if h[0] == gname), reverse=True)
                    best = best_per_label([h for h in hits if h[1] == "1"], ["held%d" % i for i in range(len(held))])
                    for fpr in rates:
                        k = int(n_windows * fpr)
                        if len(neg) <= k:
                            sys.exit("too few genome windows above the scan cutoff for FPR %g" % fpr)
                        threshold = neg[k]
                        found[(order, fpr)].append(sum(1 for v in best.values() if v > threshold) / len(held))
            mean = {key: sum(v) / len(v) for key, v in found.items()}
            cells = []
            for fpr in rates:
                cells += [mean[(0, fpr)], mean[(2, fpr)], mean[(2, fpr)] - mean[(0, fpr)]]
            print("%-8s %5d | %8.3f %8.3f %+8.3f | %8.3f %8.3f %+8.3f" % tuple([kind, size] + cells))
            sys.stdout.flush()
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
