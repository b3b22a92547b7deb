#include "driver/scan_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "cutoff/histogram.h"
#include "driver/buffered_output.h"
#include "driver/output_file.h"
#include "driver/worker_pool.h"
#include "scan/window_scanner.h"
#include "seqio/readSeqFile.h"

namespace {

// A block of a million windows holds at most a million hits (a few hundred bytes each at the
// worst cutoff) and still takes long enough to scan that handing it to the threads costs
// nothing noticeable.
constexpr std::size_t kDefaultBlockWindows = std::size_t(1) << 20;

ScanWay wayOf(char w) {
    if (w == '1' || w == 'A') return ScanWay::One;
    if (w == '4' || w == 'C') return ScanWay::Four;
    return ScanWay::Two;
}

// Label: first header word, replaced by the second when there is one; offset: the third word
// read as a decimal integer, 0 when it is missing or not a number.
void labelAndOffset(const std::string& header, std::string& label, long long& offset) {
    std::istringstream in(header);
    label.clear();
    int number = 0;
    in >> label;
    if (!in.eof()) in >> label;
    if (!in.eof()) in >> number;
    offset = number;
}

// A histogram file, created or truncated; one that cannot be opened ends the run.
std::ofstream openHistogramFile(const std::string& path) {
    std::ofstream out(path);
    if (!out) {
        std::cerr << "can't open file:" << path << std::endl;
        std::exit(1);
    }
    return out;
}

// Prints h into path; returns the number of bytes written.
std::uint64_t writeHistogram(const histogram& h, const std::string& path) {
    std::ofstream out = openHistogramFile(path);
    h.print(out);
    const std::streamoff bytes = out.tellp();
    closeOutputOrDie(out, path);
    return bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

// A position histogram spans one line per coordinate: long ones are formatted on all threads,
// in pieces of this many lines, while the calling thread writes the pieces before them.
constexpr std::uint64_t kPieceLines = std::uint64_t(1) << 15;
constexpr std::size_t kMaxPiecesPerBatch = 8;

// Prints h into path like writeHistogram, with the formatting shared among the pool's threads.
std::uint64_t writeHistogram(const histogram& h, const std::string& path, WorkerPool& pool) {
    const std::uint64_t lines = h.lineCount();
    if (pool.threads() == 1 || lines < 2 * kPieceLines) return writeHistogram(h, path);
    std::ofstream out = openHistogramFile(path);
    const std::size_t perBatch = std::min<std::size_t>(2 * pool.threads(), kMaxPiecesPerBatch);
    std::vector<std::string> batches[2] = {std::vector<std::string>(perBatch), std::vector<std::string>(perBatch)};
    std::size_t written[2] = {0, 0};  // pieces of each batch still to be written
    std::uint64_t bytes = 0;
    int current = 0;
    auto writePieces = [&](int b) {
        for (std::size_t c = 0; c < written[b] && out; ++c) {
            out.write(batches[b][c].data(), static_cast<std::streamsize>(batches[b][c].size()));
            bytes += batches[b][c].size();
        }
        written[b] = 0;
    };
    for (std::uint64_t first = 0; first < lines && out;) {
        const std::uint64_t span = std::min<std::uint64_t>(lines - first, perBatch * kPieceLines);
        const std::size_t pieces = static_cast<std::size_t>((span + kPieceLines - 1) / kPieceLines);
        std::vector<std::string>& batch = batches[current];
        std::atomic<std::size_t> nextPiece{0};
        std::atomic<bool> pieceFailed{false};
        auto task = [&](unsigned part) {
            if (part == 0) writePieces(1 - current);
            for (std::size_t c; (c = nextPiece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
                const std::uint64_t from = first + c * kPieceLines;
                batch[c].clear();
                try {
                    h.printLines(from, std::min(first + span, from + kPieceLines), batch[c]);
                } catch (...) {
                    pieceFailed = true;
                }
            }
        };
        pool.run(pool.threads(), task);
        if (pieceFailed) {
            std::cerr << "not enough memory to write file:" << path << std::endl;
            std::exit(1);
        }
        written[current] = pieces;
        current = 1 - current;
        first += span;
    }
    writePieces(1 - current);
    closeOutputOrDie(out, path);
    return bytes;
}

[[noreturn]] void cannotWrite(const std::string& path) {
    std::cerr << "can't write file:" << path << std::endl;
    std::exit(1);
}

// Gives path the content of the regular file source, `bytes` long, as the kernel copies it.
// Returns false, before path is touched, when that cannot be done safely (source changed or
// not a regular file, path not a regular file); the caller then prints the content instead.
// A path that cannot be opened or written ends the process like a printed file would.
bool copyFile(const std::string& source, std::uint64_t bytes, const std::string& path) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat inStat {};
    if (::fstat(in, &inStat) != 0 || !S_ISREG(inStat.st_mode) || static_cast<std::uint64_t>(inStat.st_size) != bytes) {
        ::close(in);
        return false;
    }
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0) {
        ::close(in);
        std::cerr << "can't open file:" << path << std::endl;
        std::exit(1);
    }
    struct stat outStat {};
    if (::fstat(out, &outStat) != 0 || !S_ISREG(outStat.st_mode)) {
        ::close(in);
        ::close(out);
        return false;
    }
    if (outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino) {
        // The very same file: it already holds the content.
        ::close(in);
        if (::close(out) != 0) cannotWrite(path);
        return true;
    }
    if (::ftruncate(out, 0) != 0) cannotWrite(path);
    loff_t inAt = 0, outAt = 0;
    bool kernelCopy = true;
    while (static_cast<std::uint64_t>(inAt) < bytes) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - inAt, std::uint64_t(1) << 30));
        ssize_t got = -1;
        if (kernelCopy) {
            got = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && inAt == 0 &&
                (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;  // not offered here: copy through a buffer
                continue;
            }
            if (got <= 0) cannotWrite(path);
        } else {
            static char buffer[1 << 16];
            got = ::pread(in, buffer, std::min(want, sizeof buffer), inAt);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) cannotWrite(path);
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::pwrite(out, buffer + done, static_cast<std::size_t>(got - done), outAt);
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) cannotWrite(path);
                done += put;
                outAt += put;
            }
            inAt += got;
        }
    }
    ::close(in);
    if (::close(out) != 0) cannotWrite(path);
    return true;
}

