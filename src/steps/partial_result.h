// The partial result file of one shard scan: what `merge` needs to write the hit file, the
// histogram files and summary.txt of the whole run from the shards. Its payload (inside the
// container of bundle/container.h, kind PartialResult):
//
//   bundleSize, bundleChecksum   u64, u32: the model bundle scanned with (its payload's length
//                                and CRC-32C)
//   fingerprint                  map<string, string>: the scan settings (run/settings_fingerprint.h)
//   totalLength, recordCount     u64, u64: the sequence file as the shard counted it
//   recordDigest                 u32: CRC-32C of every record's name (first header word) and
//                                length, in order
//   shardIndex, shardCount       u32, u32: shard I of N
//   indexIdentity                string: the .fai index the shard read the sequence file
//                                through ("<bytes>:<CRC-32C in hex>"), empty when it read the
//                                file from its start
//   groupCount                   u64, then per group (the hits of one motif on one record, in
//                                record order, then motif order):
//     record                     u64: index of the record in the file
//     header, length             string, u64: the record's header line (without '>'), its
//                                whole length; merge takes the hit label and offset from the
//                                header, by the label rule it is given
//     motif                      u32: index in the bundle
//     hitCount                   u64, then per hit in window order:
//       pos                      i32: window start in the whole record
//       direction                i16
//       scores                   vector<double>: the scores of orders 0..k
//
// Size follows the number of hits: the histograms are built from the hits' scores and positions
// at merge, exactly as the one-process run builds them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/byte_codec.h"
#include "scan/cis_motif.h"
#include "steps/settings_fingerprint.h"

// The most shards a scan is cut into (--shard I/N takes N up to this).
inline constexpr unsigned kMaxShards = 1000000;

struct PartialHeader {
    std::uint64_t bundleSize = 0;
    std::uint32_t bundleChecksum = 0;
    SettingsFingerprint fingerprint;
    std::uint64_t totalLength = 0;
    std::uint64_t recordCount = 0;
    std::uint32_t recordDigest = 0;
    std::uint32_t shardIndex = 0;
    std::uint32_t shardCount = 0;
    std::string indexIdentity;
};

// What a hit group's record contributes to its hit lines.
struct PartialRecord {
    std::uint64_t index = 0;
    std::string header;
    std::uint64_t length = 0;
};

// Builds the payload group by group as the shard scans.
class PartialWriter {
public:
    void addGroup(const PartialRecord& record, std::uint32_t motif, const std::vector<cisMotif>& hits,
                  std::int64_t posShift);
    // Writes header and groups to path (atomically, see bundle/container.h).
    void write(const std::string& path, const PartialHeader& header) const;

private:
    ByteWriter groups_;
    std::uint64_t groupCount_ = 0;
};

// A group as merge finds it: where its hits start in the payload, and the window starts of its
// first and last hit.
struct PartialGroup {
    PartialRecord record;
    std::uint32_t motif = 0;
    std::uint64_t hitCount = 0;
    std::size_t hitsAt = 0;  // byte offset of the first hit in the payload
    std::int32_t firstPos = 0;
    std::int32_t lastPos = 0;
};

// What the scanner of one motif of the bundle gives as a hit: its scores of the orders 0..k
// (`scores` = k + 1 of them), the deciding one at or above `cutoff`, for a window of `width`
// letters inside its record, on one of the first `readings` readings (see cis_motif.h); one hit
// per window at most, in window order.
struct PartialMotifBounds {
    std::size_t scores = 0;
    std::uint64_t width = 0;
    double cutoff = 0.0;
    int readings = 0;
};

struct PartialFile {
    std::string path;
    std::string payload;
    PartialHeader header;
    std::size_t groupsAt = 0;  // byte offset of the hit groups in the payload
    std::vector<PartialGroup> groups;
};

// Reads the whole file and its header (a damaged or truncated file is refused naming it, and so
// is a header no shard writes: a shard number or total length out of range), so that where it
// comes from can be checked before its hits are read.
PartialFile readPartialFile(const std::string& path);

// Reads and checks the hit groups against the header and `motifs` (one entry per motif of the
// bundle): groups in record and motif order, each once, of a record that exists, no longer than
// the whole file, with a header of one line, and of a motif that exists; every hit as that
// motif's scanner gives them (PartialMotifBounds). Anything else is refused as a corrupt file.
void readPartialGroups(PartialFile& file, const std::vector<PartialMotifBounds>& motifs);

// Decodes up to `count` hits of a group starting at byte `at` into `hits` (reusing its storage);
// returns the byte offset after them.
std::size_t readPartialHits(const PartialFile& file, std::size_t at, std::size_t count, std::vector<cisMotif>& hits);
