// Helpers for the driver tests: scratch directories, small files and runs of the program.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/run_error.h"
#include "scratch_dir.h"

namespace driver_test {

// A fresh directory under /tmp, removed with everything in it at the end of the test.
using TempDir = ScratchDir;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the built program with the given arguments in the working directory dir; with input,
// its standard input is a pipe that carries those bytes.
// In a forked child: becomes the program with these arguments (status 127 if it cannot).
[[noreturn]] inline void execTivra(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TIVRA_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TIVRA_BINARY, argv.data());
    _exit(127);
}

// Bounds of a run that a fault could keep going for ever, so that it fails the test instead of
// stopping the suite or filling the memory: the program is killed once `seconds` have passed
// (status -1, as for every run that does not exit) and its address space is capped at
// memoryBytes. 0 is no bound.
struct RunBounds {
    unsigned seconds = 0;
    std::uint64_t memoryBytes = 0;
};

inline RunResult runTivra(const std::string& dir, const std::vector<std::string>& args,
                          const std::optional<std::string>& input = std::nullopt, RunBounds bounds = {}) {
    TempDir capture;
    const std::string outPath = capture / "stdout", errPath = capture / "stderr";
    int inPipe[2] = {-1, -1};
    if (input && pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (input) {
            dup2(inPipe[0], 0);
            close(inPipe[0]);
            close(inPipe[1]);
        }
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space for its shadow memory at start:
        // under it only the time bound applies.
        bounds.memoryBytes = 0;
#endif
        if (bounds.memoryBytes != 0) {
            const rlimit cap{bounds.memoryBytes, bounds.memoryBytes};
            if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(127);
        }
        execTivra(args);
    }
    if (input) {
        // The program may stop reading early; the rest of the input is then dropped.
        close(inPipe[0]);
        void (*before)(int) = signal(SIGPIPE, SIG_IGN);
        for (std::size_t done = 0; done < input->size();) {
            const ssize_t n = write(inPipe[1], input->data() + done, input->size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(inPipe[1]);
        signal(SIGPIPE, before);
    }
    int raw = 0;
    if (bounds.seconds == 0) {
        waitpid(pid, &raw, 0);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bounds.seconds);
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(outPath);
    r.err = readFile(errPath);
    return r;
}

// Calls f and checks that it fails as the program would report it: a RunError of this text
// (printed as it stands on standard error) and exit status.
template <class F>
void expectRunError(F f, const std::string& text, int status = 1) {
    try {
        f();
        ADD_FAILURE() << "no failure, expected: " << text;
    } catch (const RunError& e) {
        EXPECT_EQ(text, e.what());
        EXPECT_EQ(status, e.exitStatus());
    }
}

}  // namespace driver_test

// For a test that runs a tool of the field (samtools, bedtools, snakemake): skips the test when
// `command -v tool` finds none, and fails it under CI=true, where scripts/install-test-deps.sh
// has installed every such tool.
#define TIVRA_NEEDS_TOOL(tool)                                                                        \
    do {                                                                                              \
        if (std::system("command -v " tool " >/dev/null 2>&1") != 0) {                                \
            if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true")       \
                FAIL() << tool " is missing (scripts/install-test-deps.sh installs it)";              \
            GTEST_SKIP() << tool " is not installed (scripts/install-test-deps.sh installs it)";       \
        }                                                                                             \
    } while (0)
