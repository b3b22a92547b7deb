"""The module computes what the command line computes: the same models, cutoffs, bundles and hits
(record, start, reading, score to the printed digit), on the example data and on generated
data, for every reading mode, model choice and score kind."""
import re
import threading
from pathlib import Path

import pytest

import tivra
from conftest import EXAMPLE, frame_hits, read_hits, run_tivra, write_settings

CASES = [(data, model, log_ratio) for data in ("example", "generated") for model in (0, 1, 2)
         for log_ratio in (1, 0)]


def settings_for(tmp_path, dataset, **keys):
    motif_dir, background, _ = dataset
    return write_settings(tmp_path / "run.conf", motifDir=motif_dir, bgseqFile=background,
                          outDir=tmp_path, outFile=tmp_path / "hits.txt", testRate=0.95, **keys)


def parse_model_report(text):
    """What the .model report says of a motif: sites, width, independent positions, the
    arrangement of every order, the criteria's choices and the rows of the selection tables."""
    lines = text.splitlines()
    report = {"arrangements": {}}
    table = None
    for i, line in enumerate(lines):
        s = line.strip()
        if s.startswith("The number of motifs in the training set:"):
            report["sites"] = int(s.split(":")[1])
        elif s.startswith("Motif length:"):
            report["width"] = int(s.split(":")[1])
        elif s.startswith("The arrangement of independent positions:"):
            report["independent"] = [int(p) for p in s.split(":")[1].split()]
        elif "\tArrangement:" in line:
            order = int(re.match(r"\d+", s).group(0))
            report["arrangements"][order] = [int(p) for p in s.split("Arrangement:")[1].split()]
        elif s in ("AIC selection", "BIC selection"):
            report[s[:3]] = (int(lines[i + 1].split(":")[1]), lines[i + 2].split(":")[1].strip())
        elif s.startswith("Log likelihood"):
            table = "log_likelihood"
        elif s.startswith("Akaike"):
            table = "aic"
        elif s.startswith("Bayesian"):
            table = "bic"
        elif s.startswith(("linear:", "circle:")):
            report[(table, s[:6])] = s.split(":")[1].split()
    return report


def check_against_report(motif, report):
    assert motif.num_sites == report["sites"]
    assert motif.width == report["width"]
    assert motif.independent_positions == report["independent"]
    assert motif.position_orders == report["arrangements"]
    if motif.order > 0:
        assert motif.position_order == report["arrangements"][motif.order]
    assert motif.aic_choice == report["AIC"]
    assert motif.bic_choice == report["BIC"]
    for table in ("log_likelihood", "aic", "bic"):
        for structure, row in (("Linear", "linear"), ("Circle", "circle")):
            values = getattr(motif, table)[structure]
            assert ["%g" % v for v in values] == report[(table, row)], (table, structure)


# The example's motifs at some settings have their cutoffs raised to the minimum, with warnings.
@pytest.mark.filterwarnings("ignore::tivra.TivraWarning")
@pytest.mark.parametrize("data,model,log_ratio", CASES)
def test_models_bundles_and_hits_as_the_command_line(tmp_path, tivra_binary, datasets, data, model,
                                                       log_ratio):
    dataset = datasets[data]
    conf = settings_for(tmp_path, dataset, model=model, LogRatio=log_ratio, printModel=1)
    cli_bundle = tmp_path / "cli.bundle"
    trained_lines = run_tivra(tivra_binary, "train", "--models", cli_bundle, conf,
                              cwd=tmp_path).stdout.splitlines()[1:]

    from_bundle = tivra.load_models(cli_bundle)
    # Trained on two threads, as the command line trains on one.
    trained = tivra.train_collection(conf, threads=2)
    # The same models: the bundle saved from Python is the command line's, byte for byte.
    tivra.save_models(tmp_path / "py.bundle", trained)
    assert (tmp_path / "py.bundle").read_bytes() == cli_bundle.read_bytes()
    assert [f"{m.name}\t{m.order}\t{m.cutoff:g}" for m in trained] == \
        [line.split(" (")[0] for line in trained_lines]
    for motif in trained:
        check_against_report(motif, parse_model_report(
            (tmp_path / f"{motif.name}.model").read_text()))

    for way in (1, 2, 4):
        conf = settings_for(tmp_path, dataset, model=model, LogRatio=log_ratio, WAY=way)
        run_tivra(tivra_binary, "scan", "--models", cli_bundle, dataset[2], conf, cwd=tmp_path)
        expected = read_hits(tmp_path / "hits.txt")
        assert expected, "a case without hits shows nothing"
        for motifs in (from_bundle, trained):
            hits = tivra.scan(motifs, dataset[2], way=way, label="header")
            assert frame_hits(hits) == expected, way


