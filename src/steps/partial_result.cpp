#include "steps/partial_result.h"

#include <string_view>

#include "bundle/container.h"

namespace {

// The header's fields in file order; writing and reading walk the same list.
template <typename Header, typename Field>
void headerFields(Header& h, Field&& field) {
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

void readHeader(ByteReader& in, PartialHeader& h) {
    headerFields(h, FieldReader{in});
    if (h.shardCount == 0 || h.shardIndex < 1 || h.shardIndex > h.shardCount) in.fail("an impossible shard number");
}

// `scores` is room for the scores on their way, kept from hit to hit.
void readHit(ByteReader& in, cisMotif& hit, std::vector<double>& scores) {
    in.get(hit.pos);
    in.get(hit.direction);
    in.get(scores);
    hit.scores.assign(scores.data(), scores.size());
}

}  // namespace

void PartialWriter::addGroup(const PartialRecord& record, std::uint32_t motif, const std::vector<cisMotif>& hits,
                             std::int64_t posShift) {
    if (hits.empty()) return;
    groups_.put(record.index);
    groups_.put(record.header);
    groups_.put(record.length);
    groups_.put(motif);
    groups_.put(static_cast<std::uint64_t>(hits.size()));
    for (const cisMotif& hit : hits) {
        groups_.put(static_cast<std::int32_t>(hit.pos + posShift));
        groups_.put(hit.direction);
        groups_.put(std::span<const double>(hit.scores.data(), hit.scores.size()));
    }
    ++groupCount_;
}

void PartialWriter::write(const std::string& path, const PartialHeader& header) const {
    ByteWriter head;
    writeHeader(head, header);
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

void readPartialGroups(PartialFile& file, const std::vector<std::size_t>& scoreCounts) {
    ByteReader in(std::string_view(file.payload).substr(file.groupsAt),
                  containerLabel(ContainerKind::PartialResult, file.path));
    std::uint64_t groupCount = 0;
    in.get(groupCount);
    if (groupCount > in.remaining()) in.fail("an impossible number of hit groups");
    cisMotif hit;
    std::vector<double> scores;
    for (std::uint64_t g = 0; g < groupCount; ++g) {
        PartialGroup group;
        in.get(group.record.index);
        in.get(group.record.header);
        in.get(group.record.length);
        in.get(group.motif);
        in.get(group.hitCount);
        if (group.record.index >= file.header.recordCount || group.motif >= scoreCounts.size())
            in.fail("a hit group of a record or motif that does not exist");
        if (group.hitCount > in.remaining()) in.fail("an impossible number of hits");
        group.hitsAt = file.groupsAt + in.position();
        for (std::uint64_t h = 0; h < group.hitCount; ++h) {
            readHit(in, hit, scores);
            if (hit.scores.size() != scoreCounts[group.motif]) in.fail("a hit with a wrong number of scores");
        }
        file.groups.push_back(std::move(group));
    }
    in.expectEnd();
}

std::size_t readPartialHits(const PartialFile& file, std::size_t at, std::size_t count, std::vector<cisMotif>& hits) {
    ByteReader in(std::string_view(file.payload).substr(at), containerLabel(ContainerKind::PartialResult, file.path));
    hits.resize(count);
    std::vector<double> scores;
    for (cisMotif& hit : hits) readHit(in, hit, scores);
    return at + in.position();
}
