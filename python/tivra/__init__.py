"""Tivra in Python: Markov-chain models of DNA motifs, trained from aligned sites, and scans of
DNA sequences for their hits. The engine is the command line's own: the same training, cutoffs,
scores and hits, to the last digit (see the README's Python section).

    import tivra
    motifs = tivra.train_collection("Tivra.conf")          # as `Tivra train` trains them
    hits = tivra.scan(motifs, "genome.fa.gz", way=2)       # a pandas DataFrame of the hits
    hits = tivra.scan_sequences(motifs, {"a": "ACGTTGACGTCA"})   # sequences held in Python

A str or an os.PathLike is always the path of a file; sequences come as bytes, a list or a dict.
"""
import os
import warnings as _warnings

from . import _tivra
from ._tivra import Error, Motif

__all__ = ["Error", "TivraWarning", "Motif", "train", "train_collection", "load_models",
           "save_models", "scan", "scan_file", "scan_sequences"]
__version__ = "1.1"


class TivraWarning(UserWarning):
    """The program's warnings (a lowered maximum order, a cutoff raised to the minimum, a
    settings line that names no motif)."""


def _warn(messages):
    for text in messages:
        if text.startswith("Warning: "):
            text = text[len("Warning: "):]
        _warnings.warn(text, TivraWarning, stacklevel=3)


_PATH_TYPES = (str, os.PathLike)


def _existing_path(value):
    """The path given as a str or an os.PathLike, as a str. A file that does not exist raises
    FileNotFoundError naming it (so does a path that cannot name a file, with its OSError); what
    else can be wrong with a file, the program says."""
    path = os.fspath(value)
    os.stat(path)
    return path


def _type_name(value):
    return type(value).__name__


def _scanned_sequences(value, str_is_sequence, kinds):
    """(names or None, list of sequences) of sequences to scan: one given as bytes (or as a str
    where a str is no path), a dict name -> sequence, or a list or tuple of them. `kinds` says
    what the caller takes, for the TypeError."""
    if isinstance(value, bytes) or (str_is_sequence and isinstance(value, str)):
        return None, [value]
    if isinstance(value, dict):
        names, sequences = [str(name) for name in value], list(value.values())
    elif isinstance(value, (list, tuple)):
        names, sequences = None, list(value)
    else:
        raise TypeError(f"sequences must be {kinds}, not {_type_name(value)}")
    if not sequences:
        raise ValueError(f"no sequence to scan: the {_type_name(value)} of sequences is empty")
    return names, sequences


# The keywords of train, with the settings key each stands for and how its value is written as
# the settings file would write it.
def _number(value):
    return repr(float(value))


def _integer(value):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("expected an int, not " + type(value).__name__)
    return str(value)


def _flag(value):
    return "1" if value else "0"


def _text(value):
    return str(value)


_TRAIN_KEYS = {
    "max_order": ("MaxMcOrder", _integer),
    "prior": ("mcPrior", _number),
    "prior_kind": ("mcPriorKind", _text),
    "test_rate": ("testRate", _number),
    "model": ("model", _integer),
    "log_ratio": ("LogRatio", _flag),
    "criteria": ("criteria", _text),
    "min_log_prob": ("minLogProb", _number),
    "min_log_ratio": ("minLogRatio", _number),
    "max_pvalue": ("maxPvalue", _number),
}


def train(sites, background, *, name=None, max_order=3, prior=0.05, prior_kind="even",
          criteria="A", model=0, test_rate=1.0, log_ratio=True, min_log_ratio=2.0,
          min_log_prob=-15.0, max_pvalue=None, cutoff=None):
    """Trains one motif as the command line trains a motif file and returns its Motif.

        tivra.train("motifs/jund.mf", "background.fa")
        tivra.train(["TGACTCA", "TGAGTCA", "TGACTCA"], ["ACGT...", "GGCT..."], name="JunD")

    sites: the path of a motif file (.mf or .sites; a str or an os.PathLike), or a list of
    aligned sites (str or bytes). background: the path of a FASTA file (plain or compressed), or
    a list of background sequences. A path that names no file raises FileNotFoundError; a site
    or sequence holding anything but DNA letters (a, c, g, t, n and the ambiguity letters r, y,
    s, w, k, m, b, d, h, v, in either case) and white space raises tivra.Error naming it.
    The keywords stand for the settings keys: max_order MaxMcOrder, prior mcPrior, prior_kind
    mcPriorKind, test_rate testRate, model, log_ratio LogRatio, criteria, min_log_prob
    minLogProb, min_log_ratio minLogRatio, max_pvalue maxPvalue; cutoff is a fixed cutoff line
    for the motif. name: the motif's name (default: the motif file's, or "motif").
    """
    given = dict(max_order=max_order, prior=prior, prior_kind=prior_kind, test_rate=test_rate,
                 model=model, log_ratio=log_ratio, criteria=criteria, min_log_prob=min_log_prob,
                 min_log_ratio=min_log_ratio, max_pvalue=max_pvalue)
    texts = {}
    for keyword, value in given.items():
        if value is None:
            continue
        key, write = _TRAIN_KEYS[keyword]
        try:
            texts[key] = write(value)
        except (TypeError, ValueError) as e:
            raise TypeError(f"train() keyword {keyword}: {e}") from None
    motif_path = ""
    site_list = []
    if isinstance(sites, _PATH_TYPES):
        motif_path = _existing_path(sites)
    elif isinstance(sites, (list, tuple)):
        site_list = list(sites)
    else:
        raise TypeError("sites must be the path of a motif file (a str or an os.PathLike) or a "
                        f"list of sites, not {_type_name(sites)}")
    background_path = ""
    background_list = []
    if isinstance(background, _PATH_TYPES):
        background_path = _existing_path(background)
    elif isinstance(background, (list, tuple)):
        background_list = list(background)
    else:
        raise TypeError("background must be the path of a FASTA file (a str or an os.PathLike) "
                        f"or a list of sequences, not {_type_name(background)}")
    if name is not None:
        name = str(name)
    elif not motif_path:
        name = "motif"
    motif, messages = _tivra.train(site_list, motif_path, name, background_path,
                                   background_list, texts,
                                   None if cutoff is None else float(cutoff))
    _warn(messages)
    return motif


