// The background file kept in memory: every record comes back as the reader gave it, lower-cased,
// whatever letters it holds, and one set of records trains every motif's background model as
// reading the file for that motif alone would.
#include "model/packed_background.h"
#include "model/motif_bg.h"
#include "expect_run_error.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

class PackedRecords : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string dir = scratch.path();

    std::string write(const std::string& content, const std::string& name = "bg.fa") {
        return scratch.write(name, content);
    }
};

// Lengths around the four letters of a packed byte, other letters alone, in runs, next to each
// other and at both ends, and a record made mostly of other letters (kept a byte a letter);
// and the same records as letter codes.
TEST_F(PackedRecords, EveryRecordComesBackLowerCased) {
    struct Case {
        std::string in;
        std::string want;
    };
    auto times = [](int n, const std::string& unit) {
        std::string s;
        for (int i = 0; i < n; ++i) s += unit;
        return s;
    };
    // Long enough for the other letters to be kept as runs beside the packed bases.
    const std::string unit = "ACGTTGCAAGCTTACGATCGATCGATCGTTAGCATGCATCGACTAGGATCCAGTACGATCaNNR";
    const std::string unitLower = "acgttgcaagcttacgatcgatcgatcgttagcatgcatcgactaggatccagtacgatcannr";
    const std::vector<Case> cases = {
        {times(9, unit), times(9, unitLower)},
        {"NNNNNN" + times(3, unit) + "ACG", "nnnnnn" + times(3, unitLower) + "acg"},
        {"", ""},
        {"A", "a"},
        {"ACG", "acg"},
        {"acGT", "acgt"},
        {"TTGCa", "ttgca"},
        {"NNNNacgtNNNNN", "nnnnacgtnnnnn"},
        {"N", "n"},
        {"acNnRy-gt", "acnnry-gt"},
        {"ACGTRYKMSWBDHV", "acgtrykmswbdhv"},
        {"a*x.Z-t", "a*x.z-t"},
        {"RYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYacgt", "ryryryryryryryryryryryryryryryryryryryryryryacgt"},
    };
    std::string file;
    for (const Case& c : cases) file += std::string(">r\n") + c.in + "\n";
    const PackedBackground bg(write(file));
    ASSERT_EQ(bg.records(), cases.size());
    EXPECT_FALSE(bg.readFailed());
    EXPECT_EQ(bg.fileName(), dir + "/bg.fa");
    std::string out;
    // The codes the scoring reads: each letter of `want` through a table that gives every
    // letter a code of its own (bytes not in the table give 0).
    std::array<std::uint8_t, 256> codeOf{};
    const std::string letters = "acgtnry-kmswbdhv*x.z";
    for (std::size_t k = 0; k < letters.size(); ++k) codeOf[static_cast<unsigned char>(letters[k])] = static_cast<std::uint8_t>(k + 1);
    std::string codes;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Over what an earlier record left.
        out.assign(bg.length(i), '?');
        bg.unpack(i, out.data());
        EXPECT_EQ(out, cases[i].want) << i;
        std::string want = cases[i].want;
        for (char& c : want) c = static_cast<char>(letters.find(c) + 1);
        codes.assign(bg.length(i), '?');
        bg.unpackCodes(i, codeOf, reinterpret_cast<std::uint8_t*>(codes.data()));
        EXPECT_EQ(codes, want) << i;
    }
}

TEST_F(PackedRecords, FailuresOfTheFile) {
    EXPECT_RUN_ERROR(1, "the file: " + dir + "/missing.fa can not be opened", PackedBackground(dir + "/missing.fa"));
    // A directory opens but cannot be read: the failure is kept for the training to report.
    const PackedBackground unreadable(dir);
    EXPECT_TRUE(unreadable.readFailed());
    EXPECT_EQ(unreadable.records(), 0u);
    // A reading told to stop keeps what it read so far, here nothing, and reports no failure.
    const std::string file = write(">a\nACGT\n>b\nGGCC\n");
    const std::atomic<bool> stop{true};
    const PackedBackground stopped(file, &stop);
    EXPECT_EQ(stopped.records(), 0u);
    EXPECT_FALSE(stopped.readFailed());
    const std::atomic<bool> go{false};
    EXPECT_EQ(PackedBackground(file, &go).records(), 2u);
}

// The list path (readMotif + initial) reads the file itself, window by window: the independent
// reference for models trained from the kept records. One set of records serves motifs of
// different widths and orders in turn, so nothing one training does to the records reaches the next.
TEST_F(PackedRecords, OneSetTrainsEveryMotifAsTheFileDoes) {
    std::string long1 = ">one\n";
    for (int i = 0; i < 40; ++i) long1 += "ACGTTGCAagctNNNNNNcatgRYgattaca-tt\n";
    const std::string file = write(long1 + ">short\nACG\n>two\nggcatNNacgtaccgtTTAGGCATCGnacgtagc\n" +
                                   ">mostly other\nRYKMSWRYKMSWacgRYKMSWRYKMSW\n");
    const PackedBackground kept(file);
    struct Motif {
        int K;
        std::vector<int> indep, order;
    };
    const std::vector<Motif> motifs = {{2, {0}, {3, 1, 2}}, {0, {}, {0}}, {3, {1, 4}, {0, 2, 3, 5}},
                                       {1, {0}, {1, 2}}, {2, {0}, {3, 1, 2}}};
    for (const Motif& m : motifs) {
        const motif_bg fromKept(m.K, 0.2, m.indep, m.order, kept);
        motif_bg byList;
        std::vector<std::string> windows;
        byList.readMotif(file, m.indep.size() + m.order.size(), windows);
        byList.initial(windows, m.K, 0.2, m.indep, m.order);
        EXPECT_EQ(fromKept.numWindows, byList.numWindows);
        EXPECT_EQ(fromKept.alphabetSize, byList.alphabetSize);
        EXPECT_EQ(fromKept.indepTables, byList.indepTables);
        EXPECT_EQ(fromKept.letterTables, byList.letterTables);
        EXPECT_EQ(fromKept.stringTables, byList.stringTables);
        EXPECT_EQ(fromKept.unseenLogProb, byList.unseenLogProb);
        EXPECT_EQ(fromKept.linearLL, byList.linearLL);
        EXPECT_EQ(fromKept.circleLL, byList.circleLL);
        EXPECT_EQ(fromKept.bgFileName, file);
    }
}

// Each motif finds its own windows: a width the records do not reach is that motif's error, and
// a read error comes after the windows are counted, naming the file the records came from.
TEST_F(PackedRecords, ErrorsComeFromEachTraining) {
    const PackedBackground kept(write(">a\nACGTACGT\n>b\nACGTAC\n"));
    EXPECT_EQ(motif_bg(1, 0.5, {0}, {1, 2, 3}, kept).numWindows, 5 + 3);
    EXPECT_RUN_ERROR(1, "^Error: No background sequnces found!\n$",
                     motif_bg(1, 0.5, {0}, {1, 2, 3, 4, 5, 6, 7, 8}, kept));
    const PackedBackground unreadable(dir);
    EXPECT_RUN_ERROR(1, "^Error: reading the background file " + dir + " failed!\n$",
                     motif_bg(1, 0.5, {0}, {1, 2}, unreadable));
}

}  // namespace
