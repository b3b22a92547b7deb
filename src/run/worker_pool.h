// A fixed set of worker threads, started once, that run the parts of one job side by side
// with the calling thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/for_each_index.h"
#include "output/part_runner.h"

class WorkerPool final : public PartRunner {
public:
    // threads >= 1 counts the calling thread: threads - 1 workers are started, or as many as
    // the system allows (threads() tells).
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threads() const override { return static_cast<unsigned>(workers_.size()) + 1; }

    // Jobs are given with run(parts, task) (PartRunner): part 0 runs on the calling thread, the
    // others on the workers.

private:
    void runErased(unsigned parts, void* task, Trampoline call) override;
    void workerLoop(unsigned part);

    std::vector<std::thread> workers_;
    // Jobs follow each other within microseconds while a record is scanned, and waking a
    // sleeping thread can take far longer than that: both sides first watch the atomics below
    // for a moment before they sleep on the condition variables. Handing a job over takes no
    // lock: a lock taken by both sides at once put the later one to sleep, and its waking cost
    // an interrupt between processors for every block.
    std::mutex mutex_;  // only for sleeping and waking
    std::condition_variable start_;
    std::condition_variable done_;
    // Odd while the caller writes the next job into the fields below, even once it is there; a
    // worker reads the fields between two equal even values.
    std::atomic<unsigned long long> generation_{0};
    std::atomic<unsigned> parts_{0};
    std::atomic<void*> task_{nullptr};
    std::atomic<Trampoline> call_{nullptr};
    std::atomic<unsigned> pending_{0};  // worker parts of the current job not yet finished
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> sleepingWorkers_{0};
    std::atomic<bool> callerSleeping_{false};
};

// task(i) for every i in [0, count), each index taken by whichever of up to `threads` threads is
// free next, for jobs whose items take long and unequal times (a motif's p-value table). Once
// every thread has stopped, the failure of the lowest index is thrown, as a loop in index order
// would have thrown it: a RunError as it is, anything else (out of memory, mostly) as a
// RunError of `otherwise`. Items after a failure may be left undone.
void runIndexed(unsigned threads, std::size_t count, const IndexTask& task, const std::string& otherwise);
// The same on the threads of a pool.
void runIndexed(WorkerPool& pool, std::size_t count, const IndexTask& task, const std::string& otherwise);
// runIndexed on the pool's threads, for the library floors that take a ForEachIndex. Like
// every job of the pool, not to be called from within a job of the same pool.
ForEachIndex forEachOn(WorkerPool& pool, const std::string& otherwise);
