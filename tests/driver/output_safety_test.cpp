// Output safety: runs refused before any work (results that would overwrite inputs, unusable
// result places, a busy output directory), inputs that must not pass for success, and results
// that appear whole or not at all when a write fails or the process is killed.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver_test_util.h"
#include "pipeline_fixture.h"
#include "run/output_checks.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

// Cases add their own lines after these, and a key given twice takes its later value: with
// "outFile seq.fa" appended, the expected message names seq.fa and not hits.txt.
const char* const kConf = "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nLogRatio 0\n";
// Motif M has no dependent position: the order reset is reported for the motif and its background.
const std::string kHeadM = std::string("Total number of motif files:\t1\n") + kResetTo0 + kResetTo0;

// Builds the smallest directory on which a run succeeds. The conf text goes behind kConf, so a
// case states just what it changes.
void setUp(const TempDir& dir, const std::string& conf, const std::string& sequences = ">s\ngACATg\n") {
    dir.write("Tivra.conf", kConf + conf);
    dir.write("motifs/m.mf", kMotifM);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", sequences);
    // The program does not make the output directory itself: the "outDir missing" case below
    // expects a refusal when it is absent.
    dir.mkdir("out");
}

// An empty sequence file succeeds, with this warning.
const std::string kNoRecord = "Warning: the sequence file seq.fa holds no sequence record\n";

// Every regular file under dir (relative path -> content).
std::map<std::string, std::string> filesUnder(const std::string& dir) {
    // Keys are relative to dir, so the trees of two temporary directories compare equal when their
    // files do. Comparing two such maps shows a file added, removed or changed; an empty directory
    // goes unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = readFile(e.path().string());
    return files;
}

