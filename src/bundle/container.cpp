/*
 * Wraps a payload between a checksummed header and a closing checksum, and unwraps it again.
 * writeContainer() builds both ends in memory before it opens the target, then sends the three
 * pieces in order. readContainer() tests magic, header checksum, kind, version, length and file
 * checksum in that order, so that each message rests on fields already verified. Both report
 * failures as a RunError, while startsLikeContainer() just answers false.
 */
#include "bundle/container.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/run_error.h"

namespace {

constexpr std::string_view kMagic("\x89Tivra\r\n", 8);
constexpr std::size_t kHeaderSize = 28;  // magic, kind, version, length, header checksum
constexpr std::size_t kChecksumSize = 4;

const char* kindNoun(ContainerKind kind) {
    return kind == ContainerKind::ModelBundle ? "model bundle" : "partial result file";
}

void appendLE(std::string& out, std::uint64_t v, int width) {
    for (int b = 0; b < width; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}

// The caller must make sure that at + width lies within the bytes, as nothing is checked here. The
// cast to unsigned char matters where char is signed: a byte such as 0x80 would otherwise widen to
// a negative number and set all the higher bits.
std::uint64_t readLE(std::string_view bytes, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int b = 0; b < width; ++b)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    return v;
}

std::string header(ContainerKind kind, std::uint32_t version, std::uint64_t payloadSize) {
    std::string h(kMagic);
    appendLE(h, static_cast<std::uint32_t>(kind), 4);
    appendLE(h, version, 4);
    appendLE(h, payloadSize, 8);
    // The checksum is computed before appendLE() touches h, so it covers just the 24 bytes put
    // there so far.
    appendLE(h, crc32c(h), 4);
    return h;
}

// ---------------------------------------------------------------------------------------------
// Writing

[[noreturn]] void cannotWrite(ContainerKind kind, const std::string& path, int err) {
    throw RunError("Error: cannot write the " + std::string(kindNoun(kind)) + " " + path + ": " +
                   std::strerror(err) + "\n");
}

// ---------------------------------------------------------------------------------------------
// Reading

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Up to `limit` bytes from `in` (fewer at the end of the file).
std::string readUpTo(std::FILE* in, std::uint64_t limit) {
    std::string data;
    // Reading in chunks ties memory use to what the file really holds: a short file that declares
    // a payload of many gigabytes costs no more than its own size.
    std::array<char, 1 << 16> chunk;
    while (data.size() < limit) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - data.size()));
        const std::size_t got = std::fread(chunk.data(), 1, want, in);
        data.append(chunk.data(), got);
        // A short read means the end of the file or an error; readContainer() tells the two apart
        // with ferror().
        if (got < want) break;
    }
    return data;
}

}  // namespace

std::string containerLabel(ContainerKind kind, const std::string& path) {
    return "the " + std::string(kindNoun(kind)) + " " + path;
}

std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Bits are taken lowest first, with the polynomial in reflected form. For i = 128,
            // seven plain shifts leave 1 and the eighth step gives 0x82F63B78, which becomes
            // t[128].
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // The inversion here undoes the one at the return of an earlier call, so crc32c(b, crc32c(a))
    // equals the checksum of a followed by b. The first call starts from 0, which turns into all
    // ones.
    crc = ~crc;
    for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void writeContainer(const std::string& path, ContainerKind kind, std::string_view payload) {
    const std::string head = header(kind, formatVersion(kind), payload.size());
    std::string tail;
    // Continuing from the checksum of the whole head, its own checksum field included, makes the
    // tail cover every byte before it without joining head and payload in memory.
    appendLE(tail, crc32c(payload, crc32c(head)), 4);

    // The bundle replaces an earlier one whole or not at all.
    AtomicFile file;
    if (const int err = file.open(path)) cannotWrite(kind, path, err);
    // A device or a pipe under the name is written, never replaced.
    const int fd = file.inPlace() ? ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : file.fd();
    if (fd < 0) cannotWrite(kind, path, errno);
    const bool written = writeAll(fd, head) && writeAll(fd, payload) && writeAll(fd, tail);
    // Saved at once, because the close() below may overwrite errno.
    const int err = errno;
    // The descriptor opened here for writing in place is closed even after a failed write. A
    // failure of close() is reported only when the writes succeeded; otherwise the earlier error
    // is the one to name.
    if (file.inPlace() && ::close(fd) != 0 && written) cannotWrite(kind, path, errno);
    if (!written) cannotWrite(kind, path, err);
    if (const int commitErr = file.commit()) cannotWrite(kind, path, commitErr);
}

