// The entry points for callers that hold their data in memory (the Python module): settings
// from key value texts, a motif from a list of sites, training on background records given as
// letters, and the scan into a hit table, which must find the scanning pass's hits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/pipeline_fixture.h"
#include "expect_run_error.h"
#include "model/packed_background.h"
#include "output/number_text.h"
#include "run/hit_table.h"
#include "run/motif_files.h"
#include "run/scan_pass.h"
#include "run/settings.h"
#include "run/train_motif.h"

namespace {

using namespace driver_test;

TEST(SettingsFromTexts, ReadAsTheFileReadsThemAndCheckedAlike) {
    const RunSettings s = settingsFromTexts({{"MaxMcOrder", "65539"}, {"LogRatio", "0x"}, {"mcPrior", "1e-3"}},
                                            "given here");
    EXPECT_EQ(3, s.MaxMcOrder);  // kept to 16 bits, as from the file
    EXPECT_EQ('0', s.LogRatio);
    EXPECT_DOUBLE_EQ(0.001, s.mcPrior);
    EXPECT_EQ("motifout.txt", s.outFile);  // every other key at its default
    EXPECT_DOUBLE_EQ(2.0, s.minLogRatio);
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    const std::vector<Case> refused = {
        {"mcPrior", "-1", "^Invalid value of mcPrior given here: \"-1\" \\(the prior must be a finite number, 0 or greater\\)\n$"},
        {"testRate", "0", "^Invalid value of testRate given here: \"0\" \\(the rate must be a number greater than 0\\)\n$"},
        {"maxPvalue", "1.5", "^Invalid value of maxPvalue given here: \"1.5\""},
        {"outdir", ".", "^Unknown settings key outdir given here\n$"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.key);
        EXPECT_RUN_ERROR(1, c.message, settingsFromTexts({{c.key, c.value}}, "given here"));
    }
}

TEST(MotifFromSites, SitesOfOneWidthOnly) {
    const MotifFile motif = motifFromSites("D", {"ACT", "", "ACT", "GTT"}, 2);
    EXPECT_EQ("D", motif.name);
    EXPECT_EQ((std::vector<std::string>{"ACT", "ACT", "GTT"}), motif.sites);  // the empty site skipped
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::string> sites;
        const char* message;
    };
    const std::vector<Case> refused = {
        {"no site", "D", {}, "^No training motifs found in the site list\n$"},
        {"only empty sites", "D", {"", ""}, "^No training motifs found in the site list\n$"},
        {"shorter", "D", {"ACTG", "AC"}, "^Site 2 of the site list is shorter than the first site \\(2 < 4 characters\\)\n$"},
        {"longer", "D", {"ACTG", "", "ACTGA"}, "^Site 3 of the site list is longer than the first site \\(5 > 4 characters\\)\n$"},
        {"slash", "a/b", {"ACTG"}, "^Motif name \"a/b\" in the site list contains '/' and cannot be used in output file names\n$"},
        {"order", "D", {"AC", "AC"}, "^The specified Markov order is less or equal to the length of motif\n$"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_RUN_ERROR(1, c.message, motifFromSites(c.name, c.sites, 2));
    }
}

// Training on background records in memory gives the model of the same records read from a
// file: the scores of motif D are worked out in the fixture.
TEST(TrainMotif, BackgroundRecordsInMemoryAsFromTheirFile) {
    TempDir dir;
    RunSettings settings;
    settings.bgseqFile = dir.write("bg.fa", kBackground);
    settings.outDir = dir.mkdir("out");
    settings.MaxMcOrder = 2;
    settings.model = 2;  // Circle at the maximum order, reset to 1
    settings.LogRatio = '0';
    const MotifDValues d;
    MotifFile fromList = motifFromSites("D", {"ACT", "ACT", "GTT", "GTT"}, settings.MaxMcOrder);
    std::ostringstream notes;
    const MotifRecord inMemory =
        trainMotif(settings, {}, fromList, "the site list", PackedBackground("the background", {"AAAA"}), &notes);
    EXPECT_EQ(kResetTo1, notes.str());
    EXPECT_EQ(1, inMemory.scanOrder);
    EXPECT_FALSE(inMemory.linear);
    EXPECT_DOUBLE_EQ(d.circle1(), inMemory.cutoff);
    EXPECT_EQ("the background", inMemory.background.bgFileName);

    MotifNameOwners owners;
    MotifFile fromFile = readMotifFile(dir.write("d.mf", kMotifD), settings.MaxMcOrder, owners);
    const MotifRecord fromItsFile = trainMotif(settings, {}, fromFile, "d.mf");
    EXPECT_EQ(fromItsFile.siteScores, inMemory.siteScores);
    EXPECT_EQ(fromItsFile.background.stringTables, inMemory.background.stringTables);
    EXPECT_EQ(fromItsFile.background.indepTables, inMemory.background.indepTables);
}

// The hit lines the table's rows make, as the hit file writes them.
std::string hitLines(const HitTable& table, const std::vector<RecordHeader>& heads,
                     const std::vector<std::size_t>& lengths, const std::vector<MotifRecord>& records) {
    std::string text;
    for (std::size_t i = 0; i < table.score.size(); ++i) {
        char score[kMaxDoubleText];
        text += heads[table.record[i]].label + "\t" + std::to_string(lengths[table.record[i]]) + "\t" +
                records[table.motif[i]].name + "\t" + std::to_string(table.reading[i]) + "\t" +
                std::to_string(table.start[i]) + "\t" +
                std::string(score, formatDouble(score, score + sizeof score, table.score[i])) + "\n";
    }
    return text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Motif M under log-probability scores: the hits are the windows of the pattern
// [at] c [ac] [tg] (see the fixture). The records hold such windows forward and on the reverse
// strand, with header offsets, and are cut into blocks of 3 windows scanned on 1 and 3
// threads: the table's hits are the scanning pass's hit file, line for line.
TEST(HitCollector, TheScanningPassHitsFromBlocksOnAnyThreads) {
    TempDir dir;
    RunSettings settings;
    settings.bgseqFile = dir.write("bg.fa", kBackground);
    settings.outDir = dir.mkdir("out");
    settings.outFile = dir / "hits.txt";
    settings.LogRatio = '0';
    settings.MaxMcOrder = 0;
    settings.WAY = '4';
    std::vector<MotifRecord> records;
    MotifNameOwners owners;
    for (const char* text : {kMotifM, kMotifD}) {
        const std::string path = dir.write(std::string(text + 1, 1) + ".mf", text);
        MotifFile motif = readMotifFile(path, settings.MaxMcOrder, owners);
        records.push_back(trainMotif(settings, {}, motif, path));
    }
    const std::vector<std::string> letters = {"ggacatggTCCGaacgtgcatgtx", "cgga", "acat", "ACTGTTNNcggagt"};
    std::string fasta;
    for (std::size_t r = 0; r < letters.size(); ++r)
        fasta += ">r" + std::to_string(r) + " chr" + std::to_string(r) + " " + std::to_string(100 * r) + "\n" +
                 letters[r] + "\n";
    const std::string seqFile = dir.write("seq.fa", fasta);

    ::setenv("TIVRA_SCAN_BLOCK_WINDOWS", "3", 1);
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        ScanChoices choices;
        choices.positions = PositionFiles::none;
        runScanningPass(settings, records, seqFile, threads, choices);
        std::vector<ScanTarget> targets;
        for (const MotifRecord& record : records) targets.push_back({&record, scanSetupOf(settings, record)});
        HitCollector collector(targets, threads, seqFile);
        const std::vector<RecordHeader> heads = scanFastaFile(collector, seqFile, LabelRule::header, threads);
        ASSERT_EQ(4u, heads.size());
        EXPECT_EQ("chr1", heads[1].label);
        EXPECT_EQ(100, heads[1].offset);
        const HitTable table = collector.take();
        EXPECT_TRUE(table.pvalue.empty());
        std::vector<std::size_t> lengths;
        for (const std::string& l : letters) lengths.push_back(l.size());
        EXPECT_EQ(readFile(settings.outFile), hitLines(table, heads, lengths, records));
        // M's forward hits: acat at 2 and TCCG at 8 of record 0, acat at 0 of record 2 (offset 200).
        std::vector<long long> forwardM;
        for (std::size_t i = 0; i < table.score.size(); ++i)
            if (table.motif[i] == 0 && table.reading[i] == 1) forwardM.push_back(table.start[i]);
        EXPECT_EQ((std::vector<long long>{2, 8, 200}), forwardM);
    }
    ::unsetenv("TIVRA_SCAN_BLOCK_WINDOWS");
}

// Records handed over as letters give the hits of the same records read from a file (with
// the first header word as the label: offset 0).
TEST(HitCollector, RecordsInMemoryAsFromTheirFile) {
    TempDir dir;
    RunSettings settings;
    settings.bgseqFile = dir.write("bg.fa", kBackground);
    settings.outDir = dir.mkdir("out");
    settings.MaxMcOrder = 0;
    MotifNameOwners owners;
    const std::string path = dir.write("m.mf", kMotifM);
    MotifFile motif = readMotifFile(path, 0, owners);
    const MotifRecord record = trainMotif(settings, {}, motif, path);
    const std::vector<ScanTarget> targets = {{&record, scanSetupOf(settings, record)}};
    const std::vector<std::string> letters = {"ggacatggTCCGaacgtgcatgt", "ACTGTTNNcggagt"};
    HitCollector inMemory(targets, 1, "the sequences");
    for (const std::string& l : letters) inMemory.scanRecord(l.data(), l.size(), 0);
    HitCollector fromFile(targets, 1, "seq.fa");
    scanFastaFile(fromFile, dir.write("seq.fa", ">a x 5\n" + letters[0] + "\n>b y 7\n" + letters[1] + "\n"),
                  LabelRule::first, 1);
    EXPECT_EQ(2u, inMemory.records());
    const HitTable a = inMemory.take(), b = fromFile.take();
    EXPECT_FALSE(a.score.empty());
    EXPECT_EQ(a.record, b.record);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.reading, b.reading);
    EXPECT_EQ(a.score, b.score);
}

TEST(HitCollector, FileFaultsAsTheScanningPassReportsThem) {
    TempDir dir;
    RunSettings settings;
    settings.bgseqFile = dir.write("bg.fa", kBackground);
    settings.outDir = dir.mkdir("out");
    settings.MaxMcOrder = 0;
    MotifNameOwners owners;
    const std::string path = dir.write("m.mf", kMotifM);
    MotifFile motif = readMotifFile(path, 0, owners);
    const MotifRecord record = trainMotif(settings, {}, motif, path);
    const std::vector<ScanTarget> targets = {{&record, scanSetupOf(settings, record)}};
    HitCollector collector(targets, 1, "x");
    const std::string noFasta = dir.write("nul.fa", std::string(">r\nAC\0GT\n", 10));
    EXPECT_RUN_ERROR(1, "^Error: the sequence file .*/nul.fa is not a FASTA file: it holds a NUL byte\n$",
                     scanFastaFile(collector, noFasta, LabelRule::first, 1));
    EXPECT_RUN_ERROR(1, "^the file: .*/missing.fa can not be opened$",
                     scanFastaFile(collector, dir / "missing.fa", LabelRule::first, 1));
}

}  // namespace
