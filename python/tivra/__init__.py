"""Tivra in Python: Markov-chain models of DNA motifs, trained from aligned sites, and scans of
DNA sequences for their hits. The engine is the command line's own: the same training, cutoffs,
scores and hits, to the last digit (see the README's Python section).

    import tivra
    motifs = tivra.train_collection("Tivra.conf")          # as `Tivra train` trains them
    hits = tivra.scan(motifs, "genome.fa.gz", way=2)       # a pandas DataFrame of the hits
"""
import os
import warnings as _warnings

from . import _tivra
from ._tivra import Error, Motif

__all__ = ["Error", "TivraWarning", "Motif", "train", "train_collection", "load_models",
           "save_models", "scan"]
__version__ = "1.1"


class TivraWarning(UserWarning):
    """The program's warnings (a lowered maximum order, a cutoff raised to the minimum, a
    settings line that names no motif)."""


def _warn(messages):
    for text in messages:
        if text.startswith("Warning: "):
            text = text[len("Warning: "):]
        _warnings.warn(text, TivraWarning, stacklevel=3)


def _is_path(value):
    """A path-like object, or a str that names a file or holds a '/' or a '.' (which no
    sequence holds: "genome.fa", "data/chr1"); any other str is a sequence."""
    if isinstance(value, os.PathLike):
        return True
    if isinstance(value, str):
        return "/" in value or "." in value or os.path.isfile(value)
    return False


def _sequence_list(value):
    """(names or None, list of sequences) of a str or bytes, a dict name -> sequence, or an
    iterable of sequences."""
    if isinstance(value, (str, bytes)):
        return None, [value]
    if isinstance(value, dict):
        return [str(name) for name in value], list(value.values())
    try:
        return None, list(value)
    except TypeError:
        raise TypeError("sequences must be a str, bytes, a dict or a list of sequences, not "
                        + type(value).__name__) from None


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

    sites: a list of aligned sites (str), or the path of a motif file (.mf or .sites).
    background: the path of a FASTA file (plain or compressed), or a sequence or a list of
    sequences. The keywords stand for the settings keys: max_order MaxMcOrder, prior mcPrior,
    prior_kind mcPriorKind, test_rate testRate, model, log_ratio LogRatio, criteria,
    min_log_prob minLogProb, min_log_ratio minLogRatio, max_pvalue maxPvalue; cutoff is a fixed
    cutoff line for the motif. name: the motif's name (default: the motif file's, or "motif").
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
    if _is_path(sites):
        motif_path = os.fspath(sites)
    elif isinstance(sites, (str, bytes)):
        raise TypeError("sites must be a list of sites or the path of a motif file")
    else:
        site_list = list(sites)
    background_path = ""
    background_list = []
    if _is_path(background):
        background_path = os.fspath(background)
    else:
        background_list = _sequence_list(background)[1]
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
    The motifs must have been trained with the same settings and have different names."""
    motifs = [motifs] if isinstance(motifs, Motif) else list(motifs)
    _tivra.save_models(os.fspath(path), motifs)


_WAYS = {1: "1", 2: "2", 4: "4", "1": "1", "2": "2", "4": "4"}
_STRANDS = {1: "+", 2: "-", -1: ".", -2: "."}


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


def _scan(motifs, source, way, threads, label, pvalues, acgt_only, cutoff):
    way_text = _scan_arguments(way, threads)
    if label not in ("first", "header"):
        raise ValueError(f"label must be 'first' or 'header', not {label!r}")
    if not all(isinstance(m, Motif) for m in motifs):
        raise TypeError("motifs must be Motif objects")
    if _is_path(source):
        columns, labels = _tivra.scan_file(motifs, os.fspath(source), label == "header", way_text,
                                           threads, bool(pvalues), bool(acgt_only), cutoff)
        records = labels
    else:
        names, sequences = _sequence_list(source)
        columns = _tivra.scan_sequences(motifs, sequences, way_text, threads, bool(pvalues),
                                        bool(acgt_only), cutoff)
        records = names
    if not pvalues:
        del columns["pvalue"]
    return _table(columns, motifs, records)


def scan(motifs, fasta_path_or_sequences, *, way=2, threads=1, label="first", pvalues=False,
         acgt_only=False):
    """The hits of every motif on a FASTA file (plain or compressed) or on sequences (a str, a
    list of str, or a dict name -> sequence), in the hit file's order: record by record, motif by
    motif, by position. way: 1 forward, 2 both strands, 4 all four readings. label: how a FASTA
    header names its record ("first": the first word; "header": the second word, with the third
    added to positions, as the command line's default). pvalues=True adds each hit's p-value.
    The record column holds the record's label, the key of a dict, or the index in a list."""
    motifs = [motifs] if isinstance(motifs, Motif) else list(motifs)
    return _scan(motifs, fasta_path_or_sequences, way, threads, label, pvalues, acgt_only, None)


def _motif_scan(self, sequences, *, way=2, cutoff=None, threads=1, label="first", pvalues=False,
                acgt_only=False):
    """The hits of this motif (see tivra.scan); cutoff: in place of the motif's own."""
    return _scan([self], sequences, way, threads, label, pvalues, acgt_only,
                 None if cutoff is None else float(cutoff))


def _motif_scores(self, seq, *, reading=1):
    """The score of every window of seq, in one reading (1 forward, 2 reverse complement,
    -1 reverse, -2 complement): a numpy array, entry i the window starting at i."""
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
