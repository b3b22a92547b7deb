#include "driver/Tivra_B.h"

#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "run/motif_files.h"
#include "run/motif_record.h"
#include "run/scan_pass.h"
#include "run/settings.h"
#include "run/train_motif.h"

namespace {

void writeUsage(std::ostream& out) {
    out << "Usage: " << kProgramWord << " seqFile [para_Conf_File]\n\n"
        << kProgramWord << " version 1.1" << std::endl;
}

// More threads than this is a typing error, not a machine.
constexpr unsigned kMaxThreads = 1024;

// Reads the thread count of --threads: a decimal number from 1 to kMaxThreads, nothing else.
bool parseThreadCount(const char* text, unsigned& threads) {
    const char* end = text + std::strlen(text);
    unsigned long long value = 0;
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (text == end || ec != std::errc() || ptr != end || value < 1 || value > kMaxThreads) return false;
    threads = static_cast<unsigned>(value);
    return true;
}

// "--threads N" may come before the positional arguments: takes it off the command line, so
// that the arguments are counted without it, into threads. False after reporting a fault.
bool takeThreadsOption(std::vector<char*>& args, unsigned& threads) {
    if (args.size() < 2 || std::strcmp(args[1], "--threads") != 0) return true;
    if (args.size() < 3) {
        std::cerr << "--threads needs a number of threads" << std::endl;
        return false;
    }
    if (!parseThreadCount(args[2], threads)) {
        std::cerr << "invalid number of threads: '" << args[2] << "' (expected a whole number from 1 to "
                  << kMaxThreads << ")" << std::endl;
        return false;
    }
    args.erase(args.begin() + 1, args.begin() + 3);
    return true;
}

// The progress line of a trained motif on standard output, after the warning of a cutoff raised
// to the minimum on standard error.
void reportTrainedMotif(const RunSettings& settings, const MotifRecord& record) {
    if (record.raisedToMinimum) {
        if (settings.logRatioScoring())
            std::cerr << "Warning: some motifs in your training set (" << record.motifFile
                      << ") are not much better than background sequences\n";
        else
            std::cerr << "Warning: the log probabilities of some motifs in your training set (" << record.motifFile
                      << ") are less than the minimum cutoff value\n";
        std::cerr << "The cutoff is changed from " << record.cutoffBeforeMinimum << " to the minimum cutoff value "
                  << record.cutoff << std::endl;
    }
    std::cout << record.name << '\t' << record.scanOrder << '\t' << record.cutoff
              << (record.raisedToMinimum ? " (set to the minimum)" : "") << std::endl;
}

// Every motif file of the motif directory, read and trained in the order the directory lists
// them, with the count line first and a progress line per motif.
std::vector<MotifRecord> trainEveryMotif(const RunSettings& settings, const CutoffOverrides& overrides) {
    std::vector<std::string> motifFiles;
    const int fileCount = read_dir(settings.motifDir, motifFiles);
    std::cout << "Total number of motif files:\t" << fileCount << "\n";

    std::vector<MotifRecord> records;
    MotifNameOwners nameOwners;
    for (const std::string& entry : motifFiles) {
        const std::string path = settings.motifDir + "/" + entry;
        MotifFile motif = readMotifFile(path, settings.MaxMcOrder, nameOwners);
        records.push_back(trainMotif(settings, overrides, motif, path));
        reportTrainedMotif(settings, records.back());
    }
    return records;
}

}  // namespace

int Tivra_B(int argc, char** argv) {
    unsigned threads = 1;
    std::vector<char*> args(argv, argv + argc);
    if (!takeThreadsOption(args, threads)) return 1;
    if (args.size() < 2) {
        writeUsage(std::cout);
        return 0;
    }
    if (args.size() > 3) {
        writeUsage(std::cerr);
        return 1;
    }
    const std::string settingsFile = args.size() == 3 ? std::string(args[2]) : std::string(kProgramWord) + ".conf";

    RunSettings settings;
    CutoffOverrides cutoffOverrides;
    readSettings(settingsFile, settings, cutoffOverrides);

    const std::vector<MotifRecord> records = trainEveryMotif(settings, cutoffOverrides);
    if (records.empty()) {
        std::cerr << "No training motif file found!" << std::endl;
        return 1;
    }
    runScanningPass(settings, records, args[1], threads);
    std::cout.flush();
    return 0;
}
