// Compressed input and standard input: the reader gives the same records for a plain, a gzip,
// a BGZF and a multi-member gzip file, from a file or from a pipe as "-", and a damaged or cut
// compressed file (a BGZF file cut between two blocks included) ends the reading with failed()
// set instead of looking like a shorter file.
#include "seqio/readSeqFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

struct Genome {
    std::string text;
    Records records;
};

// Random records in 60-letter lines, one longer than the reader's 1 MB block and than many
// BGZF blocks (64 kB each), so that both kinds of block boundary fall inside sequence.
Genome makeGenome() {
    std::mt19937 rng(7);
    const char* letters = "ACGTacgtN";
    Genome g;
    const std::size_t lengths[] = {1300000, 61, 0, 70000, 5};
    for (std::size_t r = 0; r < std::size(lengths); ++r) {
        std::string name = "rec" + std::to_string(r) + " chr" + std::to_string(r) + " " + std::to_string(r * 100);
        std::string seq;
        for (std::size_t k = 0; k < lengths[r]; ++k) seq += letters[rng() % 9];
        g.text += ">" + name + "\n";
        for (std::size_t k = 0; k < seq.size(); k += 60) g.text += seq.substr(k, 60) + "\n";
        g.records.emplace_back(name, seq);
    }
    return g;
}

class CompressedInputTest : public ::testing::Test {
protected:
    static inline Genome genome;
    static inline std::string dir;
    static inline std::string plain, gz, bgzf, members;

    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tivra_seqio_gz_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        genome = makeGenome();
        plain = write("plain.fa", genome.text);
        gz = compress("gzip -n -c", plain, "plain.fa.gz");
        bgzf = compress("bgzip -c", plain, "plain.fa.bgz");
        // Two gzip members, the cut in the middle of a sequence line of the long record.
        const std::size_t cut = genome.text.size() / 2 + 17;
        const std::string a = write("a.fa", genome.text.substr(0, cut));
        const std::string b = write("b.fa", genome.text.substr(cut));
        members = write("members.fa.gz", readFile(compress("gzip -n -c", a, "a.fa.gz")) +
                                             readFile(compress("gzip -n -c", b, "b.fa.gz")));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    static std::string write(const std::string& name, const std::string& content) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string compress(const std::string& command, const std::string& from, const std::string& to) {
        const std::string path = dir + "/" + to;
        const std::string call = command + " '" + from + "' > '" + path + "'";
        EXPECT_EQ(std::system(call.c_str()), 0) << call << " (scripts/install-test-deps.sh installs it)";
        return path;
    }
};

struct Reading {
    Records records;
    bool failed = false;
};

Reading readAll(const char* name) {
    readSeqFile r(name);
    Reading got;
    std::string header, seq;
    while (r.next_seq(header, seq)) got.records.emplace_back(header, seq);
    got.failed = r.failed();
    return got;
}

// Reads "-" while another thread writes bytes into a pipe on standard input.
Reading readThroughPipe(const std::string& bytes) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    std::thread writer([&] {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
    });
    Reading got = readAll("-");
    writer.join();
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    return got;
}

TEST_F(CompressedInputTest, EveryFormatFromFileAndPipeGivesTheSameRecords) {
    const std::pair<const char*, std::string> files[] = {
        {"plain", plain}, {"gzip", gz}, {"BGZF", bgzf}, {"two gzip members", members}};
    for (const auto& [what, path] : files) {
        Reading fromFile = readAll(path.c_str());
        EXPECT_FALSE(fromFile.failed) << what;
        EXPECT_TRUE(fromFile.records == genome.records) << what << " from the file";

        Reading fromPipe = readThroughPipe(readFile(path));
        EXPECT_FALSE(fromPipe.failed) << what;
        EXPECT_TRUE(fromPipe.records == genome.records) << what << " through a pipe as -";
    }
}

