// The progress line: drawn on standard error only when it is a terminal (here a
// pseudo-terminal), never with --quiet, and cleared before anything else is printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "driver/progress_line.h"
#include "driver_test_util.h"
#include "pipeline_fixture.h"

namespace {

using namespace driver_test;

const std::string kClear = "\r\x1b[K";

// Runs the program in dir with standard error on a pseudo-terminal and standard output in a
// file; `err` is every byte the terminal received.
RunResult runOnTerminal(const std::string& dir, const std::vector<std::string>& args) {
    TempDir capture;
    const std::string outPath = capture / "stdout";
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(outFd, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        execTivra(args);
    }
    close(slave);
    RunResult r;
    // Read while the program runs, so that it never waits on a full terminal; the terminal
    // reports an error once the program has ended and closed its side.
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) r.err.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(master);
    int raw = 0;
    waitpid(pid, &raw, 0);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(outPath);
    return r;
}

// Two motifs, M with its cutoff fixed below the minimum (a warning on standard error) and D,
// scanned over a record holding hits of M.
void setUp(const TempDir& dir) {
    dir.write("Tivra.conf",
              "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nMaxMcOrder 2\nLogRatio 0\n"
              "M -20\n");
    dir.write("motifs/m.mf", kMotifM);
    dir.write("motifs/d.mf", kMotifD);
    dir.write("bg.fa", kBackground);
    dir.write("seq.fa", ">s1 chr1\nacatGTTacatACT\n>s2 chr2\nttacatcc\n");
    dir.mkdir("out");
}

const std::string kWarning = "Warning: the log probabilities of some motifs in your training set (motifs/m.mf) are "
                             "less than the minimum cutoff value\nThe cutoff is changed from -20 to the minimum "
                             "cutoff value -15\n";

TEST(ProgressLine, DrawnOnATerminalAndClearedBeforeEveryMessage) {
    TempDir plain;
    setUp(plain);
    const RunResult expected = runTivra(plain.path(), {"seq.fa"});
    ASSERT_EQ(0, expected.status) << expected.err;
    // Without a terminal, standard error holds the warning and nothing else.
    EXPECT_EQ(kWarning, expected.err);

    TempDir dir;
    setUp(dir);
    const RunResult r = runOnTerminal(dir.path(), {"seq.fa"});
    EXPECT_EQ(0, r.status);
    // Standard output and the result files are those of the run without a terminal.
    EXPECT_EQ(expected.out, r.out);
    EXPECT_EQ(readFile(plain / "hits.txt"), readFile(dir / "hits.txt"));
    EXPECT_EQ(readFile(plain / "out/summary.txt"), readFile(dir / "out/summary.txt"));

    // The terminal turns "\n" into "\r\n".
    std::string warning;
    for (char c : kWarning) warning += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::size_t trainingM = r.err.find("\rTraining motif ");
    ASSERT_NE(std::string::npos, trainingM) << r.err;
    // Which motif comes first is the directory's order; both are named with their number.
    for (const char* line : {"of 2: M\x1b[K\r", "of 2: D\x1b[K\r"})
        EXPECT_NE(std::string::npos, r.err.find(line)) << line << " in " << r.err;
    const std::size_t at = r.err.find(warning);
    ASSERT_NE(std::string::npos, at) << r.err;
    EXPECT_EQ(kClear, r.err.substr(at - kClear.size(), kClear.size()));
    EXPECT_NE(std::string::npos, r.err.find("\rScanning: 0.0 Mbp, "));
    EXPECT_NE(std::string::npos, r.err.find("\rWriting the histogram files and the summary\x1b[K\r"));
    // The line is cleared at the end.
    ASSERT_GE(r.err.size(), kClear.size());
    EXPECT_EQ(kClear, r.err.substr(r.err.size() - kClear.size()));
}