def train_collection(settings_path, *, reports=False, threads=1):
    """Every motif of a settings file's motif directory, trained as `Tivra train` trains them
    (the same settings file, motif files and background file), on `threads` threads. With
    reports=True the .cutoff and .model reports are written when the settings file asks for them
    (printModel 1)."""
    _scan_arguments(1, threads)
    motifs, messages = _tivra.train_collection(os.fspath(settings_path), bool(reports), threads)
    _warn(messages)
    return motifs


def load_models(bundle_path):
    """The motifs of a model bundle (`Tivra train --models BUNDLE`, or save_models)."""
    return _tivra.load_models(os.fspath(bundle_path))


def save_models(path, motifs):
    """Writes the motifs into a model bundle that `Tivra scan --models` and load_models read.
    The motifs must have been trained with the same settings and have different names; the
    bundle may not be a directory or one of the files the motifs were trained from (their motif
    file, background file or settings file), which are never written."""
    motifs = [motifs] if isinstance(motifs, Motif) else list(motifs)
    _tivra.save_models(os.fspath(path), motifs)


_WAYS = {1: "1", 2: "2", 4: "4", "1": "1", "2": "2", "4": "4"}


def _scan_arguments(way, threads):
    if way not in _WAYS:
        raise ValueError(f"way must be 1, 2 or 4, not {way!r}")
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError("threads must be an int")
    if not 1 <= threads <= 1024:
        raise ValueError(f"threads must be a whole number from 1 to 1024, not {threads}")
    return _WAYS[way]


def _table(columns, motifs, records):
    """The hits as a DataFrame (or a dict of numpy arrays without pandas): record, start, end,
    strand, motif, score, reading, and pvalue when asked for."""
    import numpy as np
    record_index = columns["record"]
    motif_index = columns["motif"]
    if records is None:
        record = record_index.astype(np.int64)
    else:
        record = np.asarray(records, dtype=object)[record_index] if len(records) else \
            np.empty(0, dtype=object)
    names = np.asarray([m.name for m in motifs], dtype=object)
    widths = np.asarray([m.width for m in motifs], dtype=np.int64)
    reading = columns["reading"].astype(np.int8)
    strand = np.asarray(["+", "-", ".", "."], dtype=object)
    table = {
        "record": record,
        "start": columns["start"],
        "end": columns["start"] + widths[motif_index] if len(motifs) else columns["start"],
        "strand": strand[np.select([reading == 1, reading == 2], [0, 1], 2)],
        "motif": names[motif_index] if len(motifs) else np.empty(0, dtype=object),
        "score": columns["score"],
        "reading": reading,
    }
    if "pvalue" in columns:
        table["pvalue"] = columns["pvalue"]
    try:
        import pandas
    except ImportError:
        return table
    return pandas.DataFrame(table)


def _motif_list(motifs):
    motifs = [motifs] if isinstance(motifs, Motif) else list(motifs)
    if not motifs:
        raise ValueError("no motif to scan: the list of motifs is empty")
    if not all(isinstance(m, Motif) for m in motifs):
        raise TypeError("motifs must be Motif objects")
    return motifs


def _scan(motifs, path, sequences, names, way, threads, label, pvalues, acgt_only, cutoff):
    """The hits of the motifs on the FASTA file at `path`, or else on `sequences` (named by
    `names`, or by their index)."""
    way_text = _scan_arguments(way, threads)
    if label not in ("first", "header"):
        raise ValueError(f"label must be 'first' or 'header', not {label!r}")
    if path is not None:
        columns, records = _tivra.scan_file(motifs, path, label == "header", way_text, threads,
                                            bool(pvalues), bool(acgt_only), cutoff)
    else:
        columns = _tivra.scan_sequences(motifs, sequences, way_text, threads, bool(pvalues),
                                        bool(acgt_only), cutoff, names)
        records = names
    if not pvalues:
        del columns["pvalue"]
    return _table(columns, motifs, records)


