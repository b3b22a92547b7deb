// The progress line: when standard error is a terminal, one line rewritten in place that tells
// which motif is being trained and how far the scan has come. It is cleared before the program
// prints anything else and at the end, so that no message is mixed into it; it never appears
// when standard error is not a terminal.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "run/run_progress.h"

class ProgressLine final : public RunProgress {
public:
    // Shown only when `wanted` and standard error is a terminal.
    explicit ProgressLine(bool wanted);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Motif `index` (from 1) of `count` is being trained.
    void training(std::size_t index, std::size_t count, const std::string& name);
    // The scanning pass begins: rates are counted from here.
    void startScanning();
    void scanning(const ScanProgress& progress) override;
    void writingFiles() override;
    // The report's p-value tables are being built after the scan: `built` of `count` are done.
    void reportTables(std::size_t built, std::size_t count);
    // Removes the line, if one is shown.
    void clear();

private:
    void draw(const std::string& text);

    bool active_ = false;
    bool shown_ = false;
    std::size_t columns_ = 80;
    std::chrono::steady_clock::time_point scanStart_{};
    std::chrono::steady_clock::time_point lastDraw_{};
};

// The text of the scanning line, for `seconds` since the scan began (at least 0).
std::string scanProgressText(const ScanProgress& progress, double seconds);
