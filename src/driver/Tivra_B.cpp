#include "driver/Tivra_B.h"

#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "run/motif_files.h"
#include "run/scan_pass.h"
#include "run/settings.h"
#include "run/trained_motifs.h"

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

}  // namespace

int Tivra_B(int argc, char** argv) {
    // "--threads N" may come before the positional arguments; it is taken off the command line
    // before the arguments are counted.
    unsigned threads = 1;
    std::vector<char*> args(argv, argv + argc);
    if (args.size() >= 2 && std::strcmp(args[1], "--threads") == 0) {
        if (args.size() < 3) {
            std::cerr << "--threads needs a number of threads" << std::endl;
            return 1;
        }
        if (!parseThreadCount(args[2], threads)) {
            std::cerr << "invalid number of threads: '" << args[2] << "' (expected a whole number from 1 to "
                      << kMaxThreads << ")" << std::endl;
            return 1;
        }
        args.erase(args.begin() + 1, args.begin() + 3);
    }
    argc = static_cast<int>(args.size());
    argv = args.data();

    if (argc < 2) {
        writeUsage(std::cout);
        return 0;
    }
    if (argc > 3) {
        writeUsage(std::cerr);
        return 1;
    }
    const std::string settingsFile =
        argc == 3 ? std::string(argv[2]) : std::string(kProgramWord) + ".conf";

    RunSettings settings;
    std::map<std::string, double> cutoffOverrides;
    readSettings(settingsFile, settings, cutoffOverrides);

    std::vector<std::string> motifFiles;
    int fileCount = read_dir(settings.motifDir, motifFiles);
    std::cout << "Total number of motif files:\t" << fileCount << "\n";

    TrainedMotifs trained;
    trained.linearStructure = settings.linearStructure();
    MotifNameOwners nameOwners;
    for (const std::string& entry : motifFiles) {
        const std::string path = settings.motifDir + "/" + entry;
        MotifFile motif = readMotifFile(path, settings.MaxMcOrder, nameOwners);
        trained.motifNames.push_back(motif.name);
        trainMotif(settings, cutoffOverrides, motif.name, path, motif.sites, trained);
    }
    if (motifFiles.empty()) {
        std::cerr << "No training motif file found!" << std::endl;
        return 1;
    }
    runScanningPass(settings, trained, argv[1], threads);
    std::cout.flush();
    return 0;
}