_SCAN_KINDS = ("the path of a FASTA file (a str or an os.PathLike), bytes, a list of sequences "
               "or a dict name -> sequence")


def _path_or_sequences(motifs, source, way, threads, label, pvalues, acgt_only, cutoff):
    """scan and Motif.scan: a str or an os.PathLike is a path, whatever it holds."""
    if isinstance(source, _PATH_TYPES):
        return _scan(motifs, _existing_path(source), None, None, way, threads, label, pvalues,
                     acgt_only, cutoff)
    names, sequences = _scanned_sequences(source, False, _SCAN_KINDS)
    return _scan(motifs, None, sequences, names, way, threads, label, pvalues, acgt_only, cutoff)


def scan(motifs, path_or_sequences, *, way=2, threads=1, label="first", pvalues=False,
         acgt_only=False):
    """The hits of every motif (a Motif or a list of them, of different names) on a FASTA file
    or on sequences, in the hit file's order: record by record, motif by motif, by position.

        tivra.scan(motifs, "genome.fa.gz")                  # a str or a Path: always a file
        tivra.scan(motifs, {"chr1": seq1, "chr2": seq2})    # sequences: a dict, a list, bytes

    path_or_sequences: a str or an os.PathLike is the path of a FASTA file (plain, gzip or
    BGZF; one that does not exist raises FileNotFoundError); sequences come as bytes (one
    sequence), a list of sequences (str or bytes) or a dict name -> sequence. Sequences hold DNA
    letters (a, c, g, t, n and r, y, s, w, k, m, b, d, h, v, in either case) and white space,
    which is left out; anything else raises tivra.Error naming the sequence, the position and
    the character. way: 1 forward, 2 both strands, 4 all four readings. threads: threads that
    share each long record. label: how a FASTA header names its record ("first": the first
    word; "header": the second word, with the third added to positions, as the command line's
    default). pvalues=True adds each hit's p-value. acgt_only=True scores only windows of a, c,
    g, t. The record column holds the record's label, the key of a dict, or the index in a
    list. See also scan_file and scan_sequences, which say which one they take.
    """
    return _path_or_sequences(_motif_list(motifs), path_or_sequences, way, threads, label,
                              pvalues, acgt_only, None)


def scan_file(motifs, path, *, way=2, threads=1, label="first", pvalues=False, acgt_only=False):
    """The hits of every motif on the FASTA file at `path` (a str or an os.PathLike; plain,
    gzip or BGZF): tivra.scan on a file. A file that does not exist raises FileNotFoundError."""
    motifs = _motif_list(motifs)
    if not isinstance(path, _PATH_TYPES):
        raise TypeError(f"path must be a str or an os.PathLike, not {_type_name(path)}")
    return _scan(motifs, _existing_path(path), None, None, way, threads, label, pvalues,
                 acgt_only, None)


def scan_sequences(motifs, sequences, *, way=2, threads=1, pvalues=False, acgt_only=False):
    """The hits of every motif on sequences held in Python: one sequence as a str or bytes, a
    list of them, or a dict name -> sequence (see tivra.scan for the letters they may hold and
    the keywords). Here a str is a sequence, never a path."""
    names, sequences = _scanned_sequences(
        sequences, True, "a str, bytes, a list of sequences or a dict name -> sequence")
    return _scan(_motif_list(motifs), None, sequences, names, way, threads, "first", pvalues,
                 acgt_only, None)


def _motif_scan(self, path_or_sequences, *, way=2, cutoff=None, threads=1, label="first",
                pvalues=False, acgt_only=False):
    """The hits of this motif on a FASTA file or on sequences, as tivra.scan finds them (a str
    or an os.PathLike is a path); cutoff: in place of the motif's own."""
    return _path_or_sequences([self], path_or_sequences, way, threads, label, pvalues, acgt_only,
                              None if cutoff is None else float(cutoff))


def _motif_scores(self, seq, *, reading=1):
    """The score of every window of seq (a str or bytes of DNA letters), in one reading (1
    forward, 2 reverse complement, -1 reverse, -2 complement): a numpy array, entry i the window
    starting at i."""
    return self._scores(seq, reading)


def _motif_score(self, window, *, reading=1):
    """The score of one window of exactly `width` letters."""
    scores = self._scores(window, reading)
    letters = len(window) if isinstance(window, (str, bytes)) else -1
    if len(scores) != 1 or letters != self.width:
        raise ValueError(f"a window of {self.width} letters is needed, not {letters}")
    return float(scores[0])


def _motif_repr(self):
    return (f"<tivra.Motif {self.name}: width {self.width}, order {self.order} {self.structure}, "
            f"cutoff {self.cutoff:g}>")


Motif.scan = _motif_scan
Motif.scores = _motif_scores
Motif.score = _motif_score
Motif.__repr__ = _motif_repr
