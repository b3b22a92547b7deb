// Reading a FASTA file through its .fai index: the records as the sequential reader gives them,
// and every way the file and the index can disagree caught before a wrong letter is handed on.
#include "seqio/fasta_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "seqio/index_stand_ins.h"

namespace {

namespace fs = std::filesystem;

class Files {
public:
    Files() {
        char name[] = "/tmp/tivra_fai_XXXXXX";
        dir_ = ::mkdtemp(name);
    }
    ~Files() { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // The FASTA file and then its index, so that the index is not older.
    void write(const std::string& fasta, const std::string& index) const {
        std::ofstream(path("g.fa"), std::ios::binary) << fasta;
        std::ofstream(path("g.fa.fai"), std::ios::binary) << index;
        age(path("g.fa"), 10);
    }
    // Moves the file's modification time `seconds` into the past.
    static void age(const std::string& file, int seconds) {
        const auto when = fs::last_write_time(file) - std::chrono::seconds(seconds);
        fs::last_write_time(file, when);
    }

private:
    std::string dir_;
};

// Two records in lines of 5 letters. Worked out by hand: ">r1 chrA 100\n" is 13 bytes, so r1's
// letters start at 13; its lines "ACGTA\n", "CGTAC\n", "GT\n" end at 28; ">r2\n" takes 28..31,
// r2's letters start at 32, "AAAAA\n" and "CC\n" end the file at 41.
const std::string kFasta = ">r1 chrA 100\nACGTA\nCGTAC\nGT\n>r2\nAAAAA\nCC\n";
const std::string kIndex = "r1\t12\t13\t5\t6\nr2\t7\t32\t5\t6\n";

std::string letters(IndexedFasta& index, std::size_t r, std::uint64_t from, std::uint64_t to) {
    std::string out;
    EXPECT_TRUE(index.letters(r, from, to, out)) << index.problem();
    return out;
}

TEST(FastaIndex, GivesHeadersAndAnyStretchOfLetters) {
    Files files;
    files.write(kFasta, kIndex);
    IndexedFasta index(files.path("g.fa"), files.path("g.fa.fai"));
    ASSERT_TRUE(index.usable()) << index.problem();
    ASSERT_EQ(2u, index.records().size());
    EXPECT_EQ(12u, index.records()[0].length);
    std::string header;
    ASSERT_TRUE(index.header(0, header));
    EXPECT_EQ("r1 chrA 100", header);
    ASSERT_TRUE(index.header(1, header));
    EXPECT_EQ("r2", header);
    EXPECT_EQ("ACGTACGTACGT", letters(index, 0, 0, 12));
    EXPECT_EQ("TACGTA", letters(index, 0, 3, 9));  // across two line ends
    EXPECT_EQ("GT", letters(index, 0, 10, 12));
    EXPECT_EQ("C", letters(index, 0, 5, 6));
    EXPECT_EQ("AAAAACC", letters(index, 1, 0, 7));
    EXPECT_EQ("", letters(index, 1, 4, 4));
}

// A record on one line of 3 MB, read in pieces: a stretch from its middle, and the same stretch
// with a bad byte far from it on the line, which is caught although it is not handed on.
TEST(FastaIndex, ReadsALongLineInPieces) {
    Files files;
    std::string seq(3000000, 'A');
    for (std::size_t i = 0; i < seq.size(); i += 7) seq[i] = 'C';
    files.write(">chr\n" + seq + "\n", "chr\t3000000\t5\t3000000\t3000001\n");
    IndexedFasta index(files.path("g.fa"), files.path("g.fa.fai"));
    ASSERT_TRUE(index.usable()) << index.problem();
    EXPECT_EQ(seq.substr(2100000, 20), letters(index, 0, 2100000, 2100020));
    EXPECT_EQ(seq, letters(index, 0, 0, 3000000));
    seq[2999990] = '\t';
    files.write(">chr\n" + seq + "\n", "chr\t3000000\t5\t3000000\t3000001\n");
    IndexedFasta tabbed(files.path("g.fa"), files.path("g.fa.fai"));
    ASSERT_TRUE(tabbed.usable()) << tabbed.problem();
    std::string out;
    EXPECT_FALSE(tabbed.letters(0, 10, 20, out));
    EXPECT_EQ("the letters of chr are not laid out as the index says", tabbed.problem());
}

// Read a few bytes at a time, so that every line, every CR LF pair and the header lines are
// cut between pieces: the same headers and letters as read whole.
TEST(FastaIndex, PiecesCutAnywhereGiveTheSameLetters) {
    Files files;
    for (const auto& [fasta, index] : std::vector<std::pair<std::string, std::string>>{
             {kFasta, kIndex}, {">r1 x\r\nACGTA\r\nCGTAC\r\nG\r\n", "r1\t11\t7\t5\t7\n"}}) {
        files.write(fasta, index);
        IndexedFasta whole(files.path("g.fa"), files.path("g.fa.fai"));
        ASSERT_TRUE(whole.usable()) << whole.problem();
        for (std::size_t chunk : {1, 2, 3, 5, 7}) {
            IndexedFasta cut(files.path("g.fa"), files.path("g.fa.fai"), chunk);
            ASSERT_TRUE(cut.usable()) << chunk << ": " << cut.problem();
            for (std::size_t r = 0; r < whole.records().size(); ++r) {
                std::string a, b;
                ASSERT_TRUE(whole.header(r, a));
                ASSERT_TRUE(cut.header(r, b));
                EXPECT_EQ(a, b);
                const std::uint64_t n = whole.records()[r].length;
                for (std::uint64_t from = 0; from < n; from += 2)
                    EXPECT_EQ(letters(whole, r, from, n), letters(cut, r, from, n)) << chunk << " " << from;
            }
        }
    }
}

TEST(FastaIndex, ReadsWindowsLineEndsAndAFileWithoutTheLastLineEnd) {
    Files files;
    // CR LF line ends: a line is 7 bytes; the header line ">r1\r\n" gives the header "r1\r" as
    // the sequential reader keeps it.
    files.write(">r1\r\nACGTA\r\nCG\r\n", "r1\t7\t5\t5\t7\n");
    IndexedFasta crlf(files.path("g.fa"), files.path("g.fa.fai"));
    ASSERT_TRUE(crlf.usable()) << crlf.problem();
    std::string header;
    ASSERT_TRUE(crlf.header(0, header));
    EXPECT_EQ("r1\r", header);
    EXPECT_EQ("TACG", letters(crlf, 0, 3, 7));

    files.write(">r1\nACGTA\nCG", "r1\t7\t4\t5\t6\n");
    IndexedFasta unended(files.path("g.fa"), files.path("g.fa.fai"));
    ASSERT_TRUE(unended.usable()) << unended.problem();
    EXPECT_EQ("ACGTACG", letters(unended, 0, 0, 7));
}

TEST(FastaIndex, RefusesAnIndexThatDoesNotDescribeTheFile) {
    struct Case {
        const char* what;
        std::string fasta, index, problem;
    };
    const std::vector<Case> cases = {
        {"six columns (a FASTQ index)", kFasta, "r1\t12\t13\t5\t6\t40\n", "line 1 is not a line of a FASTA index"},
        {"a line width that is no line", kFasta, "r1\t12\t13\t5\t9\n", "line 1 is not a line of a FASTA index"},
        // 2^64 - 1 letters a line: one more would wrap around to the width 0.
        {"a line width that wraps", ">a\nACGT\n", "a\t4\t3\t18446744073709551615\t0\n",
         "line 1 is not a line of a FASTA index"},
        {"a NUL byte in a header", std::string(">r1 chr\0 100\nACGTA\nCGTAC\nGT\n>r2\nAAAAA\nCC\n", 41), kIndex,
         "the header line of r1 holds a NUL byte"},
        {"a record left out", kFasta, "r1\t12\t13\t5\t6\n", "the file goes on after the last record of the index"},
        {"a blank line between the records", ">r1 chrA 100\nACGTA\nCGTAC\nGT\n\n>r2\nAAAAA\nCC\n", kIndex,
         "the header line of r2 is not where the index puts it"},
        {"another name", kFasta, "r1\t12\t13\t5\t6\nr3\t7\t32\t5\t6\n", "the header line of r3 names another sequence"},
        {"an offset beyond the file", kFasta, "r1\t12\t13\t5\t6\nr2\t7\t50\t5\t6\n",
         "the record r2 is not where the index puts it"},
        {"text before the first header", "x\n" + kFasta, kIndex, "the header line of r1 is not where the index puts it"},
        // As samtools faidx leaves out a record without letters.
        {"a record left out in front", ">e\n" + kFasta, "r1\t12\t17\t5\t6\nr2\t7\t36\t5\t6\n",
         "a record before r1 is not in the index"},
    };
    Files files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.write(c.fasta, c.index);
        IndexedFasta index(files.path("g.fa"), files.path("g.fa.fai"));
        EXPECT_FALSE(index.usable());
        EXPECT_EQ(c.problem, index.problem());
    }

