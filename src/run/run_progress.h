// How far the scanning pass has come, told to whoever shows it. The run itself prints nothing;
// the driver implements RunProgress to draw a progress line.
#pragma once
#include <cstdint>

struct ScanProgress {
    // Sequence letters scanned, every motif's pass over a record counting for its share.
    double letters = 0;
    // Bytes of the sequence file taken in (before decompression), estimated within the record
    // being scanned; and the file's size, 0 when it is not known (a pipe, standard input).
    double fileBytes = 0;
    std::uint64_t fileSize = 0;
    bool compressed = false;
};

class RunProgress {
public:
    // Called from the thread that runs the pass, after every scanned block and record; often,
    // so an implementation that draws decides itself how often it does.
    virtual void scanning(const ScanProgress& progress) = 0;
    // Every record is scanned; the histogram files and the summary are being written.
    virtual void writingFiles() = 0;

protected:
    ~RunProgress() = default;
};
