// Timing the whole program from outside, for the whole-program benchmarks: one run as a child
// process with its wall time, CPU time and peak memory, the fastest of several runs, and the
// lines of a result file.
#pragma once
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

struct RunStats {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of all the program's threads
    double peakMb = 0;
};

// Starts binary with args in dir as a child process, standard output to `out` and standard
// error to `err` (both relative to dir), on processor `cpu` alone when it is 0 or more; -1 when
// it could not be started.
inline pid_t startProgram(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                          const std::string& out, const std::string& err = "run.err", int cpu = -1) {
    std::fflush(stdout);  // the child must not print what is still buffered here
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
            _exit(127);
        if (cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(127);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child pid; adds its CPU time to stats and keeps the larger peak memory. False
// when it did not end with status 0.
inline bool finishProgram(pid_t pid, RunStats& stats) {
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    stats.cpuSeconds += ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    if (ru.ru_maxrss / 1024.0 > stats.peakMb) stats.peakMb = ru.ru_maxrss / 1024.0;
    return true;
}

// Runs binary with args in dir, standard output to `out` and standard error to run.err (both
// relative to dir), on processor `cpu` alone when it is 0 or more. False when it did not end
// with status 0.
inline bool runProgram(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                       const std::string& out, RunStats& stats, int cpu = -1) {
    const auto t0 = std::chrono::steady_clock::now();
    stats = RunStats();
    if (!finishProgram(startProgram(binary, dir, args, out, "run.err", cpu), stats)) return false;
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return true;
}

// Two runs at once, each with its own arguments, output and error file: the wall time until
// both have ended, their CPU time together and the larger peak. What two independent
// processes get done side by side bounds what two threads of one process can.
inline bool runTwoAtOnce(const std::string& binary, const std::string& dir, const std::vector<std::string> args[2],
                         const std::string out[2], RunStats& stats) {
    const auto t0 = std::chrono::steady_clock::now();
    stats = RunStats();
    const pid_t first = startProgram(binary, dir, args[0], out[0], "run.err");
    const pid_t second = startProgram(binary, dir, args[1], out[1], "run2.err");
    const bool ok = finishProgram(first, stats);
    if (!finishProgram(second, stats) || !ok) return false;
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return true;
}

// The fastest of three runs of `run` (a callable returning RunStats): the machine's other work
// only ever adds time.
template <class Run>
RunStats fastestOfThree(Run run) {
    RunStats best = run();
    for (int k = 1; k < 3; ++k) {
        const RunStats r = run();
        if (r.seconds < best.seconds) best = r;
    }
    return best;
}

inline long long countLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    long long lines = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        for (std::streamsize k = 0; k < in.gcount(); ++k) lines += buf[k] == '\n';
    }
    return lines;
}

}  // namespace bench
