/*
 * Formats hits as tab-separated BED lines straight into the output buffer. reset prepares the text
 * that the hits of one source share, so add only has to convert two numbers and copy bytes. Hits
 * with a negative start are counted rather than written.
 */
#include "output/bed_lines.h"

#include <charconv>
#include <cstring>

void BedLines::Source::reset(const std::string& label, const std::string& motif, long long motifWidth) {
    chrom = label;
    chrom += '\t';
    name = '\t';
    name += motif;
    name += '\t';
    width = motifWidth;
}

void BedLines::add(const Source& source, long long start, int direction, const char* score, std::size_t scoreLength) {
    if (start < 0) {
        ++leftOut_;
        return;
    }
    // Start, end, strand and the separators fit in this bound.
    constexpr std::size_t kNumbers = 2 * 24 + 8;
    const std::size_t size = source.chrom.size() + source.name.size() + scoreLength + kNumbers;
    if (size > BufferedOutput::kCapacity) {
        // A name longer than the buffer: written piece by piece.
        char numbers[kNumbers];
        char* p = std::to_chars(numbers, numbers + kNumbers, start).ptr;
        *p++ = '\t';
        p = std::to_chars(p, numbers + kNumbers, start + source.width).ptr;
        out_.write(source.chrom);
        out_.write(numbers, static_cast<std::size_t>(p - numbers));
        out_.write(source.name);
        out_.write(score, scoreLength);
        const char strand[3] = {'\t', direction == 1 ? '+' : direction == 2 ? '-' : '.', '\n'};
        out_.write(strand, 3);
        return;
    }
    // size is an upper bound: only the bytes before the p given to commit count as written, so the
    // unused rest of the reservation goes to the next line.
    char* p = out_.reserve(size);
    char* const end = p + size;
    std::memcpy(p, source.chrom.data(), source.chrom.size());
    p += source.chrom.size();
    p = std::to_chars(p, end, start).ptr;
    *p++ = '\t';
    // The end is start plus width: start 99 with width 8 prints 99 and 107.
    p = std::to_chars(p, end, start + source.width).ptr;
    std::memcpy(p, source.name.data(), source.name.size());
    p += source.name.size();
    std::memcpy(p, score, scoreLength);
    p += scoreLength;
    *p++ = '\t';
    *p++ = direction == 1 ? '+' : direction == 2 ? '-' : '.';
    *p++ = '\n';
    out_.commit(p);
}
