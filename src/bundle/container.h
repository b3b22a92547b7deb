// The envelope of every binary file of this program (model bundles, partial results).
//
// Byte layout (integers little-endian):
//
//   offset  size  field
//   0       8     magic: 89 54 69 76 72 61 0D 0A ("\x89Tivra\r\n")
//   8       4     kind, u32: 1 = model bundle, 2 = partial result
//   12      4     format version, u32 (formatVersion(kind))
//   16      8     payload length P, u64
//   24      4     header checksum: CRC-32C of bytes 0..23, u32
//   28      P     payload (values encoded as in bundle/byte_codec.h)
//   28+P    4     file checksum: CRC-32C of bytes 0..27+P, u32
//
// A file is 32 + P bytes. The first 28 bytes keep this layout in every version, so a reader can
// always tell a file of another version from a damaged one. The magic's first byte is not ASCII
// and its last two are CR LF, so text files and transfers that rewrite line ends are refused.
// CRC-32C catches every change of up to 32 consecutive bits, so any single changed byte.
//
// Reading refuses, with a RunError naming the file: a file that is not of this kind (bad magic),
// a file of another kind or format version, a truncated or corrupt file (either checksum), and
// bytes after the end. Writing goes to a temporary file beside the target, renamed into place
// once complete and flushed, so a file of this kind is never seen half-written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class ContainerKind : std::uint32_t { ModelBundle = 1, PartialResult = 2 };

// The format version of each kind: a kind's payload layout changes, its number goes up.
constexpr std::uint32_t formatVersion(ContainerKind kind) { return kind == ContainerKind::ModelBundle ? 1 : 2; }

// "the model bundle <path>" / "the partial result file <path>", as messages name the file.
std::string containerLabel(ContainerKind kind, const std::string& path);

void writeContainer(const std::string& path, ContainerKind kind, std::string_view payload);

// The payload of the file at `path`, which must be of `kind` and of its format version.
std::string readContainer(const std::string& path, ContainerKind kind);

// Whether the file at path begins with the magic of this envelope (false when it cannot be read).
bool startsLikeContainer(const std::string& path);

// CRC-32C (Castagnoli), continuing from `crc` (0 to start).
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);