    // Older than the file: the file may have changed since.
    files.write(kFasta, kIndex);
    Files::age(files.path("g.fa.fai"), 100);
    IndexedFasta stale(files.path("g.fa"), files.path("g.fa.fai"));
    EXPECT_FALSE(stale.usable());
    EXPECT_EQ("it is older than the sequence file", stale.problem());

    // No index at all: nothing to say.
    fs::remove(files.path("g.fa.fai"));
    IndexedFasta none(files.path("g.fa"), files.path("g.fa.fai"));
    EXPECT_FALSE(none.usable());
    EXPECT_EQ("", none.problem());
}

// What stands where the index belongs but cannot be one is left aside unread, with the reason:
// only a regular file is opened to be read (a FIFO would wait for a writer for ever, /dev/zero
// never ends), and only when it is no larger than an index of the FASTA file can be.
TEST(FastaIndex, LeavesAsideAnIndexThatIsNoRegularFileOfItsSize) {
    Files files;
    files.write(kFasta, kIndex);
    const std::string index = files.path("g.fa.fai");
    const std::string notRegular = "it is not a regular file";
    const std::string tooLarge = "it is larger than an index of the sequence file can be";
    const std::pair<StandIn, std::string> cases[] = {{StandIn::directory, notRegular},
                                                     {StandIn::fifo, notRegular},
                                                     {StandIn::device, notRegular},
                                                     {StandIn::huge, tooLarge}};
    for (const auto& [kind, problem] : cases) {
        SCOPED_TRACE(standInName(kind));
        putStandIn(index, kind);
        std::optional<FifoWatchdog> watchdog;
        if (kind == StandIn::fifo) watchdog.emplace(index);
        IndexedFasta fasta(files.path("g.fa"), index);
        EXPECT_FALSE(fasta.usable());
        EXPECT_EQ(problem, fasta.problem());
        if (watchdog) {
            EXPECT_FALSE(watchdog->fired()) << "the index was opened as a file and waited on";
        }
    }

    // The 41-byte file can have an index of 32 bytes a byte and a mebibyte besides: 1,049,888
    // bytes are read (and found to be no index), one byte more is not read.
    putStandIn(index, StandIn::huge, 32 * 41 + (1 << 20));
    EXPECT_EQ("line 1 is not a line of a FASTA index", IndexedFasta(files.path("g.fa"), index).problem());
    putStandIn(index, StandIn::huge, 32 * 41 + (1 << 20) + 1);
    EXPECT_EQ(tooLarge, IndexedFasta(files.path("g.fa"), index).problem());
}

// Letters that the sequential reader would not take as they stand: the index must not hand
// them on either, whichever record position they sit at.
TEST(FastaIndex, LettersThatBreakTheLayoutAreCaughtWhereTheyAreRead) {
    struct Case {
        const char* what;
        std::string line2;  // the second line of r1, "CGTAC" in the index's file
        std::string problem;
    };
    const std::string bad = "the letters of r1 are not laid out as the index says";
    const std::vector<Case> cases = {
        {"a blank inside a line", "CG AC", bad},
        {"a tab", "CG\tAC", bad},
        {"a NUL byte", std::string("CG\0AC", 5), "the letters of r1 hold a NUL byte"},
        {"a header mark at a line start", ">GTAC", bad},
        {"a short line", "CGTA\n", bad},
    };
    Files files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fasta = ">r1 chrA 100\nACGTA\n" + c.line2.substr(0, 5) + "\nGT\n>r2\nAAAAA\nCC\n";
        files.write(fasta, kIndex);
        IndexedFasta index(files.path("g.fa"), files.path("g.fa.fai"));
        ASSERT_TRUE(index.usable()) << index.problem();
        EXPECT_EQ("ACG", letters(index, 0, 0, 3));  // the first line is sound
        std::string out;
        EXPECT_FALSE(index.letters(0, 4, 8, out));
        EXPECT_EQ(c.problem, index.problem());
        EXPECT_FALSE(index.usable());
    }
    // A last line longer than the index says: the record's end is checked too.
    files.write(">r1\nACGTA\nCGG\n", "r1\t7\t4\t5\t6\n");
    IndexedFasta longer(files.path("g.fa"), files.path("g.fa.fai"));
    EXPECT_FALSE(longer.usable());
}

}  // namespace