// Each case is one faulty setup, and the run must end with status 1, one exact message and an
// untouched directory. The cases show that files are compared by identity and not by spelling:
// ./out/../seq.fa and a hard link are both recognised, and so are two names of a summary file that
// does not exist yet.
TEST(OutputSafety, RunsRefusedBeforeAnyWork) {
    struct Case {
        const char* what;
        std::string conf;
        // Called after setUp and before the snapshot, so it can add links, files or directories
        // that the case needs.
        std::function<void(const TempDir&)> prepare;
        std::vector<std::string> args;
        // The whole of standard error, compared exactly, so an extra warning fails the case too.
        std::string err;
    };
    auto noop = [](const TempDir&) {};
    // The overwrite messages are put together as role and path, this text, the other role and
    // path, then the ending below. Both paths appear as the user wrote them, for example
    // ./out/../seq.fa.
    const std::string same = " is the same file as the ";
    const std::string overwrite = ": the run would overwrite its input\n";
    const std::vector<Case> cases = {
        {"hit file is the sequence file", "outFile seq.fa\n", noop, {"seq.fa"},
         "Error: the hit file (outFile) seq.fa" + same + "sequence file seq.fa" + overwrite},
        {"hit file is the sequence file by another name", "outFile ./out/../seq.fa\n", noop, {"seq.fa"},
         "Error: the hit file (outFile) ./out/../seq.fa" + same + "sequence file seq.fa" + overwrite},
        {"hit file is a hard link of the background", "outFile hl.fa\n",
         [](const TempDir& d) { fs::create_hard_link(d / "bg.fa", d / "hl.fa"); }, {"seq.fa"},
         "Error: the hit file (outFile) hl.fa" + same + "background file (bgseqFile) bg.fa" + overwrite},
        {"hit file is the settings file", "outFile Tivra.conf\n", noop, {"seq.fa"},
         "Error: the hit file (outFile) Tivra.conf" + same + "settings file Tivra.conf" + overwrite},
        {"hit file is a motif file", "outFile motifs/m.mf\n", noop, {"seq.fa"},
         "Error: the hit file (outFile) motifs/m.mf" + same + "motif file motifs/m.mf" + overwrite},
        {"hit file is the summary, not there yet", "outFile out/summary.txt\n", noop, {"seq.fa"},
         "Error: the hit file (outFile) out/summary.txt" + same + "summary file out/summary.txt" + overwrite},
        {"summary is the background", "outDir .\nbgseqFile summary.txt\n",
         [](const TempDir& d) { d.write("summary.txt", kBackground); }, {"seq.fa"},
         "Error: the summary file ./summary.txt" + same + "background file (bgseqFile) summary.txt" + overwrite},
        {"outDir missing", "outDir none\n", noop, {"seq.fa"},
         "Error: the output directory (outDir) none does not exist\n"},
        {"outDir a file", "outDir seq.fa\n", noop, {"seq.fa"},
         "Error: the output directory (outDir) seq.fa is not a directory\n"},
        {"outFile in a missing directory", "outFile none/hits.txt\n", noop, {"seq.fa"},
         "Error: the directory of the hit file (outFile) none does not exist\n"},
        {"outFile a directory", "outFile out\n", noop, {"seq.fa"},
         "Error: the hit file (outFile) out is a directory\n"},
        {"BED file is the sequence file", "", noop, {"--bed", "seq.fa", "seq.fa"},
         "Error: the BED file seq.fa" + same + "sequence file seq.fa" + overwrite},
        {"BED file is a motif file", "", noop, {"--bed", "motifs/m.mf", "seq.fa"},
         "Error: the BED file motifs/m.mf" + same + "motif file motifs/m.mf" + overwrite},
        {"BED file is the hit file", "outFile hits.txt\n", noop, {"--bed", "./hits.txt", "seq.fa"},
         "Error: the BED file ./hits.txt" + same + "hit file (outFile) hits.txt" + overwrite},
        {"BED file in a missing directory", "", noop, {"--bed", "none/hits.bed", "seq.fa"},
         "Error: the directory of the BED file none does not exist\n"},
        {"settings file a directory", "", [](const TempDir& d) { d.mkdir("confdir"); }, {"seq.fa", "confdir"},
         "Can't read parameter settings file: confdir (it is a directory)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        setUp(dir, c.conf);
        c.prepare(dir);
        // Taken after prepare, so that the files a case adds count as present before the run. The
        // comparison at the end then shows that the refused run wrote nothing, not even a
        // temporary file.
        const auto before = filesUnder(dir.path());
        const RunResult r = runTivra(dir.path(), c.args);
        EXPECT_EQ(1, r.status);
        // Even the "Total number of motif files" line is missing, which shows that the refusal
        // comes before the motif files are counted.
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(before, filesUnder(dir.path()));
    }
}

// The lock is an flock on the output directory itself, so no lock file is needed and nothing stale
// can stay behind when a run dies.
TEST(OutputSafety, OneRunPerOutputDirectory) {
    TempDir dir;
    setUp(dir, "");
    // An flock belongs to the open file description, so the program's own open of the directory
    // conflicts with this one. O_CLOEXEC keeps the descriptor from being inherited across exec by
    // the program under test.
    const int fd = ::open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(0, ::flock(fd, LOCK_EX));  // as a run in progress holds it
    RunResult r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Error: the output directory (outDir) out is in use by another run\n", r.err);
    ::close(fd);
    // Closing the descriptor released the lock, so the same command now goes through.
    r = runTivra(dir.path(), {"seq.fa"});
    EXPECT_EQ(0, r.status) << r.err;
    // The exact listing shows that neither the refused run nor the locking left a file among the
    // results. There is one pair of M files, for order 0, because the order is reset to 0.
    EXPECT_EQ((std::vector<std::string>{"M_mc0.loc", "M_mc0.txt", "summary.txt"}),
              [&] {
                  std::vector<std::string> names;
                  for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename());
                  // Directory iteration has no specified order, so the names are sorted before
                  // they are compared.
                  std::sort(names.begin(), names.end());
                  return names;
              }());
}

