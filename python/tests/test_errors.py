"""Bad input raises a Python exception with the program's message, and the interpreter goes on:
the cases run one after the other in a child interpreter, which must print nothing of its own,
end normally and report every exception."""
import json
import struct
import subprocess
import sys
import textwrap
import warnings
import zlib

import pytest

import tivra
from conftest import EXAMPLE, write_settings

SITES = ["ACGTACGTAC", "ACGTACGTAA", "ACGAACGTAC", "TCGTACGTAC"]
DNA = " (DNA letters are a, c, g, t, n and r, y, s, w, k, m, b, d, h, v in either case)"
SCANNED = ("sequences must be the path of a FASTA file (a str or an os.PathLike), bytes, a list "
           "of sequences or a dict name -> sequence, not ")

# (case, code run in the child, exception type, message)
CASES = [
    ("empty site list", "tivra.train([], BG)", "Error",
     "No training motifs found in the site list"),
    ("shorter site", "tivra.train(['ACGTACGT', 'ACGTAC'], BG)", "Error",
     "Site 2 of the site list is shorter than the first site (6 < 8 characters)"),
    ("longer site", "tivra.train(['ACGTAC', '', 'ACGTACGT'], BG)", "Error",
     "Site 3 of the site list is longer than the first site (8 > 6 characters)"),
    ("order not below the width", "tivra.train(['ACG', 'ACG'], BG)", "Error",
     "The specified Markov order is less or equal to the length of motif"),
    ("model beyond the table limit", "tivra.train(['A' * 17, 'C' * 17], BG, max_order=10)", "Error",
     "Error: the model of motif motif (the site list) would need about 71303168 table entries per "
     "structure (width 17 x 4^11 at Markov order 10), more than the limit of 67108864 (64 Mi): "
     "lower MaxMcOrder to 9 or less"),
    ("name with a slash", "tivra.train(SITES, BG, name='a/b')", "Error",
     "Motif name \"a/b\" in the site list contains '/' and cannot be used in output file names"),
    ("missing motif file", "tivra.train('missing.mf', BG)", "FileNotFoundError",
     "[Errno 2] No such file or directory: 'missing.mf'"),
    ("missing background file", "tivra.train(SITES, 'missing.fa')", "FileNotFoundError",
     "[Errno 2] No such file or directory: 'missing.fa'"),
    ("no background sequence", "tivra.train(SITES, [])", "Error",
     "Error: No background sequnces found!"),
    ("missing sequence file", "tivra.scan(M, 'missing.fa')", "FileNotFoundError",
     "[Errno 2] No such file or directory: 'missing.fa'"),
    ("missing settings file", "tivra.train_collection('missing.conf')", "Error",
     "Can't open parameter settings file: missing.conf"),
    ("missing bundle", "tivra.load_models('missing.bundle')", "Error",
     "Error: the model bundle missing.bundle cannot be opened: No such file or directory"),
    ("not a bundle", "tivra.load_models(NOT_BUNDLE)", "Error",
     "Error: not.bundle is not a model bundle"),
    ("refused settings value", "tivra.train(SITES, BG, prior=-1)", "Error",
     'Invalid value of mcPrior given to tivra.train: "-1.0" '
     "(the prior must be a finite number, 0 or greater)"),
    ("refused prior kind", "tivra.train(SITES, BG, prior_kind='flat')", "Error",
     'Invalid value of mcPriorKind given to tivra.train: "flat" '
     "(the prior kind must be even or backoff)"),
    ("wrong train keyword", "tivra.train(SITES, BG, maxorder=2)", "TypeError",
     "train() got an unexpected keyword argument 'maxorder'"),
    ("wrong scan keyword", "tivra.scan(M, b'ACGT', wya=2)", "TypeError",
     "scan() got an unexpected keyword argument 'wya'"),
    ("wrong motif scan keyword", "M.scan(['ACGT'], labels='first')", "TypeError",
     "_motif_scan() got an unexpected keyword argument 'labels'"),
    ("wrong keyword type", "tivra.train(SITES, BG, max_order=1.5)", "TypeError",
     "train() keyword max_order: expected an int, not float"),
    ("no reading mode", "M.scan(['ACGT'], way=3)", "ValueError", "way must be 1, 2 or 4, not 3"),
    ("no thread", "M.scan(['ACGT'], threads=0)", "ValueError",
     "threads must be a whole number from 1 to 1024, not 0"),
    ("letter beyond ASCII", "M.scan(['ACGTé'])", "Error",
     "Error: sequence 1 is not DNA text: it holds the character U+00E9 at position 4" + DNA),
    ("NUL byte", "M.scan(['ACGT', 'AC\\0GT'])", "Error",
     "Error: sequence 2 is not DNA text: it holds the character U+0000 at position 2" + DNA),
    ("background beyond ASCII", "tivra.train(SITES, ['ACGTACGT', 'ACGT→'])", "Error",
     "Error: background sequence 2 is not DNA text: it holds the character U+2192 at position 4"
     + DNA),
    ("not a sequence", "M.scan([42])", "TypeError", "sequence 1 must be a str or bytes, not int"),
    ("not sequences", "M.scan(42)", "TypeError", SCANNED + "int"),
    ("site not text", "tivra.train(['ACGT', 7], BG)", "TypeError",
     "site 2 must be a str or bytes, not int"),
    ("file of no FASTA", "tivra.scan(M, NOT_FASTA)", "Error",
     "Error: the sequence file not.fa is not a FASTA file: it holds a NUL byte"),
    ("BGZF file cut between blocks", "tivra.scan(M, 'cut.fa.gz')", "Error",
     "can't read file:cut.fa.gz"),
    ("window of another width", "M.score('ACGT')", "ValueError",
     "a window of 10 letters is needed, not 4"),
    ("no such reading", "M.scores('ACGTACGTACGT', reading=3)", "ValueError",
     "reading must be 1, 2, -1 or -2, not 3"),
    ("motifs of other settings in one bundle",
     "tivra.save_models('x.bundle', [M, tivra.train(SITES, BG, name='other', prior=0.1)])",
     "Error", "Error: motifs trained with different settings cannot share a model bundle: "
     'mcPrior is "0.05" for motif motif, "0.1" for motif other'),
    ("two motifs of one name", "tivra.save_models('x.bundle', [M, M])", "Error",
     "Error: two motifs named motif cannot share a model bundle"),

    # A str or a Path is a path, whatever it holds; sequences come as bytes, a list or a dict,
    # and hold DNA letters only (positions counted from 0, as Python indexes).
    ("scan None", "tivra.scan(M, None)", "TypeError", SCANNED + "NoneType"),
    ("scan an int", "tivra.scan(M, 7)", "TypeError", SCANNED + "int"),
    ("scan a set", "tivra.scan(M, {'ACGT'})", "TypeError", SCANNED + "set"),
    ("missing file as a str without a dot", "tivra.scan(M, 'missing_genome')",
     "FileNotFoundError", "[Errno 2] No such file or directory: 'missing_genome'"),
    ("missing file as a Path", "M.scan(pathlib.Path('data') / 'chr1')", "FileNotFoundError",
     "[Errno 2] No such file or directory: 'data/chr1'"),
    ("missing file given to scan_file", "tivra.scan_file([M], pathlib.Path('g.fa'))",
     "FileNotFoundError", "[Errno 2] No such file or directory: 'g.fa'"),
    ("bytes for scan_file", "tivra.scan_file(M, b'ACGT')", "TypeError",
     "path must be a str or an os.PathLike, not bytes"),
    ("a str that reads as text", "tivra.scan_sequences(M, 'hello world')", "Error",
     "Error: sequence 1 is not DNA text: it holds the character 'e' at position 1" + DNA),
    ("bytes of RNA", "tivra.scan(M, b'ACGUUA')", "Error",
     "Error: sequence 1 is not DNA text: it holds the character 'U' at position 3" + DNA),
    ("bytes beyond ASCII", "tivra.scan(M, b'ACGT\\xff')", "Error",
     "Error: sequence 1 is not DNA text: it holds the byte 0xFF at position 4" + DNA),
    ("protein in a dict", "tivra.scan_sequences(M, {'p53': 'acgtn MEEPQSDPSV'})", "Error",
     "Error: sequence p53 is not DNA text: it holds the character 'E' at position 7" + DNA),
    ("a digit", "M.scan(['ACGT', 'ACGT 10 ACGT'])", "Error",
     "Error: sequence 2 is not DNA text: it holds the character '1' at position 5" + DNA),
    ("a gap", "M.scan((b'AC-GT',))", "Error",
     "Error: sequence 1 is not DNA text: it holds the character '-' at position 2" + DNA),
    ("a window of RNA", "M.scores('ACGU')", "Error",
     "Error: the sequence is not DNA text: it holds the character 'U' at position 3" + DNA),
    ("sites of text", "tivra.train(['HELLOWORLD'] * 20, BG)", "Error",
     "Error: site 1 is not DNA text: it holds the character 'E' at position 1" + DNA),
    ("sites of RNA", "tivra.train(['ACGTACGTAC', 'ACGUACGUAC'], BG)", "Error",
     "Error: site 2 is not DNA text: it holds the character 'U' at position 3" + DNA),
    ("background of protein", "tivra.train(SITES, ['ACGT', 'MKLFIEQ'])", "Error",
     "Error: background sequence 2 is not DNA text: it holds the character 'L' at position 2"
     + DNA),
    ("sites as bytes", "tivra.train(b'ACGTACGTAC', BG)", "TypeError",
     "sites must be the path of a motif file (a str or an os.PathLike) or a list of sites, "
     "not bytes"),
    ("sites as None", "tivra.train(None, BG)", "TypeError",
     "sites must be the path of a motif file (a str or an os.PathLike) or a list of sites, "
     "not NoneType"),
    ("a sequence for background", "tivra.train(SITES, 'ACGTTGCA')", "FileNotFoundError",
     "[Errno 2] No such file or directory: 'ACGTTGCA'"),
    ("background as bytes", "tivra.train(SITES, b'ACGTTGCA')", "TypeError",
     "background must be the path of a FASTA file (a str or an os.PathLike) or a list of "
     "sequences, not bytes"),
    ("missing motif file as a Path", "tivra.train(pathlib.Path('jund.mf'), BG)",
     "FileNotFoundError", "[Errno 2] No such file or directory: 'jund.mf'"),
    ("sites of mixed widths", "tivra.train(['ACGTACGTAC', 'ACGTACGTACG'], BG)", "Error",
     "Site 2 of the site list is longer than the first site (11 > 10 characters)"),
    ("an empty list of sequences", "tivra.scan(M, [])", "ValueError",
     "no sequence to scan: the list of sequences is empty"),
    ("an empty dict of sequences", "tivra.scan_sequences(M, {})", "ValueError",
     "no sequence to scan: the dict of sequences is empty"),
    ("an empty list of motifs", "tivra.scan([], ['ACGT'])", "ValueError",
     "no motif to scan: the list of motifs is empty"),
    ("the same motif twice", "tivra.scan([M, M], ['ACGT'])", "Error",
     "Error: two motifs named motif cannot be scanned together: their hits could not be told "
     "apart"),
    ("two scanned motifs of one name", "tivra.scan_file([M, tivra.train(SITES, BG, prior=0.1)], BG)",
     "Error", "Error: two motifs named motif cannot be scanned together: their hits could not "
     "be told apart"),
]

