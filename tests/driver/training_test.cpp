// Per-motif training as seen from outside: scan order and structure, the cutoff (calibrated,
// fixed, raised to the minimum), the summary line and the report files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"
#include "run/motif_files.h"
#include "steps/model_bundle.h"

namespace {

using namespace driver_test;

const char* const kBaseConf = "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\n";

// Settings, the motif file, the background and an output directory; the sequence file holds
// no record, so only training leaves traces.
// The runs scan an empty sequence file, which is named on standard error.
const std::string kNoRecord = "Warning: the sequence file seq.fa holds no sequence record\n";

void setUp(const TempDir& dir, const std::string& conf, const std::string& motif = kMotifM) {
    dir.write("Tivra.conf", kBaseConf + conf);
    dir.write("motifs/m.mf", motif);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", "");
    dir.mkdir("out");
}

const std::string kHeadM = std::string("Total number of motif files:\t1\n") + kResetTo0 + kResetTo0;

// Calibrated with testRate 1, the cutoff is the lowest training score of the table that
// matches the scoring kind: log probability, the lowest is TCCG; log ratio against the AAAA
// background, the lowest is acat (about -1.34 + 4.07 = 2.73, while TCCG gives -3.37 + 8.15).
TEST(MotifTraining, CalibratedCutoffFollowsTheScoringKind) {
    const double lowestProb = motifScore("tccg");
    const double lowestRatio = motifScore("acat") - bgScore("acat");
    ASSERT_LT(lowestRatio, motifScore("tccg") - bgScore("tccg"));
    const std::vector<std::pair<std::string, double>> cases = {
        {"LogRatio 0\n", lowestProb},
        {"LogRatio 1\n", lowestRatio},
    };
    for (const auto& [conf, cutoff] : cases) {
        SCOPED_TRACE(conf);
        TempDir dir;
        setUp(dir, conf);
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kNoRecord, r.err);
        EXPECT_EQ(kHeadM + "M\t0\t" + fmt(cutoff) + "\n", r.out);
    }
}

TEST(MotifTraining, FixedCutoffsAndTheMinimum) {
    struct Case {
        const char* conf;
        std::string line;  // summary line on standard output
        std::string err;
    };
    const std::string ratioWarning =
        "Warning: some motifs in your training set (motifs/m.mf) are not much better than "
        "background sequences\n";
    const std::string probWarning =
        "Warning: the log probabilities of some motifs in your training set (motifs/m.mf) are "
        "less than the minimum cutoff value\n";
    const std::vector<Case> cases = {
        {"LogRatio 0\nM -1\n", "M\t0\t-1\n", ""},
        {"M 7.5\n", "M\t0\t7.5\n", ""},
        {"M 1.0\nminLogRatio 2\n", "M\t0\t2 (set to the minimum)\n",
         ratioWarning + "The cutoff is changed from 1 to the minimum cutoff value 2\n"},
        // Equal to the minimum: kept.
        {"M 2\nminLogRatio 2\n", "M\t0\t2\n", ""},
        {"LogRatio 0\nM -20\n", "M\t0\t-15 (set to the minimum)\n",
         probWarning + "The cutoff is changed from -20 to the minimum cutoff value -15\n"},
        // Log-probability scoring ignores minLogRatio.
        {"LogRatio 0\nM 1\nminLogRatio 2\n", "M\t0\t1\n", ""},
        // A calibrated cutoff is raised the same way (TCCG scores -3.37).
        {"LogRatio 0\nminLogProb -2.5\n", "M\t0\t-2.5 (set to the minimum)\n",
         probWarning + "The cutoff is changed from " + fmt(motifScore("tccg")) +
             " to the minimum cutoff value -2.5\n"},
        // An override for another motif name changes nothing, and is named.
        {"LogRatio 0\nMM 5\n", "M\t0\t" + fmt(motifScore("tccg")) + "\n",
         "Warning: the settings line for MM names no motif and is ignored\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf);
        TempDir dir;
        setUp(dir, c.conf);
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.err + kNoRecord, r.err);
        EXPECT_EQ(kHeadM + c.line, r.out);
        // Without printModel no report is written, whether calibrated or fixed.
        EXPECT_FALSE(std::filesystem::exists(dir / "out/M.cutoff"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out/M.model"));
    }
}

// printModel 1: the per-site scores (sites lower-cased) and the model report; a fixed cutoff
// still wins over the calibration that wrote the scores.
TEST(MotifTraining, ReportsWithPrintModel) {
    auto siteLine = [](const std::string& site) {
        const double p = motifScore(site), ratio = p - bgScore(site);
        // Order 0 only: Linear and Circle coincide without dependent positions.
        return site + "\t" + fmt(p) + "\t" + fmt(ratio) + "\t" + fmt(p) + "\t" + fmt(ratio) + "\n";
    };
    const std::string cutoffFile = siteLine("acat") + siteLine("acat") + siteLine("tccg");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"printModel 1\n", "M\t0\t" + fmt(motifScore("acat") - bgScore("acat")) + "\n"},
        {"printModel 1\nM 6.5\n", "M\t0\t6.5\n"},
    };
    for (const auto& [conf, line] : cases) {
        SCOPED_TRACE(conf);
        TempDir dir;
        setUp(dir, conf);
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kNoRecord, r.err);
        EXPECT_EQ(kHeadM + line, r.out);
        EXPECT_EQ(cutoffFile, readFile(dir / "out/M.cutoff"));
        const std::string model = readFile(dir / "out/M.model");
        const std::string first = "Tivra Markov model for motif M\n";
        EXPECT_EQ(first, model.substr(0, first.size()));
        EXPECT_GT(model.size(), first.size());
    }
}

