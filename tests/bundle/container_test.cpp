// The envelope of binary files: layout, round trip, every refusal, and writes that fail cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "bundle/container.h"

namespace fs = std::filesystem;

namespace {

// The low width bytes of v, least significant first: le(2, 4) is 02 00 00 00.
std::string le(std::uint64_t v, int width) {
    std::string s;
    for (int b = 0; b < width; ++b) s.push_back(static_cast<char>(v >> (8 * b)));
    return s;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream is a temporary, so the file is truncated, written and closed within this statement,
// and the next read sees just these bytes.
void spill(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A container assembled by hand from the documented layout.
std::string assemble(std::uint32_t kind, std::uint32_t version, const std::string& payload) {
    // Signature, kind, version and payload length take 8 + 4 + 4 + 8 = 24 bytes; the size is given
    // for the signature literal.
    std::string head = std::string("\x89Tivra\r\n", 8) + le(kind, 4) + le(version, 4) + le(payload.size(), 8);
    // The header has its own checksum, ending it at byte 28. The last four bytes cover header and
    // payload together, so a whole file is 32 bytes longer than its payload.
    head += le(crc32c(head), 4);
    const std::string body = head + payload;
    return body + le(crc32c(body), 4);
}

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/tivra_bundle_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    // Directory order is unspecified, so callers compare the number of names or a single name.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
        return names;
    }
};

// The message of the RunError that reading `path` throws; empty when the file is accepted.
std::string refusal(const std::string& path, ContainerKind kind = ContainerKind::ModelBundle) {
    // An empty result means the file was accepted, and the callers' searches for a text in it then
    // fail. Exceptions other than RunError pass through and fail the test.
    try {
        readContainer(path, kind);
    } catch (const RunError& e) {
        EXPECT_EQ(e.exitStatus(), 1);
        return e.what();
    }
    return "";
}

}  // namespace

TEST(Container, Crc32cCheckValue) {
    // The standard check value of CRC-32C.
    EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
    // The second argument is the checksum of the bytes before, so data can be summed in pieces
    // with the same result as in one go.
    EXPECT_EQ(crc32c("56789", crc32c("1234")), 0xE3069283u);
    EXPECT_EQ(crc32c(""), 0u);
}

TEST(Container, WritesTheDocumentedLayoutAndReadsItBack) {
    TempDir dir;
    // A fixed seed gives the same 100000 bytes on every run, zeros and line ends among them, which
    // a text-mode or NUL-terminated copy would damage.
    std::mt19937 rng(7);
    std::string big(100000, '\0');
    for (char& c : big) c = static_cast<char>(rng());
    for (const std::string& payload : {std::string(), std::string("xyz"), big}) {
        const std::string path = dir.file("m.bin");
        writeContainer(path, ContainerKind::ModelBundle, payload);
        // Compared with bytes built independently of the writer; a round trip alone would miss a
        // mistake that writer and reader share.
        EXPECT_EQ(slurp(path), assemble(1, 1, payload));
        EXPECT_EQ(readContainer(path, ContainerKind::ModelBundle), payload);
    }
    writeContainer(dir.file("p.part"), ContainerKind::PartialResult, "abc");
    // Partial result files are at version 2 (each hit group keeps its record's header); those of
    // version 1 are refused.
    EXPECT_EQ(slurp(dir.file("p.part")), assemble(2, 2, "abc"));
    EXPECT_EQ(readContainer(dir.file("p.part"), ContainerKind::PartialResult), "abc");
    // Overwriting replaced the file each time and no temporary file stayed behind.
    EXPECT_EQ(dir.entries().size(), 2u);
    spill(dir.file("p.part"), assemble(2, 1, "abc"));
    EXPECT_EQ(refusal(dir.file("p.part"), ContainerKind::PartialResult),
              "Error: the partial result file " + dir.file("p.part") +
                  " has format version 1; this program reads version 2\n");
}

TEST(Container, RefusesWhatIsNotAnIntactFileOfItsKind) {
    TempDir dir;
    const std::string path = dir.file("models.bin");
    // 27 bytes of payload make n = 59.
    const std::string good = assemble(1, 1, "payload of the model bundle");
    const std::size_t n = good.size();

    struct Case {
        std::string bytes;
        std::string problem;
    };
    // The assembled files have correct checksums, so each is refused for the field it varies. The
    // kind is judged before the version: a partial result of version 1 is reported as the wrong
    // kind, though that version is outdated too. The 7-byte signature differs at its last byte, so
    // it is foreign, not truncated.
    std::vector<Case> cases = {
        {"hello, this is text\n", "is not a model bundle"},
        {">chr1\nACGTACGT\n", "is not a model bundle"},
        {std::string("\x89Tivra\n", 7), "is not a model bundle"},
        {assemble(2, 1, "x"), "is a partial result file, not a model bundle"},
        {assemble(9, 1, "x"), "is of an unknown kind, not a model bundle"},
        {assemble(1, 2, "x"), "the model bundle " + path + " has format version 2; this program reads version 1"},
        {assemble(1, 0, "x"), "has format version 0"},
        {good + '\0', "the model bundle " + path + " has extra bytes after its end"},
    };
    // Cuts around each boundary: nothing, inside and just after the signature, one byte short of
    // the 28-byte header, the header alone, 12 bytes into the payload, and without all or the last
    // byte of the final checksum. A matching prefix, even an empty one, counts as truncated.
    for (std::size_t len : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(27),
                            std::size_t(28), std::size_t(40), n - 4, n - 1})
        cases.push_back({good.substr(0, len), "the model bundle " + path + " is truncated"});
    for (const Case& c : cases) {
        spill(path, c.bytes);
        const std::string message = refusal(path);
        EXPECT_NE(message.find(c.problem), std::string::npos) << "got: " << message;
        EXPECT_NE(message.find(path), std::string::npos);
        // rfind with position 0 can match only at the start, so this tests a prefix.
        EXPECT_EQ(message.rfind("Error: ", 0), 0u) << message;
    }

    // One changed byte anywhere, whatever the change, is never accepted.
    for (std::size_t at = 0; at < n; ++at)
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            // XOR with a nonzero value changes the byte every time: its lowest bit, its highest
            // bit or all eight.
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            spill(path, bad);
            // The message depends on which field was hit, so only the path is looked for; an
            // accepted file gives an empty message and fails here.
            EXPECT_NE(refusal(path).find(path), std::string::npos) << "offset " << at;
        }

    EXPECT_NE(refusal(dir.file("absent.bin")).find("cannot be opened"), std::string::npos);
}

TEST(Container, FailedWriteLeavesNothingBehind) {
    TempDir dir;
    // The directory does not exist.
    const std::string missing = dir.file("no/such/dir/m.bin");
    try {
        writeContainer(missing, ContainerKind::ModelBundle, "abc");
        ADD_FAILURE() << "write into a missing directory succeeded";
    } catch (const RunError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot write the model bundle " + missing), std::string::npos);
    }
    // Neither the missing directories nor a temporary file were created.
    EXPECT_TRUE(dir.entries().empty());

    // The temporary file is written, but the final rename fails: it is removed again.
    fs::create_directory(dir.file("taken"));
    // A file cannot be renamed over a directory, so this failure comes after the payload has been
    // written.
    EXPECT_THROW(writeContainer(dir.file("taken"), ContainerKind::ModelBundle, "abc"), RunError);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken"});
}
