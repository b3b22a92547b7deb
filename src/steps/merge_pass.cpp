#include "steps/merge_pass.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/run_error.h"
#include "bundle/container.h"
#include "output/hit_lines.h"
#include "run/hit_writer.h"
#include "run/motif_scanners.h"
#include "run/worker_pool.h"
#include "steps/partial_result.h"
#include "steps/shard_scan.h"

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

// What each motif's scanner gives as a hit, from the bundle and these scan settings (which the
// partial files were found to share).
std::vector<PartialMotifBounds> motifBounds(const RunSettings& settings, const ModelBundle& bundle) {
    std::vector<PartialMotifBounds> bounds;
    for (const MotifRecord& record : bundle.records) {
        const ScanSetup setup = scanSetupOf(settings, record);
        bounds.push_back({static_cast<std::size_t>(setup.order) + 1,
                          static_cast<std::uint64_t>(std::max(record.model.motifLen, 0)), setup.cutoff,
                          readingsOf(setup.way)});
    }
    return bounds;
}

// The records the hit groups of all files name, by index, with the file that first named each.
struct NamedRecord {
    const PartialRecord* record;
    const PartialFile* file;
};

// Every file names a record as the others do (one sequence file), and the records named fit in
// the file's total length together.
std::map<std::uint64_t, NamedRecord> checkRecords(const std::vector<PartialFile>& files) {
    const std::uint64_t total = files.front().header.totalLength;
    std::map<std::uint64_t, NamedRecord> named;
    std::uint64_t letters = 0;
    for (const PartialFile& file : files)
        for (const PartialGroup& group : file.groups) {
            const auto [at, added] = named.emplace(group.record.index, NamedRecord{&group.record, &file});
            if (added) {
                // Each record is at most the total long (readPartialGroups): the sum stays below it.
                if (group.record.length > total - letters)
                    refuse(label(file) + " names records longer together than the " + std::to_string(total) +
                           " letters of the sequence file");
                letters += group.record.length;
                continue;
            }
            const PartialRecord& first = *at->second.record;
            if (first.header == group.record.header && first.length == group.record.length) continue;
            const std::string record = "record " + std::to_string(group.record.index + 1) + " of the sequence file";
            if (at->second.file == &file) refuse(label(file) + " gives " + record + " two headers or lengths");
            refuse(label(file) + " and " + label(*at->second.file) + " differ on " + record +
                   " (its header or length)");
        }
    return named;
}

// Every hit lies in its shard's part of the file. A window start counts from the start of the
// whole file, and of the records before its own only those named by a hit are known: its
// record starts after them, and at most as far as the total length less the known records from
// its own on allows.
void checkShardParts(const std::vector<PartialFile>& files, const std::map<std::uint64_t, NamedRecord>& named) {
    const std::uint64_t total = files.front().header.totalLength;
    std::map<std::uint64_t, std::uint64_t> knownBefore;  // record index -> letters of the named ones before it
    std::uint64_t sum = 0;
    for (const auto& [index, record] : named) {
        knownBefore[index] = sum;
        sum += record.record->length;
    }
    for (const PartialFile& file : files) {
        const Stretch part = shardPart(total, ShardNumber{file.header.shardIndex, file.header.shardCount});
        for (const PartialGroup& group : file.groups) {
            const std::uint64_t before = knownBefore.at(group.record.index);
            const __int128 earliest = before, latest = static_cast<__int128>(total) - (sum - before);
            // The record's start s must give first + s >= part.first and last + s < part.last.
            const __int128 low = std::max(earliest, static_cast<__int128>(part.first) - group.firstPos);
            const __int128 high = std::min(latest, static_cast<__int128>(part.last) - 1 - group.lastPos);
            if (low > high)
                refuse(label(file) + " holds hits of record " + std::to_string(group.record.index + 1) +
                       " outside the part of shard " + std::to_string(file.header.shardIndex) + " of " +
                       std::to_string(file.header.shardCount));
        }
    }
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

// The shards' parts do not overlap: of one record and motif, a shard's hits all lie before the
// next shard's.
void checkNoWindowTwice(const std::vector<GroupRef>& groups) {
    for (std::size_t i = 1; i < groups.size(); ++i) {
        const PartialGroup &before = *groups[i - 1].group, &group = *groups[i].group;
        if (before.record.index == group.record.index && before.motif == group.motif &&
            before.lastPos >= group.firstPos)
            refuse(label(*groups[i].file) + " and " + label(*groups[i - 1].file) + " hold hits of the same windows");
    }
}

}  // namespace

ScanOutcome runMerge(const RunSettings& settings, const CutoffOverrides& overrides, const ModelBundle& bundle,
                     const std::vector<std::string>& partialPaths, unsigned threads, const ScanChoices& choices) {
    std::vector<PartialFile> files;
    for (const std::string& path : partialPaths) files.push_back(readPartialFile(path));
    checkBelonging(files, bundle, scanFingerprint(settings, overrides));
    checkComplete(files);
    const std::vector<PartialMotifBounds> bounds = motifBounds(settings, bundle);
    for (PartialFile& file : files) readPartialGroups(file, bounds);
    checkShardParts(files, checkRecords(files));
    const std::vector<GroupRef> groups = hitFileOrder(files);
    checkNoWindowTwice(groups);

    HitWriter writer(settings, bundle.records, choices, threads);
    HitLines lines(writer.hitFile());
    constexpr std::size_t kBatch = 4096;
    std::vector<cisMotif> hits;
    for (const GroupRef& ref : groups) {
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