// Motif D has two dependent positions, so its maximum order is reset from 2 to 1. With a
// fixed structure it is scanned at that order; the cutoff shows which structure's table was
// read. Without a fixed structure, AIC chooses Circle order 1: dfSet = 2, 2, 1 gives the
// parameter counts 2 (order 0), Linear 4 and Circle 6 (order 1); with the four sites'
// log-likelihoods 4 * (-1.4708), 4 * (-0.7721), 4 * (-0.0733) the criteria are 15.77,
// Linear 14.18 and Circle 12.59.
TEST(MotifTraining, ScanOrderAndStructure) {
    const MotifDValues d;
    const std::vector<std::pair<std::string, double>> cases = {
        {"model 1\n", d.linear1()},
        {"model 2\n", d.circle1()},
        {"model -1\n", d.circle1()},
        {"model 0\n", d.circle1()},
    };
    for (const auto& [conf, cutoff] : cases) {
        SCOPED_TRACE(conf);
        TempDir dir;
        setUp(dir, "LogRatio 0\nMaxMcOrder 2\n" + conf, kMotifD);
        RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kNoRecord, r.err);
        EXPECT_EQ(std::string("Total number of motif files:\t1\n") + kResetTo1 + "D\t1\t" + fmt(cutoff) + "\n",
                  r.out);
    }
}

}  // namespace

// The background file is read once for every motif, but each motif meets its errors where it
// did when it read the file itself: nothing is said before the first motif trains, a motif
// wider than every record fails on its own after the motifs before it (in the order of the
// directory) have trained, and the motifs after a failing one leave no line. The same with the
// training spread over threads. Every motif here has its order reset to 0, by the motif model
// and again by the background model, before its line.
TEST(MotifTraining, BackgroundErrorsComeWithTheMotifThatMeetsThem) {
    const std::string head = "Total number of motif files:\t3\n";
    const std::string reset = std::string(kResetTo0);
    const std::string noWindow = "Error: No background sequnces found!\n";
    struct Case {
        const char* what;
        std::string background;  // "" for no file at all
        bool wideFails;          // only motif B (6 letters) finds no window
    };
    const std::vector<Case> cases = {
        {"no file", "", false},
        {"no window of the wide motif's width", ">a\nACGTA\n>b\nAC\n", true},
        {"no window at all", ">a\nACG\n", false},
        {"windows for every motif", ">a\nACGTAcgNNta\n", false},
    };
    for (const Case& c : cases)
        for (const char* threads : {"1", "2"}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + threads);
            TempDir dir;
            dir.write("Tivra.conf", std::string(kBaseConf) + "MaxMcOrder 0\nA 5\nB 6\nC 7\n");
            dir.write("motifs/a.mf", ">A\nACAT\nACAA\n");
            dir.write("motifs/b.mf", ">B\nACATTG\nACATTC\n");
            dir.write("motifs/c.mf", ">C\nGGAT\nGCAT\n");
            if (!c.background.empty()) dir.write("bg.fa", c.background);
            dir.write("seq.fa", "");
            dir.mkdir("out");
            std::vector<std::string> order;
            ASSERT_EQ(3, read_dir(dir / "motifs", order));
            std::string out = head, err;
            if (c.background.empty()) {
                out += reset;
                err = "the file: bg.fa can not be opened";
            } else if (c.background == ">a\nACG\n") {
                out += reset;
                err = noWindow;
            } else {
                for (const std::string& file : order) {
                    const char name = static_cast<char>(file[0] - 'a' + 'A');
                    if (c.wideFails && name == 'B') {
                        out += reset;
                        err = noWindow;
                        break;
                    }
                    out += reset + reset + name + "\t0\t" + std::to_string(name - 'A' + 5) + "\n";
                }
                if (err.empty()) err = kNoRecord;
            }
            const RunResult r = runTivra(dir.path(), {"--threads", threads, "seq.fa"});
            EXPECT_EQ(err == kNoRecord ? 0 : 1, r.status);
            EXPECT_EQ(out, r.out);
            EXPECT_EQ(err, r.err);
        }
}

