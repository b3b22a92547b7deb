/*
 * Trains motifs, loads and saves them in model bundles, scores single windows and runs scans,
 * passing each motif around as a shared handle to constant data. Both training routes and the
 * bundle loader end in a TrainedMotif that joins the record with its settings fingerprint, its
 * score kind and the files it came from. Saving reads those parts back to decide whether motifs
 * may share a bundle and whether the bundle path would overwrite a source file. Scanning turns the
 * handles into a plan of targets, gives it to a collector, feeds that the sequences and then takes
 * the hit table.
 */
#include "trained_motif.h"

#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include "base/alphabet.h"
#include "base/run_error.h"
#include "model/packed_background.h"
#include "model/window_score.h"
#include "run/motif_collection.h"
#include "run/motif_files.h"
#include "run/null_tails.h"
#include "run/output_checks.h"
#include "run/train_motif.h"
#include "steps/model_bundle.h"

namespace {

// What a motif trained from a list of sites gives as its motif file: in messages, and in the
// bundles it is saved to, where no file of that name is meant.
const char* const kSiteList = "the site list";

// The program's messages as warnings: one per line, without the line end.
void addLines(const std::string& text, Warnings& warnings) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) warnings.push_back(line);
}

// The models' notes since the last call, then the raised cutoff's warning of the record.
void collectWarnings(std::ostringstream& notes, const RunSettings& settings, const MotifRecord& record,
                     Warnings& warnings) {
    // The buffer is emptied once its text is copied. Without that, a collection run, which shares
    // one buffer across its motifs, would report earlier notes again with each later record.
    addLines(notes.str(), warnings);
    notes.str({});
    // The raised cutoff's two lines are one warning.
    std::string raised = raisedCutoffWarning(settings, record);
    while (!raised.empty() && raised.back() == '\n') raised.pop_back();
    if (!raised.empty()) warnings.push_back(raised);
}

MotifHandle handleOf(MotifRecord record, const RunSettings& settings, const CutoffOverrides& overrides,
                     TrainingFiles sources) {
    return std::make_shared<TrainedMotif>(TrainedMotif{std::move(record), trainingFingerprint(settings, overrides),
                                                       settings.logRatioScoring(), std::move(sources)});
}

}  // namespace

MotifHandle trainOne(const TrainingInput& input, const std::map<std::string, std::string>& settingTexts,
                     std::optional<double> cutoff, Warnings& warnings) {
    std::map<std::string, std::string> texts = settingTexts;
    // The explicit path replaces a bgseqFile text among the settings. It has to be in place before
    // the settings are parsed, because both training and the fingerprint work from the parsed
    // result.
    if (!input.backgroundPath.empty()) texts["bgseqFile"] = input.backgroundPath;
    const RunSettings settings = settingsFromTexts(texts, "given to tivra.train");
    MotifFile motif;
    std::string motifPath = input.motifPath;
    if (!motifPath.empty()) {
        MotifNameOwners owners;
        motif = readMotifFile(motifPath, settings.MaxMcOrder, owners);
        // The new name is set before the cutoff override below, which is keyed by motif.name. In
        // the other order the fixed cutoff would be filed under the name read from the file.
        if (input.name) {
            requireUsableMotifName(*input.name, "given to tivra.train for file " + motifPath);
            motif.name = *input.name;
        }
    } else {
        motif = motifFromSites(input.name.value_or(""), input.sites, settings.MaxMcOrder);
        motifPath = kSiteList;
    }
    CutoffOverrides overrides;
    if (cutoff) overrides[motif.name] = *cutoff;
    const PackedBackground background = input.backgroundPath.empty()
                                            ? PackedBackground("the background sequences", input.background)
                                            : PackedBackground(input.backgroundPath);
    std::ostringstream notes;
    MotifRecord record = trainMotif(settings, overrides, motif, motifPath, background, &notes);
    collectWarnings(notes, settings, record, warnings);
    // The source is input.motifPath, not the local motifPath, which may hold the site list label.
    // An empty source tells saveModels that there is no motif file to protect.
    return handleOf(std::move(record), settings, overrides, TrainingFiles{"", input.motifPath, input.backgroundPath});
}

std::vector<MotifHandle> trainCollection(const std::string& settingsFile, bool reports, unsigned threads,
                                         Warnings& warnings) {
    RunSettings settings;
    CutoffOverrides overrides;
    readSettings(settingsFile, settings, overrides);
    // Set after the settings file is read, so that it wins over the value given there.
    if (!reports) settings.printModel = '0';
    const MotifFileList files = listMotifFiles(settings);
    std::ostringstream notes;
    TrainingSteps steps;
    // The callback holds notes, settings and warnings by reference, so these must outlive the
    // training call below. Collecting per record puts a motif's notes next to its own raised
    // cutoff warning.
    steps.trained = [&](const MotifRecord& record) { collectWarnings(notes, settings, record, warnings); };
    std::vector<MotifRecord> records = trainMotifFiles(settings, overrides, files, &notes, steps, threads);
    // This comes before the check for an empty result, so the caller's list already holds these
    // warnings when the error is thrown.
    for (const std::string& warning : unmatchedCutoffWarnings(overrides, records)) addLines(warning, warnings);
    if (records.empty()) throw RunError("No training motif file found!\n");
    std::vector<MotifHandle> motifs;
    for (MotifRecord& record : records) {
        // Copies the file name out of the record before the next line moves the record away.
        TrainingFiles sources{settingsFile, record.motifFile, settings.bgseqFile};
        motifs.push_back(handleOf(std::move(record), settings, overrides, std::move(sources)));
    }
    return motifs;
}

