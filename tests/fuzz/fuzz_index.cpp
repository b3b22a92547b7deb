// A FASTA file read through a .fai index, against the sequential reader: the input is the index
// text, a 0x01 byte, then the FASTA bytes. Whatever the index says, whatever the letters read
// through it must never differ from the reader's: every record taken whole through the index
// (and any stretch of it) is the record the reader gives, or a call says the file does not match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "seqio/fasta_index.h"
#include "seqio/readSeqFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\x01');
    if (cut == std::string_view::npos) return 0;
    // The FASTA file first, so that the index is not older than it.
    const std::string seqPath = fuzz::writeFile("seq.fa", input.substr(cut + 1));
    const std::string indexPath = fuzz::writeFile("seq.fa.fai", input.substr(0, cut));

    // Pieces of 1 to 16 bytes, so that lines and line ends are cut between reads too.
    IndexedFasta index(seqPath, indexPath, 1 + static_cast<std::size_t>(data[0] % 16));
    if (!index.usable()) return 0;
    std::vector<std::pair<std::string, std::string>> throughIndex;
    for (std::size_t r = 0; r < index.records().size(); ++r) {
        std::string header, letters;
        const std::uint64_t length = index.records()[r].length;
        if (!index.header(r, header) || !index.letters(r, 0, length, letters)) return 0;
        if (letters.size() != length) std::abort();
        // A stretch from the middle is the same letters as taken whole.
        std::string part;
        if (index.letters(r, length / 3, length - length / 4, part) &&
            part != letters.substr(length / 3, length - length / 4 - length / 3))
            std::abort();
        throughIndex.emplace_back(std::move(header), std::move(letters));
    }

    std::vector<std::pair<std::string, std::string>> sequential;
    readSeqFile reader(seqPath.c_str());
    std::string header, seq;
    while (reader.next_seq(header, seq)) sequential.emplace_back(header, seq);
    if (reader.failed() || reader.notFastaReason() != nullptr || sequential != throughIndex) std::abort();
    return 0;
}
