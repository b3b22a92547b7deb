/*
 * Checks a FASTA reader by writing small or very long files into a scratch directory and comparing
 * what each reading method returns with records worked out beforehand. The methods differ in what
 * they take from a header and in how they treat blanks in the sequence, so the same bytes can give
 * different results. All of them advance one shared position in the file: a call goes on where the
 * previous one stopped, and reSetFile starts over. A return of 0 covers both the end of the file
 * and a failure, and failed() tells the two apart.
 */
#include "seqio/readSeqFile.h"
#include "expect_run_error.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

class ReadSeqFileTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Initialised from scratch, so it has to stay declared after it.
    std::string dir = scratch.path();

    // Binary mode keeps the CR LF pairs and odd bytes of a case exactly as given. The stream is
    // closed on return, so the content is on disk before a reader opens the path. A second call
    // with the same name replaces the earlier content.
    std::string write(const std::string& content, const std::string& name = "in.fa") {
        std::string path = dir + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }
};

using Records = std::vector<std::pair<std::string, std::string>>;

// Reads until next_seq returns 0. The two strings are reused from call to call, so text left over
// from an earlier record would show up in the comparison.
Records readAll(readSeqFile& r) {
    Records recs;
    std::string name = "unset", seq;
    while (r.next_seq(name, seq)) recs.emplace_back(name, seq);
    return recs;
}

// One file content with the name and sequence pairs it must give; what is printed when they
// differ.
struct PackedCase {
    const char* what;
    std::string content;
    Records expected;
};

// While a header is being looked for, a '>' counts anywhere, as in "GT>h1"; inside a record it
// counts only at a line start, so "A>C" stays sequence. An empty header drops its record and puts
// the reader back into the search, which is why "GG>c" after a lone '>' starts the record c.
TEST_F(ReadSeqFileTest, NextSeqRecordsAndTrimming) {
    const std::vector<PackedCase> cases = {
        {"two records, the second's sequence alone", ">r1 one\nACGT\nTT\n>r2\nGG\n",
         {{"r1 one", "ACGTTT"}, {"r2", "GG"}}},
        {"empty file", "", {}},
        {"no header at all", "ACGT\nTTTT\n", {}},
        {"text before the first header is skipped, even mid-line", "AC\nGT>h1\nAA\n", {{"h1", "AA"}}},
        {"header-less record dropped, the search goes on char by char",
         ">\nGG>c\nAA\n>\nCC\n>d\nTT\n", {{"c", "AA"}, {"d", "TT"}}},
        {"header on the last line without line feed", ">a\nAC\n>last", {{"a", "AC"}, {"last", ""}}},
        {"inner blanks: every token kept", ">a\nAA GG  TT\nTA\n", {{"a", "AAGGTTTA"}}},
        {"blank split joined with the next line", ">a\nAC GT\nTT", {{"a", "ACGTTT"}}},
        {"empty line and indented lines stay in the record", ">a\nAC\n\n  GT\n\tCC \n>b\nA\n",
         {{"a", "ACGTCC"}, {"b", "A"}}},
        {"carriage returns: kept in the name, dropped from the sequence",
         ">h x\r\nAC\r\nGT\r\n\r\nTT\r\n", {{"h x\r", "ACGTTT"}}},
        {"any non-blank byte passes unchanged", ">a\nacGT12*-nN\x01\xC3\n", {{"a", "acGT12*-nN\x01\xC3"}}},
        {"only a line beginning with '>' starts a record", ">a\nA>C\n >x\n", {{"a", "A>C>x"}}},
        {"a lone '>' at the end gives nothing", ">a\nAC\n>", {{"a", "AC"}}},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string path = write(c.content, "case" + std::to_string(i++) + ".fa");
        readSeqFile r(path.c_str());
        EXPECT_EQ(readAll(r), c.expected) << c.what;
    }
}

