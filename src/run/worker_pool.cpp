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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true);
    }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::runErased(unsigned parts, void* task, Trampoline call) {
    if (parts > threads()) parts = threads();
    if (parts == 0) return;
    if (parts > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            task_ = task;
            call_ = call;
            parts_ = parts;
            pending_.store(parts - 1);
            generation_.fetch_add(1);
        }
        start_.notify_all();
    }
    call(task, 0);
    if (parts > 1 && !spinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_.load() == 0; });
    }
}

void WorkerPool::workerLoop(unsigned part) {
    unsigned long long seen = 0;
    for (;;) {
        auto changed = [&] {
            return stopping_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
        };
        spinUntil(changed);
        void* task = nullptr;
        Trampoline call = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, changed);
            if (stopping_.load()) return;
            seen = generation_.load();
            if (part >= parts_) continue;  // this job has fewer parts than there are workers
            task = task_;
            call = call_;
        }
        call(task, part);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Taking the lock orders this with a caller that is about to sleep on done_.
            { std::lock_guard<std::mutex> lock(mutex_); }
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
