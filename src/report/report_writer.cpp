#include "report/report.h"

#include "base/atomic_file.h"
#include "base/run_error.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Written as every result file is (AtomicFile): under a temporary name, renamed once complete,
// so a reader never sees half a page and a failed or interrupted run leaves the earlier one.
void writeFile(const fs::path& path, const std::string& content)
{
    const auto fail = [&] { throw RunError("Error: can not write the report file " + path.string() + "\n"); };
    AtomicFile file;
    if (file.open(path.string()) != 0) fail();
    if (file.inPlace()) {
        const int fd = ::open(file.writePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const bool written = fd >= 0 && writeAll(fd, content);
        if (fd < 0 || ::close(fd) != 0 || !written) fail();
        return;
    }
    if (!writeAll(file.fd(), content) || file.commit() != 0) fail();
}

}  // namespace

void prepareReportDir(const std::string& dir)
{
    std::error_code ec;
    fs::file_status status = fs::status(dir, ec);
    if (fs::exists(status) && !fs::is_directory(status))
        throw RunError("Error: the report directory " + dir + " exists and is not a directory\n");
    if (!fs::exists(status)) {
        fs::create_directories(dir, ec);
        if (ec) throw RunError("Error: can not create the report directory " + dir + ": " + ec.message() + "\n");
    }
    // Permission bits do not tell (root ignores them, a read-only mount does not show in
    // them): only creating a file proves the directory takes the report.
    fs::path probe = fs::path(dir) / (".report-probe-" + std::to_string(::getpid()));
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (!f) throw RunError("Error: the report directory " + dir + " is not writable\n");
    std::fclose(f);
    fs::remove(probe, ec);
}

void writeReport(const std::string& dir, const std::vector<MotifReportData>& motifs, const RunDescription& run)
{
    prepareReportDir(dir);
    std::vector<std::string> files = motifPageFiles(motifs);
    for (std::size_t i = 0; i < motifs.size(); ++i) writeFile(fs::path(dir) / files[i], motifPage(motifs[i]));
    writeFile(fs::path(dir) / "index.html", indexPage(motifs, run));
}
