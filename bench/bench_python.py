#!/usr/bin/env python3
"""The Python module's scan against the command line's, on one engine: the E. coli 536 genome
(copied COPIES times into one plain FASTA file, one record per copy), the JunD motif of the
README's *Scanning a genome* with the human background excerpt, two readings.

    PYTHONPATH=<folder holding the package tivra> /usr/bin/python3 bench/bench_python.py \
        path/to/Tivra [COPIES] [DATA_DIR]

Per thread count, the best of three runs (wall time): `Tivra scan --models` over the file
(--label first --positions none: hit file, histograms and summary written), tivra.scan over
the same file (a DataFrame), and tivra.scan over the genome held as Python strings; the hits
must be the same in all three.

    PYTHONPATH=... /usr/bin/python3 bench/bench_python.py path/to/Tivra --collection SETTINGS FASTA

A motif collection instead: the motifs of the settings file (paths in it relative to its own
folder; its outDir and outFile replaced by a scratch folder) trained once by the command line,
then per thread count the median wall time of five runs of `Tivra scan --models` over FASTA
(--positions none) and of tivra.scan over the same file, with the same hits."""
import statistics
import gzip
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import tivra


def best_of(runs, action):
    """(wall seconds, CPU seconds of this process and its children, result) of the run with
    the least wall time."""
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        cpu = cpu_time()
        result = action()
        run = (time.perf_counter() - start, cpu_time() - cpu, result)
        best = run if best is None or run[0] < best[0] else best
    return best


def cpu_time():
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def median_of(runs, action):
    """(median wall seconds, median CPU seconds, last result) of `runs` runs."""
    walls, cpus = [], []
    for _ in range(runs):
        start = time.perf_counter()
        cpu = cpu_time()
        result = action()
        walls.append(time.perf_counter() - start)
        cpus.append(cpu_time() - cpu)
    return statistics.median(walls), statistics.median(cpus), result


def collection(tivra_binary, settings, fasta):
    settings, fasta = Path(settings).resolve(), Path(fasta).resolve()
    work = Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None))
    try:
        kept = [line for line in settings.read_text().splitlines()
                if line.split()[:1] not in (["outDir"], ["outFile"])]
        conf = work / "run.conf"
        conf.write_text("\n".join(kept + [f"outDir {work}", f"outFile {work / 'hits.txt'}"]) + "\n")
        subprocess.run([str(tivra_binary), "train", "--models", str(work / "b"), str(conf)],
                       check=True, capture_output=True, cwd=settings.parent)
        motifs = tivra.load_models(work / "b")
        mbp = fasta.stat().st_size / 1e6
        print(f"{len(motifs)} motifs of {settings.name}, {fasta.name} ({mbp:.1f} MB)")
        print("threads  median wall and CPU time of five runs    hits")
        print("         command line       tivra.scan(file)")
        for threads in (1, 2):
            def command_line():
                subprocess.run([str(tivra_binary), "scan", "--models", str(work / "b"),
                                "--threads", str(threads), "--positions", "none", str(fasta),
                                str(conf)], check=True, capture_output=True, cwd=settings.parent)
                return sum(1 for _ in open(work / "hits.txt"))
            runs = [median_of(5, command_line),
                    median_of(5, lambda: len(tivra.scan(motifs, fasta, threads=threads)))]
            assert runs[0][2] == runs[1][2]
            print(f"{threads:7d}  " + "  ".join(f"{wall:5.2f} s {cpu:5.2f} s" for wall, cpu, _ in runs)
                  + f"  {runs[0][2]}")
    finally:
        for p in sorted(work.rglob("*"), reverse=True):
            p.rmdir() if p.is_dir() else p.unlink()
        work.rmdir()


def main():
    tivra_binary = Path(sys.argv[1]).resolve()
    if len(sys.argv) > 2 and sys.argv[2] == "--collection":
        collection(tivra_binary, sys.argv[3], sys.argv[4])
        return
    copies = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    # The real data lies in ../shared/data beside the project unless an argument names it.
    data = Path(sys.argv[3]) if len(sys.argv) > 3 else Path(__file__).resolve().parents[2] / "shared" / "data"
    work = Path(tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None))
    try:
        with gzip.open(data / "ecoli536_NC_008253.fna.gz", "rt") as f:
            genome = "".join(line.strip() for line in f if not line.startswith(">"))
        records = [genome] * copies
        with open(work / "genome.fa", "w") as f:
            for i, seq in enumerate(records):
                f.write(f">copy{i} E. coli 536\n")
                for j in range(0, len(seq), 80):
                    f.write(seq[j:j + 80] + "\n")
        (work / "motifs").mkdir()
        sites = (data / "jund_sites_bamm.txt").read_text().split()
        (work / "motifs" / "jund.mf").write_text(">JunD\n" + "\n".join(sites) + "\n")
        conf = work / "genome.conf"
        conf.write_text(f"motifDir {work / 'motifs'}\nbgseqFile "
                        f"{data / 'hg38_chr1_5k-55k_softmasked.fa'}\noutDir {work}\n"
                        f"outFile {work / 'hits.txt'}\n")
        subprocess.run([str(tivra_binary), "train", "--models", str(work / "b"), str(conf)],
                       check=True, capture_output=True)
        motifs = tivra.load_models(work / "b")
        mbp = copies * len(genome) / 1e6
        print(f"genome: {copies} copies of E. coli 536, {mbp:.1f} Mbp; motif "
              f"{motifs[0].name}, order {motifs[0].order} {motifs[0].structure}, "
              f"cutoff {motifs[0].cutoff:g}")
        print("threads  wall, CPU time and rate (Mbp per wall second) of          hits")
        print("         command line          tivra.scan(file)      tivra.scan(str)")
        for threads in (1, 2):
            def command_line():
                subprocess.run([str(tivra_binary), "scan", "--models", str(work / "b"),
                                "--threads", str(threads), "--label", "first", "--positions",
                                "none", str(work / "genome.fa"), str(conf)], check=True,
                               capture_output=True)
                return sum(1 for _ in open(work / "hits.txt"))
            runs = [best_of(3, command_line),
                    best_of(3, lambda: tivra.scan(motifs, work / "genome.fa", threads=threads)),
                    best_of(3, lambda: tivra.scan(motifs, records, threads=threads))]
            cli_hits, from_file, from_str = (run[2] for run in runs)
            assert len(from_file) == len(from_str) == cli_hits
            assert (from_file.score.to_numpy() == from_str.score.to_numpy()).all()
            print(f"{threads:7d}  " + "  ".join(
                f"{wall:5.2f} s {cpu:5.2f} s {mbp / wall:4.0f}" for wall, cpu, _ in runs)
                + f"  {cli_hits}")
    finally:
        for p in sorted(work.rglob("*"), reverse=True):
            p.rmdir() if p.is_dir() else p.unlink()
        work.rmdir()


if __name__ == "__main__":
    main()