// Runs with different output directories but one hit file: the second is refused while the
// first runs, whichever path or link names the file; /dev/null is shared freely.
TEST(OutputSafety, OneRunPerHitFile) {
    TempDir dir;
    setUp(dir, "");
    dir.mkdir("out2");
    dir.write("hits.txt", "earlier hits\n");
    fs::create_symlink("hits.txt", dir / "hits-link");
    // The appended outDir and outFile replace those of kConf. With a separate output directory the
    // directory lock cannot cause the refusal, which leaves the hit file lock as the one being
    // tested.
    dir.write("other.conf", std::string(kConf) + "outDir out2\noutFile ./hits-link\n");
    // The message gives the path as the settings spell it, not the file that the link leads to.
    const std::string inUse = "Error: the hit file (outFile) ./hits-link is in use by another run\n";
    {
        // The lock is taken on the real name while the run arrives through the link, so both must
        // resolve to one file. It lasts to the end of this block.
        const HitFileLock held(dir / "hits.txt");  // as a run in progress holds it
        const RunResult r = runTivra(dir.path(), {"seq.fa", "other.conf"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(inUse, r.err);
        EXPECT_EQ("earlier hits\n", readFile(dir / "hits.txt"));
        // Training succeeds while the lock is held, although Tivra.conf names the locked hits.txt.
        // The scan that follows is refused like a full run.
        ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle"}).status);
        const RunResult scan = runTivra(dir.path(), {"scan", "--models", "m.bundle", "seq.fa", "other.conf"});
        EXPECT_EQ(1, scan.status);
        EXPECT_EQ(inUse, scan.err);
    }
    EXPECT_EQ(0, runTivra(dir.path(), {"seq.fa", "other.conf"}).status);
    // Read by its real name, hits.txt has new content: the run wrote to the target of the link and
    // did not just put a new file in the link's place.
    EXPECT_NE("earlier hits\n", readFile(dir / "hits.txt"));

    dir.write("null.conf", std::string(kConf) + "outFile /dev/null\n");
    // Held during the next run, which must succeed all the same. A lock here would make unrelated
    // runs that discard their hits block one another.
    const HitFileLock null("/dev/null");
    EXPECT_EQ(0, runTivra(dir.path(), {"seq.fa", "null.conf"}).status);
}

// These faults come to light after the early checks, so standard output already holds the training
// lines. What counts is that a failing run leaves the earlier hit file as it was.
TEST(OutputSafety, InputsThatMustNotPassForSuccess) {
    struct Case {
        const char* what;
        // Its first letter also selects the expected standard output below. An empty text or one
        // starting with h (hisInterval) reaches a usable cutoff and prints the motif line; mcPrior
        // and "M nan" do not. A new case must fit this rule, or the rule must change.
        std::string conf;
        std::string sequences;
        std::string err;  // empty: the run succeeds
    };
    // The progress line of motif M: its name, its order 0 and its cutoff, which is the score of
    // tccg.
    const std::string motifLine = "M\t0\t" + fmt(motifScore("tccg")) + "\n";
    // The coordinate case sits right on the limit: ACAT starts at index 1 of gACAT and the header
    // offset is 2147483647, so the hit lies at 2147483648, which is 2^31. The NUL case gives its
    // length because a string built from a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"no header line", "", "ACATTCCG\n",
         "Error: the sequence file seq.fa is not a FASTA file: it holds no '>' header line\n"},
        {"a NUL byte", "", std::string(">s\nACAT\0TCCG\n", 14),
         "Error: the sequence file seq.fa is not a FASTA file: it holds a NUL byte\n"},
        {"white space only: no hits", "", " \n\t\n", kNoRecord},
        {"nothing: no hits", "", "", kNoRecord},
        {"prior too large for a cutoff", "mcPrior 1e308\n", ">s\nACAT\n",
         "Error: the cutoff of motif M (motifs/m.mf) is -nan, not a finite number; check mcPrior 1e+308 and any "
         "fixed cutoff line for M in the settings file\n"},
        {"fixed cutoff nan", "M nan\n", ">s\nACAT\n",
         "Error: the cutoff of motif M (motifs/m.mf) is nan, not a finite number; check mcPrior 0.05 and any "
         "fixed cutoff line for M in the settings file\n"},
        // ACAT scores about -2.2: bin -2.2e12 has no 32-bit number.
        {"bin width too small", "hisInterval 1e-12\n", ">s\nACAT\n",
         "Error: the hit score " + fmt(motifScore("acat")) +
             " of motif M has no histogram bin: the histogram bin width hisInterval 1e-12 is too small for it\n"},
        {"coordinate beyond 2^31", "", ">s x 2147483647\ngACAT\n",
         "Error: the hit coordinate 2147483648 of motif M has no histogram bin: position histograms count "
         "coordinates below 2^31 only\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        setUp(dir, c.conf, c.sequences);
        // Old content makes both outcomes visible: a failed run must keep it, and a successful run
        // without hits must replace it with an empty file.
        dir.write("hits.txt", "earlier hits\n");
        const RunResult r = runTivra(dir.path(), {"seq.fa"});
        EXPECT_EQ(c.err, r.err);
        // The cases without a record are the ones that succeed; their message is a warning, not an
        // error.
        if (c.err == kNoRecord) {
            EXPECT_EQ(0, r.status);
            EXPECT_EQ("", readFile(dir / "hits.txt"));
            continue;
        }
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("earlier hits\n", readFile(dir / "hits.txt"));
        // A motif without a usable cutoff gets no progress line.
        EXPECT_EQ(c.conf.empty() || c.conf[0] == 'h' ? kHeadM + motifLine : kHeadM, r.out);
    }
}

TEST(OutputSafety, SettingsHygiene) {
    TempDir dir;
    setUp(dir, "");
    // Byte-order marks in front of the settings and the motif file; cutoff lines naming no motif
    // (misspelt keys among them, with the key within two edits, case aside, suggested) are named
    // in byte order, before the sequence file is read.
    dir.write("Tivra.conf", "\xEF\xBB\xBF" + std::string(kConf) +
                                "zeta 1\noutdir x\nMM 2\nMaxMCOrder 2\nmotifdr x\noutputDir x\n");
    // Both marks must be dropped before parsing. Otherwise the mark would stick to motifDir, the
    // first key of kConf, or stand in front of the '>' of the name line.
    dir.write("motifs/m.mf", "\xEF\xBB\xBF" + std::string(kMotifM));
    // The sequence file does not exist, so its error comes last and fixes the order: training
    // output, then the warnings, then the attempt to open the sequences.
    const RunResult r = runTivra(dir.path(), {"none.fa"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kHeadM + "M\t0\t" + fmt(motifScore("tccg")) + "\n", r.out);
    // Byte order puts capitals first, so MM precedes MaxMCOrder and both precede motifdr. With
    // case ignored, motifdr is one edit from motifDir and outdir is none from outDir, so both get
    // a suggestion; outputDir is three edits from outDir and gets none.
    EXPECT_EQ("Warning: the settings line for MM names no motif and is ignored\n"
              "Warning: the settings line for MaxMCOrder names no motif and is ignored (did you mean MaxMcOrder?)\n"
              "Warning: the settings line for motifdr names no motif and is ignored (did you mean motifDir?)\n"
              "Warning: the settings line for outdir names no motif and is ignored (did you mean outDir?)\n"
              "Warning: the settings line for outputDir names no motif and is ignored\n"
              "Warning: the settings line for zeta names no motif and is ignored\n"
              "the file: none.fa can not be opened",
              r.err);
}

// A pipe can be read once, but two motifs need the background here. The run from standard input
// must therefore keep what it read and give the same output as the run from a file.
TEST(OutputSafety, BackgroundFromAPipeServesEveryMotif) {
    TempDir file, pipe;
    for (const TempDir* d : {&file, &pipe}) {
        // The later "bgseqFile -" replaces bg.fa of kConf and makes the program read the
        // background from standard input.
        setUp(*d, d == &pipe ? "MaxMcOrder 2\nbgseqFile -\n" : "MaxMcOrder 2\n", ">s\ngACATgACTtt\n");
        d->write("motifs/d.mf", kMotifD);
    }
    const RunResult fromFile = runTivra(file.path(), {"seq.fa"});
    const RunResult fromPipe = runTivra(pipe.path(), {"seq.fa"}, std::string(kBackground));
    ASSERT_EQ(0, fromFile.status) << fromFile.err;
    EXPECT_EQ(0, fromPipe.status) << fromPipe.err;
    EXPECT_EQ(fromFile.out, fromPipe.out);
    EXPECT_EQ(fromFile.err, fromPipe.err);
    // The settings differ on purpose, so they are removed before the two trees are compared in
    // full.
    fs::remove(file / "Tivra.conf");
    fs::remove(pipe / "Tivra.conf");
    EXPECT_EQ(filesUnder(file.path()), filesUnder(pipe.path()));
}

// ---------------------------------------------------------------------------------------------
// Results whole or not at all

// A run with every result file: two orders of motif D, reports on.
const char* const kFullConf = "MaxMcOrder 2\nmodel 1\nprintModel 1\nhisInterval 1\n";
// The earlier and the later input. Their results differ, so a file from the first run can be told
// from one of the second wherever the input affects it.
const char* const kOldSeq = ">s\nACTgAGT\n";
const char* const kNewSeq = ">s\nACTACTgGTT\n>t 1 5\nGTTACT\n";
// The loops below go through this list, so a result file of a new kind is not covered until it is
// added here.
const std::vector<std::string> kResults = {"hits.txt",     "out/summary.txt", "out/D.cutoff", "out/D.model",
                                           "out/D_mc0.txt", "out/D_mc1.txt",  "out/D_mc0.loc", "out/D_mc1.loc"};

// Motif M is removed so that D is the one motif trained and the result names are those of
// kResults.
void setUpFull(const TempDir& dir, const std::string& sequences) {
    setUp(dir, kFullConf, sequences);
    fs::remove(dir / "motifs/m.mf");
    dir.write("motifs/d.mf", kMotifD);
}

// A missing file is left out without a failure. Callers that need the full set must compare sizes,
// as the write failure test does.
std::map<std::string, std::string> results(const TempDir& dir) {
    std::map<std::string, std::string> r;
    for (const std::string& name : kResults)
        if (fs::exists(dir / name)) r[name] = readFile(dir / name);
    return r;
}

// The complete results of a run on `sequences`, made in a directory of their own.
std::map<std::string, std::string> completeResults(const std::string& sequences) {
    TempDir dir;
    setUpFull(dir, sequences);
    const RunResult r = runTivra(dir.path(), {"seq.fa"});
    // An EXPECT and not an ASSERT, because ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(0, r.status) << r.err;
    return results(dir);
}

// Names of temporary files left in dir and dir/out.
std::vector<std::string> leftovers(const TempDir& dir) {
    // Results are first written under a name containing ".tmp."; such a name still present after a
    // run is an unfinished file.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) names.push_back(e.path().string());
    return names;
}

// Each result file is the previous complete one or the new complete one, never anything else.
void expectWholeResults(const TempDir& dir, const std::map<std::string, std::string>& old,
                        const std::map<std::string, std::string>& fresh) {
    // Each file is judged by itself, so a mix of earlier and new files passes. A file that does
    // not exist is not reported here.
    for (const auto& [name, content] : results(dir))
        EXPECT_TRUE(content == old.at(name) || content == fresh.at(name)) << name << " holds:\n" << content;
}

// For each result file in turn, a good run on the earlier input is followed by a run on the new
// input in which writes to that one file fail.
TEST(OutputSafety, EachResultFileFailingToWriteLeavesTheOthersWhole) {
    const auto old = completeResults(kOldSeq);
    const auto fresh = completeResults(kNewSeq);
    // Makes sure the full setup really produces every listed file; otherwise the lookups by name
    // below would throw.
    ASSERT_EQ(kResults.size(), old.size());
    for (const std::string& failing : kResults) {
        SCOPED_TRACE(failing);
        TempDir dir;
        setUpFull(dir, kOldSeq);
        ASSERT_EQ(0, runTivra(dir.path(), {"seq.fa"}).status);
        dir.write("seq.fa", kNewSeq);
        // Writes into the files that would become `failing` end in ENOSPC.
        ::setenv("TIVRA_FAIL_WRITES", (fs::path(failing).filename().string() + ".tmp.").c_str(), 1);
        ::setenv("LD_PRELOAD", TIVRA_FAIL_WRITES_SHIM, 1);
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);  // the shim comes before the sanitizer
        // The program inherits the variables set above, so they are removed right after this run;
        // the next round starts with a run that must be able to write. For out/D_mc0.txt the
        // pattern is "D_mc0.txt.tmp.", which leaves D_mc1.txt writable.
        const RunResult r = runTivra(dir.path(), {"seq.fa"});
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("TIVRA_FAIL_WRITES");
        EXPECT_EQ(1, r.status);
        EXPECT_NE(std::string::npos, r.err.find(fs::path(failing).filename().string())) << r.err;
        // The failing file must be the earlier one exactly, while the others may be either
        // version. The expected content was made in another directory, so results must not depend
        // on where the run takes place.
        EXPECT_EQ(old.at(failing), readFile(dir / failing));
        expectWholeResults(dir, old, fresh);
        // After a write error the program is still running and must remove its temporary files,
        // unlike after a kill.
        EXPECT_EQ(std::vector<std::string>{}, leftovers(dir));
    }
}

TEST(OutputSafety, AKilledRunLeavesWholeResults) {
    // The example data, scanned in small blocks so that the scan takes a while.
    const std::string example = std::string(TIVRA_SOURCE_DIR) + "/example";
    const std::string conf = "motifDir " + example + "/motifs\nbgseqFile " + example +
                             "/background.fa\noutDir out\noutFile hits.txt\nprintModel 1\nhisInterval 0.1\n";
    const std::string newSeq = readFile(example + "/sequences.fa");
    // A shorter input, cut at a byte count and not at a record, is enough to give an earlier set
    // of results.
    const std::string oldSeq = newSeq.substr(0, newSeq.size() / 3);
    auto prepare = [&](const TempDir& d, const std::string& seq) {
        d.write("Tivra.conf", conf);
        d.write("seq.fa", seq);
        d.mkdir("out");
    };
    auto snapshot = [](const TempDir& d) {
        auto files = filesUnder(d.path());
        // erase returns the next iterator, so the loop header has no increment of its own. The two
        // inputs are dropped because seq.fa changes between the runs and neither is a result.
        for (auto it = files.begin(); it != files.end();)
            it = it->first == "Tivra.conf" || it->first == "seq.fa" ? files.erase(it) : std::next(it);
        return files;
    };
    TempDir oldDir, newDir;
    prepare(oldDir, oldSeq);
    prepare(newDir, newSeq);
    ASSERT_EQ(0, runTivra(oldDir.path(), {"seq.fa"}).status);
    ASSERT_EQ(0, runTivra(newDir.path(), {"seq.fa"}).status);
    // Both references are made before the block size is lowered, so the test also relies on
    // results not depending on the block size.
    const auto old = snapshot(oldDir), fresh = snapshot(newDir);

    ::setenv("TIVRA_SCAN_BLOCK_WINDOWS", "64", 1);
    // The delays spread the kill over the run, from its start onwards. A run that finishes before
    // its kill is fine too, as its files are then the new complete ones.
    for (int delayMs : {0, 2, 5, 10, 20, 40, 80, 150, 300, 600}) {
        SCOPED_TRACE(delayMs);
        TempDir dir;
        prepare(dir, oldSeq);
        ASSERT_EQ(0, runTivra(dir.path(), {"seq.fa"}).status);
        dir.write("seq.fa", newSeq);
        // Forked by hand because runTivra returns after the program has ended, and the kill needs
        // the process id while it runs.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through exec or _exit, so it does not run the test program's exit
        // handlers or flush its buffers a second time.
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            ::execl(TIVRA_BINARY, TIVRA_BINARY, "--threads", "2", "seq.fa", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        for (const auto& [name, content] : snapshot(dir)) {
            // SIGKILL cannot be caught, so the program has no chance to clean up. Such a file is
            // harmless as it does not bear a result's name.
            if (name.find(".tmp.") != std::string::npos) continue;  // a kill may leave one
            ASSERT_TRUE(old.count(name) || fresh.count(name)) << name;
            // The count checks come before at, which would throw for a name that just one of the
            // two runs produces.
            EXPECT_TRUE((old.count(name) && content == old.at(name)) || (fresh.count(name) && content == fresh.at(name)))
                << name << " is neither the earlier nor the new complete file";
        }
    }
    ::unsetenv("TIVRA_SCAN_BLOCK_WINDOWS");
}

}  // namespace