CHILD = textwrap.dedent("""
    import json, pathlib, sys, warnings
    import tivra
    warnings.simplefilter("ignore")
    BG = {background!r}
    SITES = {sites!r}
    NOT_FASTA = "not.fa"
    NOT_BUNDLE = "not.bundle"
    M = tivra.train(SITES, BG)
    results = {{}}
    for name, code in json.loads(sys.stdin.read()):
        try:
            eval(code)
            results[name] = ["no exception", ""]
        except Exception as e:
            results[name] = [type(e).__name__, str(e)]
    sys.stdout.write(json.dumps(results))
""")


def bgzf_block(data):
    """One BGZF block: a gzip member whose extra field BC holds the block's size less one."""
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    deflated = packer.compress(data) + packer.flush()
    header = b"\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0"
    return (header + struct.pack("<H", len(header) + 2 + len(deflated) + 8 - 1) + deflated +
            struct.pack("<II", zlib.crc32(data), len(data)))


@pytest.fixture(scope="module")
def child_results(tmp_path_factory):
    cwd = tmp_path_factory.mktemp("errors")
    (cwd / "not.fa").write_bytes(b">r\nACGT\0ACGT\n")
    (cwd / "not.bundle").write_bytes(b"x")
    # A BGZF block of records without the empty end-of-file block that follows the last one: a
    # file cut between two blocks, sound gzip to its last byte.
    (cwd / "cut.fa.gz").write_bytes(bgzf_block(b">r\n" + SITES[0].encode() * 5 + b"\n"))
    script = CHILD.format(background=str(EXAMPLE / "background.fa"), sites=SITES)
    done = subprocess.run([sys.executable, "-c", script], cwd=cwd, capture_output=True, text=True,
                          input=json.dumps([(name, code) for name, code, _, _ in CASES]))
    # The interpreter survived every case, and nothing but its own result was printed.
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    return json.loads(done.stdout)


