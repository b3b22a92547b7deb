#include "steps/merge_pass.h"

#include <algorithm>
#include <tuple>

#include "base/run_error.h"
#include "bundle/container.h"
#include "output/hit_lines.h"
#include "run/hit_writer.h"
#include "run/worker_pool.h"
#include "steps/partial_result.h"

namespace {

[[noreturn]] void refuse(const std::string& message) { throw RunError("Error: " + message + "\n"); }

std::string label(const PartialFile& file) { return containerLabel(ContainerKind::PartialResult, file.path); }

// How two partial files' shards read the sequence file differently.
std::string readingDifference(const PartialFile& file, const PartialFile& first) {
    auto way = [](const PartialFile& f) {
        return f.header.indexIdentity.empty() ? " from its start" : " through an index (.fai)";
    };
    if (!file.header.indexIdentity.empty() && !first.header.indexIdentity.empty())
        return label(file) + " and " + label(first) + " read the sequence file through different indexes (.fai)";
    return label(file) + " read the sequence file" + way(file) + ", " + label(first) + way(first);
}

// Every partial file belongs to this bundle and these settings, and all cover the same file.
void checkBelonging(const std::vector<PartialFile>& files, const ModelBundle& bundle,
                    const SettingsFingerprint& settingsHere) {
    const PartialHeader& first = files.front().header;
    for (const PartialFile& file : files) {
        const PartialHeader& h = file.header;
        if (h.bundleSize != bundle.payloadSize || h.bundleChecksum != bundle.payloadChecksum)
            refuse(label(file) + " was scanned with another model bundle");
        const std::string difference =
            fingerprintDifference(settingsHere, "in the settings file", h.fingerprint, "in the partial result file");
        if (!difference.empty()) refuse(label(file) + " was scanned with other settings: " + difference);
        if (h.totalLength != first.totalLength || h.recordCount != first.recordCount ||
            h.recordDigest != first.recordDigest)
            refuse(label(file) + " covers another sequence file than " + label(files.front()));
        // Lines of the file out of place are found only by the shard that reads them through the
        // index; a shard scanned again another way must not be merged with the others.
        if (h.indexIdentity != first.indexIdentity)
            refuse(readingDifference(file, files.front()) + ": scan every shard the same way");
        if (h.shardCount != first.shardCount)
            refuse(label(file) + " is a shard of " + std::to_string(h.shardCount) + ", " + label(files.front()) +
                   " one of " + std::to_string(first.shardCount));
    }
}

// Exactly the shards 1..N, each once.
void checkComplete(const std::vector<PartialFile>& files) {
    const unsigned count = files.front().header.shardCount;
    std::vector<const PartialFile*> byShard(count + 1, nullptr);
    for (const PartialFile& file : files) {
        const PartialFile*& slot = byShard[file.header.shardIndex];
        if (slot != nullptr)
            refuse("shard " + std::to_string(file.header.shardIndex) + " of " + std::to_string(count) +
                   " is given twice: " + slot->path + " and " + file.path);
        slot = &file;
    }
    for (unsigned i = 1; i <= count; ++i)
        if (byShard[i] == nullptr)
            refuse("shard " + std::to_string(i) + " of " + std::to_string(count) + " is missing");
}

// A group with the shard it came from, in the order of the hit file: record, motif, shard (the
// shards hold consecutive stretches, so this is position order).
struct GroupRef {
    const PartialFile* file;
    const PartialGroup* group;
};

std::vector<GroupRef> hitFileOrder(const std::vector<PartialFile>& files) {
    std::vector<GroupRef> refs;
    for (const PartialFile& file : files)
        for (const PartialGroup& group : file.groups) refs.push_back({&file, &group});
    std::sort(refs.begin(), refs.end(), [](const GroupRef& a, const GroupRef& b) {
        return std::tie(a.group->record.index, a.group->motif, a.file->header.shardIndex) <
               std::tie(b.group->record.index, b.group->motif, b.file->header.shardIndex);
    });
    return refs;
}

}  // namespace

ScanOutcome runMerge(const RunSettings& settings, const CutoffOverrides& overrides, const ModelBundle& bundle,
                     const std::vector<std::string>& partialPaths, unsigned threads, const ScanChoices& choices) {
    std::vector<std::size_t> scoreCounts;
    for (const MotifRecord& record : bundle.records) scoreCounts.push_back(static_cast<std::size_t>(record.scanOrder) + 1);
    std::vector<PartialFile> files;
    for (const std::string& path : partialPaths) files.push_back(readPartialFile(path));
    checkBelonging(files, bundle, scanFingerprint(settings, overrides));
    checkComplete(files);
    for (PartialFile& file : files) readPartialGroups(file, scoreCounts);

    HitWriter writer(settings, bundle.records, choices, threads);
    HitLines lines(writer.hitFile());
    constexpr std::size_t kBatch = 4096;
    std::vector<cisMotif> hits;
    for (const GroupRef& ref : hitFileOrder(files)) {
        const PartialGroup& group = *ref.group;
        const RecordHeader head = writer.recordHeader(group.record.header);
        lines.reset(writer.source(group.motif, head, static_cast<std::size_t>(group.record.length)));
        std::size_t at = group.hitsAt;
        for (std::uint64_t left = group.hitCount; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBatch));
            at = readPartialHits(*ref.file, at, n, hits);
            lines.add(hits);
            left -= n;
        }
    }
    writer.closeHitFiles();
    WorkerPool pool(threads);
    ScanOutcome outcome = writer.writeTallies(pool);
    // Every shard counted the whole file: its records and their lengths summed.
    outcome.scanned = {files.front().header.recordCount, files.front().header.totalLength};
    return outcome;
}
