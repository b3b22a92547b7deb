#include "driver/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace {

// A terminal redrawn more often than this only flickers, and the clock is read once per
// scanned block, not per window.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

// "\r" returns to the start of the line, "\x1b[K" clears from the cursor to its end. The
// cursor is left at the start of the line, so that a message printed by a part of the program
// that does not know of the line overwrites it instead of following it.
constexpr const char* kLineStart = "\r";
constexpr const char* kClearToEnd = "\x1b[K";

std::string fixed1(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string duration(double seconds) {
    const long long s = std::llround(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string scanProgressText(const ScanProgress& p, double seconds) {
    std::string text = "Scanning: " + fixed1(p.letters / 1e6) + " Mbp";
    if (p.fileSize > 0) {
        const double size = static_cast<double>(p.fileSize);
        const double share = std::min(1.0, p.fileBytes / size);
        text += ", " + std::to_string(static_cast<int>(share * 100)) + "% of " + fixed1(size / 1e6) + " MB" +
                (p.compressed ? " compressed" : "");
        if (seconds > 0 && share > 0) {
            text += ", " + fixed1(p.letters / 1e6 / seconds) + " Mbp/s";
            text += ", " + duration(seconds * (1 - share) / share) + " left";
        }
    } else {
        if (p.compressed) text += " from " + fixed1(p.fileBytes / 1e6) + " MB compressed";
        if (seconds > 0) text += ", " + fixed1(p.letters / 1e6 / seconds) + " Mbp/s";
    }
    return text;
}

ProgressLine::ProgressLine(bool wanted) : active_(wanted && ::isatty(STDERR_FILENO) == 1) {
    struct winsize size {};
    if (active_ && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) columns_ = size.ws_col;
}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::training(std::size_t index, std::size_t count, const std::string& name) {
    if (!active_) return;
    draw("Training motif " + std::to_string(index) + " of " + std::to_string(count) + ": " + name);
}

void ProgressLine::startScanning() {
    scanStart_ = std::chrono::steady_clock::now();
    lastDraw_ = {};  // the first report is drawn at once
}

void ProgressLine::scanning(const ScanProgress& progress) {
    if (!active_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    draw(scanProgressText(progress, std::chrono::duration<double>(now - scanStart_).count()));
}

void ProgressLine::writingFiles() {
    if (active_) draw("Writing the histogram files and the summary");
}

void ProgressLine::reportTables(std::size_t built, std::size_t count) {
    if (active_)
        draw("Building the report's p-value tables: " + std::to_string(built) + " of " + std::to_string(count));
}

void ProgressLine::clear() {
    if (!shown_) return;
    std::cerr << kLineStart << kClearToEnd << std::flush;
    shown_ = false;
}

void ProgressLine::draw(const std::string& text) {
    // A line longer than the terminal would wrap, and "\r" would then rewrite only its end.
    const std::string shown = text.size() < columns_ ? text : text.substr(0, columns_ - 1);
    std::cerr << kLineStart << shown << kClearToEnd << kLineStart << std::flush;
    shown_ = true;
}