@pytest.mark.parametrize("name,code,kind,message", CASES, ids=[c[0] for c in CASES])
def test_bad_input_raises_with_the_message(child_results, name, code, kind, message):
    assert child_results[name] == [kind, message]


def test_error_is_an_exception_class():
    assert issubclass(tivra.Error, Exception)
    with pytest.raises(tivra.Error):
        tivra.load_models("/nonexistent/x.bundle")


def test_warnings_go_through_the_warnings_module(tmp_path, capfd):
    """The program's warnings arrive as TivraWarning; nothing is printed on standard output
    or standard error, not even by the program's training."""
    with pytest.warns(tivra.TivraWarning) as caught:
        tivra.train(SITES, str(EXAMPLE / "background.fa"), max_order=1)
    assert "The maximum Markov order is reset to 0 to fit the data" in \
        [str(w.message) for w in caught]
    conf = write_settings(tmp_path / "run.conf", motifDir=EXAMPLE / "motifs",
                          bgseqFile=EXAMPLE / "background.fa", outDir=tmp_path,
                          testRate=0.95, outdir="x", plain10=4.5, printModel=1)
    with pytest.warns(tivra.TivraWarning) as caught:
        motifs = tivra.train_collection(conf)
    assert [str(w.message) for w in caught] == [
        "the settings line for outdir names no motif and is ignored (did you mean outDir?)"]
    assert [m.name for m in motifs] and not list(tmp_path.glob("*.model"))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        tivra.train_collection(conf, reports=True)
    assert sorted(p.name for p in tmp_path.glob("*.model")) == \
        sorted(f"{m.name}.model" for m in motifs)
    assert capfd.readouterr() == ("", "")


