// Checks of where a run's results go, made before any work: results that would overwrite an
// input, result places that cannot be written, and a second run on the same output directory.
#pragma once
#include <string>
#include <vector>

#include "run/motif_record.h"
#include "run/settings.h"

// The inputs of a run, by the names the user gave them. "-" (standard input) and an empty name
// name no file.
struct RunInputs {
    std::string seqFile;
    std::string settingsFile;
    std::vector<std::string> motifFiles;  // the .mf files of motifDir, as paths
    std::vector<std::string> bundles{};   // the model bundle a step reads
    std::vector<std::string> partials{};  // the partial result files merge reads
    std::string seqIndex{};               // the sequence file's .fai index a shard reads
    std::string seqBlockIndex{};          // and the .gzi block index of a compressed one
};

// Refuses with a RunError (status 1):
// - an outDir that does not exist, is not a directory or is not writable, and an outFile
//   whose directory does not exist or is not writable, or that is a directory;
// - an outFile that is the same file as the sequence file, the background file, the settings
//   file, a motif file or outDir/summary.txt, and an outDir/summary.txt that is the same file
//   as one of those inputs. Two paths are the same file when they have the same device and
//   inode where the file exists, else the same resolved path.
// - with a BED file (bedFile not empty): the same for it, which must not be an input, the hit
//   file or the summary file either.
void checkResultPlaces(const RunSettings& settings, const RunInputs& inputs, const std::string& bedFile = "");

// The files written for each motif (its histogram files, the position histograms unless
// positionFiles is false, and the reports of printModel 1), checked once the motifs are known:
// none may be an input, and the hit file, the BED file and the summary file may be none of them,
// through any link. The null device may take any number of results.
void checkMotifResultPlaces(const RunSettings& settings, const RunInputs& inputs, const std::string& bedFile,
                            const std::vector<MotifRecord>& records, bool positionFiles);

// The same for the pages of the HTML report (file names in reportDir, from motifPageFiles),
// checked once the motif names are known: no page may be an input, the hit file, the summary
// file, the BED file or a file of a motif.
void checkReportPages(const RunSettings& settings, const RunInputs& inputs, const std::string& bedFile,
                      const std::string& reportDir, const std::vector<std::string>& pageFiles,
                      const std::vector<MotifRecord>& records, bool positionFiles);

// The same for a file a step saves (a model bundle, a partial result file; `role` names it in
// messages): not a directory, in a writable directory, and not one of the inputs (the
// background file of the settings included).
void checkSavedFilePlace(const std::string& role, const std::string& path, const RunSettings& settings,
                         const RunInputs& inputs);

// The same file as none of the motifs' .cutoff and .model reports, which training has written.
void checkSavedFileBesideReports(const std::string& role, const std::string& path,
                                 const std::vector<MotifRecord>& records);

// An outDir that does not exist, is not a directory or is not writable.
void checkOutDir(const RunSettings& settings);

// An exclusive advisory lock on the output directory itself, held while the object lives; no
// file is left behind. A directory locked by another run is refused at once with a RunError.
class OutDirLock {
public:
    explicit OutDirLock(const std::string& outDir);
    ~OutDirLock();
    OutDirLock(const OutDirLock&) = delete;
    OutDirLock& operator=(const OutDirLock&) = delete;

private:
    int fd_ = -1;
};

// A hold on the hit file while the object lives, so that two runs whose output directories
// differ do not replace each other's hits: a second run naming the same file (by any path or
// link) is refused at once with a RunError. Nothing is written to the disk: the hold is an
// abstract socket named after the file (its directory's device and inode, and its name), which
// the system drops when the process ends, however it ends. A hit file that is no regular file
// (/dev/null) is not held.
class HitFileLock {
public:
    explicit HitFileLock(const std::string& outFile);
    ~HitFileLock();
    HitFileLock(const HitFileLock&) = delete;
    HitFileLock& operator=(const HitFileLock&) = delete;

private:
    int fd_ = -1;
};
