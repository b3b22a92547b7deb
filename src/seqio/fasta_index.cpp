#include "seqio/fasta_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/alphabet.h"
#include "seqio/bgzf_blocks.h"
#include "seqio/index_file.h"

namespace {

bool parseNumber(const std::string& text, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

// One line "name<TAB>length<TAB>offset<TAB>linebases<TAB>linewidth"; a sixth column (the
// quality offset of a FASTQ index) makes it no FASTA index.
bool parseLine(const std::string& line, FastaIndexEntry& entry) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    if (fields.size() != 5 || fields[0].empty()) return false;
    entry.name = fields[0];
    if (!parseNumber(fields[1], entry.length) || !parseNumber(fields[2], entry.offset) ||
        !parseNumber(fields[3], entry.lineBases) || !parseNumber(fields[4], entry.lineWidth))
        return false;
    if (entry.length == 0) return true;
    // A line end of one byte (LF) or two (CR LF); written as differences, which cannot wrap.
    return entry.lineBases > 0 && entry.lineWidth > entry.lineBases && entry.lineWidth - entry.lineBases <= 2;
}

bool olderThan(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec < b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

// Lines of a record and the letters on its last line.
struct Lines {
    std::uint64_t count;
    std::uint64_t lastLetters;
};

Lines linesOf(const FastaIndexEntry& e) {
    if (e.length == 0) return {0, 0};
    const std::uint64_t count = (e.length - 1) / e.lineBases + 1;
    return {count, e.length - (count - 1) * e.lineBases};
}

// The byte after the record's last letter and, when there is one, its line end. The last record
// of a file may end without a line end.
unsigned __int128 dataEnd(const FastaIndexEntry& e, std::uint64_t fileSize) {
    const Lines lines = linesOf(e);
    if (lines.count == 0) return e.offset;
    const unsigned __int128 lastLetter =
        static_cast<unsigned __int128>(e.offset) + (lines.count - 1) * static_cast<unsigned __int128>(e.lineWidth) +
        lines.lastLetters;
    return lastLetter == fileSize ? lastLetter : lastLetter + (e.lineWidth - e.lineBases);
}

// Whether the sequential reader takes byte c in column col of a sequence line as a letter.
bool isLetterByte(char c, std::uint64_t col) { return !alphabet::isSpace(c) && c != '\0' && !(col == 0 && c == '>'); }

}  // namespace

std::string_view sequenceName(std::string_view header) {
    std::size_t first = 0;
    while (first < header.size() && alphabet::isSpace(header[first])) ++first;
    std::size_t last = first;
    while (last < header.size() && !alphabet::isSpace(header[last])) ++last;
    return header.substr(first, last - first);
}

IndexedFasta::IndexedFasta(const std::string& seqFile, const std::string& indexPath, std::size_t chunkBytes)
    : chunkBytes_(std::max<std::size_t>(chunkBytes, 1)) {
    IndexFile index(indexPath);
    if (index.kind() == IndexFile::Kind::unopened) return;  // no index: nothing to report
    struct stat seqStat {};
    if (::stat(seqFile.c_str(), &seqStat) != 0 || !S_ISREG(seqStat.st_mode)) return;
    if (index.kind() == IndexFile::Kind::notRegular) {
        problem_ = "it is not a regular file";
        return;
    }
    if (olderThan(index.info(), seqStat)) {
        problem_ = "it is older than the sequence file";
        return;
    }

    fd_ = ::open(seqFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;  // the sequential reader reports the file
    fileSize_ = static_cast<std::uint64_t>(seqStat.st_size);
    try {
        if (readIndex(index) && openCompressed(seqFile)) describesWholeFile();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

// The index's lines, read only when the index is no larger than any index of the sequence file
// can be. A line per record holds the record's name, four numbers of at most 20 digits, four
// tabs and a line end: at most 85 bytes besides the name. The record takes at least its name and
// two bytes ('>' and the header's line end) of the uncompressed file, and so no index that
// describes the file holds more than 29 bytes for each of its bytes; 32 leaves room. A gzip file
// inflates to at most 1032 times its size (deflate's largest ratio), its uncompressed size being
// known only once its block index is read.
bool IndexedFasta::readIndex(IndexFile& index) {
    std::string magic;
    if (!readAt(0, 2, magic)) return false;
    compressed_ = magic.size() == 2 && magic[0] == '\x1f' && magic[1] == '\x8b';
    const unsigned __int128 dataBytes = static_cast<unsigned __int128>(fileSize_) * (compressed_ ? 1032 : 1);
    const unsigned __int128 most = dataBytes * 32;
    switch (index.read(most > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(most), indexBytes_)) {
    case IndexFile::Reading::done:
        break;
    case IndexFile::Reading::tooLarge:
        return mismatch("it is larger than an index of the sequence file can be");
    case IndexFile::Reading::failed:
        return mismatch("it cannot be read");
    }
    std::size_t n = 0;
    for (std::size_t at = 0; at < indexBytes_.size();) {
        const std::size_t nl = std::min(indexBytes_.find('\n', at), indexBytes_.size());
        FastaIndexEntry entry;
        if (!parseLine(indexBytes_.substr(at, nl - at), entry))
            return mismatch("line " + std::to_string(n + 1) + " is not a line of a FASTA index");
        entries_.push_back(std::move(entry));
        ++n;
        at = nl + 1;
    }
    return true;
}

// A gzip-compressed file (told by its first two bytes, as the sequential reader tells it) is read
// through its block index when it is BGZF; its size is then the uncompressed one, which the
// index's offsets count.
bool IndexedFasta::openCompressed(const std::string& seqFile) {
    if (!compressed_) return true;
    auto packed = std::make_unique<BgzfBlocks>(seqFile, seqFile + ".gzi");
    if (!packed->usable()) return mismatch(packed->problem());
    fileSize_ = packed->size();
    packed_ = std::move(packed);
    return true;
}

bool IndexedFasta::describesWholeFile() {
    // Every header line right where the last record's letters end, nothing after the last.
    unsigned __int128 at = 0;
    std::string text;
    for (std::size_t r = 0; r < entries_.size(); ++r) {
        const FastaIndexEntry& e = entries_[r];
        if (e.offset < at || dataEnd(e, fileSize_) > fileSize_)
            return mismatch("the record " + e.name + " is not where the index puts it");
        if (!header(r, text)) return false;
        at = dataEnd(e, fileSize_);
    }
    if (at != fileSize_) return mismatch("the file goes on after the last record of the index");
    return true;
}

IndexedFasta::~IndexedFasta() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t IndexedFasta::inflated() const { return packed_ ? packed_->inflated() : 0; }

bool IndexedFasta::mismatch(const std::string& why, Fault fault) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    packed_.reset();
    if (problem_.empty()) {
        problem_ = why;
        fault_ = fault;
    }
    return false;
}

bool IndexedFasta::readAt(std::uint64_t at, std::size_t n, std::string& bytes) {
    if (packed_) {
        // Compressed data that cannot be inflated is a read error, as for the sequential reader.
        if (!packed_->readAt(at, n, bytes))
            return mismatch("the sequence file cannot be read: a compressed block is damaged", Fault::readError);
        return true;
    }
    bytes.resize(n);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, bytes.data() + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            return mismatch(std::string("the sequence file cannot be read: ") + std::strerror(errno), Fault::readError);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return true;
}

bool IndexedFasta::header(std::size_t r, std::string& text) {
    if (fd_ < 0) return false;
    const FastaIndexEntry& e = entries_[r];
    const std::uint64_t start = r == 0 ? 0 : static_cast<std::uint64_t>(dataEnd(entries_[r - 1], fileSize_));
    // '>', the header text and the line end, nothing else; read a piece at a time, so that an
    // index putting the line end far away costs no more than the first piece.
    const std::string bad = "the header line of " + e.name + " is not where the index puts it";
    if (e.offset < start + 3) return mismatch(bad);
    text.clear();
    std::string piece;
    for (std::uint64_t at = start; at < e.offset;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_, e.offset - at));
        if (!readAt(at, n, piece)) return false;
        if (piece.size() != n) return mismatch(bad);
        const std::size_t nl = piece.find('\n');
        if (nl != std::string::npos && at + nl != e.offset - 1) {
            // Another header line in between: a record the index leaves out (samtools faidx
            // leaves out records without letters).
            if (at == start && piece[0] == '>' && nl + 1 < piece.size() && piece[nl + 1] == '>')
                return mismatch("a record before " + e.name + " is not in the index");
            return mismatch(bad);
        }
        if (piece.find('\0') != std::string::npos)
            return mismatch("the header line of " + e.name + " holds a NUL byte", Fault::nulByte);
        text += piece;
        at += n;
    }
    if (text.front() != '>' || text.back() != '\n') return mismatch(bad);
    text.erase(0, 1);
    text.pop_back();
    if (sequenceName(text) != e.name)
        return mismatch("the header line of " + e.name + " names another sequence");
    return true;
}

bool IndexedFasta::letters(std::size_t r, std::uint64_t from, std::uint64_t to, std::string& out) {
    if (fd_ < 0) return false;
    if (r >= entries_.size() || to > entries_[r].length) return mismatch("a stretch beyond the record was asked for");
    const FastaIndexEntry& e = entries_[r];
    if (from >= to) return true;
    const Lines lines = linesOf(e);
    const std::uint64_t lineEnd = e.lineWidth - e.lineBases;
    const std::uint64_t firstLine = from / e.lineBases, lastLine = (to - 1) / e.lineBases;
    // The whole lines holding [from, to), each with its line end (the file's last line may lack
    // one), read a piece at a time however long a line is.
    const std::uint64_t start = e.offset + firstLine * e.lineWidth;
    const std::uint64_t end = lastLine + 1 == lines.count ? static_cast<std::uint64_t>(dataEnd(e, fileSize_))
                                                          : start + (lastLine - firstLine + 1) * e.lineWidth;
    const std::string bad = "the letters of " + e.name + " are not laid out as the index says";
    std::uint64_t line = firstLine, col = 0;  // where the next byte sits
    for (std::uint64_t at = start; at < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_, end - at));
        if (!readAt(at, n, buffer_)) return false;
        if (buffer_.size() != n) return mismatch(bad);
        for (std::size_t i = 0; i < n;) {
            const std::uint64_t count = line + 1 == lines.count ? lines.lastLetters : e.lineBases;
            if (col < count) {
                // A run of letters of this line.
                const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(count - col, n - i));
                for (std::size_t k = 0; k < run; ++k)
                    if (!isLetterByte(buffer_[i + k], col + k))
                        return buffer_[i + k] == '\0' ? mismatch("the letters of " + e.name + " hold a NUL byte",
                                                                  Fault::nulByte)
                                                       : mismatch(bad);
                const std::uint64_t pos = line * e.lineBases + col;
                const std::uint64_t lo = std::max(from, pos), hi = std::min(to, pos + run);
                if (lo < hi) out.append(buffer_.data() + i + (lo - pos), hi - lo);
                i += run;
                col += run;
            } else {
                // The line end: "\n", or "\r\n" for lines two bytes wider than their letters.
                const bool crlfFirst = lineEnd == 2 && col == count;
                if (buffer_[i] != (crlfFirst ? '\r' : '\n')) return mismatch(bad);
                ++i;
                if (++col == count + lineEnd) {
                    ++line;
                    col = 0;
                }
            }
        }
        at += n;
    }
    return true;
}