# Calls that hand the module something other than a trained Motif, where a motif or a list of
# them is taken: (case, code, message of the TypeError). Each runs in an interpreter of its own,
# so that a crash fails its case alone.
MISUSES = [
    ("save None after a motif", "tivra.save_models('x.bundle', [M, None])",
     "motif 2 must be a tivra.Motif, not NoneType"),
    ("save None", "tivra.save_models('x.bundle', [None])",
     "motif 1 must be a tivra.Motif, not NoneType"),
    ("save a str", "tivra.save_models('x.bundle', ['ACGT'])",
     "motif 1 must be a tivra.Motif, not str"),
    ("scan sequences with None",
     "tivra._tivra.scan_sequences([M, None], ['ACGT'], '2', 1, False, False, None, None)",
     "motif 2 must be a tivra.Motif, not NoneType"),
    ("scan a file with None",
     "tivra._tivra.scan_file([None], 'x.fa', False, '2', 1, False, False, None)",
     "motif 1 must be a tivra.Motif, not NoneType"),
    ("scan with None", "tivra.scan([None], ['ACGT'])", "motifs must be Motif objects"),
    ("fields of a Motif never trained", "tivra.Motif.__new__(tivra.Motif).settings",
     "tivra.Motif objects are made by tivra.train, tivra.train_collection and tivra.load_models"),
    ("width of a Motif never trained", "tivra.Motif.__new__(tivra.Motif, 1, x=2).width",
     "tivra.Motif objects are made by tivra.train, tivra.train_collection and tivra.load_models"),
    ("a Motif made empty", "tivra.Motif()",
     "tivra.Motif objects are made by tivra.train, tivra.train_collection and tivra.load_models"),
    ("a subclass made empty", "type('Mine', (tivra.Motif,), {})().scores('ACGT')",
     "tivra.Motif objects are made by tivra.train, tivra.train_collection and tivra.load_models"),
]

MISUSE_CHILD = textwrap.dedent("""
    import json, sys, warnings
    import tivra
    warnings.simplefilter("ignore")
    M = tivra.train({sites!r}, {background!r})
    try:
        eval({code!r})
        result = ["no exception", ""]
    except Exception as e:
        result = [type(e).__name__, str(e)]
    sys.stdout.write(json.dumps(result))
""")