std::vector<MotifHandle> loadModels(const std::string& bundlePath) {
    ModelBundle bundle = loadModelBundle(bundlePath);
    const auto scoring = bundle.fingerprint.find("LogRatio");
    // A bundle without the key counts as log ratio scoring, the same default as TrainedMotif has.
    // With the key present, any text other than "1" turns it off.
    const bool logRatio = scoring == bundle.fingerprint.end() || scoring->second == "1";
    // The files named where the bundle was trained, by the names it was given there.
    const auto background = bundle.fingerprint.find("bgseqFile");
    const std::string backgroundFile = background == bundle.fingerprint.end() ? "" : background->second;
    std::vector<MotifHandle> motifs;
    for (MotifRecord& record : bundle.records) {
        // The site list label becomes an empty path, or saveModels would later treat it as a real
        // file. As in training, this is read before the record is moved.
        TrainingFiles sources{"", record.motifFile == kSiteList ? "" : record.motifFile, backgroundFile};
        motifs.push_back(std::make_shared<TrainedMotif>(
            TrainedMotif{std::move(record), bundle.fingerprint, logRatio, std::move(sources)}));
    }
    return motifs;
}

namespace {

// True only for a match at position 0, including the blank: "cutoff abc" passes, "cutoff" alone
// does not. The prefix is 7 characters long, which the substr(7) in sharedFingerprint relies on to
// get the name.
bool isCutoffLine(const std::string& key) { return key.rfind("cutoff ", 0) == 0; }

// The fingerprint of motifs saved together: the settings they all share, and the fixed cutoff
// lines of every one of them.
SettingsFingerprint sharedFingerprint(const std::vector<MotifHandle>& motifs) {
    // The first motif's settings serve as the reference for the rest. Cutoff lines are left out on
    // both sides of the comparison, since they may differ from motif to motif without a conflict.
    SettingsFingerprint shared;
    for (const auto& [key, value] : motifs.front()->fingerprint)
        if (!isCutoffLine(key)) shared[key] = value;
    for (const MotifHandle& motif : motifs) {
        SettingsFingerprint own;
        for (const auto& [key, value] : motif->fingerprint)
            if (!isCutoffLine(key)) own[key] = value;
        const std::string difference = fingerprintDifference(shared, ("for motif " + motifs.front()->record.name).c_str(),
                                                             own, ("for motif " + motif->record.name).c_str());
        if (!difference.empty())
            throw RunError("Error: motifs trained with different settings cannot share a model bundle: " + difference +
                           "\n");
    }
    for (const MotifHandle& motif : motifs)
        for (const auto& [key, value] : motif->fingerprint) {
            if (!isCutoffLine(key)) continue;
            // emplace leaves an existing entry alone, so `at` shows the value stored first. The
            // same key with the same text is accepted again; "cutoff abc" with 5 in one motif and
            // 6 in another is refused.
            const auto [at, added] = shared.emplace(key, value);
            if (!added && at->second != value)
                throw RunError("Error: motifs with different fixed cutoffs for " + key.substr(7) +
                               " cannot share a model bundle\n");
        }
    return shared;
}

}  // namespace

void saveModels(const std::string& bundlePath, const std::vector<MotifHandle>& motifs) {
    if (motifs.empty()) throw RunError("Error: no motif to save in the model bundle " + bundlePath + "\n");
    std::set<std::string> names;
    std::vector<MotifRecord> records;
    for (const MotifHandle& motif : motifs) {
        // The motif names become the names of the result files of a scan with the bundle.
        if (!names.insert(motif->record.name).second)
            throw RunError("Error: two motifs named " + motif->record.name + " cannot share a model bundle\n");
        records.push_back(motif->record);
    }
    const SettingsFingerprint fingerprint = sharedFingerprint(motifs);
    // Each motif's own source files are checked against the bundle path. The settings and inputs
    // built here are otherwise at their defaults and just carry those paths to the check.
    for (const MotifHandle& motif : motifs) {
        const TrainingFiles& files = motif->sources;
        RunSettings settings;
        settings.bgseqFile = files.backgroundFile;
        RunInputs inputs{"", files.settingsFile, {}};
        if (!files.motifFile.empty()) inputs.motifFiles.push_back(files.motifFile);
        checkSavedFilePlace("the model bundle", bundlePath, settings, inputs);
    }
    // Writing comes last, so a refused name, setting or path leaves an existing bundle untouched.
    writeModelBundle(bundlePath, fingerprint, records);
}