namespace {

// Every file under dir, by name, with its bytes.
std::string filesUnder(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& n : names) all += n.substr(dir.size()) + "\n" + readFile(n);
    return all;
}

}  // namespace

// Motifs trained side by side print what one thread prints, in the same order: the notes of
// every model (some motifs here are too short for MaxMcOrder 3), the warning of a cutoff raised
// to the minimum between the lines on standard output, and at a failure in the middle of the
// list (a motif name taken twice, a cutoff that is no finite number) the lines of the motifs
// before it, the failure, and nothing of the later motifs.
TEST(MotifTraining, ThreadsPrintWhatOneThreadPrintsInListOrder) {
    struct Case {
        const char* what;
        int failsAt;            // position in directory order of the failing motif, -1 for none
        const char* failure;    // "name" or "cutoff"
    };
    const std::vector<Case> cases = {{"no failure", -1, ""}, {"a name taken twice", 4, "name"},
                                     {"a cutoff of inf", 3, "cutoff"}, {"the first motif", 0, "cutoff"}};
    const char* const sites[] = {"ACGTAC\nACGTAA\nACCTAC\nTCGTAC\n", "GGAT\nGCAT\n", "TTGACA\nTTGACT\nATGACA\n"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (int m = 0; m < 9; ++m)
            dir.write("motifs/m" + std::to_string(m) + ".mf", ">M" + std::to_string(m) + "\n" + sites[m % 3]);
        std::vector<std::string> order;
        ASSERT_EQ(9, read_dir(dir / "motifs", order));
        // The motif of file mK is MK.
        auto nameAt = [&](int position) {
            std::string name = "M";
            name += order[static_cast<std::size_t>(position)][1];
            return name;
        };
        std::string conf = std::string(kBaseConf) + "MaxMcOrder 3\nLogRatio 1\n" + nameAt(1) + " -1000\n";
        if (c.failsAt >= 0 && std::string(c.failure) == "cutoff") conf += nameAt(c.failsAt) + " inf\n";
        if (c.failsAt >= 0 && std::string(c.failure) == "name")
            dir.write("motifs/" + order[static_cast<std::size_t>(c.failsAt)], ">" + nameAt(0) + "\n" + sites[0]);
        dir.write("Tivra.conf", conf);
        dir.write("bg.fa", ">bg\nACGTTGCAAGTCCATGACGGATTACAGGCTTAACGTAGCTAGGCATCGATCGTTAGCAAGT\n");
        dir.write("seq.fa", ">s\nGGATTTGACAACGTACTTGACTGCATACGTAA\n");
        dir.mkdir("out");

        const RunResult one = runTivra(dir.path(), {"seq.fa"});
        const std::string files = filesUnder(dir.path());
        EXPECT_EQ(c.failsAt < 0 ? 0 : 1, one.status);
        // The motif lines on standard output: the motifs before the failure, in directory order.
        std::string lines;
        for (std::size_t at = 0; (at = one.out.find("\nM", at)) != std::string::npos; ++at) {
            lines.append(one.out, at + 1, 2);
            lines += ' ';
        }
        std::string expected;
        for (int m = 0; m < (c.failsAt < 0 ? 9 : c.failsAt); ++m) {
            expected += nameAt(m);
            expected += ' ';
        }
        EXPECT_EQ(expected, lines);
        if (c.failsAt >= 0) {
            const char* says = std::string(c.failure) == "name" ? "is already used by file" : "not a finite number";
            EXPECT_NE(std::string::npos, one.err.find(says)) << one.err;
        }
        // The notes and the raised cutoff are there to be ordered.
        EXPECT_NE(std::string::npos, one.out.find("Warning: The maximum Markov order is reset"));
        if (c.failsAt != 0 && c.failsAt != 1) {
            EXPECT_NE(std::string::npos, one.err.find("The cutoff is changed from -1000"));
        }

        for (const char* threads : {"2", "3"}) {
            SCOPED_TRACE(std::string("threads ") + threads);
            std::filesystem::remove_all(dir / "out");
            std::filesystem::remove(dir / "hits.txt");
            dir.mkdir("out");
            const RunResult many = runTivra(dir.path(), {"--threads", threads, "seq.fa"});
            EXPECT_EQ(one.status, many.status);
            EXPECT_EQ(one.out, many.out);
            EXPECT_EQ(one.err, many.err);
            EXPECT_EQ(files, filesUnder(dir.path()));
        }
    }
}

