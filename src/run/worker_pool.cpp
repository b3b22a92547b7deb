#include "run/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "base/run_error.h"

namespace {

// Spins until done() holds or about a fifth of a millisecond has passed; tells which.
template <class Done>
bool spinUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
    if (threads < 1) threads = 1;
    workers_.reserve(threads - 1);
    for (unsigned part = 1; part < threads; ++part) {
        try {
            workers_.emplace_back([this, part] { workerLoop(part); });
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: the work is shared among those running
        }
    }
}

WorkerPool::~WorkerPool() {
    stopping_.store(true);
    { const std::lock_guard<std::mutex> lock(mutex_); }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::runErased(unsigned parts, void* task, Trampoline call) {
    if (parts > threads()) parts = threads();
    if (parts == 0) return;
    if (parts > 1) {
        // Every worker part of the job before has finished, so no worker reads the fields now
        // but one left out of that job, which reads them again when it sees the generation move
        // while it reads.
        const unsigned long long g = generation_.load(std::memory_order_relaxed);
        generation_.store(g + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        task_.store(task, std::memory_order_relaxed);
        call_.store(call, std::memory_order_relaxed);
        parts_.store(parts, std::memory_order_relaxed);
        pending_.store(parts - 1, std::memory_order_relaxed);
        generation_.store(g + 2);
        // A worker that counts itself asleep has either not yet looked at the generation (and
        // sees this one) or waits on start_; taking the lock orders this with its look.
        if (sleepingWorkers_.load() > 0) {
            { const std::lock_guard<std::mutex> lock(mutex_); }
            start_.notify_all();
        }
    }
    call(task, 0);
    if (parts > 1 && !spinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
        callerSleeping_.store(true);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return pending_.load() == 0; });
        }
        callerSleeping_.store(false);
    }
}

void WorkerPool::workerLoop(unsigned part) {
    unsigned long long seen = 0;
    for (;;) {
        // An odd generation is a job still being written: not yet a change.
        auto changed = [&] {
            const unsigned long long g = generation_.load();
            return stopping_.load() || (g != seen && (g & 1) == 0);
        };
        if (!spinUntil(changed)) {
            sleepingWorkers_.fetch_add(1);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, changed);
            }
            sleepingWorkers_.fetch_sub(1);
        }
        if (stopping_.load()) return;
        const unsigned long long g = generation_.load(std::memory_order_acquire);
        if (g & 1) continue;  // a job is being written
        const unsigned parts = parts_.load(std::memory_order_relaxed);
        void* const task = task_.load(std::memory_order_relaxed);
        const Trampoline call = call_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (generation_.load(std::memory_order_relaxed) != g) continue;  // read across two jobs
        seen = g;
        if (part >= parts) continue;  // this job has fewer parts than there are workers
        call(task, part);
        // The caller may be about to sleep on done_: the lock orders this with its look.
        if (pending_.fetch_sub(1) == 1 && callerSleeping_.load()) {
            { const std::lock_guard<std::mutex> lock(mutex_); }
            done_.notify_one();
        }
    }
}

void runIndexed(WorkerPool& pool, std::size_t count, const IndexTask& task, const std::string& otherwise) {
    if (count == 0) return;
    const unsigned parts = static_cast<unsigned>(std::min<std::size_t>(pool.threads(), count));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailed{count};
    std::vector<std::exception_ptr> failures(count);
    auto work = [&](unsigned) {
        for (std::size_t i = next++; i < count && i < firstFailed.load(); i = next++) {
            try {
                task(i);
            } catch (...) {
                failures[i] = std::current_exception();
                std::size_t seen = firstFailed.load();
                while (i < seen && !firstFailed.compare_exchange_weak(seen, i)) {
                }
            }
        }
    };
    pool.run(parts, work);
    if (firstFailed.load() == count) return;
    try {
        std::rethrow_exception(failures[firstFailed.load()]);
    } catch (const RunError&) {
        throw;
    } catch (...) {
        throw RunError(otherwise);
    }
}

void runIndexed(unsigned threads, std::size_t count, const IndexTask& task, const std::string& otherwise) {
    if (count == 0) return;
    WorkerPool pool(static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), count)));
    runIndexed(pool, count, task, otherwise);
}

ForEachIndex forEachOn(WorkerPool& pool, const std::string& otherwise) {
    return [&pool, otherwise](std::size_t count, const IndexTask& task) { runIndexed(pool, count, task, otherwise); };
}