namespace {

// Lays out the reading of the window at `at` the way the scanner reads it: the letters folded
// to lower case, or complemented, and mirrored for the reverse readings.
void layReading(const char* seq, std::size_t at, int width, Reading reading, char* out) {
    const bool complemented = reading == Reading::reverseComplement || reading == Reading::complement;
    const bool mirrored = reading == Reading::reverseComplement || reading == Reading::reverse;
    for (int p = 0; p < width; ++p) {
        // With width 4 at position 10, a mirrored reading takes seq[13] for p = 0 and seq[10] for
        // p = 3; an unmirrored one runs from 10 to 13.
        const char c = seq[at + (mirrored ? width - 1 - p : p)];
        // The two branches treat other letters differently: complementing turns anything but a, c,
        // g and t, such as n, into NUL, while lower-casing keeps it.
        out[p] = complemented ? alphabet::complement(c) : alphabet::lowerCase(c);
    }
}

}  // namespace

std::vector<double> windowScores(const TrainedMotif& motif, const char* seq, std::size_t length, Reading reading) {
    const MotifRecord& record = motif.record;
    // A null background selects plain motif scores instead of log ratios.
    const WindowScore score(record.model, motif.logRatio ? &record.background : nullptr, record.scanOrder,
                            record.linear);
    // The wider of the two models sets the window, so the laid out letters suffice for both.
    const int width = std::max(score.width(), score.backgroundWidth());
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
    // Returning here also protects the unsigned subtraction below, which would wrap for a sequence
    // shorter than the window. A length of 10 with a window of 4 gives 7 scores.
    if (w == 0 || length < w) return {};
    std::vector<double> scores(length - w + 1, std::numeric_limits<double>::quiet_NaN());
    if (!score.scoresWindows()) return scores;
    std::vector<char> window(w);
    // One slot for each order from 0 up to the scan order; just the last is kept as the window's
    // score.
    std::vector<double> values(static_cast<std::size_t>(record.scanOrder) + 1), scratch(values.size());
    for (std::size_t i = 0; i < scores.size(); ++i) {
        layReading(seq, i, width, reading, window.data());
        score.score(window.data(), values.data(), scratch.data());
        scores[i] = values[static_cast<std::size_t>(record.scanOrder)];
    }
    return scores;
}

namespace {

// The motifs as the scanner and the p-values see them: each with its own score kind.
struct ScanPlan {
    std::vector<NullTail> tails;
    std::vector<ScanTarget> targets;
};

ScanPlan planScan(const std::vector<MotifHandle>& motifs, const ScanRequest& request) {
    // The hits of a motif are told apart by its name alone.
    std::set<std::string> names;
    for (const MotifHandle& motif : motifs)
        if (!names.insert(motif->record.name).second)
            throw RunError("Error: two motifs named " + motif->record.name +
                           " cannot be scanned together: their hits could not be told apart\n");
    ScanPlan plan;
    // Room for every tail up front means that adding one does not move the others.
    plan.tails.reserve(motifs.size());
    for (const MotifHandle& motif : motifs) {
        RunSettings settings;
        settings.WAY = request.way;
        settings.LogRatio = motif->logRatio ? '1' : '0';
        settings.acgtOnly = request.acgtOnly;
        // The target points into the motif's record, so the caller's handles must stay alive until
        // the scan is over.
        ScanTarget target{&motif->record, scanSetupOf(settings, motif->record), nullptr};
        // Replaced before the tail is built, because the tail is computed for the cutoff in
        // effect.
        if (request.cutoff) target.setup.cutoff = *request.cutoff;
        if (request.pvalues) plan.tails.push_back(motifNullTail(settings, motif->record, target.setup.cutoff));
        plan.targets.push_back(target);
    }
    // Linked once the tails are complete, by index, since either every motif has a tail or none
    // has. Returning the plan keeps these pointers valid, as moving a vector keeps its storage; a
    // copied plan would still point into the original.
    for (std::size_t m = 0; m < plan.tails.size(); ++m) plan.targets[m].tail = &plan.tails[m];
    return plan;
}

}  // namespace

HitTable scanSequences(const std::vector<MotifHandle>& motifs, const std::vector<std::string>& sequences,
                       const ScanRequest& request) {
    // The plan must outlive the collector, whose targets point to the tails it owns.
    const ScanPlan plan = planScan(motifs, request);
    HitCollector collector(plan.targets, request.threads, "the sequences");
    for (const std::string& seq : sequences) collector.scanRecord(seq.data(), seq.size(), 0);
    return collector.take();
}

HitTable scanFile(const std::vector<MotifHandle>& motifs, const std::string& seqFile, LabelRule labels,
                  const ScanRequest& request, std::vector<RecordHeader>& headers) {
    const ScanPlan plan = planScan(motifs, request);
    HitCollector collector(plan.targets, request.threads, seqFile);
    headers = scanFastaFile(collector, seqFile, labels, request.threads);
    return collector.take();
}