// Hit lines of one record and motif: the fixed part "label<TAB>length<TAB>motif<TAB>" is built
// once, the rest of every line is formatted straight into the output buffer.
class HitLines {
public:
    explicit HitLines(BufferedOutput& out) : out_(out) {}

    void reset(histogram& posHist, std::vector<histogram>& scoreHist, int order, long long offset,
               const std::string& label, std::size_t len, const std::string& motif) {
        posHist_ = &posHist;
        scoreHist_ = &scoreHist;
        order_ = order;
        offset_ = offset;
        prefix_ = label;
        prefix_ += '\t';
        prefix_ += std::to_string(len);
        prefix_ += '\t';
        prefix_ += motif;
        prefix_ += '\t';
    }

    void add(const cisMotif& hit) {
        if (hit.scores.empty()) return;
        const long long coord = hit.pos + offset_;
        // direction, coordinate, score and the separators fit in this bound.
        constexpr std::size_t kTail = 8 + 24 + kMaxDoubleText;
        char* p;
        if (prefix_.size() + kTail <= BufferedOutput::kCapacity) {
            p = out_.reserve(prefix_.size() + kTail);
            std::memcpy(p, prefix_.data(), prefix_.size());
            p += prefix_.size();
        } else {
            out_.write(prefix_);
            p = out_.reserve(kTail);
        }
        char* const end = p + kTail;
        p = std::to_chars(p, end, static_cast<int>(hit.direction)).ptr;
        *p++ = '\t';
        p = std::to_chars(p, end, coord).ptr;
        *p++ = '\t';
        p = formatDouble(p, end, hit.scores[order_]);
        *p++ = '\n';
        out_.commit(p);

        std::vector<histogram>& scoreHist = *scoreHist_;
        for (std::size_t j = 0; j < hit.scores.size(); ++j) scoreHist[j].add_w_none(hit.scores[j]);
        posHist_->add_w_none(static_cast<double>(coord));
    }

private:
    BufferedOutput& out_;
    histogram* posHist_ = nullptr;
    std::vector<histogram>* scoreHist_ = nullptr;
    int order_ = 0;
    long long offset_ = 0;
    std::string prefix_;
};

// Hits of one scanned block, chunk by chunk in window order, with the lines they go to.
struct ScannedBlock {
    explicit ScannedBlock(BufferedOutput& out) : lines(out) {}

    HitLines lines;
    std::vector<std::vector<cisMotif>> chunkHits;  // storage kept across blocks
    std::size_t chunks = 0;                        // chunks in use; 0: nothing to write
    std::vector<char> chunkFailed;

    void write() {
        for (std::size_t c = 0; c < chunks; ++c)
            for (const cisMotif& hit : chunkHits[c]) lines.add(hit);
        chunks = 0;
    }
};

}  // namespace

std::size_t scanBlockWindows() {
    const char* text = std::getenv("TIVRA_SCAN_BLOCK_WINDOWS");
    if (text == nullptr || *text == '\0') return kDefaultBlockWindows;
    std::size_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || value == 0) return kDefaultBlockWindows;
    return value;
}

