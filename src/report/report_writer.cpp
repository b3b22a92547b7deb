#include "report/report.h"

#include "base/run_error.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Written under a temporary name and renamed once complete: a reader never sees half a page.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(partial, ignored);
            throw RunError("Error: can not write the report file " + path.string() + "\n");
        }
    }
    std::error_code ec;
    fs::rename(partial, path, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw RunError("Error: can not write the report file " + path.string() + "\n");
    }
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

void writeReport(const std::string& dir, const std::vector<MotifReportData>& motifs)
{
    prepareReportDir(dir);
    std::vector<std::string> files = motifPageFiles(motifs);
    for (std::size_t i = 0; i < motifs.size(); ++i) writeFile(fs::path(dir) / files[i], motifPage(motifs[i]));
    writeFile(fs::path(dir) / "index.html", indexPage(motifs));
}
