// The extension module tivra._tivra: converts Python arguments to the C++ library's and its
// results back, releases the interpreter's lock while the library trains and scans, and turns a
// RunError into tivra.Error. The friendly signatures, the DataFrame and the warnings are made
// in the package (python/tivra/__init__.py) on top of it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/alphabet.h"
#include "base/run_error.h"
#include "run/fingerprint_text.h"
#include "trained_motif.h"

namespace py = pybind11;

namespace {

// Refuses the character `code` at `position` of the text given as `what`: printable ASCII shown
// as itself, other characters of a str by their code point, other bytes by their value.
[[noreturn]] void refuseCharacter(const std::string& what, std::uint32_t code, bool fromBytes, Py_ssize_t position) {
    char shown[32];
    if (code > 0x20 && code < 0x7f)
        std::snprintf(shown, sizeof shown, "character '%c'", static_cast<char>(code));
    else if (fromBytes)
        std::snprintf(shown, sizeof shown, "byte 0x%02X", static_cast<unsigned>(code));
    else
        std::snprintf(shown, sizeof shown, "character U+%04X", static_cast<unsigned>(code));
    throw RunError("Error: " + what + " is not DNA text: it holds the " + shown + " at position " + std::to_string(position) +
                   " (DNA letters are a, c, g, t, n and r, y, s, w, k, m, b, d, h, v in either case)\n");
}

// The letters of one sequence (or site) given as str or bytes, white space taken out as the
// FASTA reader takes it out of a record. Anything but DNA letters and white space is refused
// with a message naming `what`, the first such character and its position in the text given
// (counted from 0, as Python indexes it).
std::string lettersOf(py::handle value, const std::string& what) {
    const char* data = nullptr;
    Py_ssize_t size = 0;
    const bool fromBytes = PyBytes_Check(value.ptr());
    if (PyUnicode_Check(value.ptr())) {
        if (PyUnicode_READY(value.ptr()) != 0) throw py::error_already_set();
        if (!PyUnicode_IS_ASCII(value.ptr())) {
            const Py_ssize_t n = PyUnicode_GET_LENGTH(value.ptr());
            for (Py_ssize_t i = 0; i < n; ++i) {
                const Py_UCS4 c = PyUnicode_READ_CHAR(value.ptr(), i);
                if (c > 127 || !(alphabet::isDnaLetter(static_cast<char>(c)) || alphabet::isSpace(static_cast<char>(c))))
                    refuseCharacter(what, c, false, i);
            }
        }
        data = static_cast<const char*>(PyUnicode_DATA(value.ptr()));
        size = PyUnicode_GET_LENGTH(value.ptr());
    } else if (fromBytes) {
        data = PyBytes_AS_STRING(value.ptr());
        size = PyBytes_GET_SIZE(value.ptr());
    } else {
        throw py::type_error(what + " must be a str or bytes, not " +
                             std::string(Py_TYPE(value.ptr())->tp_name));
    }
    // Every byte is written and the end moves past the letters only: no branch per byte; the
    // first stranger is looked for only when there is one.
    std::string letters(static_cast<std::size_t>(size), '\0');
    std::size_t kept = 0;
    bool dna = true;
    for (Py_ssize_t i = 0; i < size; ++i) {
        const char c = data[i];
        const bool space = alphabet::isSpace(c);
        letters[kept] = c;
        kept += space ? 0 : 1;
        dna &= space | alphabet::isDnaLetter(c);
    }
    if (!dna)
        for (Py_ssize_t i = 0; i < size; ++i)
            if (!alphabet::isSpace(data[i]) && !alphabet::isDnaLetter(data[i]))
                refuseCharacter(what, static_cast<unsigned char>(data[i]), fromBytes, i);
    letters.resize(kept);
    return letters;
}

// The letters of every sequence of a list, each named in messages by its name when `names` are
// given (the keys of a dict), else by its number from 1.
std::vector<std::string> lettersOfList(const py::sequence& values, const std::string& what,
                                       const std::optional<std::vector<std::string>>& names = std::nullopt) {
    std::vector<std::string> out;
    out.reserve(values.size());
    std::size_t number = 0;
    for (py::handle value : values) {
        const std::string name = names && number < names->size() ? (*names)[number] : std::to_string(number + 1);
        ++number;
        out.push_back(lettersOf(value, what + " " + name));
    }
    return out;
}

// The motifs of a list given to the module. pybind11 would take None for a motif (an empty
// handle, read later as a motif), so every item is checked here.
std::vector<MotifHandle> motifsOf(const py::sequence& values) {
    std::vector<MotifHandle> motifs;
    motifs.reserve(values.size());
    std::size_t number = 0;
    for (py::handle value : values) {
        ++number;
        if (!py::isinstance<TrainedMotif>(value))
            throw py::type_error("motif " + std::to_string(number) + " must be a tivra.Motif, not " +
                                 std::string(Py_TYPE(value.ptr())->tp_name));
        motifs.push_back(value.cast<std::shared_ptr<TrainedMotif>>());
    }
    return motifs;
}

Reading readingOf(int reading) {
    switch (reading) {
    case 1: return Reading::forward;
    case 2: return Reading::reverseComplement;
    case -1: return Reading::reverse;
    case -2: return Reading::complement;
    default: throw py::value_error("reading must be 1, 2, -1 or -2, not " + std::to_string(reading));
    }
}

template <typename T>
py::array_t<T> arrayOf(std::vector<T>&& values) {
    auto* held = new std::vector<T>(std::move(values));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(static_cast<py::ssize_t>(held->size()), held->data(), owner);
}

py::dict columnsOf(HitTable&& table) {
    py::dict columns;
    columns["record"] = arrayOf(std::move(table.record));
    columns["motif"] = arrayOf(std::move(table.motif));
    columns["start"] = arrayOf(std::move(table.start));
    columns["reading"] = arrayOf(std::move(table.reading));
    columns["score"] = arrayOf(std::move(table.score));
    columns["pvalue"] = arrayOf(std::move(table.pvalue));
    return columns;
}

ScanRequest requestOf(char way, unsigned threads, bool pvalues, bool acgtOnly, std::optional<double> cutoff) {
    return ScanRequest{way, threads, pvalues, acgtOnly, cutoff};
}


// Linear and Circle rows of a per-order table, as the .model report lists them.
py::dict structures(const std::vector<double>& linear, const std::vector<double>& circle) {
    py::dict rows;
    rows["Linear"] = linear;
    rows["Circle"] = circle;
    return rows;
}

const char* structureName(bool linear) { return linear ? "Linear" : "Circle"; }

}  // namespace

