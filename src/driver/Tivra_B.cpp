#include "driver/Tivra_B.h"

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/motif_files.h"
#include "driver/scan_pass.h"
#include "driver/settings.h"
#include "driver/trained_motifs.h"

int Tivra_B(int argc, char** argv) {
    CommandLine line;
    CommandLineError error;
    if (!parseCommandLine(argc, argv, line, error)) {
        std::cerr << error.message;
        if (error.withUsage) writeUsage(std::cerr);
        return 1;
    }
    if (line.help) {
        writeHelp(std::cout);
        return 0;
    }
    if (line.version) {
        writeVersion(std::cout);
        return 0;
    }
    const std::vector<std::string>& args = line.positional;
    if (args.empty()) {
        writeUsage(std::cout);
        return 0;
    }
    if (args.size() > 2) {
        writeUsage(std::cerr);
        return 1;
    }
    const std::string settingsFile = args.size() == 2 ? args[1] : std::string(kProgramWord) + ".conf";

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
    runScanningPass(settings, trained, args[0], line.threads);
    std::cout.flush();
    return 0;
}
