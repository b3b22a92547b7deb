#include "driver/Tivra_B.h"

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "driver/motif_files.h"
#include "driver/scan_pass.h"
#include "driver/settings.h"
#include "driver/trained_motifs.h"

namespace {

void writeUsage(std::ostream& out) {
    out << "Usage: " << kProgramWord << " seqFile [para_Conf_File]\n\n"
        << kProgramWord << " version 1.1" << std::endl;
}

}  // namespace

int Tivra_B(int argc, char** argv) {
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
    runScanningPass(settings, trained, argv[1]);
    std::cout.flush();
    return 0;
}