PYBIND11_MODULE(_tivra, m) {
    m.doc() = "The Tivra engine: training of Markov-chain motif models and scanning of DNA sequences.";

    static py::exception<RunError> error(m, "Error");
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const RunError& e) {
            std::string text = e.what();
            while (!text.empty() && text.back() == '\n') text.pop_back();
            error(text.c_str());
        }
    });

    py::class_<TrainedMotif, std::shared_ptr<TrainedMotif>>(m, "Motif")
        // A Motif holds a trained motif or is not made at all: an object made by Motif.__new__
        // (also through copy.copy or a subclass) would hold no motif, and its fields would be
        // read from memory never written. pybind11 makes the module's own Motifs without
        // calling __new__.
        .def_static("__new__",
                    [](const py::args&, const py::kwargs&) -> py::object {
                        throw py::type_error("tivra.Motif objects are made by tivra.train, tivra.train_collection "
                                             "and tivra.load_models");
                    })
        .def_property_readonly("name", [](const TrainedMotif& t) { return t.record.name; })
        .def_property_readonly("motif_file", [](const TrainedMotif& t) { return t.record.motifFile; })
        .def_property_readonly("width", [](const TrainedMotif& t) { return t.record.model.motifLen; })
        .def_property_readonly("order", [](const TrainedMotif& t) { return static_cast<int>(t.record.scanOrder); })
        .def_property_readonly("max_order", [](const TrainedMotif& t) { return t.record.model.maxOrder; })
        .def_property_readonly("structure", [](const TrainedMotif& t) { return structureName(t.record.linear); })
        .def_property_readonly("cutoff", [](const TrainedMotif& t) { return t.record.cutoff; })
        .def_property_readonly("calibrated_cutoff", [](const TrainedMotif& t) { return t.record.cutoffBeforeMinimum; })
        .def_property_readonly("raised_to_minimum", [](const TrainedMotif& t) { return t.record.raisedToMinimum; })
        .def_property_readonly("log_ratio", [](const TrainedMotif& t) { return t.logRatio; })
        .def_property_readonly("num_sites", [](const TrainedMotif& t) { return t.record.model.numSites; })
        .def_property_readonly("position_order",
                               [](const TrainedMotif& t) {
                                   ChainTables tables;
                                   if (!t.record.model.tablesFor(t.record.scanOrder, tables) || !tables.positionOrder)
                                       return std::vector<int>{};
                                   return *tables.positionOrder;
                               })
        .def_property_readonly("position_orders",
                               [](const TrainedMotif& t) {
                                   py::dict orders;
                                   const motif_mcmc& model = t.record.model;
                                   for (int k = 1; k <= model.maxOrder && static_cast<std::size_t>(k) < model.models.size(); ++k)
                                       orders[py::int_(k)] = model.models[static_cast<std::size_t>(k)].positionOrder;
                                   return orders;
                               })
        .def_property_readonly("independent_positions", [](const TrainedMotif& t) { return t.record.model.indepPositions; })
        .def_property_readonly("log_likelihood",
                               [](const TrainedMotif& t) { return structures(t.record.model.linearLL, t.record.model.circleLL); })
        .def_property_readonly("aic",
                               [](const TrainedMotif& t) { return structures(t.record.model.aicLinear, t.record.model.aicCircle); })
        .def_property_readonly("bic",
                               [](const TrainedMotif& t) { return structures(t.record.model.bicLinear, t.record.model.bicCircle); })
        .def_property_readonly("aic_choice",
                               [](const TrainedMotif& t) {
                                   return py::make_tuple(t.record.model.aicOrder, structureName(t.record.model.aicIsLinear));
                               })
        .def_property_readonly("bic_choice",
                               [](const TrainedMotif& t) {
                                   return py::make_tuple(t.record.model.bicOrder, structureName(t.record.model.bicIsLinear));
                               })
        .def_property_readonly("site_scores",
                               [](const TrainedMotif& t) { return arrayOf(std::vector<double>(t.record.siteScores)); })
        .def_property_readonly("settings",
                               [](const TrainedMotif& t) {
                                   // The values as the program prints numbers (the bundle keeps
                                   // doubles in hexadecimal).
                                   std::map<std::string, std::string> readable;
                                   for (const auto& [key, value] : t.fingerprint) readable[key] = readableValue(value);
                                   return readable;
                               })
        .def(
            "_scores",
            [](const TrainedMotif& t, py::handle seq, int reading) {
                const std::string letters = lettersOf(seq, "the sequence");
                const Reading r = readingOf(reading);
                std::vector<double> scores;
                {
                    py::gil_scoped_release unlocked;
                    scores = windowScores(t, letters.data(), letters.size(), r);
                }
                return arrayOf(std::move(scores));
            },
            py::arg("seq"), py::arg("reading"));

    m.def(
        "train",
        [](py::object sites, const std::string& motifPath, std::optional<std::string> name,
           const std::string& backgroundPath, py::object background, const std::map<std::string, std::string>& texts,
           std::optional<double> cutoff) {
            TrainingInput input;
            input.motifPath = motifPath;
            if (motifPath.empty()) input.sites = lettersOfList(sites, "site");
            input.name = name;
            input.backgroundPath = backgroundPath;
            if (backgroundPath.empty()) input.background = lettersOfList(background, "background sequence");
            Warnings warnings;
            MotifHandle motif;
            {
                py::gil_scoped_release unlocked;
                motif = trainOne(input, texts, cutoff, warnings);
            }
            return py::make_tuple(std::const_pointer_cast<TrainedMotif>(motif), warnings);
        });

    m.def("train_collection", [](const std::string& settingsFile, bool reports, unsigned threads) {
        Warnings warnings;
        std::vector<MotifHandle> motifs;
        {
            py::gil_scoped_release unlocked;
            motifs = trainCollection(settingsFile, reports, threads, warnings);
        }
        std::vector<std::shared_ptr<TrainedMotif>> out;
        for (const MotifHandle& motif : motifs) out.push_back(std::const_pointer_cast<TrainedMotif>(motif));
        return py::make_tuple(out, warnings);
    });

    m.def("load_models", [](const std::string& path) {
        std::vector<MotifHandle> motifs;
        {
            py::gil_scoped_release unlocked;
            motifs = loadModels(path);
        }
        std::vector<std::shared_ptr<TrainedMotif>> out;
        for (const MotifHandle& motif : motifs) out.push_back(std::const_pointer_cast<TrainedMotif>(motif));
        return out;
    });

    m.def("save_models", [](const std::string& path, const py::sequence& motifs) {
        const std::vector<MotifHandle> held = motifsOf(motifs);
        py::gil_scoped_release unlocked;
        saveModels(path, held);
    });

    m.def("scan_sequences", [](const py::sequence& motifs, const py::sequence& sequences, char way, unsigned threads,
                               bool pvalues, bool acgtOnly, std::optional<double> cutoff,
                               std::optional<std::vector<std::string>> names) {
        const std::vector<MotifHandle> held = motifsOf(motifs);
        const std::vector<std::string> letters = lettersOfList(sequences, "sequence", names);
        HitTable table;
        {
            py::gil_scoped_release unlocked;
            table = scanSequences(held, letters, requestOf(way, threads, pvalues, acgtOnly, cutoff));
        }
        return columnsOf(std::move(table));
    });

    m.def("scan_file", [](const py::sequence& motifs, const std::string& path, bool headerLabels, char way,
                          unsigned threads, bool pvalues, bool acgtOnly, std::optional<double> cutoff) {
        const std::vector<MotifHandle> held = motifsOf(motifs);
        HitTable table;
        std::vector<RecordHeader> headers;
        {
            py::gil_scoped_release unlocked;
            table = scanFile(held, path, headerLabels ? LabelRule::header : LabelRule::first,
                             requestOf(way, threads, pvalues, acgtOnly, cutoff), headers);
        }
        std::vector<std::string> labels;
        labels.reserve(headers.size());
        for (const RecordHeader& head : headers) labels.push_back(head.label);
        return py::make_tuple(columnsOf(std::move(table)), labels);
    });
}