TEST_F(ReadSeqFileTest, NextSeqNoRecordLeavesNameAndEndIsFinal) {
    std::string path = write("ACGT\n");
    readSeqFile r(path.c_str());
    // Both strings start filled to show the difference: without a record the name is left alone,
    // while the sequence is emptied.
    std::string name = "keep", seq = "old";
    EXPECT_EQ(r.next_seq(name, seq), 0);
    EXPECT_EQ(name, "keep");
    EXPECT_EQ(seq, "");

    std::string path2 = write(">a\nAC\n", "b.fa");
    readSeqFile r2(path2.c_str());
    EXPECT_EQ(r2.next_seq(name, seq), 1);
    EXPECT_EQ(r2.next_seq(name, seq), 0);
    EXPECT_EQ(r2.next_seq(name, seq), 0);
}

// Records far longer than the reader's block, with headers and line breaks at every possible
// offset of a block boundary; the expected records are known by construction.
TEST_F(ReadSeqFileTest, NextSeqAcrossBlockBoundaries) {
    // A fixed seed gives the same file on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const char* letters = "ACGTN";
    Records expected;
    std::string content = "leading junk\n";
    for (int r = 0; r < 40; ++r) {
        std::string name = "rec" + std::to_string(r) + " " + std::string(rng() % 300, 'h');
        // Every third record has at least 1.5 million letters; the others have 0 to 199, so a
        // record may also be empty.
        std::size_t len = (r % 3 == 0) ? 1500000 + rng() % 5000 : rng() % 200;
        std::string seq;
        for (std::size_t k = 0; k < len; ++k) seq += letters[rng() % 5];
        content += ">" + name + "\n";
        std::size_t k = 0;
        while (k < len) {
            // Lines take 1 to 120 letters; substr cuts the last one short when fewer are left.
            std::size_t w = 1 + rng() % 120;
            std::string line = seq.substr(k, w);
            // Blanks go into the line only, at any place including both ends, and seq stays as it
            // was. The expected record therefore holds the letters without them.
            if (rng() % 7 == 0) line.insert(rng() % (line.size() + 1), " \t");
            if (rng() % 11 == 0) content += "\r\n";
            content += line + (rng() % 2 ? "\n" : "\r\n");
            k += w;
        }
        expected.emplace_back(name, seq);
    }
    std::string path = write(content);
    readSeqFile rd(path.c_str());
    Records got = readAll(rd);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << i;
        // Compared inside EXPECT_TRUE so that a mismatch prints the record number and not over a
        // million letters.
        EXPECT_TRUE(got[i].second == expected[i].second) << "record " << i;
    }
}

// Here the name is the second word of the header and the number the third; what follows on the
// line, like "extra", is ignored.
TEST_F(ReadSeqFileTest, NextSeqWithNumber) {
    std::string path = write(">id chr2 100 extra\nAC GT\r\n\nTT\n>x y -5\n>\n>p q r\nGG\n>");
    readSeqFile r(path.c_str());
    std::string name, seq;
    int number = -1;
    ASSERT_EQ(r.next_seq(name, number, seq), 1);
    EXPECT_EQ(name, "chr2");
    EXPECT_EQ(number, 100);
    EXPECT_EQ(seq, "AC GT\rTT");  // lines unchanged, the empty line adds nothing
    ASSERT_EQ(r.next_seq(name, number, seq), 1);
    EXPECT_EQ(name, "y");
    EXPECT_EQ(number, -5);
    EXPECT_EQ(seq, "");
    // The lone '>' reads its words from the next line (">p", then "q"), and 'r' is no number.
    EXPECT_EQ(r.next_seq(name, number, seq), 0);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.next_seq(name, number, seq), 0);  // reading stays stopped

    // The end of the file before the number is not a failure.
    std::string path2 = write(">a b", "b.fa");
    readSeqFile r2(path2.c_str());
    number = 42;
    ASSERT_EQ(r2.next_seq(name, number, seq), 1);
    EXPECT_EQ(name, "b");
    // The header ended before a number came, so the caller's 42 is left in place.
    EXPECT_EQ(number, 42);
    EXPECT_EQ(r2.next_seq(name, number, seq), 0);
    EXPECT_FALSE(r2.failed());
}

