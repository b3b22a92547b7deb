// Motifs given as count matrices (.jaspar, .pfm, .meme): the model of their counts worked by
// hand, their cutoff, the steps, and the refusals of malformed matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"
#include "run/motif_files.h"
#include "run/train_motif.h"
#include "steps/model_bundle.h"

namespace {

using namespace driver_test;

// Log-probability scoring read forward only, so a hit's score is the motif model's alone.
const char* const kConf = "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\nWAY 1\n";

void setUp(const TempDir& dir, const std::string& conf, const std::string& file, const std::string& content,
           const std::string& sequence) {
    dir.write("Tivra.conf", conf);
    dir.write("motifs/" + file, content);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", sequence);
    dir.mkdir("out");
}

RunResult runWith(const TempDir& dir, const std::string& conf, const std::string& file, const std::string& content,
                  const std::string& sequence) {
    setUp(dir, conf, file, content, sequence);
    return runTivra(dir.path(), {"seq.fa"});
}

std::string hitLine(const std::string& motif, int length, long pos, double score) {
    return "s\t" + std::to_string(length) + "\t" + motif + "\t1\t" + std::to_string(pos) + "\t" + fmt(score) + "\n";
}

std::string fixedCutoffNote(const std::string& motif, const std::string& file) {
    return "Note: motif " + motif + " (motifs/" + file +
           ") is a count matrix, scanned at Markov order 0: its cutoff is the settings' fixed cutoff\n";
}

// A JASPAR matrix named by the ID of its header, columns of sum N = 4 each:
//   position 0: a 3, c 1;  position 1: g 4;  position 2: a, c, g, t 1 each.
// Every letter is seen, A = 4; prior 0.05: M = 0.2, D = 4.2, t0 = 0.05, and a letter seen n
// times scores ln((n + 0.05) / 4.2), an unseen one ln(0.05 / 4.2) = -4.43. Of CCAGTCC only the
// window AGT at 2 reaches the cutoff -2: ln(3.05/4.2) + ln(4.05/4.2) + ln(1.05/4.2) = -1.74; every
// other window holds an unseen letter.
TEST(CountMatrices, JasparMatrixScoresItsCounts) {
    TempDir dir;
    const RunResult r = runWith(dir, std::string(kConf) + "MA9999.1 -2\n", "toy.jaspar",
                                ">MA9999.1 Toy\nA  [ 3  0  1 ]\nC  [ 1  0  1 ]\nG  [ 0  4  1 ]\nT  [ 0  0  1 ]\n",
                                ">s\nCCAGTCC\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("Total number of motif files:\t1\nMA9999.1\t0\t-2\n", r.out);
    EXPECT_EQ(fixedCutoffNote("MA9999.1", "toy.jaspar"), r.err);
    const double agt = (std::log(3.05 / 4.2) + std::log(4.05 / 4.2)) + std::log(1.05 / 4.2);
    EXPECT_EQ(hitLine("MA9999.1", 7, 2, agt), readFile(dir / "hits.txt"));
}

// A .pfm of plain rows, without a header: named by the file. Fractional counts, columns of
// unequal sums, and t never seen, so the alphabet is {a, c, g}, A = 3:
//   position 0: a 0.5, c 1.5 (N = 2: M = 0.1, D = 2.1, t0 = 0.1/3)
//   position 1: g 3          (N = 3: M = 0.15, D = 3.15, t0 = 0.05)
// Of ACGA the window CG at 1 scores ln((1.5 + 0.1/3)/2.1) + ln(3.05/3.15) = -0.35; AC and GA hold
// an unseen letter, ln(0.05/3.15) = -4.14 (t0/D of the largest sum), and stay below -1.
TEST(CountMatrices, PlainPfmTakesFractionalCountsAndItsFileName) {
    TempDir dir;
    const RunResult r = runWith(dir, std::string(kConf) + "toy -1\n", "toy.pfm", "0.5 0\n1.5 0\n0 3\n0 0\n",
                                ">s\nACGA\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("Total number of motif files:\t1\ntoy\t0\t-1\n", r.out);
    EXPECT_EQ(fixedCutoffNote("toy", "toy.pfm"), r.err);
    const double cg = std::log((1.5 + 0.1 / 3) / 2.1) + std::log(3.05 / 3.15);
    EXPECT_EQ(hitLine("toy", 4, 1, cg), readFile(dir / "hits.txt"));
}

// Two MEME motifs in one file (one file in the count line), probabilities times nsites:
//   one, nsites= 10: position 0 a 5, c 5; position 1 g 9, t 1. A = 4, N = 10: M = 0.5,
//     D = 10.5, t0 = 0.125. AG scores ln(5.125/10.5) + ln(9.125/10.5) = -0.86.
//   two, no nsites, so 20: position 0 t 20; position 1 a 20. A = 2 (a and t), N = 20: M = 1,
//     D = 21, t0 = 0.5. TA scores 2 ln(20.5/21) = -0.048.
// Of CAGTAC, AG at 1 is the one hit of one (cutoff -1.5), TA at 3 the one of two (cutoff -0.5);
// every other window holds an unseen letter (-4.43 for one, -3.74 for two).
TEST(CountMatrices, MemeFileGivesEveryMotif) {
    TempDir dir;
    const std::string meme =
        "MEME version 4\n\nALPHABET= ACGT\n\nstrands: + -\n\nBackground letter frequencies\nA 0.25 C 0.25 G 0.25 T 0.25\n\n"
        "MOTIF one alt\nletter-probability matrix: alength= 4 w= 2 nsites= 10 E= 0\n 0.5 0.5 0 0\n 0 0 0.9 0.1\n\n"
        "MOTIF two\nletter-probability matrix: alength= 4 w= 2\n 0 0 0 1\n 1 0 0 0\nURL http://example.org\n";
    const RunResult r = runWith(dir, std::string(kConf) + "one -1.5\ntwo -0.5\n", "two.meme", meme, ">s\nCAGTAC\n");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("Total number of motif files:\t1\none\t0\t-1.5\ntwo\t0\t-0.5\n", r.out);
    EXPECT_EQ(fixedCutoffNote("one", "two.meme") + fixedCutoffNote("two", "two.meme"), r.err);
    const double ag = std::log((0.5 * 10 + 0.125) / 10.5) + std::log((0.9 * 10 + 0.125) / 10.5);
    const double ta = std::log(20.5 / 21) + std::log(20.5 / 21);
    EXPECT_EQ(hitLine("one", 6, 1, ag) + hitLine("two", 6, 3, ta), readFile(dir / "hits.txt"));
}

// The counts of motif M's sites (pipeline_fixture.h) as a matrix: the same model, so with one
// fixed cutoff the same hits, p-values, histograms and summary, in both scoring kinds.
TEST(CountMatrices, MatrixOfSiteCountsScansAsTheSites) {
    const std::string sequence = ">chrA\nAcATggTCCGggAtGAgc\nTCaTggACAGggACCTggnACATtcga\n";
    for (const char* kind : {"LogRatio 0\nM -4\n", "LogRatio 1\nM 2.5\nminLogRatio -20\n"}) {
        SCOPED_TRACE(kind);
        TempDir sites, matrix;
        const std::string conf = std::string("motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\n") + kind;
        setUp(sites, conf, "m.mf", kMotifM, sequence);
        setUp(matrix, conf, "m.jaspar", ">M\nA [2 0 2 0]\nC [0 3 1 0]\nG [0 0 0 1]\nT [1 0 0 2]\n", sequence);
        for (const RunResult& r : {runTivra(sites.path(), {"--pvalues", "seq.fa"}),
                                   runTivra(matrix.path(), {"--pvalues", "seq.fa"})})
            ASSERT_EQ(0, r.status) << r.err;
        EXPECT_NE("", readFile(sites / "hits.txt"));
        for (const char* file : {"hits.txt", "out/M_mc0.txt", "out/M_mc0.loc", "out/summary.txt"})
            EXPECT_EQ(readFile(sites / file), readFile(matrix / file)) << file;
    }
}

// Without a fixed cutoff line the cutoff is the score of p-value maxPvalue, 1e-4 when the settings
// give none, as the note says; the default is maxPvalue 1e-4 spelled out. A matrix too narrow to
// reach it has no hits, with the warning of maxPvalue.
TEST(CountMatrices, CutoffComesFromAPvalue) {
    const std::string example = std::string(TIVRA_SOURCE_DIR) + "/example";
    const std::string base = "motifDir motifs\nbgseqFile " + example + "/background.fa\noutDir out\noutFile hits.txt\n";
    const std::string ar = ">MA0007.1 Ar\nA [ 0  3 79 40 66 48 65 11 65  0 ]\nC [94 75  4  3  1  2  5  2  3  3 ]\n"
                           "G [ 1  0  3  4  1  0  5  3 28 88 ]\nT [ 2 19 11 50 29 47 22 81  1  6 ]\n";
    auto run = [&](const TempDir& dir, const std::string& extra) {
        dir.write("Tivra.conf", base + extra);
        dir.write("motifs/ar.jaspar", ar);
        dir.mkdir("out");
        return runTivra(dir.path(), {"--pvalues", example + "/sequences.fa"});
    };
    const std::string note = "Note: motif MA0007.1 (motifs/ar.jaspar) is a count matrix, scanned at Markov order 0: ";
    TempDir byDefault, spelled;
    const RunResult d = run(byDefault, "");
    const RunResult s = run(spelled, "maxPvalue 1e-4\n");
    ASSERT_EQ(0, d.status) << d.err;
    ASSERT_EQ(0, s.status) << s.err;
    EXPECT_EQ(note + "its cutoff is the score of p-value 0.0001 (maxPvalue when the settings give none)\n", d.err);
    EXPECT_EQ(note + "its cutoff is the score of p-value 0.0001 (maxPvalue)\n", s.err);
    EXPECT_EQ(s.out, d.out);
    const std::string hits = readFile(byDefault / "hits.txt");
    EXPECT_EQ(readFile(spelled / "hits.txt"), hits);
    // Every hit's p-value (the last field) is at most 1e-4.
    ASSERT_NE("", hits);
    std::istringstream lines(hits);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(std::stod(line.substr(line.rfind('\t') + 1)), 1e-4) << line;

    // Three positions of one letter each: the best window has p = 1/64 under a uniform null at best.
    TempDir narrow;
    narrow.write("Tivra.conf", base);
    narrow.write("motifs/n.pfm", "5 0 0\n0 5 0\n0 0 5\n0 0 0\n");
    narrow.mkdir("out");
    const RunResult n = runTivra(narrow.path(), {example + "/sequences.fa"});
    ASSERT_EQ(0, n.status) << n.err;
    EXPECT_EQ("", readFile(narrow / "hits.txt"));
    EXPECT_NE(std::string::npos, n.err.find("Warning: no window can reach the maxPvalue 0.0001 of motif n (motifs/n.pfm)"))
        << n.err;
}

// Train and scan as steps give the one-process run, matrices and sites side by side.
TEST(CountMatrices, StepsGiveTheOneProcessRun) {
    const std::string example = std::string(TIVRA_SOURCE_DIR) + "/example";
    const std::string conf = "motifDir motifs\nbgseqFile " + example + "/background.fa\noutDir out\noutFile hits.txt\n";
    auto setUpBoth = [&](const TempDir& dir) {
        dir.write("t.conf", conf);
        dir.write("motifs/ar.jaspar", ">MA0007.1 Ar\n0 3 79 40 66 48 65 11 65 0\n94 75 4 3 1 2 5 2 3 3\n"
                                      "1 0 3 4 1 0 5 3 28 88\n2 19 11 50 29 47 22 81 1 6\n");
        dir.write("motifs/m.meme", "MOTIF cg\nletter-probability matrix: nsites= 7.5\n0.1 0.7 0.1 0.1\n0 0 1 0\n"
                                   "0.2 0.2 0.4 0.2\n0.25 0.25 0.25 0.25\n1 0 0 0\n0.5 0 0 0.5\n0.4 0.2 0.2 0.2\n"
                                   "0 1 0 0\n0 0 0.9 0.1\n");
        dir.write("motifs/m.mf", kMotifM);
        dir.mkdir("out");
    };
    TempDir one, split;
    setUpBoth(one);
    setUpBoth(split);
    const RunResult whole = runTivra(one.path(), {"--pvalues", example + "/sequences.fa", "t.conf"});
    ASSERT_EQ(0, whole.status) << whole.err;
    const RunResult trained = runTivra(split.path(), {"train", "--models", "m.bundle", "t.conf"});
    ASSERT_EQ(0, trained.status) << trained.err;
    EXPECT_EQ(whole.out, trained.out);
    EXPECT_EQ(whole.err, trained.err);
    const RunResult scanned =
        runTivra(split.path(), {"scan", "--models", "m.bundle", "--pvalues", example + "/sequences.fa", "t.conf"});
    ASSERT_EQ(0, scanned.status) << scanned.err;
    EXPECT_NE("", readFile(one / "hits.txt"));
    for (const char* file : {"hits.txt", "out/summary.txt", "out/cg_mc0.txt", "out/MA0007.1_mc0.loc"})
        EXPECT_EQ(readFile(one / file), readFile(split / file)) << file;
}

// The bundle keeps each matrix with its motif, so that a run from the bundle knows it; a motif
// of sites keeps none, and no ".cutoff" report is planned for a matrix.
TEST(CountMatrices, BundleKeepsTheMatrices) {
    TempDir dir;
    RunSettings settings;
    settings.bgseqFile = dir.write("bg.fa", kBackground);
    settings.outDir = dir.mkdir("out");
    settings.printModel = '1';
    const std::string conf = dir.write("t.conf", "bgseqFile " + settings.bgseqFile + "\noutDir " + settings.outDir +
                                                     "\nprintModel 1\n");
    MotifNameOwners owners;
    std::vector<MotifRecord> records;
    for (const std::string& path : {dir.write("m.mf", kMotifM), dir.write("x.jaspar", ">X\n1 0.5\n0 0\n2 0\n0 3\n")})
        for (MotifFile& motif : readMotifs(path, settings.MaxMcOrder, owners))
            records.push_back(trainMotif(settings, {}, motif, path));
    const std::string bundle = dir / "m.bundle";
    writeModelBundle(bundle, trainingFingerprint(settings, {}), records);
    const ModelBundle read = readModelBundle(bundle, conf, settings, {});
    ASSERT_EQ(2u, read.records.size());
    EXPECT_TRUE(read.records[0].matrixColumns.empty());
    EXPECT_EQ(settings.outDir + "/M.cutoff", read.records[0].cutoffReport);
    EXPECT_EQ((std::vector<ColumnCounts>{{1, 0, 2, 0}, {0.5, 0, 0, 3}}), read.records[1].matrixColumns);
    EXPECT_EQ("", read.records[1].cutoffReport);
    EXPECT_EQ(settings.outDir + "/X.model", read.records[1].modelReport);
    EXPECT_EQ(records[1].cutoff, read.records[1].cutoff);
}

// Each malformed matrix ends the run after the count line, naming the file and the line.
TEST(CountMatrices, MalformedMatricesAreRefused) {
    struct Case {
        const char* file;
        const char* content;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"x.jaspar", ">MA1 x\nA [1 2]\nC [1 2]\nG [1 2]\n",
         "line 1: matrix MA1 has 3 rows where A, C, G and T need four"},
        {"x.pfm", "A [1 2]\nC [1 2 3]\nG [1 2]\nT [1 2]\n", "line 2: the row holds 3 counts where the row on line 1 holds 2"},
        {"x.pfm", "1 2\n1 -2\n1 2\n1 2\n", "line 2: the count -2 is negative"},
        {"x.pfm", "1 2\n1 2\n1 x\n1 2\n", "line 3: \"x\" is not a number"},
        {"x.pfm", "1 2\n1 2\n1 nan\n1 2\n", "line 3: \"nan\" is not a number"},
        {"x.jaspar", ">MA1 x\n\n0 2\n0 2\n0 2\n0 2\n", "line 1: column 1 of matrix MA1 holds no count"},
        {"x.jaspar", ">MA1\nA [ ]\nC [ ]\nG [ ]\nT [ ]\n", "line 2: the rows of matrix MA1 hold no counts"},
        {"x.pfm", "1\n1\n1\n1\n1\n", "line 5: a fifth row in matrix x (a matrix has four rows, A, C, G and T)"},
        {"x.pfm", "A 1\nC 1\nG 1\nU 1\n", "line 4: the row is labelled U, not A, C, G or T"},
        {"x.pfm", "A 1\n1\nG 1\nT 1\n", "line 2: some rows of matrix x are labelled and some are not"},
        {"x.pfm", "A 1\nA 1\nG 1\nT 1\n", "line 2: a second row A"},
        {"x.pfm", "A [1 2\nC [1 2]\nG [1 2]\nT [1 2]\n", "line 1: the row opens '[' without closing it with ']'"},
        {"x.jaspar", ">\n1\n1\n1\n1\n", "line 1: the header line names no matrix (\">ID name\")"},
        {"x.meme", "MEME version 4\n\nMOTIF a\n\nMOTIF b\nletter-probability matrix: w= 1\n1 0 0 0\n",
         "line 3: motif a has no letter-probability matrix"},
        {"x.meme", "MOTIF a\nletter-probability matrix:\n0.5 0.5 0\n",
         "line 3: the row holds 3 probabilities where A, C, G and T need four"},
        {"x.meme", "MOTIF a\nletter-probability matrix: w= 3\n1 0 0 0\n0 1 0 0\n",
         "line 2: the matrix of motif a has 2 rows, not the 3 of w= 3"},
        {"x.meme", "MOTIF a\nletter-probability matrix: w= 0\n", "line 2: the matrix of motif a has no rows"},
        {"x.meme", "MOTIF a\nletter-probability matrix:\n1 0 0 0\n0 0 0 0\n", "line 4: the row holds no probability above 0"},
        {"x.meme", "MOTIF a\nletter-probability matrix: nsites= 0\n1 0 0 0\n",
         "line 2: nsites= 0 is not a positive number of sites"},
        {"x.meme", "MOTIF a\nletter-probability matrix: alength= 20 w= 1\n1 0 0 0\n",
         "line 2: alength= 20: only matrices of the four letters A, C, G and T are read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        const RunResult r = runWith(dir, kConf, c.file, c.content, ">s\nACGT\n");
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Total number of motif files:\t1\n", r.out);
        EXPECT_EQ("Motif file motifs/" + std::string(c.file) + ", " + c.err + "\n", r.err);
    }
}

// A file without any matrix, and the names: checked and taken as those of site files.
TEST(CountMatrices, NamesAndEmptyFilesAreRefused) {
    struct Case {
        const char* file;
        const char* content;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"x.jaspar", "\n\n", "Motif file motifs/x.jaspar holds no count matrix\n"},
        {"x.meme", "MEME version 4\n", "Motif file motifs/x.meme holds no MOTIF\n"},
        {"x.jaspar", ">ab/cd\n1\n1\n1\n1\n",
         "Motif name \"ab/cd\" in file motifs/x.jaspar contains '/' and cannot be used in output file names\n"},
        {"x.meme", "MOTIF a\nletter-probability matrix:\n1 0 0 0\nMOTIF a\nletter-probability matrix:\n0 1 0 0\n",
         "Motif name \"a\" of file motifs/x.meme is already used by file motifs/x.meme\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        const RunResult r = runWith(dir, kConf, c.file, c.content, ">s\nACGT\n");
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Total number of motif files:\t1\n", r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

}  // namespace
