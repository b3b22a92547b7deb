/*
 * Stores the hits of one shard scan as a payload and reads them back with checks. While a shard
 * scans, addGroup appends encoded groups to a buffer and counts them; write then puts the header
 * and that count in front and hands the whole to the container. Reading goes in three steps:
 * readPartialFile decodes the header and notes where the groups start, readPartialGroups walks
 * every group once, checking hits and keeping their offsets, and readPartialHits decodes hits
 * again from such an offset. Hits are thus not held in memory between the last two steps.
 */
#include "steps/partial_result.h"

#include <cstdint>
#include <string_view>

#include "bundle/container.h"

namespace {

// The header's fields in file order; writing and reading walk the same list.
template <typename Header, typename Field>
void headerFields(Header& h, Field&& field) {
    // Header is deduced as const when writing and as mutable when reading. The order of these
    // calls is the byte order of the header, so moving, adding or dropping one changes the format
    // for both sides at once.
    field(h.bundleSize);
    field(h.bundleChecksum);
    field(h.fingerprint);
    field(h.totalLength);
    field(h.recordCount);
    field(h.recordDigest);
    field(h.shardIndex);
    field(h.shardCount);
    field(h.indexIdentity);
}

void writeHeader(ByteWriter& out, const PartialHeader& h) { headerFields(h, FieldWriter{out}); }

// What a shard writes for the index it read through: nothing, or "<bytes>:<CRC-32C in hex>".
bool indexIdentityForm(const std::string& identity) {
    if (identity.empty()) return true;
    const std::string::size_type colon = identity.find(':');
    // The part after the colon must be exactly 8 characters: "1234:0a1b2c3d" has size 13 and its
    // colon at 4, and 13 - 4 - 1 = 8. A colon at 0 would mean no length at all.
    if (colon == std::string::npos || colon == 0 || identity.size() - colon - 1 != 8) return false;
    for (std::string::size_type i = 0; i < identity.size(); ++i) {
        const char c = identity[i];
        const bool digit = c >= '0' && c <= '9';
        // Before the colon decimal digits pass, after it digits and lowercase a to f; the colon
        // itself matches neither test and is skipped, while a second one is refused as a non-hex
        // character.
        if (i < colon ? !digit : i > colon && !digit && !(c >= 'a' && c <= 'f')) return false;
    }
    return true;
}

void readHeader(ByteReader& in, PartialHeader& h) {
    headerFields(h, FieldReader{in});
    // Shard numbers count from 1, so in a run of 4 shards 1 to 4 pass and 0 and 5 do not.
    if (h.shardCount == 0 || h.shardCount > kMaxShards || h.shardIndex < 1 || h.shardIndex > h.shardCount)
        in.fail("an impossible shard number");
    // Lengths and positions are added as signed 64-bit numbers on their way to the hit lines.
    if (h.totalLength > static_cast<std::uint64_t>(INT64_MAX) || (h.recordCount == 0 && h.totalLength != 0))
        in.fail("an impossible length of the sequence file");
    if (!indexIdentityForm(h.indexIdentity)) in.fail("an index identity no shard writes");
}

// `scores` is room for the scores on their way, kept from hit to hit.
void readHit(ByteReader& in, cisMotif& hit, std::vector<double>& scores) {
    in.get(hit.pos);
    in.get(hit.direction);
    in.get(scores);
    hit.scores.assign(scores.data(), scores.size());
}

// The first fault of a hit of a group of `motif`'s, following the hit `before` (null for the
// first of its group); empty when it is one the motif's scanner could have given.
std::string hitFault(const cisMotif& hit, const cisMotif* before, const PartialRecord& record,
                     const PartialMotifBounds& motif) {
    // This comes first because the cutoff test at the end indexes the scores by motif.scores.
    if (hit.scores.size() != motif.scores) return "a hit with a wrong number of scores";
    if (!directionOfReadings(hit.direction, motif.readings))
        return "a hit in direction " + std::to_string(hit.direction) + ", which a scan of " +
               std::to_string(motif.readings) + (motif.readings == 1 ? " reading" : " readings") + " does not give";
    // The width is compared with the length before the subtraction, which is unsigned and would
    // wrap for a record shorter than the motif. With length 10 and width 4 the last position
    // accepted is 6.
    if (hit.pos < 0 || motif.width > record.length || static_cast<std::uint64_t>(hit.pos) > record.length - motif.width)
        return "a hit at position " + std::to_string(hit.pos) + ", whose window of " + std::to_string(motif.width) +
               " letters does not lie within its record of " + std::to_string(record.length);
    // Equal positions are refused too: a window gives one hit at most.
    if (before != nullptr && hit.pos <= before->pos) return "hits out of window order";
    // Not reaching the cutoff, a score that is not a number included.
    if (!(hit.scores[motif.scores - 1] >= motif.cutoff)) return "a hit whose score does not reach the cutoff";
    return {};
}

}  // namespace

