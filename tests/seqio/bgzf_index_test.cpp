// Reading a BGZF file through its .fai and .gzi indexes, both made by the real bgzip and samtools:
// the letters of the uncompressed file with the same index, only the blocks asked for inflated,
// and every block index that does not describe the file left aside before a letter is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "seqio/index_stand_ins.h"
#include "scratch_dir.h"
#include "seqio/fasta_index.h"

namespace {

namespace fs = std::filesystem;

#define NEED_TOOLS()                                                                                         \
    do {                                                                                                     \
        if (std::system("command -v bgzip >/dev/null 2>&1 && command -v samtools >/dev/null 2>&1") != 0) {   \
            if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")              \
                FAIL() << "bgzip or samtools is missing (scripts/install-test-deps.sh installs them)";        \
            GTEST_SKIP() << "bgzip or samtools is not installed (scripts/install-test-deps.sh installs them)"; \
        }                                                                                                    \
    } while (0)

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(const std::string& command) { ASSERT_EQ(0, std::system(command.c_str())) << command; }

// Three records in 60-letter lines; the second spans many BGZF blocks (bgzip puts 65,280 bytes
// in each), so that block boundaries fall inside lines, line ends and header lines.
std::string genomeText() {
    std::mt19937 rng(11);
    std::string text;
    const std::size_t lengths[] = {1000, 400000, 70};
    for (std::size_t r = 0; r < 3; ++r) {
        text += ">r" + std::to_string(r + 1) + " chr" + std::to_string(r + 1) + "\n";
        std::string seq;
        for (std::size_t i = 0; i < lengths[r]; ++i) seq += "ACGTacgtN"[rng() % 9];
        for (std::size_t i = 0; i < seq.size(); i += 60) text += seq.substr(i, 60) + "\n";
    }
    return text;
}

// The genome uncompressed with its .fai (g.fa), and compressed by bgzip with the .fai and .gzi
// samtools faidx writes (z.fa.gz).
struct Genomes {
    ScratchDir dir;
    std::string plain = dir / "g.fa", packed = dir / "z.fa.gz";
    Genomes() {
        dir.write("g.fa", genomeText());
        dir.write("z.fa", genomeText());
        run("cd " + dir.path() + " && samtools faidx g.fa && bgzip z.fa && samtools faidx z.fa.gz");
    }
};

std::string letters(IndexedFasta& index, std::size_t r, std::uint64_t from, std::uint64_t to) {
    std::string out;
    EXPECT_TRUE(index.letters(r, from, to, out)) << index.problem();
    return out;
}

TEST(BgzfIndex, GivesTheLettersOfTheUncompressedFileInflatingOnlyTheirBlocks) {
    NEED_TOOLS();
    Genomes g;
    // samtools writes the same .fai for both: its offsets count uncompressed bytes.
    ASSERT_EQ(readFile(g.plain + ".fai"), readFile(g.packed + ".fai"));
    IndexedFasta plain(g.plain, g.plain + ".fai"), packed(g.packed, g.packed + ".fai");
    ASSERT_TRUE(plain.usable()) << plain.problem();
    ASSERT_TRUE(packed.usable()) << packed.problem();
    ASSERT_EQ(3u, packed.records().size());
    for (std::size_t r = 0; r < 3; ++r) {
        std::string a, b;
        ASSERT_TRUE(plain.header(r, a));
        ASSERT_TRUE(packed.header(r, b));
        EXPECT_EQ(a, b);
    }
    // The opening read the three header lines: the first block and the ones holding r2's end.
    const std::uint64_t opened = packed.inflated();
    EXPECT_LE(opened, 3u * 65536);

    // A stretch at the end of r2, about 400 kB into the data: one or two blocks more.
    EXPECT_EQ(letters(plain, 1, 399000, 399100), letters(packed, 1, 399000, 399100));
    EXPECT_LE(packed.inflated() - opened, 2u * 65536);
    // Stretches across block boundaries (65,280 bytes apart), and whole records.
    for (const auto& [from, to] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {63000, 65000}, {64000, 200000}, {130000, 130600}, {0, 400000}})
        EXPECT_EQ(letters(plain, 1, from, to), letters(packed, 1, from, to)) << from;
    EXPECT_EQ(letters(plain, 0, 0, 1000), letters(packed, 0, 0, 1000));
    EXPECT_EQ(letters(plain, 2, 0, 70), letters(packed, 2, 0, 70));
}

// bgzip -i writes the block index just before it closes the file, so the index is a little older
// than the file: it is checked against the blocks, not by its time.
TEST(BgzfIndex, TakesTheBlockIndexOfBgzipIWhateverItsTime) {
    NEED_TOOLS();
    ScratchDir dir;
    dir.write("z.fa", genomeText());
    dir.write("u.fa", genomeText());
    // The .fai from the uncompressed twin, so that the .gzi stays the one bgzip wrote.
    run("cd " + dir.path() + " && bgzip -i z.fa && samtools faidx u.fa && cp u.fa.fai z.fa.gz.fai");
    fs::last_write_time(dir / "z.fa.gz.gzi", fs::last_write_time(dir / "z.fa.gz") - std::chrono::seconds(100));
    IndexedFasta packed(dir / "z.fa.gz", dir / "z.fa.gz.fai");
    ASSERT_TRUE(packed.usable()) << packed.problem();
    std::string header;
    ASSERT_TRUE(packed.header(2, header));
    EXPECT_EQ("r3 chr3", header);
}

// Every way the compressed file and its indexes can disagree is found at opening: the index is
// left aside with the reason, and the file read from its start as without one.
TEST(BgzfIndex, RefusesABlockIndexThatDoesNotDescribeTheFile) {
    NEED_TOOLS();
    Genomes g;
    const std::string gzi = readFile(g.packed + ".gzi");
    const std::string blockIndex = g.packed + ".gzi";
    ASSERT_GT(gzi.size(), 8u + 3 * 16);
    auto withGzi = [&](const std::string& bytes) { g.dir.write("z.fa.gz.gzi", bytes); };
    auto entryChanged = [&](std::size_t entry, std::size_t field, int by) {
        std::string bytes = gzi;
        bytes[8 + 16 * entry + 8 * field] = static_cast<char>(bytes[8 + 16 * entry + 8 * field] + by);
        return bytes;
    };
    // The entry count (small enough here to change in its first byte) made to fit the entries.
    auto counted = [](std::string bytes, int by) {
        bytes[0] = static_cast<char>(bytes[0] + by);
        return bytes;
    };
    const std::string mismatch = "the block index " + blockIndex + " does not match the blocks of the sequence file";
    const std::string notIndex = "the block index " + blockIndex + " is not a BGZF block index";

    struct Case {
        const char* what;
        std::string gziBytes, problem;
    };
    const std::vector<Case> cases = {
        {"cut short", gzi.substr(0, gzi.size() - 8), notIndex},
        {"a count that is not the entries'", counted(gzi, 1), notIndex},
        {"empty", "", notIndex},
        {"an uncompressed offset one byte off", entryChanged(1, 1, 1), mismatch},
        {"a file offset one byte off", entryChanged(1, 0, 1), mismatch},
        {"a block left out", counted(gzi.substr(0, 8 + 16) + gzi.substr(8 + 32), -1), mismatch},
        {"an entry beyond the last block", counted(gzi + std::string(16, '\x7f'), 1), mismatch},
        {"an entry too many", gzi + std::string(16, '\x7f'), notIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        withGzi(c.gziBytes);
        IndexedFasta packed(g.packed, g.packed + ".fai");
        EXPECT_FALSE(packed.usable());
        EXPECT_EQ(c.problem, packed.problem());
    }

    // The block index of the same data compressed at another level: other block sizes.
    g.dir.write("l.fa", genomeText());
    run("cd " + g.dir.path() + " && bgzip -l 1 -i l.fa");
    withGzi(readFile(g.dir / "l.fa.gz.gzi"));
    IndexedFasta otherLevel(g.packed, g.packed + ".fai");
    EXPECT_EQ(mismatch, otherLevel.problem());

    // No block index.
    fs::remove(blockIndex);
    IndexedFasta none(g.packed, g.packed + ".fai");
    EXPECT_FALSE(none.usable());
    EXPECT_EQ("the sequence file has no block index " + blockIndex + " (samtools faidx writes one)", none.problem());
}

TEST(BgzfIndex, RefusesAFileThatIsNotBgzfThroughoutOrIsOlderThanTheFile) {
    NEED_TOOLS();
    Genomes g;
    const std::string packedBytes = readFile(g.packed);
    struct Case {
        const char* what;
        std::string file, problem;
    };
    const std::vector<Case> cases = {
        {"plain gzip", "", "the sequence file is compressed with gzip, not bgzip, so it can only be read from its start"},
        {"cut inside its last block", packedBytes.substr(0, packedBytes.size() - 40),
         "the sequence file is not BGZF-compressed throughout"},
        {"a gzip member after the blocks", packedBytes + packedBytes.substr(0, 10),
         "the sequence file is not BGZF-compressed throughout"},
        // Cut between two blocks: the block index names only blocks that hold data, so it still
        // describes every block there is.
        {"without its end-of-file block", packedBytes.substr(0, packedBytes.size() - 28),
         "the sequence file ends without the end-of-file block of BGZF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file.empty())
            run("cd " + g.dir.path() + " && gzip -c g.fa > y.fa.gz && cp z.fa.gz.fai y.fa.gz.fai && cp z.fa.gz.gzi "
                "y.fa.gz.gzi");
        else {
            g.dir.write("y.fa.gz", c.file);
            fs::copy_file(g.packed + ".fai", g.dir / "y.fa.gz.fai", fs::copy_options::overwrite_existing);
            fs::copy_file(g.packed + ".gzi", g.dir / "y.fa.gz.gzi", fs::copy_options::overwrite_existing);
        }
        IndexedFasta packed(g.dir / "y.fa.gz", g.dir / "y.fa.gz.fai");
        EXPECT_FALSE(packed.usable());
        EXPECT_EQ(c.problem, packed.problem());
    }

    // A .fai older than the compressed file, which may have changed since.
    fs::last_write_time(g.packed + ".fai", fs::last_write_time(g.packed) - std::chrono::seconds(100));
    IndexedFasta stale(g.packed, g.packed + ".fai");
    EXPECT_FALSE(stale.usable());
    EXPECT_EQ("it is older than the sequence file", stale.problem());
}

// What stands where the block index belongs but cannot be one is left aside unread, with the
// reason: only a regular file is read, and only when it is no larger than a block index of the
// compressed file can be.
TEST(BgzfIndex, LeavesAsideABlockIndexThatIsNoRegularFileOfItsSize) {
    NEED_TOOLS();
    Genomes g;
    const std::string blockIndex = g.packed + ".gzi";
    const std::string notRegular = "the block index " + blockIndex + " is not a regular file";
    const std::pair<StandIn, std::string> cases[] = {
        {StandIn::directory, notRegular},
        {StandIn::fifo, notRegular},
        {StandIn::device, notRegular},
        {StandIn::huge, "the block index " + blockIndex + " is larger than a block index of the sequence file can be"}};
    for (const auto& [kind, problem] : cases) {
        SCOPED_TRACE(standInName(kind));
        putStandIn(blockIndex, kind);
        std::optional<FifoWatchdog> watchdog;
        if (kind == StandIn::fifo) watchdog.emplace(blockIndex);
        IndexedFasta packed(g.packed, g.packed + ".fai");
        EXPECT_FALSE(packed.usable());
        EXPECT_EQ(problem, packed.problem());
        if (watchdog) {
            EXPECT_FALSE(watchdog->fired()) << "the block index was opened as a file and waited on";
        }
    }
}

// Damaged compressed data inside a block is found only by inflating it: the read of a stretch in
// that block is a read error, while the stretches in sound blocks are read as ever.
TEST(BgzfIndex, ADamagedBlockIsAReadErrorWhereItIsRead) {
    NEED_TOOLS();
    Genomes g;
    std::string bytes = readFile(g.packed);
    const std::string gzi = readFile(g.packed + ".gzi");
    // The third block (uncompressed bytes 130,560 on, inside r2) has a byte of its deflate data
    // changed; its header and trailer stay.
    std::uint64_t third = 0;
    for (int i = 7; i >= 0; --i) third = (third << 8) | static_cast<unsigned char>(gzi[8 + 16 + i]);
    bytes[third + 100] = static_cast<char>(bytes[third + 100] ^ 0x55);
    g.dir.write("z.fa.gz", bytes);
    fs::last_write_time(g.packed, fs::last_write_time(g.packed + ".fai") - std::chrono::seconds(10));

    IndexedFasta packed(g.packed, g.packed + ".fai");
    ASSERT_TRUE(packed.usable()) << packed.problem();
    IndexedFasta plain(g.plain, g.plain + ".fai");
    EXPECT_EQ(letters(plain, 1, 10, 5000), letters(packed, 1, 10, 5000));
    std::string out;
    EXPECT_FALSE(packed.letters(1, 128000, 132000, out));
    EXPECT_EQ(IndexedFasta::Fault::readError, packed.fault());
    EXPECT_FALSE(packed.usable());
}

}  // namespace
