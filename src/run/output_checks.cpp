#include "run/output_checks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "base/run_error.h"

namespace {

[[noreturn]] void refuse(const std::string& message) { throw RunError("Error: " + message + "\n"); }

std::string directoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// What makes two paths the same file: device and inode of an existing file, else the path
// with its directory resolved.
struct FileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string resolved;

    bool operator==(const FileIdentity& o) const {
        if (exists != o.exists) return false;
        return exists ? dev == o.dev && ino == o.ino : resolved == o.resolved;
    }
};

FileIdentity identify(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        return id;
    }
    const std::string dir = directoryOf(path);
    char real[PATH_MAX];
    const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    id.resolved = (::realpath(dir.c_str(), real) ? std::string(real) : dir) + "/" + base;
    return id;
}

void requireWritableDirectory(const std::string& dir, const std::string& role) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) refuse(role + " " + dir + " does not exist");
    if (!S_ISDIR(st.st_mode)) refuse(role + " " + dir + " is not a directory");
    if (::access(dir.c_str(), W_OK | X_OK) != 0) refuse(role + " " + dir + " is not writable");
}

// Writing into the null device replaces nothing: any number of results may go there.
bool isNullDevice(const FileIdentity& id) { return id.exists && id == identify("/dev/null"); }

// Refuses when the result `path` (described by `role`) is the same file as one of `others`,
// saying what that would do.
void requireNoneOf(const std::string& role, const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& others, const char* consequence) {
    const FileIdentity result = identify(path);
    if (isNullDevice(result)) return;
    for (const auto& [otherRole, otherPath] : others)
        if (identify(otherPath) == result)
            refuse(role + " " + path + " is the same file as the " + otherRole + " " + otherPath + ": " + consequence);
}

// Refuses when the result `path` is the same file as one of the inputs.
void requireNoInput(const std::string& role, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& inputs) {
    requireNoneOf(role, path, inputs, "the run would overwrite its input");
}

// Refuses when the result `path` is the same file as another result of the run.
void requireNoOtherResult(const std::string& role, const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& results) {
    requireNoneOf(role, path, results, "one result of the run would replace the other");
}

// The inputs as (role, path) pairs, for the messages.
std::vector<std::pair<std::string, std::string>> namedInputs(const RunSettings& settings, const RunInputs& inputs) {
    std::vector<std::pair<std::string, std::string>> named;
    if (!inputs.seqFile.empty() && inputs.seqFile != "-") named.emplace_back("sequence file", inputs.seqFile);
    if (!settings.bgseqFile.empty() && settings.bgseqFile != "-")
        named.emplace_back("background file (bgseqFile)", settings.bgseqFile);
    if (!inputs.settingsFile.empty()) named.emplace_back("settings file", inputs.settingsFile);
    for (const std::string& motif : inputs.motifFiles) named.emplace_back("motif file", motif);
    for (const std::string& bundle : inputs.bundles) named.emplace_back("model bundle", bundle);
    for (const std::string& partial : inputs.partials) named.emplace_back("partial result file", partial);
    if (!inputs.seqIndex.empty()) named.emplace_back("index of the sequence file", inputs.seqIndex);
    if (!inputs.seqBlockIndex.empty())
        named.emplace_back("block index of the sequence file", inputs.seqBlockIndex);
    return named;
}

void requireFilePlace(const std::string& role, const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) refuse(role + " " + path + " is a directory");
    requireWritableDirectory(directoryOf(path), "the directory of " + role);
}

// The files a run writes for each motif, with their roles: the reports of printModel 1, and
// with `histograms` the histogram files of every order (the position histograms unless none
// are written).
std::vector<std::pair<std::string, std::string>> motifResultFiles(const std::vector<MotifRecord>& records,
                                                                  bool histograms, bool positionFiles) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const MotifRecord& record : records) {
        if (!record.cutoffReport.empty()) files.emplace_back("cutoff report", record.cutoffReport);
        if (!record.modelReport.empty()) files.emplace_back("model report", record.modelReport);
        if (!histograms) continue;
        for (const std::string& path : record.scoreHistogramFiles) files.emplace_back("histogram file", path);
        if (positionFiles)
            for (const std::string& path : record.positionHistogramFiles)
                files.emplace_back("position histogram file", path);
    }
    return files;
}


}  // namespace

void checkOutDir(const RunSettings& settings) {
    requireWritableDirectory(settings.outDir, "the output directory (outDir)");
}