TEST(ProgressLine, NothingWithQuietOrWithoutATerminal) {
    TempDir dir;
    setUp(dir);
    // Without the warning standard error stays empty on the terminal too.
    dir.write("Tivra.conf", "motifDir motifs\nbgseqFile bg.fa\noutDir out\noutFile hits.txt\nMaxMcOrder 2\nLogRatio 0\n");
    const RunResult quiet = runOnTerminal(dir.path(), {"--quiet", "--threads", "2", "seq.fa"});
    EXPECT_EQ(0, quiet.status);
    EXPECT_EQ("", quiet.err);
    const RunResult plain = runTivra(dir.path(), {"--threads", "2", "seq.fa"});
    EXPECT_EQ(0, plain.status);
    EXPECT_EQ("", plain.err);
    EXPECT_EQ(plain.out, quiet.out);
}

// A failure ends the run after the line is cleared: its message starts on an empty line.
TEST(ProgressLine, ClearedBeforeAFailureIsReported) {
    TempDir dir;
    setUp(dir);
    dir.write("seq.fa", "acat\n");  // no header line: refused once the motifs are trained
    const RunResult r = runOnTerminal(dir.path(), {"seq.fa"});
    EXPECT_EQ(1, r.status);
    const std::size_t at = r.err.find("Error: the sequence file seq.fa is not a FASTA file");
    ASSERT_NE(std::string::npos, at) << r.err;
    EXPECT_EQ(kClear, r.err.substr(at - kClear.size(), kClear.size()));
}

// Without --pvalues the report's p-value tables are built after the scan, on the run's threads,
// behind a line of their own; the pages are those of a run on one thread without a terminal.
TEST(ProgressLine, ReportTablesBuiltOnThreadsBehindTheirOwnLine) {
    TempDir plain;
    setUp(plain);
    const RunResult expected = runTivra(plain.path(), {"--report", "rep", "seq.fa"});
    ASSERT_EQ(0, expected.status) << expected.err;

    TempDir dir;
    setUp(dir);
    const RunResult r = runOnTerminal(dir.path(), {"--report", "rep", "--threads", "2", "seq.fa"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("\rBuilding the report's p-value tables: 2 of 2\x1b[K\r")) << r.err;
    for (const char* page : {"index.html", "M.html", "D.html"}) {
        EXPECT_NE(std::string::npos, readFile(plain / ("rep/" + std::string(page))).find("expected by chance")) << page;
        EXPECT_EQ(readFile(plain / ("rep/" + std::string(page))), readFile(dir / ("rep/" + std::string(page)))) << page;
    }
    ASSERT_GE(r.err.size(), kClear.size());
    EXPECT_EQ(kClear, r.err.substr(r.err.size() - kClear.size()));
}

// The scanning line says what is known: the share of the file and the time left when its
// size is known, otherwise the compressed bytes read.
TEST(ProgressLine, ScanningText) {
    ScanProgress p;
    p.letters = 25e6;
    p.fileBytes = 25.5e6;
    p.fileSize = 102000000;
    EXPECT_EQ("Scanning: 25.0 Mbp, 25% of 102.0 MB, 12.5 Mbp/s, 0:06 left", scanProgressText(p, 2.0));
    p.compressed = true;
    p.fileBytes = 3e6;
    p.fileSize = 30000000;
    EXPECT_EQ("Scanning: 25.0 Mbp, 10% of 30.0 MB compressed, 2.5 Mbp/s, 1:30 left", scanProgressText(p, 10.0));
    EXPECT_EQ("Scanning: 25.0 Mbp, 10% of 30.0 MB compressed, 0.1 Mbp/s, 1:00:00 left", scanProgressText(p, 400.0));
    p.fileSize = 0;
    EXPECT_EQ("Scanning: 25.0 Mbp from 3.0 MB compressed, 5.0 Mbp/s", scanProgressText(p, 5.0));
    p.compressed = false;
    EXPECT_EQ("Scanning: 25.0 Mbp", scanProgressText(p, 0.0));
}

}  // namespace