namespace {

// `count` lines of `width` letters drawn from a fixed generator.
std::string randomLines(std::size_t width, int count) {
    std::mt19937 rng(static_cast<unsigned>(width));
    std::string text;
    for (int s = 0; s < count; ++s) {
        for (std::size_t i = 0; i < width; ++i) text += "ACGT"[rng() % 4];
        text += '\n';
    }
    return text;
}

// setUp with motif W of 30 sites of `width` letters and a background of 2000 random letters.
void setUpWide(const TempDir& dir, const std::string& conf, std::size_t width) {
    setUp(dir, conf, ">W\n" + randomLines(width, 30));
    dir.write("bg.fa", ">bg\n" + randomLines(100, 20));
}

// The refusal of a model of width w at Markov order k, by hand: w x 4^(k+1) entries, and the
// highest order that keeps them within 2^26.
std::string limitMessage(const std::string& source, unsigned long long width, int order, int fits) {
    return "Error: the model of motif W (" + source + ") would need about " + std::to_string(width << (2 * order + 2)) +
           " table entries per structure (width " + std::to_string(width) + " x 4^" + std::to_string(order + 1) +
           " at Markov order " + std::to_string(order) +
           "), more than the limit of 67108864 (64 Mi): lower MaxMcOrder to " + std::to_string(fits) + " or less\n";
}

}  // namespace

// A model needs about width x 4^(order+1) table entries per structure; beyond 2^26 it is refused
// before anything is trained, by the one-process run and by train alike. A negative MaxMcOrder
// counts by its absolute value, as the model reads it, and no further than the motif's last
// position, which no model goes beyond.
TEST(MotifTraining, ModelsBeyondTheTableLimitAreRefusedBeforeTraining) {
    struct Case {
        const char* what;
        std::size_t width;
        const char* maxOrder;
        std::string err;  // empty: trained
    };
    const std::string source = "motifs/m.mf";
    const std::vector<Case> cases = {
        {"just under: 16 x 4^11 = 2^26", 16, "10", ""},
        {"just over: 17 x 4^11", 17, "10", limitMessage(source, 17, 10, 9)},
        {"negative, just over", 17, "-10", limitMessage(source, 17, 10, 9)},
        {"negative, just under", 16, "-10", ""},
        {"negative beyond the width: order 7 at most", 8, "-40", ""},
        {"width 30 at order 12", 30, "12", limitMessage(source, 30, 12, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        setUpWide(dir, std::string("MaxMcOrder ") + c.maxOrder + "\nmodel 1\n", c.width);
        const RunResult one = runTivra(dir.path(), {"seq.fa"});
        const RunResult train = runTivra(dir.path(), {"train", "--models", "m.bundle"});
        if (c.err.empty()) {
            EXPECT_EQ(0, one.status) << one.err;
            EXPECT_EQ(0, train.status) << train.err;
            EXPECT_TRUE(std::filesystem::exists(dir / "m.bundle"));
            continue;
        }
        for (const RunResult& r : {one, train}) {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ("Total number of motif files:\t1\n", r.out);
            EXPECT_EQ(c.err, r.err);
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
        EXPECT_FALSE(std::filesystem::exists(dir / "hits.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir / "m.bundle"));
    }
}

// A bundle written before the limit may hold a model beyond it: its tables are not read, and
// the scan stops there, before any result file, naming the motif, the bundle and the limit. The
// motif model and the background model are each checked.
TEST(MotifTraining, BundleModelsBeyondTheTableLimitAreRefusedOnLoading) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background model" : "motif model");
        TempDir dir;
        setUpWide(dir, "MaxMcOrder 2\n", 30);
        ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle"}).status);
        ModelBundle bundle = loadModelBundle(dir / "m.bundle");
        ASSERT_EQ(1u, bundle.records.size());
        // What a training at Markov order 12 would have declared.
        MotifRecord& record = bundle.records.front();
        if (background)
            record.background.maxOrder = 12;
        else
            record.model.maxOrder = 12;
        writeModelBundle(dir / "big.bundle", bundle.fingerprint, bundle.records);

        const RunResult r = runTivra(dir.path(), {"scan", "--models", "big.bundle", "--pvalues", "seq.fa"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(limitMessage("motifs/m.mf, in the model bundle big.bundle", 30, 12, 9), r.err);
        EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
        EXPECT_FALSE(std::filesystem::exists(dir / "hits.txt"));
    }
}
