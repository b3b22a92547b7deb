#include "model/packed_background.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/alphabet.h"
#include "base/page_buffer.h"
#include "seqio/readSeqFile.h"

namespace {

// The four lower-case letters of every packed byte (letter j of the byte in bits 2j, 2j+1).
constexpr std::array<std::array<char, 4>, 256> unpackTable() {
    std::array<std::array<char, 4>, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int j = 0; j < 4; ++j) t[b][j] = alphabet::kBases[(b >> (2 * j)) & 3];
    return t;
}
constexpr auto kUnpack = unpackTable();

}  // namespace

PackedBackground::PackedBackground(const std::string& file, const std::atomic<bool>* stop) : fileName_(file) {
    readSeqFile reader(file.c_str());
    // One buffer for every record, grown in place, of two megabytes or more so that the system
    // may give it huge pages: the letters are packed from it.
    PageBuffer seq;
    std::string name;
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    while (!stopped() && reader.nextHeader(name)) {
        std::size_t length = 0;
        for (bool ended = false; !ended && !stopped();) {
            if (length == seq.capacity()) seq.grow(std::max<std::size_t>(seq.capacity() * 2, std::size_t(2) << 20));
            // A few megabytes at a time, so that a stop is heard within a long record too.
            const std::size_t room = std::min<std::size_t>(seq.capacity() - length, std::size_t(4) << 20);
            length += reader.nextLetters(seq.data() + length, room, ended);
        }
        // A record cut short by a read error or a stop is not kept.
        if (reader.failed() || stopped()) break;
        add(seq.data(), length);
    }
    failed_ = reader.failed();
    records_.shrink_to_fit();
    packed_.shrink_to_fit();
    plain_.shrink_to_fit();
    runs_.shrink_to_fit();
}

PackedBackground::PackedBackground(const std::string& name, const std::vector<std::string>& sequences)
    : fileName_(name) {
    for (const std::string& seq : sequences) add(seq.data(), seq.size());
}

void PackedBackground::add(const char* seq, std::size_t n) {
    Record record{n, packed_.size(), runs_.size(), runs_.size(), false};
    const std::size_t bytes = (n + 3) / 4;
    packed_.resize(packed_.size() + bytes, 0);
    std::uint8_t* out = packed_.data() + record.offset;
    for (std::size_t j = 0; j < n; ++j) {
        // Bytes of four bases, nearly every byte of a genome, without a branch per letter (no
        // base code shares a bit with kNoBase); tried again after a base, not within runs of
        // other letters.
        static_assert(alphabet::kNoBase > 3 && (alphabet::kNoBase & 3) == 0);
        if (j % 4 == 0 && (j == 0 || alphabet::twoBit(seq[j - 1]) != alphabet::kNoBase)) {
            for (; j + 4 <= n; j += 4) {
                const std::uint8_t c0 = alphabet::twoBit(seq[j]), c1 = alphabet::twoBit(seq[j + 1]),
                                   c2 = alphabet::twoBit(seq[j + 2]), c3 = alphabet::twoBit(seq[j + 3]);
                if ((c0 | c1 | c2 | c3) & alphabet::kNoBase) break;
                out[j / 4] = static_cast<std::uint8_t>(c0 | c1 << 2 | c2 << 4 | c3 << 6);
            }
            if (j == n) break;
        }
        const char letter = alphabet::lowerCase(seq[j]);
        const std::uint8_t code = alphabet::twoBit(letter);
        if (code != alphabet::kNoBase) {
            out[j / 4] |= static_cast<std::uint8_t>(code << (2 * (j % 4)));
        } else if (runs_.size() > record.firstRun && runs_.back().letter == letter &&
                   runs_.back().start + runs_.back().length == j) {
            ++runs_.back().length;
        } else {
            runs_.push_back({j, 1, letter});
        }
    }
    record.endRun = runs_.size();
    // Runs cost 17 bytes or more each; when they would outweigh the letters themselves, the
    // record is kept a byte a letter instead.
    if ((record.endRun - record.firstRun) * sizeof(OtherRun) > n) {
        packed_.resize(record.offset);
        runs_.resize(record.firstRun);
        record.endRun = record.firstRun;
        record.offset = plain_.size();
        record.plain = true;
        plain_.resize(plain_.size() + n);
        for (std::size_t j = 0; j < n; ++j) plain_[record.offset + j] = alphabet::lowerCase(seq[j]);
    }
    records_.push_back(record);
}

void PackedBackground::unpack(std::size_t index, char* to) const {
    const Record& record = records_[index];
    const std::size_t n = record.length;
    if (n == 0) return;
    if (record.plain) {
        std::memcpy(to, plain_.data() + record.offset, n);
        return;
    }
    const std::uint8_t* from = packed_.data() + record.offset;
    const std::size_t whole = n / 4;
    for (std::size_t b = 0; b < whole; ++b) std::memcpy(to + 4 * b, kUnpack[from[b]].data(), 4);
    for (std::size_t j = 4 * whole; j < n; ++j) to[j] = kUnpack[from[whole]][j % 4];
    for (std::size_t r = record.firstRun; r < record.endRun; ++r)
        std::memset(to + runs_[r].start, runs_[r].letter, runs_[r].length);
}

void PackedBackground::unpackCodes(std::size_t index, const std::array<std::uint8_t, 256>& codeOf,
                                   std::uint8_t* to) const {
    const Record& record = records_[index];
    const std::size_t n = record.length;
    if (n == 0) return;
    auto code = [&](char letter) { return codeOf[static_cast<unsigned char>(letter)]; };
    if (record.plain) {
        const char* from = plain_.data() + record.offset;
        for (std::size_t j = 0; j < n; ++j) to[j] = code(from[j]);
        return;
    }
    // The four codes of every packed byte.
    std::array<std::array<std::uint8_t, 4>, 256> four;
    for (int b = 0; b < 256; ++b)
        for (int j = 0; j < 4; ++j) four[b][j] = code(kUnpack[b][j]);
    const std::uint8_t* from = packed_.data() + record.offset;
    const std::size_t whole = n / 4;
    for (std::size_t b = 0; b < whole; ++b) std::memcpy(to + 4 * b, four[from[b]].data(), 4);
    for (std::size_t j = 4 * whole; j < n; ++j) to[j] = four[from[whole]][j % 4];
    for (std::size_t r = record.firstRun; r < record.endRun; ++r)
        std::memset(to + runs_[r].start, code(runs_[r].letter), runs_[r].length);
}