def test_bundle_saved_from_python_scans_as_the_command_line(tmp_path, tivra_binary, datasets):
    """A bundle of motifs loaded, then saved again from Python is the same file, and the
    command line's scan with it gives the same hit file as with the original."""
    dataset = datasets["example"]
    conf = settings_for(tmp_path, dataset)
    run_tivra(tivra_binary, "train", "--models", tmp_path / "cli.bundle", conf, cwd=tmp_path)
    tivra.save_models(tmp_path / "again.bundle", tivra.load_models(tmp_path / "cli.bundle"))
    assert (tmp_path / "again.bundle").read_bytes() == (tmp_path / "cli.bundle").read_bytes()
    results = []
    for bundle in ("cli.bundle", "again.bundle"):
        run_tivra(tivra_binary, "scan", "--models", tmp_path / bundle, dataset[2], conf,
                  cwd=tmp_path)
        results.append((tmp_path / "hits.txt").read_bytes())
    assert results[0] == results[1] and results[0]


def test_pvalues_as_the_command_line(tmp_path, tivra_binary, datasets):
    dataset = datasets["example"]
    conf = settings_for(tmp_path, dataset)
    run_tivra(tivra_binary, "train", "--models", tmp_path / "b", conf, cwd=tmp_path)
    run_tivra(tivra_binary, "scan", "--models", tmp_path / "b", "--pvalues", dataset[2], conf,
              cwd=tmp_path)
    hits = tivra.scan(tivra.load_models(tmp_path / "b"), dataset[2], label="header",
                      pvalues=True)
    assert frame_hits(hits, with_pvalue=True) == read_hits(tmp_path / "hits.txt")
    assert "pvalue" not in tivra.scan(tivra.load_models(tmp_path / "b"), dataset[2]).columns


@pytest.mark.parametrize("sites_form,background_form", [
    ("list", "list"), ("file", "file"), ("list", "path object")])
def test_one_motif_trained_from_memory_as_from_its_file(tmp_path, tivra_binary, datasets,
                                                         generated, sites_form, background_form):
    """train() on the sites and background sequences themselves gives the command line's
    motif: its order, structure, cutoff and hits on every record."""
    dataset = datasets["generated"]
    conf = settings_for(tmp_path, dataset, model=0, criteria="B", MaxMcOrder=2, mcPrior=0.1,
                        WAY=4)
    run_tivra(tivra_binary, "train", "--models", tmp_path / "b", conf, cwd=tmp_path)
    run_tivra(tivra_binary, "scan", "--models", tmp_path / "b", "--label", "first", dataset[2],
              conf, cwd=tmp_path)
    (expected,) = tivra.load_models(tmp_path / "b")
    sites = generated["sites"] if sites_form == "list" else str(dataset[0] / "dep12.mf")
    background = {"list": generated["background"], "file": str(dataset[1]),
                  "path object": Path(dataset[1])}[background_form]
    motif = tivra.train(sites, background, name="dep12", max_order=2, prior=0.1,
                        criteria="B", test_rate=0.95)
    assert (motif.name, motif.order, motif.structure, motif.cutoff) == \
        (expected.name, expected.order, expected.structure, expected.cutoff)
    hits = motif.scan(generated["records"], way=4)
    labels = [f"rec{i}" for i in range(len(generated["records"]))]
    rows = [(labels[int(r)], *rest) for r, *rest in frame_hits(hits)]
    assert rows == read_hits(tmp_path / "hits.txt")


def test_sequences_in_memory_as_in_a_file(generated, datasets):
    """A list, a dict or one sequence as bytes (or as a str given to scan_sequences) gives the
    hits of the same records in a file (white space and line breaks in a sequence are left out,
    as the FASTA reader does); the file is read the same whether its path comes as a Path or a
    str, to scan or to scan_file."""
    motif = tivra.train(generated["sites"], generated["background"], name="dep12")
    path = datasets["generated"][2]
    from_file = tivra.scan(motif, path, way=4)
    for same in (tivra.scan(motif, str(path), way=4), tivra.scan_file([motif], path, way=4),
                 tivra.scan_file(motif, str(path), way=4), motif.scan(str(path), way=4)):
        assert frame_hits(same) == frame_hits(from_file)
    records = generated["records"]
    wrapped = ["\n".join(s[i:i + 60] for i in range(0, len(s), 60)) for s in records]
    from_list = tivra.scan([motif], wrapped, way=4)
    assert list(from_list.record.unique()) == sorted(from_list.record.unique())
    labels = [f"rec{i}" for i in range(len(records))]
    assert [(labels[int(r)], *rest) for r, *rest in frame_hits(from_list)] == frame_hits(from_file)
    from_dict = motif.scan(dict(zip(labels, records)), way=4)
    assert frame_hits(from_dict) == frame_hits(from_file)
    one = motif.scan(records[0].encode(), way=4)
    assert frame_hits(one) == frame_hits(from_list[from_list.record == 0])
    assert frame_hits(tivra.scan_sequences(motif, records[0], way=4)) == frame_hits(one)
    assert frame_hits(tivra.scan_sequences([motif], tuple(wrapped), way=4)) == \
        frame_hits(from_list)
    assert list(from_file.columns) == ["record", "start", "end", "strand", "motif", "score",
                                       "reading"]
    assert (from_file.end - from_file.start == motif.width).all()
    assert from_file.strand.tolist() == [{1: "+", 2: "-"}.get(r, ".") for r in from_file.reading]


