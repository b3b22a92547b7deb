"""Motif names name result files and fill a field of the hit lines: the module takes the names
the command line takes and refuses the others (empty, "." or "..", a '/', a control character,
more than 200 bytes) from every source: a site list, a name given for a motif file, a model
bundle loaded."""
import struct
import warnings

import pytest

import tivra
from conftest import EXAMPLE

SITES = ["ACGTACGTAC", "ACGTACGTAA", "ACGAACGTAC", "TCGTACGTAC"]

# (case, name, the name as the refusal shows it, what the refusal says or None when accepted)
NAMES = [
    ("plain", "CTCF", None, None),
    ("dots inside", "Arnt.x", None, None),
    ("three dots", "...", None, None),
    ("a blank", "Jun D", None, None),
    ("200 bytes in 100 letters", "é" * 100, None, None),
    ("201 bytes", "é" * 100 + "x", "é" * 100 + "x", "is 201 bytes long (at most 200)"),
    ("empty", "", "", "is empty"),
    ("dot", ".", ".", "names a directory"),
    ("dot dot", "..", "..", "names a directory"),
    ("slash", "a/b", "a/b", "contains '/'"),
    ("newline", "x\ny", "x\\ny", "contains a control character (\\n)"),
    ("tab", "x\ty", "x\\ty", "contains a control character (\\t)"),
    ("NUL", "x\0y", "x\\x00y", "contains a control character (\\x00)"),
    ("delete", "\x7f", "\\x7f", "contains a control character (\\x7f)"),
]
IDS = [case[0] for case in NAMES]


def refusal(shown, where, problem):
    return f'Motif name "{shown}" {where} {problem} and cannot be used in output file names'


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 & -(crc & 1))
    return crc ^ 0xFFFFFFFF


def renamed_bundle(data, old, new):
    """The bundle's bytes with the motif name `old` replaced by `new` and both checksums made
    anew (the envelope: 28 header bytes, the payload, the file's CRC-32C)."""
    payload = data[28:-4]
    encode = lambda text: struct.pack("<Q", len(text)) + text
    assert payload.count(encode(old)) == 1
    payload = payload.replace(encode(old), encode(new))
    head = data[:16] + struct.pack("<Q", len(payload))
    head += struct.pack("<I", crc32c(head))
    body = head + payload
    return body + struct.pack("<I", crc32c(body))


@pytest.fixture(scope="module")
def background():
    return str(EXAMPLE / "background.fa")


def train(*args, **keys):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return tivra.train(*args, **keys)


@pytest.mark.parametrize("case,name,shown,problem", NAMES, ids=IDS)
def test_train_from_sites_judges_the_name(background, case, name, shown, problem):
    if problem is None:
        assert train(SITES, background, name=name).name == name
    else:
        with pytest.raises(tivra.Error) as refused:
            train(SITES, background, name=name)
        assert str(refused.value) == refusal(shown, "in the site list", problem)


@pytest.mark.parametrize("case,name,shown,problem", NAMES, ids=IDS)
def test_a_name_given_for_a_motif_file_is_judged(tmp_path, background, case, name, shown,
                                                 problem):
    motif_file = tmp_path / "m.mf"
    motif_file.write_text(">m\n" + "\n".join(SITES) + "\n")
    if problem is None:
        assert train(motif_file, background, name=name).name == name
    else:
        with pytest.raises(tivra.Error) as refused:
            train(motif_file, background, name=name)
        where = f"given to tivra.train for file {motif_file}"
        assert str(refused.value) == refusal(shown, where, problem)


def test_a_motif_file_keeps_its_own_name_without_one(tmp_path, background):
    motif_file = tmp_path / "m.mf"
    motif_file.write_text(">fromfile\n" + "\n".join(SITES) + "\n")
    assert train(motif_file, background).name == "fromfile"


@pytest.fixture(scope="module")
def saved_bundle(tmp_path_factory, background):
    path = tmp_path_factory.mktemp("bundle") / "m.bundle"
    tivra.save_models(path, train(SITES, background, name="placeholder"))
    return path.read_bytes()


@pytest.mark.parametrize("case,name,shown,problem", NAMES, ids=IDS)
def test_a_bundle_forged_with_the_name_is_judged(tmp_path, saved_bundle, case, name, shown,
                                                 problem):
    forged = tmp_path / "forged.bundle"
    forged.write_bytes(renamed_bundle(saved_bundle, b"placeholder", name.encode()))
    if problem is None:
        motifs = tivra.load_models(forged)
        assert [m.name for m in motifs] == [name]
        # and saved again as it came
        tivra.save_models(tmp_path / "again.bundle", motifs)
        assert (tmp_path / "again.bundle").read_bytes() == forged.read_bytes()
    else:
        with pytest.raises(tivra.Error) as refused:
            tivra.load_models(forged)
        assert str(refused.value) == refusal(shown, f"in the model bundle {forged}", problem)