void PartialWriter::addGroup(const PartialRecord& record, std::uint32_t motif, const std::vector<cisMotif>& hits,
                             std::int64_t posShift) {
    // A motif without hits on a record leaves no group and is not counted; the reader refuses a
    // group of zero hits.
    if (hits.empty()) return;
    groups_.put(record.index);
    groups_.put(record.header);
    groups_.put(record.length);
    groups_.put(motif);
    groups_.put(static_cast<std::uint64_t>(hits.size()));
    for (const cisMotif& hit : hits) {
        // The scanner's positions count from the start of the scanned piece; posShift turns them
        // into positions in the whole record.
        groups_.put(static_cast<std::int32_t>(hit.pos + posShift));
        groups_.put(hit.direction);
        groups_.put(std::span<const double>(hit.scores.data(), hit.scores.size()));
    }
    ++groupCount_;
}

void PartialWriter::write(const std::string& path, const PartialHeader& header) const {
    ByteWriter head;
    writeHeader(head, header);
    // The count follows the header directly, so it is the first value at groupsAt when the file is
    // read.
    head.put(groupCount_);
    std::string payload;
    payload.reserve(head.bytes().size() + groups_.bytes().size());
    payload += head.bytes();
    payload += groups_.bytes();
    writeContainer(path, ContainerKind::PartialResult, payload);
}

PartialFile readPartialFile(const std::string& path) {
    PartialFile file;
    file.path = path;
    file.payload = readContainer(path, ContainerKind::PartialResult);
    ByteReader in(file.payload, containerLabel(ContainerKind::PartialResult, path));
    readHeader(in, file.header);
    file.groupsAt = in.position();
    return file;
}

void readPartialGroups(PartialFile& file, const std::vector<PartialMotifBounds>& motifs) {
    ByteReader in(std::string_view(file.payload).substr(file.groupsAt),
                  containerLabel(ContainerKind::PartialResult, file.path));
    std::uint64_t groupCount = 0;
    in.get(groupCount);
    // Every group takes more than one byte, so a count above the bytes left cannot be true; this
    // stops a corrupt count before the loop.
    if (groupCount > in.remaining()) in.fail("an impossible number of hit groups");
    cisMotif hits[2];
    std::vector<double> scores;
    for (std::uint64_t g = 0; g < groupCount; ++g) {
        PartialGroup group;
        in.get(group.record.index);
        in.get(group.record.header);
        in.get(group.record.length);
        in.get(group.motif);
        in.get(group.hitCount);
        if (group.record.index >= file.header.recordCount || group.motif >= motifs.size())
            in.fail("a hit group of a record or motif that does not exist");
        // A shard writes the groups of a record motif by motif, records in file order.
        if (!file.groups.empty()) {
            // The pair of record and motif must rise strictly: after (5, 2), the pairs (5, 3) and
            // (6, 0) pass, while (5, 2), (5, 1) and (4, 7) are refused.
            const PartialGroup& last = file.groups.back();
            if (group.record.index < last.record.index ||
                (group.record.index == last.record.index && group.motif <= last.motif))
                in.fail("hit groups out of record and motif order");
        }
        if (group.record.header.find('\n') != std::string::npos) in.fail("a record header of more than one line");
        if (group.record.length > file.header.totalLength)
            in.fail("a record of " + std::to_string(group.record.length) + " letters, longer than the whole " +
                    "sequence file of " + std::to_string(file.header.totalLength));
        if (group.hitCount == 0) in.fail("a hit group without hits");
        if (group.hitCount > in.remaining()) in.fail("an impossible number of hits");
        // The reader starts at groupsAt, so its position is shifted to give an offset in the whole
        // payload, as readPartialHits expects.
        group.hitsAt = file.groupsAt + in.position();
        const PartialMotifBounds& motif = motifs[group.motif];
        for (std::uint64_t h = 0; h < group.hitCount; ++h) {
            // Two slots take turns, so the previous hit stays available without a copy: hit 3 goes
            // to slot 1 while slot 0 still holds hit 2.
            cisMotif& hit = hits[h % 2];
            readHit(in, hit, scores);
            const std::string fault = hitFault(hit, h > 0 ? &hits[(h + 1) % 2] : nullptr, group.record, motif);
            if (!fault.empty()) in.fail(fault);
            if (h == 0) group.firstPos = hit.pos;
            group.lastPos = hit.pos;
        }
        file.groups.push_back(std::move(group));
    }
    in.expectEnd();
}

// Hits are not checked again here, so readPartialGroups must have accepted the file first. Start
// at a group's hitsAt and pass each returned offset to the next call, with counts adding up to no
// more than its hitCount.
std::size_t readPartialHits(const PartialFile& file, std::size_t at, std::size_t count, std::vector<cisMotif>& hits) {
    ByteReader in(std::string_view(file.payload).substr(at), containerLabel(ContainerKind::PartialResult, file.path));
    hits.resize(count);
    std::vector<double> scores;
    for (cisMotif& hit : hits) readHit(in, hit, scores);
    return at + in.position();
}