bool startsLikeContainer(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
    // A file shorter than the magic compares unequal and gives false.
    return in && readUpTo(in.get(), kMagic.size()) == kMagic;
}

std::string readContainer(const std::string& path, ContainerKind kind) {
    const std::string label = containerLabel(kind, path);
    auto refuse = [&](const std::string& problem) -> void {
        throw RunError("Error: " + label + " " + problem + "\n");
    };

    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
    if (!in) refuse(std::string("cannot be opened: ") + std::strerror(errno));

    const std::string head = readUpTo(in.get(), kHeaderSize);
    if (std::ferror(in.get())) refuse("cannot be read");
    // Only as much of the magic as the file has is compared. An empty file, or one of three bytes
    // that match the magic's first three, passes here and is reported as truncated below.
    if (head.compare(0, kMagic.size(), kMagic.substr(0, head.size())) != 0)
        throw RunError("Error: " + path + " is not a " + kindNoun(kind) + "\n");
    if (head.size() < kHeaderSize) refuse("is truncated");
    // Checked before the kind and the version are looked at, so that a damaged field is reported
    // as corruption and not as a file of another kind or version.
    if (readLE(head, 24, 4) != crc32c(std::string_view(head).substr(0, 24)))
        refuse("is corrupt (header checksum mismatch)");

    const std::uint64_t fileKind = readLE(head, 8, 4);
    if (fileKind != static_cast<std::uint32_t>(kind)) {
        const bool known = fileKind == static_cast<std::uint32_t>(ContainerKind::ModelBundle) ||
                           fileKind == static_cast<std::uint32_t>(ContainerKind::PartialResult);
        throw RunError("Error: " + path + " is " +
                       (known ? std::string("a ") + kindNoun(static_cast<ContainerKind>(fileKind))
                              : std::string("of an unknown kind")) +
                       ", not a " + kindNoun(kind) + "\n");
    }
    const std::uint64_t version = readLE(head, 12, 4);
    if (version != formatVersion(kind))
        refuse("has format version " + std::to_string(version) + "; this program reads version " +
               std::to_string(formatVersion(kind)));

    // Read one byte beyond the expected end to see whether anything follows it.
    const std::uint64_t payloadSize = readLE(head, 16, 8);
    // Without this bound the sum below could wrap around to a small limit, and the size
    // comparisons after it would use wrapped values.
    if (payloadSize > UINT64_MAX - kChecksumSize - 1) refuse("is corrupt (impossible length)");
    std::string rest = readUpTo(in.get(), payloadSize + kChecksumSize + 1);
    if (std::ferror(in.get())) refuse("cannot be read");
    // For a payload of 10 bytes up to 15 are asked for: 14 is right, 13 or fewer is truncated, and
    // 15 means that something follows the end.
    if (rest.size() < payloadSize + kChecksumSize) refuse("is truncated");
    if (rest.size() > payloadSize + kChecksumSize) refuse("has extra bytes after its end");

    const std::string_view payload = std::string_view(rest).substr(0, payloadSize);
    if (readLE(rest, payloadSize, 4) != crc32c(payload, crc32c(head)))
        refuse("is corrupt (checksum mismatch)");
    // Cuts off the closing checksum, so the buffer itself becomes the result and the payload is
    // not copied.
    rest.resize(payloadSize);
    return rest;
}