// The three headers fail differently: a word, a value too large for a 32-bit int, and a minus sign
// without digits. The sound record behind each must stay unread, because the failure also stops
// the other reading methods.
TEST_F(ReadSeqFileTest, NextSeqWithNumberStopsOnBadNumber) {
    const std::vector<std::string> headers = {">id name word\nAC\n>a b 1\nGG\n",
                                              ">id name 99999999999\nAC\n>a b 1\nGG\n",
                                              ">id name -\nAC\n>a b 1\nGG\n"};
    for (const auto& h : headers) {
        std::string path = write(h);
        readSeqFile r(path.c_str());
        std::string name, seq;
        int number = 0;
        EXPECT_EQ(r.next_seq(name, number, seq), 0) << h;
        EXPECT_EQ(r.next_seq(name, number, seq), 0) << h;
        std::vector<std::string> names, seqs;
        EXPECT_EQ(r.readSeq_fasta(1), 0) << h;
        EXPECT_EQ(r.next_seq(names, seqs, 5), 0) << h;
    }
}

// The last argument limits how many records are appended: 0 reads nothing, and without it one
// record is read. Asking for 5 with only d left gives 1. Unlike the single-record form, this one
// keeps the blanks and carriage returns of the sequence, as "AC G\rT" shows.
TEST_F(ReadSeqFileTest, NextSeqIntoLists) {
    std::string path = write("x>a one\nAC G\r\n\nT\n>\nCC\n>b\nGG\n>c\n>d\nAA\n");
    readSeqFile r(path.c_str());
    std::vector<std::string> names = {"old"}, seqs = {"OLD"};
    EXPECT_EQ(r.next_seq(names, seqs, 0), 0);
    EXPECT_EQ(r.next_seq(names, seqs, 2), 2);
    EXPECT_EQ(r.next_seq(names, seqs), 1);
    EXPECT_EQ(r.next_seq(names, seqs, 5), 1);
    EXPECT_EQ(r.next_seq(names, seqs, 5), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"old", "a one", "b", "c", "d"}));
    EXPECT_EQ(seqs, (std::vector<std::string>{"OLD", "AC G\rT", "GG", "", "AA"}));
}

TEST_F(ReadSeqFileTest, ReadSeqFasta) {
    std::string longName(400, 'n');
    std::string longLine(1000, 'A');
    std::string path = write(">" + longName + "\n" + longLine + "\nAA GG TT\n\nTA\n>b\r\nC\r\n>");
    readSeqFile r(path.c_str());
    r.seqs = {"prev"};
    r.seqNames = {"prev"};
    // With 0 the records are added behind "prev"; the result counts the 2 records read, not the 3
    // entries now in the list.
    EXPECT_EQ(r.readSeq_fasta(0), 2);
    EXPECT_EQ(r.seqNames, (std::vector<std::string>{"prev", longName, "b\r"}));
    EXPECT_EQ(r.seqs, (std::vector<std::string>{"prev", longLine + "AAGGTTTA", "C"}));
    // With 1 the lists are emptied first, even though no record is left to fill them.
    EXPECT_EQ(r.readSeq_fasta(1), 0);
    EXPECT_TRUE(r.seqs.empty());
    EXPECT_TRUE(r.seqNames.empty());
}