void checkResultPlaces(const RunSettings& settings, const RunInputs& inputs, const std::string& bedFile) {
    checkOutDir(settings);
    requireFilePlace("the hit file (outFile)", settings.outFile);
    if (!bedFile.empty()) requireFilePlace("the BED file", bedFile);

    std::vector<std::pair<std::string, std::string>> named = namedInputs(settings, inputs);
    const std::string summary = settings.outDir + "/summary.txt";
    requireNoInput("the summary file", summary, named);
    named.emplace_back("summary file", summary);
    requireNoInput("the hit file (outFile)", settings.outFile, named);
    named.emplace_back("hit file (outFile)", settings.outFile);
    if (!bedFile.empty()) requireNoInput("the BED file", bedFile, named);
}

void checkMotifResultPlaces(const RunSettings& settings, const RunInputs& inputs, const std::string& bedFile,
                            const std::vector<MotifRecord>& records, bool positionFiles) {
    const std::vector<std::pair<std::string, std::string>> named = namedInputs(settings, inputs);
    const std::vector<std::pair<std::string, std::string>> files = motifResultFiles(records, true, positionFiles);
    for (const auto& [role, path] : files) requireNoInput("the " + role, path, named);
    requireNoOtherResult("the hit file (outFile)", settings.outFile, files);
    if (!bedFile.empty()) requireNoOtherResult("the BED file", bedFile, files);
    requireNoOtherResult("the summary file", settings.outDir + "/summary.txt", files);
}

void checkReportPages(const RunSettings& settings, const RunInputs& inputs, const std::string& bedFile,
                      const std::string& reportDir, const std::vector<std::string>& pageFiles,
                      const std::vector<MotifRecord>& records, bool positionFiles) {
    std::vector<std::pair<std::string, std::string>> named = namedInputs(settings, inputs);
    named.emplace_back("summary file", settings.outDir + "/summary.txt");
    named.emplace_back("hit file (outFile)", settings.outFile);
    if (!bedFile.empty()) named.emplace_back("BED file", bedFile);
    for (auto& result : motifResultFiles(records, true, positionFiles)) named.push_back(std::move(result));
    requireNoInput("the report page", reportDir + "/index.html", named);
    for (const std::string& page : pageFiles) requireNoInput("the report page", reportDir + "/" + page, named);
}

void checkSavedFilePlace(const std::string& role, const std::string& path, const RunSettings& settings,
                         const RunInputs& inputs) {
    requireFilePlace(role, path);
    requireNoInput(role, path, namedInputs(settings, inputs));
}

void checkSavedFileBesideReports(const std::string& role, const std::string& path,
                                 const std::vector<MotifRecord>& records) {
    requireNoOtherResult(role, path, motifResultFiles(records, false, false));
}

OutDirLock::OutDirLock(const std::string& outDir) {
    fd_ = ::open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) refuse("the output directory (outDir) " + outDir + " cannot be opened: " + std::strerror(errno));
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        if (err == EWOULDBLOCK) refuse("the output directory (outDir) " + outDir + " is in use by another run");
        refuse("the output directory (outDir) " + outDir + " cannot be locked: " + std::strerror(err));
    }
}

OutDirLock::~OutDirLock() {
    if (fd_ >= 0) ::close(fd_);
}

HitFileLock::HitFileLock(const std::string& outFile) {
    struct stat st {};
    const bool exists = ::stat(outFile.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return;
    // The file as its directory's device and inode and its name there, once a link to it is
    // followed: the same for every path or link that leads to it, and different for files that
    // other mounts give the same path.
    std::string target = outFile;
    char real[PATH_MAX];
    if (exists && ::realpath(outFile.c_str(), real)) target = real;
    const std::string::size_type slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    struct stat dir {};
    if (::stat(directoryOf(target).c_str(), &dir) != 0) return;  // checked before: no place, no hold
    char name[96];
    const int length = std::snprintf(name, sizeof name, "tivra-hit-file-%jx-%jx-%016zx",
                                     static_cast<std::uintmax_t>(dir.st_dev), static_cast<std::uintmax_t>(dir.st_ino),
                                     std::hash<std::string>{}(base));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name that begins with a NUL byte lies in the abstract namespace: no file, gone with the process.
    std::memcpy(address.sun_path + 1, name, static_cast<std::size_t>(length));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(length));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;  // no socket to hold: the run goes on as it did without the hold
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), size) == 0) return;
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EADDRINUSE) refuse("the hit file (outFile) " + outFile + " is in use by another run");
}

HitFileLock::~HitFileLock() {
    if (fd_ >= 0) ::close(fd_);
}