def test_window_scores_are_the_hits_scores(generated):
    """scores() in each reading gives every hit of that reading its score, and score() a
    single window's; the cutoff keyword moves the threshold of a scan."""
    motif = tivra.train(generated["sites"], generated["background"], name="dep12")
    seq = generated["records"][0]
    hits = motif.scan([seq], way=4, cutoff=motif.cutoff - 3)
    assert set(hits.reading) == {1, 2, -1, -2}
    assert (hits.score >= motif.cutoff - 3).all() and (hits.score < motif.cutoff).any()
    for reading in (1, 2, -1, -2):
        scores = motif.scores(seq, reading=reading)
        assert len(scores) == len(seq) - motif.width + 1
        of_reading = hits[hits.reading == reading]
        assert (scores[of_reading.start.to_numpy()] == of_reading.score.to_numpy()).all()
    start = int(hits.start.iloc[0])
    window = seq[start:start + motif.width]
    assert motif.score(window, reading=int(hits.reading.iloc[0])) == hits.score.iloc[0]
    with pytest.raises(ValueError, match="a window of 12 letters is needed"):
        motif.score(window[:-1])


def test_threads_give_the_hits_of_one_thread(tmp_path, tivra_binary, datasets, monkeypatch):
    """Records split into many blocks scanned on several threads, and two Python threads
    scanning at once, give the hits of a scan on one thread, which are the command line's."""
    monkeypatch.setenv("TIVRA_SCAN_BLOCK_WINDOWS", "997")
    dataset = datasets["example"]
    conf = settings_for(tmp_path, dataset, WAY=4)
    run_tivra(tivra_binary, "train", "--models", tmp_path / "b", conf, cwd=tmp_path)
    run_tivra(tivra_binary, "scan", "--models", tmp_path / "b", "--threads", "3", dataset[2],
              conf, cwd=tmp_path)
    motifs = tivra.load_models(tmp_path / "b")
    expected = read_hits(tmp_path / "hits.txt")
    assert frame_hits(tivra.scan(motifs, dataset[2], way=4, threads=3, label="header")) == expected

    sequences = dataset[2].read_text().split(">")[1:]
    sequences = ["".join(r.splitlines()[1:]) * 4 for r in sequences]
    alone = frame_hits(tivra.scan(motifs, sequences, way=4))
    results = [None, None]

    def scan_into(slot, threads):
        results[slot] = frame_hits(tivra.scan(motifs, sequences, way=4, threads=threads))

    workers = [threading.Thread(target=scan_into, args=(0, 1)),
               threading.Thread(target=scan_into, args=(1, 2))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert results == [alone, alone]


@pytest.mark.parametrize("threads", [1, 2])
def test_many_motifs_scanned_together_as_the_command_line(tmp_path, tivra_binary, threads,
                                                          monkeypatch):
    """Five motifs (the example's three and copies of two under other names) with fixed low
    cutoffs, so that every motif has hits on every record, over records cut into blocks of a few
    hundred windows: the hits and p-values are the command line's hit file line for line,
    record after record and within a record motif after motif, on one thread and on two."""
    monkeypatch.setenv("TIVRA_SCAN_BLOCK_WINDOWS", "1500")
    motif_dir = tmp_path / "motifs"
    motif_dir.mkdir()
    copies = {"wide16": "wide16", "plain10": "plain10", "pairDep12": "pairDep12",
              "plain10b": "plain10", "aDep12": "pairDep12"}
    for name, source in copies.items():
        sites = (EXAMPLE / "motifs" / f"{source}.mf").read_text().split("\n", 1)[1]
        (motif_dir / f"{name}.mf").write_text(f">{name}\n{sites}")
    conf = write_settings(tmp_path / "run.conf", motifDir=motif_dir,
                          bgseqFile=EXAMPLE / "background.fa", outDir=tmp_path,
                          outFile=tmp_path / "hits.txt", WAY=4, wide16=3, plain10=2.5,
                          pairDep12=3, plain10b=3.5, aDep12=2.5)
    run_tivra(tivra_binary, "train", "--models", tmp_path / "b", conf, cwd=tmp_path)
    run_tivra(tivra_binary, "scan", "--models", tmp_path / "b", "--pvalues",
              EXAMPLE / "sequences.fa", conf, cwd=tmp_path)
    expected = read_hits(tmp_path / "hits.txt")
    motifs = tivra.load_models(tmp_path / "b")
    assert len(motifs) == 5
    # Every motif has hits on every record, many more than a block's worth.
    assert {(label, name) for label, name, *_ in expected} == \
        {(label, m.name) for label in {h[0] for h in expected} for m in motifs}
    assert len(expected) > 5000
    hits = tivra.scan(motifs, EXAMPLE / "sequences.fa", way=4, threads=threads, label="header",
                      pvalues=True)
    assert frame_hits(hits, with_pvalue=True) == expected