void runScanningPass(const RunSettings& settings, const TrainedMotifs& trained, const std::string& seqFile,
                     unsigned threads) {
    readSeqFile reader(seqFile.c_str());
    BufferedOutput hitFile(settings.outFile, "can not open file:");

    const std::size_t n = trained.motifNames.size();
    // Score histograms per motif and order; one position histogram per motif serves every
    // order, since all orders of a motif receive the same coordinates.
    std::vector<std::vector<histogram>> scoreHist(n);
    std::vector<histogram> posHist;
    posHist.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        scoreHist[i].assign(trained.scanOrders[i] + 1, histogram(settings.hisInterval));
        posHist.emplace_back(1.0);
    }

    // One scanner per motif for the whole run; scanners are neither copied nor moved.
    std::deque<WindowScanner> scanners;
    for (std::size_t i = 0; i < n; ++i) {
        ScanSetup setup;
        setup.way = wayOf(settings.WAY);
        setup.linear = settings.model == 0 ? bool(trained.linearFlags[i]) : trained.linearStructure;
        setup.logRatio = settings.logRatioScoring();
        setup.order = trained.scanOrders[i];
        setup.cutoff = trained.motifCutoffs[i];
        scanners.emplace_back(trained.motifModels[i], trained.bgModels[i], setup);
    }

    const std::size_t blockWindows = scanBlockWindows();
    WorkerPool pool(threads);
    // Two blocks in flight: while the threads scan one, the calling thread first writes the
    // hits of the one before, then joins the scan. A block is cut into more chunks than there
    // are threads so that the thread that wrote still finds chunks left to scan.
    ScannedBlock blocks[2] = {ScannedBlock(hitFile), ScannedBlock(hitFile)};
    int current = 0;
    const std::size_t chunksPerThread = 4;
    bool writeFailed = false;

    std::string header, seq, label;
    while (reader.next_seq(header, seq)) {
        long long offset = 0;
        labelAndOffset(header, label, offset);
        const std::size_t len = seq.size();
        const char* const data = seq.data();
        for (std::size_t i = 0; i < n; ++i) {
            const WindowScanner& scanner = scanners[i];
            const std::size_t width = static_cast<std::size_t>(scanner.width());
            const std::size_t windows = len >= width ? len - width + 1 : 0;
            if (windows == 0) continue;
            // A record of at most one block is scanned by this thread alone; a longer one is
            // split block by block among all threads.
            const unsigned parts = windows > blockWindows ? pool.threads() : 1;
            for (std::size_t first = 0; first < windows;) {
                const std::size_t last = windows - first > blockWindows ? first + blockWindows : windows;
                const std::size_t span = last - first;
                ScannedBlock& block = blocks[current];
                ScannedBlock& previous = blocks[1 - current];
                block.lines.reset(posHist[i], scoreHist[i], trained.scanOrders[i], offset, label, len,
                                  trained.motifNames[i]);
                const std::size_t chunks = parts == 1 ? 1 : std::min<std::size_t>(span, parts * chunksPerThread);
                if (block.chunkHits.size() < chunks) block.chunkHits.resize(chunks);
                block.chunkFailed.assign(chunks, 0);
                std::atomic<std::size_t> nextChunk{0};
                auto task = [&](unsigned part) {
                    if (part == 0) {
                        try {
                            previous.write();
                        } catch (...) {
                            writeFailed = true;
                        }
                    }
                    for (std::size_t c; (c = nextChunk.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
                        std::vector<cisMotif>& hits = block.chunkHits[c];
                        hits.clear();
                        try {
                            scanner.scan(data, len, first + span * c / chunks, first + span * (c + 1) / chunks,
                                         hits);
                        } catch (...) {
                            block.chunkFailed[c] = 1;
                        }
                    }
                };
                pool.run(parts, task);
                if (writeFailed || std::find(block.chunkFailed.begin(), block.chunkFailed.end(), 1) !=
                                       block.chunkFailed.end()) {
                    std::cerr << "not enough memory to scan the file: " << seqFile << std::endl;
                    std::exit(1);
                }
                block.chunks = chunks;
                current = 1 - current;
                first = last;
            }
        }
    }
    blocks[1 - current].write();
    hitFile.close();
    // A read error must not pass for the end of the file: the hits so far stay on disk.
    if (reader.failed()) {
        std::cerr << "can't read file:" << seqFile << std::endl;
        std::exit(1);
    }

    const std::string summaryPath = settings.outDir + "/summary.txt";
    std::ofstream summary(summaryPath);
    if (!summary) {
        std::cerr << "can't open file:" << summaryPath << std::endl;
        std::exit(1);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = trained.motifNames[i];
        std::string firstLoc;
        std::uint64_t locBytes = 0;
        for (int j = 0; j <= trained.scanOrders[i]; ++j) {
            const std::string base = settings.outDir + "/" + name + "_mc" + std::to_string(j);
            writeHistogram(scoreHist[i][j], base + ".txt");
            // Every order of a motif has the same position histogram, often millions of lines:
            // the first file is printed, the others are copies of it.
            if (j == 0 || !copyFile(firstLoc, locBytes, base + ".loc")) {
                firstLoc = base + ".loc";
                locBytes = writeHistogram(posHist[i], firstLoc, pool);
            }
            summary << "\n-----------" << name << ": score Quartile of " << j << " order--------\n";
            for (int m = 1; m <= 10; ++m) {
                const double p = m * 0.025;
                int count = 0;
                const double q = scoreHist[i][j].qUP(p, count);
                summary << p << '\t' << q << '\t' << count << '\n';
            }
        }
    }
    closeOutputOrDie(summary, summaryPath);
}