// The name is the first word after '>' and the sequence the second; the rest up to the next '>' is
// skipped. The first argument is the number of letters kept from the end, 0 meaning all of them,
// and a nonzero second argument empties the lists first.
TEST_F(ReadSeqFileTest, ReadSeqWords) {
    std::string path = write("junk\n>a ACGTACGT junk\nmore\n>b ACGT\n>c\nAAAAA\n>d");
    readSeqFile r(path.c_str());
    r.seqs = {"prev"};
    r.seqNames = {"prev"};
    // a keeps its last 5 letters; b (4 < 5 letters) is dropped; c takes its sequence word from
    // the next line; d has no sequence word before the end (0 < 5 letters: dropped).
    EXPECT_EQ(r.readSeq(5, 1), 2);
    EXPECT_EQ(r.seqNames, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(r.seqs, (std::vector<std::string>{"TACGT", "AAAAA"}));

    // Whole sequences, appended to the lists; d is kept with an empty sequence.
    ASSERT_EQ(r.reSetFile(path.c_str()), 1);
    // reSetFile leaves the lists alone, so a and c from the first pass are still in front.
    EXPECT_EQ(r.readSeq(), 4);
    EXPECT_EQ(r.seqNames, (std::vector<std::string>{"a", "c", "a", "b", "c", "d"}));
    EXPECT_EQ(r.seqs, (std::vector<std::string>{"TACGT", "AAAAA", "ACGTACGT", "ACGT", "AAAAA", ""}));
    EXPECT_EQ(r.readSeq(), 0);

    // A trailing '>' behind a complete record adds nothing.
    std::string path2 = write(">a ACGT\n>", "b.fa");
    ASSERT_EQ(r.reSetFile(path2.c_str()), 1);
    EXPECT_EQ(r.readSeq(0, 1), 1);
    EXPECT_EQ(r.seqNames, (std::vector<std::string>{"a"}));
    EXPECT_EQ(r.seqs, (std::vector<std::string>{"ACGT"}));
}

TEST_F(ReadSeqFileTest, OperationsContinueBehindEachOther) {
    // Each header suits the method that will reach it: "c 3 4" has a second word and a number, and
    // "d x" has its sequence word on the header line.
    std::string path = write(">a\nAC\n>b\nGG\n>c 3 4\nTT\n>d x\n");
    readSeqFile r(path.c_str());
    std::string name, seq;
    int number = 0;
    ASSERT_EQ(r.next_seq(name, seq), 1);
    EXPECT_EQ(name, "a");
    std::vector<std::string> names, seqs;
    ASSERT_EQ(r.next_seq(names, seqs), 1);
    EXPECT_EQ(names.back(), "b");
    ASSERT_EQ(r.next_seq(name, number, seq), 1);
    EXPECT_EQ(name, "3");
    EXPECT_EQ(number, 4);
    EXPECT_EQ(seq, "TT");
    EXPECT_EQ(r.readSeq(0, 1), 1);
    EXPECT_EQ(r.seqNames, (std::vector<std::string>{"d"}));
    EXPECT_EQ(r.seqs, (std::vector<std::string>{"x"}));

    // reSetFile starts over on the same file.
    ASSERT_EQ(r.reSetFile(path.c_str()), 1);
    ASSERT_EQ(r.next_seq(name, seq), 1);
    EXPECT_EQ(name, "a");
    EXPECT_EQ(seq, "AC");
}

TEST_F(ReadSeqFileTest, NoOpenFile) {
    readSeqFile r;
    std::ostringstream notes;
    // The reader writes its messages to a stream owned by the caller.
    r.notes = &notes;
    std::string name, seq;
    int number = 0;
    std::vector<std::string> names, seqs;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(r.next_seq(name, seq), 0);
    EXPECT_EQ(r.next_seq(name, number, seq), 0);
    EXPECT_EQ(r.next_seq(names, seqs, 3), 0);
    EXPECT_EQ(r.next_seq(names, seqs), 0);
    EXPECT_EQ(r.readSeq_fasta(1), 0);
    EXPECT_EQ(r.readSeq(0, 1), 0);
    EXPECT_EQ(r.readSeq(), 0);
    std::string expected;
    // One message for each of the seven reading calls above.
    for (int i = 0; i < 7; ++i) expected += "There is not open file\n";
    // Told to the notes stream, never printed by the reader itself.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(notes.str(), expected);

    // A failed reSetFile leaves the reader without a file, even after one was open.
    std::string path = write(">a\nAC\n");
    ASSERT_EQ(r.reSetFile(path.c_str()), 1);
    std::string missing = dir + "/missing.fa";
    notes.str("");
    EXPECT_EQ(r.reSetFile(missing.c_str()), 0);
    EXPECT_EQ(r.next_seq(name, seq), 0);
    // The message about opening has no line end, so the next one follows it directly.
    EXPECT_EQ(notes.str(), "the file: " + missing + " can not be opened" + "There is not open file\n");
}

// reSetFile answers a missing file with 0; the constructor raises a run error with status 1 and
// the same words.
TEST_F(ReadSeqFileTest, ConstructorOnMissingFileExitsWithStatus1) {
    std::string missing = dir + "/missing.fa";
    EXPECT_RUN_ERROR(1, "^the file: " + missing + " can not be opened$", { readSeqFile r(missing.c_str()); });
}

// A directory opens but cannot be read: the reading stops without a record.
TEST_F(ReadSeqFileTest, ReadErrorStopsReading) {
    readSeqFile r(dir.c_str());
    std::string name = "keep", seq;
    int number = 0;
    std::vector<std::string> names, seqs;
    EXPECT_EQ(r.next_seq(name, seq), 0);
    // Only this tells the failed read from an empty file, since next_seq returns 0 for both.
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.next_seq(name, number, seq), 0);
    EXPECT_EQ(r.next_seq(names, seqs, 2), 0);
    EXPECT_EQ(r.readSeq_fasta(1), 0);
    EXPECT_EQ(r.readSeq(), 0);
    EXPECT_TRUE(names.empty());
}

}  // namespace

