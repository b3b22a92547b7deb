/*
 * Saves trained motifs to a container file and loads them again for a run whose training settings
 * agree. The reader takes the fields in exactly the order and types in which the writer puts them,
 * so a change to one side needs the same change on the other. A bundle is returned only after its
 * counts and orders have been checked, the payload has been read to its end and the stored
 * fingerprint has been compared with that of the present settings.
 */
#include "run/model_bundle.h"

#include "base/run_error.h"
#include "bundle/byte_codec.h"
#include "bundle/container.h"
#include "bundle/model_codec.h"
#include "run/train_motif.h"

void writeModelBundle(const std::string& path, const SettingsFingerprint& fingerprint,
                      const std::vector<MotifRecord>& records) {
    ByteWriter out;
    out.put(fingerprint);
    // A fixed 64-bit type, matching the variable the reader fills, so the format does not hang on
    // the platform's size_t.
    out.put(static_cast<std::uint64_t>(records.size()));
    for (const MotifRecord& record : records) {
        out.put(record.name);
        out.put(record.motifFile);
        writeMotifModel(out, record.model);
        writeBackground(out, record.background);
        out.put(record.scanOrder);
        out.put(record.linear);
        out.put(record.cutoffBeforeMinimum);
        out.put(record.cutoff);
        out.put(record.raisedToMinimum);
        out.put(record.cutoffFromSettings);
        // The length goes first because the reader must size its vector before it can fill the
        // five counts of each position.
        out.put(static_cast<std::uint64_t>(record.siteLetters.size()));
        for (const LetterCounts& l : record.siteLetters)
            for (std::uint64_t n : {l.a, l.c, l.g, l.t, l.other}) out.put(n);
        out.put(record.siteScores);
        out.put(record.siteShareReachingCutoff);
    }
    // The payload is gathered in memory and handed over whole, so nothing is written to path until
    // every record has been encoded.
    writeContainer(path, ContainerKind::ModelBundle, out.bytes());
}

ModelBundle readModelBundle(const std::string& path, const std::string& settingsFile, const RunSettings& settings,
                            const CutoffOverrides& overrides) {
    const std::string payload = readContainer(path, ContainerKind::ModelBundle);
    const std::string label = containerLabel(ContainerKind::ModelBundle, path);
    ByteReader in(payload, label);
    ModelBundle bundle;
    bundle.payloadSize = payload.size();
    bundle.payloadChecksum = crc32c(payload);
    in.get(bundle.fingerprint);
    // Both model readers need the prior kind, so it is taken from the stored fingerprint, which
    // was read first; the settings are compared only at the end. A missing entry, or any value but
    // "backoff", gives Even.
    const auto kindEntry = bundle.fingerprint.find("mcPriorKind");
    const PriorKind priorKind =
        kindEntry != bundle.fingerprint.end() && kindEntry->second == "backoff" ? PriorKind::Backoff : PriorKind::Even;
    std::uint64_t count = 0;
    in.get(count);
    // A motif takes far more than one byte: a count beyond the bytes left is a damaged file.
    if (count > in.remaining()) in.fail("an impossible number of motifs");
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name, motifFile;
        in.get(name);
        in.get(motifFile);
        motif_mcmc model = readMotifModel(in, priorKind);
        motif_bg background = readBackground(in, priorKind);
        // Built only now because its model and background must be read first; the remaining fields
        // are filled in place, in the order they were written.
        MotifRecord record{.name = std::move(name),
                           .motifFile = std::move(motifFile),
                           .model = std::move(model),
                           .background = std::move(background)};
        in.get(record.scanOrder);
        in.get(record.linear);
        in.get(record.cutoffBeforeMinimum);
        in.get(record.cutoff);
        in.get(record.raisedToMinimum);
        in.get(record.cutoffFromSettings);
        std::uint64_t positions = 0;
        in.get(positions);
        // Tested before the resize, which would otherwise try to allocate whatever a damaged count
        // asks for. Each position holds five counts, so 41 positions can not fit in 40 remaining
        // bytes.
        if (positions > in.remaining()) in.fail("an impossible number of motif positions");
        record.siteLetters.resize(positions);
        for (LetterCounts& l : record.siteLetters)
            for (std::uint64_t* n : {&l.a, &l.c, &l.g, &l.t, &l.other}) in.get(*n);
        in.get(record.siteScores);
        in.get(record.siteShareReachingCutoff);
        // Both ends are allowed: with a maxOrder of 3, scan orders 0 to 3 pass, while -1 and 4 are
        // refused.
        if (record.scanOrder < 0 || record.scanOrder > record.model.maxOrder) in.fail("a motif of an impossible order");
        // The result paths are not stored in the bundle; they are set from the settings of the
        // present run.
        setResultPaths(settings, record);
        bundle.records.push_back(std::move(record));
    }
    in.expectEnd();
    // An empty string means that the two fingerprints agree; otherwise the text names the
    // difference and goes into the error below.
    const std::string difference =
        fingerprintDifference(trainingFingerprint(settings, overrides), "in the settings file", bundle.fingerprint,
                              "in the bundle");
    if (!difference.empty())
        throw RunError("Error: the parameter settings file " + settingsFile + " disagrees with " + label +
                       " on what its motifs were trained with: " + difference + "\n");
    return bundle;
}
