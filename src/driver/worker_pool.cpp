/*
 * Keeps worker threads asleep between jobs and splits each job into numbered parts, with part 0
 * run by the calling thread. A job is published under the mutex with a new generation number, and
 * the caller returns only after the last participating worker has counted pending_ down to zero.
 */
#include "driver/worker_pool.h"

#include <system_error>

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
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::runErased(unsigned parts, void* task, Trampoline call) {
    if (parts > threads()) parts = threads();
    if (parts == 0) return;
    if (parts > 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = task;
        call_ = call;
        parts_ = parts;
        pending_ = parts - 1;
        ++generation_;
    }
    if (parts > 1) start_.notify_all();
    call(task, 0);
    if (parts > 1) {
        // Waiting here keeps the caller's task object alive while workers use it, and keeps the
        // next job from overwriting task_ and parts_ too early.
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }
}

void WorkerPool::workerLoop(unsigned part) {
    unsigned long long seen = 0;
    for (;;) {
        void* task = nullptr;
        Trampoline call = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing generations catches a job published before this worker began waiting, and
            // stops a finished one from running twice.
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            if (part >= parts_) continue;  // this job has fewer parts than there are workers
            task = task_;
            call = call_;
        }
        call(task, part);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = --pending_ == 0;
        }
        if (last) done_.notify_one();
    }
}
