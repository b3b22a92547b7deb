#include "steps/model_bundle.h"

#include "base/run_error.h"
#include "bundle/byte_codec.h"
#include "bundle/container.h"
#include "bundle/model_codec.h"
#include "model/table_limit.h"
#include "run/motif_files.h"
#include "run/train_motif.h"

namespace {

// A motif's fields in file order; writing and reading walk the same list. The result paths are
// not saved: they follow from the settings of the run that reads the bundle.
template <typename Record, typename Field>
void recordFields(Record& r, Field&& field) {
    field(r.name);
    field(r.motifFile);
    field(r.model);
    field(r.background);
    field(r.scanOrder);
    field(r.linear);
    field(r.cutoffBeforeMinimum);
    field(r.cutoff);
    field(r.raisedToMinimum);
    field(r.cutoffFromSettings);
    field(r.siteLetters);
    field(r.siteScores);
    field(r.siteShareReachingCutoff);
}

struct RecordFieldWriter : FieldWriter {
    using FieldWriter::operator();
    void operator()(const motif_mcmc& model) { writeMotifModel(out, model); }
    void operator()(const motif_bg& background) { writeBackground(out, background); }
    void operator()(const std::vector<LetterCounts>& letters) {
        out.put(static_cast<std::uint64_t>(letters.size()));
        for (const LetterCounts& l : letters)
            for (std::uint64_t n : {l.a, l.c, l.g, l.t, l.other}) out.put(n);
    }
};

struct RecordFieldReader : FieldReader {
    using FieldReader::operator();
    PriorKind priorKind;
    const MotifRecord& record;  // the motif being read: its name and file come before its models
    const std::string& label;   // the bundle, as messages name it
    // A bundle written before the limit may hold models far beyond it: they are refused as
    // training would refuse them, before their tables take the time and memory to read.
    void checkSize(int width, int maxOrder) const {
        requireTablesWithinLimit(record.name, record.motifFile + ", in " + label, width, maxOrder);
    }
    void operator()(motif_mcmc& model) {
        model = readMotifModel(in, priorKind, [this](int w, int k) { checkSize(w, k); });
    }
    void operator()(motif_bg& background) {
        background = readBackground(in, priorKind, [this](int w, int k) { checkSize(w, k); });
    }
    void operator()(std::vector<LetterCounts>& letters) {
        std::uint64_t positions = 0;
        in.get(positions);
        if (positions > in.remaining()) in.fail("an impossible number of motif positions");
        letters.resize(positions);
        for (LetterCounts& l : letters)
            for (std::uint64_t* n : {&l.a, &l.c, &l.g, &l.t, &l.other}) in.get(*n);
    }
};

// The count matrices of the motifs built from one, after all motifs; nothing at all when no
// motif is, so that such a bundle is byte for byte what it was before matrices were read.
void writeMatrixColumns(ByteWriter& out, const std::vector<MotifRecord>& records) {
    std::uint64_t matrices = 0;
    for (const MotifRecord& record : records) matrices += record.matrixColumns.empty() ? 0 : 1;
    if (matrices == 0) return;
    out.put(matrices);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::vector<ColumnCounts>& columns = records[i].matrixColumns;
        if (columns.empty()) continue;
        out.put(static_cast<std::uint64_t>(i));
        out.put(static_cast<std::uint64_t>(columns.size()));
        for (const ColumnCounts& column : columns)
            for (double n : column) out.put(n);
    }
}

void readMatrixColumns(ByteReader& in, std::vector<MotifRecord>& records) {
    if (in.remaining() == 0) return;
    std::uint64_t matrices = 0;
    in.get(matrices);
    if (matrices == 0 || matrices > records.size()) in.fail("an impossible number of count matrices");
    for (std::uint64_t m = 0; m < matrices; ++m) {
        std::uint64_t index = 0, width = 0;
        in.get(index);
        in.get(width);
        if (index >= records.size() || !records[index].matrixColumns.empty() ||
            width != static_cast<std::uint64_t>(records[index].model.motifLen) || width > in.remaining() / 32)
            in.fail("a count matrix that fits no motif");
        std::vector<ColumnCounts>& columns = records[index].matrixColumns;
        columns.resize(width);
        for (ColumnCounts& column : columns)
            for (double& n : column) in.get(n);
    }
}

}  // namespace

void writeModelBundle(const std::string& path, const SettingsFingerprint& fingerprint,
                      const std::vector<MotifRecord>& records) {
    // The names become result file names of the scans that use the bundle.
    for (const MotifRecord& record : records)
        requireUsableMotifName(record.name, "for " + containerLabel(ContainerKind::ModelBundle, path));
    ByteWriter out;
    out.put(fingerprint);
    out.put(static_cast<std::uint64_t>(records.size()));
    for (const MotifRecord& record : records) recordFields(record, RecordFieldWriter{{out}});
    writeMatrixColumns(out, records);
    writeContainer(path, ContainerKind::ModelBundle, out.bytes());
}

ModelBundle loadModelBundle(const std::string& path) {
    const std::string payload = readContainer(path, ContainerKind::ModelBundle);
    const std::string label = containerLabel(ContainerKind::ModelBundle, path);
    ByteReader in(payload, label);
    ModelBundle bundle;
    bundle.payloadSize = payload.size();
    bundle.payloadChecksum = crc32c(payload);
    in.get(bundle.fingerprint);
    const auto kindEntry = bundle.fingerprint.find("mcPriorKind");
    const PriorKind priorKind =
        kindEntry != bundle.fingerprint.end() && kindEntry->second == "backoff" ? PriorKind::Backoff : PriorKind::Even;
    std::uint64_t count = 0;
    in.get(count);
    // A motif takes far more than one byte: a count beyond the bytes left is a damaged file.
    if (count > in.remaining()) in.fail("an impossible number of motifs");
    for (std::uint64_t i = 0; i < count; ++i) {
        MotifRecord record{.name = {}, .motifFile = {}, .model = placeholderMotif(), .background = {}};
        recordFields(record, RecordFieldReader{{in}, priorKind, record, label});
        if (record.scanOrder < 0 || record.scanOrder > record.model.maxOrder) in.fail("a motif of an impossible order");
        // A bundle written by another program, or forged, may hold a name no run could train.
        requireUsableMotifName(record.name, "in " + label);
        bundle.records.push_back(std::move(record));
    }
    readMatrixColumns(in, bundle.records);
    in.expectEnd();
    return bundle;
}

ModelBundle readModelBundle(const std::string& path, const std::string& settingsFile, const RunSettings& settings,
                            const CutoffOverrides& overrides) {
    ModelBundle bundle = loadModelBundle(path);
    const std::string label = containerLabel(ContainerKind::ModelBundle, path);
    const std::string difference = fingerprintDifference(trainingFingerprint(settings, overrides),
                                                         "in the settings file", bundle.fingerprint, "in the bundle");
    if (!difference.empty())
        throw RunError("Error: the parameter settings file " + settingsFile + " disagrees with " + label +
                       " on what its motifs were trained with: " + difference + "\n");
    for (MotifRecord& record : bundle.records) setResultPaths(settings, record);
    return bundle;
}