@pytest.mark.parametrize("name,code,message", MISUSES, ids=[c[0] for c in MISUSES])
def test_what_is_no_trained_motif_raises(tmp_path, name, code, message):
    script = MISUSE_CHILD.format(sites=SITES, background=str(EXAMPLE / "background.fa"), code=code)
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True,
                          text=True)
    assert done.returncode == 0, \
        f"the interpreter ended with status {done.returncode}: {done.stderr}"
    assert json.loads(done.stdout) == ["TypeError", message]
    assert not (tmp_path / "x.bundle").exists()


# A bundle saved from the module never replaces a file its motifs were trained from, nor goes
# into a directory: (case, where the motif comes from, the bundle path, the refusal). The motifs
# are trained in a folder of their own, under the names the user gave them.
def overwrites(path, role, input_path):
    return (f"the model bundle {path} is the same file as the {role} {input_path}: "
            "the run would overwrite its input")


BACKGROUND = "background file (bgseqFile)"
SAVED_OVER_INPUTS = [
    ("background file", "file", "bg.fa", overwrites("bg.fa", BACKGROUND, "bg.fa")),
    ("motif file", "file", "motifs/jund.mf",
     overwrites("motifs/jund.mf", "motif file", "motifs/jund.mf")),
    ("background through a link", "file", "link.fa", overwrites("link.fa", BACKGROUND, "bg.fa")),
    ("background by another path", "file", "motifs/../bg.fa",
     overwrites("motifs/../bg.fa", BACKGROUND, "bg.fa")),
    ("directory", "file", "motifs", "the model bundle motifs is a directory"),
    ("directory through a link", "sites", "folder", "the model bundle folder is a directory"),
    ("missing directory", "sites", "none/x.bundle",
     "the directory of the model bundle none does not exist"),
    ("settings file of a collection", "collection", "run.conf",
     overwrites("run.conf", "settings file", "run.conf")),
    ("motif file of a collection", "collection", "motifs/jund.mf",
     overwrites("motifs/jund.mf", "motif file", "motifs/jund.mf")),
    ("background of a collection", "collection", "bg.fa",
     overwrites("bg.fa", BACKGROUND, "bg.fa")),
    ("background of a loaded bundle", "bundle", "link.fa",
     overwrites("link.fa", BACKGROUND, "bg.fa")),
    ("motif file of a loaded bundle", "bundle", "motifs/jund.mf",
     overwrites("motifs/jund.mf", "motif file", "motifs/jund.mf")),
]


@pytest.mark.filterwarnings("ignore::tivra.TivraWarning")
@pytest.mark.parametrize("case,source,path,message", SAVED_OVER_INPUTS,
                         ids=[c[0] for c in SAVED_OVER_INPUTS])
def test_a_bundle_never_replaces_a_training_file(tmp_path, monkeypatch, case, source, path,
                                                 message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "motifs").mkdir()
    (tmp_path / "motifs" / "jund.mf").write_text(">JunD\n" + "\n".join(SITES * 5) + "\n")
    (tmp_path / "bg.fa").write_bytes((EXAMPLE / "background.fa").read_bytes())
    (tmp_path / "link.fa").symlink_to("bg.fa")
    (tmp_path / "folder").symlink_to("motifs")
    write_settings(tmp_path / "run.conf", motifDir="motifs", bgseqFile="bg.fa", outDir=".")
    if source == "file":
        motifs = tivra.train("motifs/jund.mf", "bg.fa")
    elif source == "sites":
        motifs = tivra.train(SITES, ["ACGTACGTACGTTTGACA"] * 3)
    elif source == "collection":
        motifs = tivra.train_collection("run.conf")
    else:
        tivra.save_models("jund.bundle", tivra.train_collection("run.conf"))
        motifs = tivra.load_models("jund.bundle")
    before = {p: p.read_bytes() for p in tmp_path.rglob("*") if p.is_file()}
    with pytest.raises(tivra.Error) as refused:
        tivra.save_models(path, motifs)
    assert str(refused.value) == "Error: " + message
    # Nothing written: every file as it was, no file added.
    assert {p: p.read_bytes() for p in tmp_path.rglob("*") if p.is_file()} == before