// The BGZF file is a sequence of gzip members of at most 64 kB each, the last one empty.
std::vector<std::size_t> bgzfBlockEnds(const std::string& bytes) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at + 18 <= bytes.size();) {
        const std::size_t size = static_cast<unsigned char>(bytes[at + 16]) +
                                 256 * static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 17])) + 1;
        at += size;
        ends.push_back(at);
    }
    return ends;
}

TEST_F(CompressedInputTest, DamagedOrCutCompressedDataIsAReadError) {
    const std::string g = readFile(gz), b = readFile(bgzf);
    const std::vector<std::size_t> blockEnds = bgzfBlockEnds(b);
    ASSERT_GT(blockEnds.size(), 4u);
    ASSERT_EQ(blockEnds.back(), b.size());
    auto flipped = [](std::string bytes, std::size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"gzip cut in the middle", g.substr(0, g.size() / 2)},
        {"gzip without its 8-byte trailer", g.substr(0, g.size() - 8)},
        {"gzip cut inside the header", g.substr(0, 6)},
        {"gzip with a byte of the deflate data changed", flipped(g, g.size() / 3)},
        {"gzip with a wrong CRC", flipped(g, g.size() - 8)},
        {"gzip with a wrong length", flipped(g, g.size() - 2)},
        {"gzip followed by bytes that are no gzip member", g + "ACGT\n"},
        {"BGZF cut inside its third block", b.substr(0, blockEnds[2] - 100)},
        // Cut between two blocks, the file is sound gzip to its last byte: only the missing
        // end-of-file block (BGZF's last, empty one) tells.
        {"BGZF cut after its third block", b.substr(0, blockEnds[2])},
        {"BGZF without its end-of-file block", b.substr(0, blockEnds[blockEnds.size() - 2])},
        {"BGZF with a wrong CRC in its second block", flipped(b, blockEnds[1] - 8)},
        {"BGZF with a byte of the deflate data changed", flipped(b, blockEnds[3] - 1000)},
        {"second gzip member cut", readFile(members).substr(0, readFile(members).size() - 3)},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = write("bad" + std::to_string(i++) + ".gz", c.bytes);
        Reading got = readAll(path.c_str());
        EXPECT_TRUE(got.failed) << c.what;
        EXPECT_LT(got.records.size(), genome.records.size()) << c.what;
    }
    EXPECT_TRUE(readThroughPipe(cases[0].bytes).failed) << "cut gzip through a pipe";
    EXPECT_TRUE(readThroughPipe(cases[7].bytes).failed) << "cut BGZF through a pipe";
    EXPECT_TRUE(readThroughPipe(cases[8].bytes).failed) << "BGZF cut between blocks through a pipe";
    EXPECT_TRUE(readThroughPipe(cases[9].bytes).failed) << "BGZF without its end-of-file block through a pipe";
}

// Only the content decides: a name ending in .gz holds plain text here, and a file starting
// with a lone 0x1f byte is plain as well.
TEST_F(CompressedInputTest, FormatComesFromTheContentNotTheName) {
    const std::string path = write("really-plain.fa.gz", ">a\nAC\n");
    Reading got = readAll(path.c_str());
    EXPECT_FALSE(got.failed);
    EXPECT_EQ(got.records, (Records{{"a", "AC"}}));

    const std::string odd = write("odd.fa", "\x1f>b\nGT\n");
    got = readAll(odd.c_str());
    EXPECT_FALSE(got.failed);
    EXPECT_EQ(got.records, (Records{{"b", "GT"}}));
}

// reSetFile starts a compressed file over from its first record.
TEST_F(CompressedInputTest, ResetReadsACompressedFileAgain) {
    readSeqFile r(bgzf.c_str());
    std::string header, seq;
    ASSERT_EQ(r.next_seq(header, seq), 1);
    ASSERT_EQ(r.reSetFile(gz.c_str()), 1);
    ASSERT_EQ(r.next_seq(header, seq), 1);
    EXPECT_EQ(header, genome.records[0].first);
    EXPECT_TRUE(seq == genome.records[0].second);
}

}  // namespace
