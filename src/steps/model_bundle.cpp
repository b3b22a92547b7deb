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