namespace {

// The pieces next_seq_pieces hands over, joined, are the records next_seq gives: across block
// boundaries, '>' inside a line, empty headers, blanks and CR LF inside the sequence.
TEST_F(ReadSeqFileTest, RecordsInPiecesAreTheRecordsNextSeqGives) {
    std::mt19937 rng(777);
    std::string content = "junk > before\n>\nAC>GT\n>empty\n>r1 x\n";
    for (int r = 0; r < 6; ++r) {
        // Rounds 1, 3 and 5 write 2.5 million letters each, the others fewer than 300.
        const std::size_t len = r % 2 ? 2500000 : rng() % 300;
        for (std::size_t k = 0; k < len;) {
            const std::size_t w = 1 + rng() % 100;
            std::string line;
            for (std::size_t i = 0; i < w; ++i) line += "ACGTn>"[rng() % 6];
            // A '>' may stand inside a line, but at its start it would begin a new record.
            if (line[0] == '>') line[0] = 'a';
            content += line + (rng() % 5 ? "\n" : " \r\n");
            k += w;
        }
        // The header comes after the letters of its round, so round 0 fills r1, round 1 fills r2,
        // and the last header, r7, has no sequence.
        content += ">r" + std::to_string(r + 2) + "\n";
    }
    const std::string path = write(content);
    readSeqFile whole(path.c_str());
    const Records expected = readAll(whole);
    readSeqFile pieces(path.c_str());
    Records got;
    std::string name, seq;
    std::size_t calls = 0;
    // Gathers the pieces of the current record; calls counts them over the whole file.
    const readSeqFile::LetterSink sink = [&](const char* p, std::size_t n) {
        seq.append(p, n);
        ++calls;
    };
    while (pieces.next_seq_pieces(name, sink)) {
        got.emplace_back(name, seq);
        // The sink only appends, so the string must be emptied before the next record.
        seq.clear();
    }
    // The loop would also end on a failed read.
    EXPECT_FALSE(pieces.failed());
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(expected[i].first, got[i].first) << i;
        EXPECT_TRUE(expected[i].second == got[i].second) << "record " << i;
    }
    EXPECT_GT(calls, got.size());  // the long records came in several pieces
}

}  // namespace
