"""Shared fixtures: the command line to compare with, and small data sets.

TIVRA_BINARY names the program (default build/release/Tivra of the repository); the module is
imported from wherever PYTHONPATH or the installed package puts it (scripts/test.sh: the
build tree's python/ folder)."""
import os
import random
import subprocess
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
EXAMPLE = REPOSITORY / "example"


@pytest.fixture(scope="session")
def tivra_binary():
    path = Path(os.environ.get("TIVRA_BINARY", REPOSITORY / "build" / "release" / "Tivra"))
    if not path.is_file():
        pytest.fail(f"the program {path} is not built (set TIVRA_BINARY)")
    return path


def run_tivra(binary, *args, cwd):
    """Runs the program; a failure shows its standard error."""
    done = subprocess.run([str(binary), *map(str, args)], cwd=cwd, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return done


def write_settings(path, **keys):
    path.write_text("".join(f"{key} {value}\n" for key, value in keys.items()))
    return path


def read_hits(path):
    """The hit file's lines as (label, motif, direction, position, score text[, p-value text])."""
    hits = []
    for line in Path(path).read_text().splitlines():
        fields = line.split("\t")
        hits.append((fields[0], fields[2], int(fields[3]), int(fields[4]), *fields[5:]))
    return hits


def frame_hits(frame, with_pvalue=False):
    """The same tuples from a hit table, the numbers printed as the hit file prints them."""
    rows = []
    for row in frame.itertuples(index=False):
        fields = (str(row.record), row.motif, int(row.reading), int(row.start), "%g" % row.score)
        if with_pvalue:
            fields += ("%g" % row.pvalue,)
        rows.append(fields)
    return rows


def _dependent_sites(rng, count, width):
    """Aligned sites with two pairs of dependent positions (1 with 4, 6 with 7) and a strong
    consensus elsewhere, so that the criteria pick chains of order 1 or more."""
    consensus = "TGACGTCAGTCAGG"[:width]
    sites = []
    for _ in range(count):
        site = [c if rng.random() < 0.8 else rng.choice("ACGT") for c in consensus]
        pair = rng.choice(["AT", "CG", "GC", "TA"])
        site[1], site[4] = pair[0], pair[1]
        pair = rng.choice(["AA", "TT", "GC"])
        site[6], site[7] = pair[0], pair[1]
        sites.append("".join(site))
    return sites


def _random_dna(rng, length, gc=0.45):
    weights = [(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2]
    return "".join(rng.choices("ACGT", weights=weights, k=length))


@pytest.fixture(scope="session")
def generated(tmp_path_factory):
    """A generated data set: one motif of dependent positions, a background file, and a sequence
    file with planted sites, lower-case stretches, N runs and an IUPAC letter, in records of
    several lengths (one shorter than the motif)."""
    rng = random.Random(23)
    root = tmp_path_factory.mktemp("generated")
    (root / "motifs").mkdir()
    sites = _dependent_sites(rng, 150, 12)
    (root / "motifs" / "dep12.mf").write_text(">dep12\n" + "\n".join(sites) + "\n")
    background = [_random_dna(rng, 30000), _random_dna(rng, 20000, gc=0.55)]
    (root / "background.fa").write_text(
        "".join(f">bg{i}\n{seq}\n" for i, seq in enumerate(background)))
    records = []
    for i, length in enumerate([40000, 9, 15000, 6000]):
        seq = list(_random_dna(rng, length))
        for _ in range(length // 400):
            at = rng.randrange(0, max(1, length - 12))
            site = rng.choice(sites)
            if rng.random() < 0.5:
                site = site[::-1].translate(str.maketrans("ACGT", "TGCA"))
            seq[at:at + 12] = site
        if length > 1000:
            seq[100:160] = "N" * 60
            seq[500:700] = [c.lower() for c in seq[500:700]]
            seq[900] = "R"
        records.append((f"rec{i} part{i} {i * 1000}", "".join(seq)))
    (root / "sequences.fa").write_text(
        "".join(f">{head}\n" + "\n".join(s[j:j + 70] for j in range(0, len(s), 70)) + "\n"
                for head, s in records))
    return {"root": root, "sites": sites, "background": background,
            "records": [s for _, s in records]}


@pytest.fixture(scope="session")
def datasets(generated):
    """The example data and the generated data: motif folder, background and sequence files."""
    return {
        "example": (EXAMPLE / "motifs", EXAMPLE / "background.fa", EXAMPLE / "sequences.fa"),
        "generated": (generated["root"] / "motifs", generated["root"] / "background.fa",
                      generated["root"] / "sequences.fa"),
    }
