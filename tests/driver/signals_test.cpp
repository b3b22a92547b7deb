// Interrupted runs: SIGINT, SIGTERM and SIGHUP while results are being written remove the
// temporary files of the results in progress, end the process through the signal itself (a
// shell shows 128 + its number) and leave every earlier result as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver_test_util.h"

namespace {

using namespace driver_test;
namespace fs = std::filesystem;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Every regular file under dir but the inputs (relative path -> content).
std::map<std::string, std::string> results(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = fs::relative(e.path(), dir.path()).string();
        if (e.is_regular_file() && name != "Tivra.conf" && name != "seq.fa") files[name] = readFile(e.path().string());
    }
    return files;
}

std::vector<std::string> temporaryFiles(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) found.push_back(e.path().string());
    return found;
}

// The program started in dir with its output discarded.
pid_t start(const TempDir& dir, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        execTivra(args);
    }
    return pid;
}

// The raw wait status.
int waitFor(pid_t pid) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return raw;
}

// Waits until a temporary file appears under dir (up to 30 s); false if none did.
bool awaitTemporaryFile(const TempDir& dir) {
    for (int i = 0; i < 3000; ++i) {
        if (!temporaryFiles(dir).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The example data, scanned in small blocks so that the scan takes a while.
struct Example {
    std::string conf, newSeq, oldSeq;
    Example() {
        const std::string example = std::string(TIVRA_SOURCE_DIR) + "/example";
        conf = "motifDir " + example + "/motifs\nbgseqFile " + example +
               "/background.fa\noutDir out\noutFile hits.txt\nprintModel 1\nhisInterval 0.1\n";
        newSeq = readFile(example + "/sequences.fa");
        oldSeq = newSeq.substr(0, newSeq.size() / 3);
    }
    void prepare(const TempDir& d, const std::string& seq) const {
        d.write("Tivra.conf", conf);
        d.write("seq.fa", seq);
        d.mkdir("out");
    }
};

// A run stopped while its hit file is open: the BED file is a pipe nobody reads, so opening it
// waits, with the hit file's temporary file in place, until the signal comes.
TEST(Signals, ARunStoppedWhileWritingKeepsTheEarlierResults) {
    const Example example;
    for (const char* threads : {"1", "2"})
        for (const int sig : kSignals) {
            SCOPED_TRACE(std::string("threads ") + threads + ", signal " + std::to_string(sig));
            TempDir dir;
            example.prepare(dir, example.oldSeq);
            ASSERT_EQ(0, runTivra(dir.path(), {"seq.fa"}).status);
            const auto old = results(dir);
            dir.write("seq.fa", example.newSeq);
            ASSERT_EQ(0, ::mkfifo((dir / "hits.bed").c_str(), 0600));
            const pid_t pid = start(dir, {"--threads", threads, "--bed", "hits.bed", "seq.fa"});
            ASSERT_TRUE(awaitTemporaryFile(dir));
            ::kill(pid, sig);
            const int raw = waitFor(pid);
            ASSERT_TRUE(WIFSIGNALED(raw)) << "wait status " << raw;
            EXPECT_EQ(sig, WTERMSIG(raw));
            EXPECT_EQ(std::vector<std::string>{}, temporaryFiles(dir));
            EXPECT_EQ(old, results(dir));
        }
}

// Signals at many moments of a run on two threads, training and the histogram files included:
// every result is the earlier or the new complete file, and no temporary file is left.
TEST(Signals, SignalsAtAnyMomentLeaveWholeResultsAndNoTemporaryFile) {
    const Example example;
    TempDir oldDir, newDir;
    example.prepare(oldDir, example.oldSeq);
    example.prepare(newDir, example.newSeq);
    ASSERT_EQ(0, runTivra(oldDir.path(), {"seq.fa"}).status);
    ASSERT_EQ(0, runTivra(newDir.path(), {"seq.fa"}).status);
    const auto old = results(oldDir), fresh = results(newDir);

    ::setenv("TIVRA_SCAN_BLOCK_WINDOWS", "64", 1);
    int signalled = 0;
    int round = 0;
    for (int delayMs : {0, 3, 10, 30, 60, 120, 250, 500}) {
        const int sig = kSignals[round++ % 3];
        SCOPED_TRACE("after " + std::to_string(delayMs) + " ms, signal " + std::to_string(sig));
        TempDir dir;
        example.prepare(dir, example.oldSeq);
        ASSERT_EQ(0, runTivra(dir.path(), {"seq.fa"}).status);
        dir.write("seq.fa", example.newSeq);
        const pid_t pid = start(dir, {"--threads", "2", "seq.fa"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, sig);
        const int raw = waitFor(pid);
        // A run that ended before the signal came ended normally.
        ASSERT_TRUE(WIFSIGNALED(raw) ? WTERMSIG(raw) == sig : WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
        if (WIFSIGNALED(raw)) ++signalled;
        EXPECT_EQ(std::vector<std::string>{}, temporaryFiles(dir));
        for (const auto& [name, content] : results(dir))
            EXPECT_TRUE((old.count(name) && content == old.at(name)) || (fresh.count(name) && content == fresh.at(name)))
                << name << " is neither the earlier nor the new complete file";
    }
    ::unsetenv("TIVRA_SCAN_BLOCK_WINDOWS");
    EXPECT_GT(signalled, 0);
}

// The steps: a shard scan stopped at any moment leaves no partial file and no temporary one, an
// earlier partial file stays; merge stopped while its hit file is open keeps the earlier results.
TEST(Signals, ShardScansAndMergeStoppedKeepTheEarlierFiles) {
    const Example example;
    TempDir dir;
    example.prepare(dir, example.newSeq);
    ASSERT_EQ(0, runTivra(dir.path(), {"train", "--models", "m.bundle"}).status);
    ASSERT_EQ(0, runTivra(dir.path(), {"scan", "--models", "m.bundle", "--shard", "1/2", "--partial", "p1", "seq.fa"}).status);
    ASSERT_EQ(0, runTivra(dir.path(), {"scan", "--models", "m.bundle", "--shard", "2/2", "--partial", "p2", "seq.fa"}).status);
    const std::string p1 = readFile(dir / "p1");

    ::setenv("TIVRA_SCAN_BLOCK_WINDOWS", "64", 1);
    int round = 0;
    for (int delayMs : {0, 5, 20, 60, 150}) {
        const int sig = kSignals[round++ % 3];
        SCOPED_TRACE("shard scan stopped after " + std::to_string(delayMs) + " ms, signal " + std::to_string(sig));
        ASSERT_EQ(0, ::unlink((dir / "p1").c_str()));
        dir.write("p1", "earlier");
        const pid_t pid = start(dir, {"scan", "--models", "m.bundle", "--threads", "2", "--shard", "1/2", "--partial",
                                      "p1", "seq.fa"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, sig);
        const int raw = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(raw) ? WTERMSIG(raw) == sig : WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
        EXPECT_EQ(std::vector<std::string>{}, temporaryFiles(dir));
        // A signal just after the rename finds the new file complete.
        const std::string now = readFile(dir / "p1");
        EXPECT_TRUE(now == p1 || (WIFSIGNALED(raw) && now == "earlier")) << now.size() << " bytes";
    }
    ::unsetenv("TIVRA_SCAN_BLOCK_WINDOWS");
    dir.write("p1", p1);

    ASSERT_EQ(0, runTivra(dir.path(), {"merge", "--models", "m.bundle", "p1", "p2"}).status);
    const auto merged = results(dir);
    ASSERT_EQ(0, ::mkfifo((dir / "hits.bed").c_str(), 0600));
    for (const int sig : kSignals) {
        SCOPED_TRACE("merge, signal " + std::to_string(sig));
        const pid_t pid = start(dir, {"merge", "--models", "m.bundle", "--bed", "hits.bed", "p1", "p2"});
        ASSERT_TRUE(awaitTemporaryFile(dir));
        ::kill(pid, sig);
        const int raw = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(raw)) << raw;
        EXPECT_EQ(sig, WTERMSIG(raw));
        EXPECT_EQ(std::vector<std::string>{}, temporaryFiles(dir));
        EXPECT_EQ(merged, results(dir));
    }
}

// The status a shell reports for a run ended by a signal: 128 + its number.
TEST(Signals, AShellSeesTheSignalsStatus) {
    TempDir dir;
    const Example example;
    example.prepare(dir, example.newSeq);
    ASSERT_EQ(0, ::mkfifo((dir / "hits.bed").c_str(), 0600));
    const std::string script = "cd " + dir.path() + " && { " + TIVRA_BINARY +
                               " --bed hits.bed seq.fa >/dev/null 2>&1 & pid=$!; "
                               "while ! ls | grep -q '\\.tmp\\.'; do sleep 0.05; done; kill -TERM $pid; wait $pid; }";
    const int raw = std::system(script.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(raw));
}

}  // namespace
