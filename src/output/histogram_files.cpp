#include "output/histogram_files.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <vector>

#include "output/file_copy.h"
#include "output/result_file.h"

namespace {

// A position histogram is formatted on all threads in pieces of this many lines, while the
// calling thread writes the pieces of the batch before.
constexpr std::uint64_t kPieceLines = std::uint64_t(1) << 15;
constexpr std::size_t kMaxPiecesPerBatch = 8;

// Prints the lines of h in batches of pieces: while the runner's threads format one batch,
// part 0 first writes the batch formatted before it.
class PiecePrinter {
public:
    PiecePrinter(const histogram& h, std::ofstream& out, const std::string& path, PartRunner& runner)
        : h_(h), out_(out), path_(path), runner_(runner),
          perBatch_(std::min<std::size_t>(2 * runner.threads(), kMaxPiecesPerBatch)),
          batches_{std::vector<std::string>(perBatch_), std::vector<std::string>(perBatch_)} {}

    void print(std::uint64_t lines) {
        for (std::uint64_t first = 0; first < lines && out_;) {
            const std::uint64_t span = std::min<std::uint64_t>(lines - first, perBatch_ * kPieceLines);
            formatBatch(first, span);
            first += span;
        }
        writeBatch(1 - current_);
    }

    std::uint64_t bytes() const { return bytes_; }

private:
    void formatBatch(std::uint64_t first, std::uint64_t span) {
        const std::size_t pieces = static_cast<std::size_t>((span + kPieceLines - 1) / kPieceLines);
        std::vector<std::string>& batch = batches_[current_];
        std::atomic<std::size_t> nextPiece{0};
        PartFailures failures;
        auto task = [&](unsigned part) {
            if (part == 0) writeBatch(1 - current_);
            for (std::size_t c; (c = nextPiece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
                const std::uint64_t from = first + c * kPieceLines;
                batch[c].clear();
                failures.guard([&] { h_.printLines(from, std::min(first + span, from + kPieceLines), batch[c]); });
            }
        };
        runner_.run(runner_.threads(), task);
        // Only whole pieces have been written, straight through the stream's buffer, so the
        // file holds the same bytes whether the process ends here or the stream is closed.
        if (failures.any()) failures.raise("not enough memory to write file:" + path_ + "\n");
        toWrite_[current_] = pieces;
        current_ = 1 - current_;
    }

    void writeBatch(int b) {
        for (std::size_t c = 0; c < toWrite_[b] && out_; ++c) {
            out_.write(batches_[b][c].data(), static_cast<std::streamsize>(batches_[b][c].size()));
            bytes_ += batches_[b][c].size();
        }
        toWrite_[b] = 0;
    }

    const histogram& h_;
    std::ofstream& out_;
    const std::string& path_;
    PartRunner& runner_;
    const std::size_t perBatch_;
    std::vector<std::string> batches_[2];
    std::size_t toWrite_[2] = {0, 0};  // pieces of each batch still to be written
    int current_ = 0;
    std::uint64_t bytes_ = 0;
};

// Prints the histogram with one of its printers into a new result file; returns the bytes written.
std::uint64_t writeWith(const histogram& h, const std::string& path, void (histogram::*print)(std::ostream&) const) {
    ResultFile file(path);
    (h.*print)(file.out());
    const std::streamoff bytes = file.out().tellp();
    file.close();
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

}  // namespace

std::uint64_t writeHistogramFile(const histogram& h, const std::string& path) {
    return writeWith(h, path, &histogram::print);
}

std::uint64_t writeHistogramFile(const histogram& h, const std::string& path, PartRunner& runner) {
    const std::uint64_t lines = h.lineCount();
    if (runner.threads() == 1 || lines < 2 * kPieceLines) return writeHistogramFile(h, path);
    ResultFile file(path);
    PiecePrinter printer(h, file.out(), path, runner);
    printer.print(lines);
    file.close();
    return printer.bytes();
}

std::uint64_t writeNonZeroHistogramFile(const histogram& h, const std::string& path) {
    return writeWith(h, path, &histogram::printNonZero);
}

void HistogramCopies::writeTo(const std::string& path) {
    if (form_ == PositionFiles::none) return;
    if (!printed_.empty() && copyFile(printed_, bytes_, path)) return;
    printed_ = path;
    bytes_ = form_ == PositionFiles::sparse ? writeNonZeroHistogramFile(h_, path) : writeHistogramFile(h_, path, runner_);
}
