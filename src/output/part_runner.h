// Running the parts of one job side by side. The histogram writer shares the formatting of long
// files among threads through this interface, without knowing who provides them (the run's
// worker pool does).
#pragma once
#include <atomic>

class PartRunner {
public:
    // The most parts a job may have; the calling thread counts as one.
    virtual unsigned threads() const = 0;

    // Runs task(part) for every part in [0, parts), parts <= threads(): part 0 on the calling
    // thread, the others side by side with it; returns when all have finished. The task must
    // not throw (see PartFailures).
    template <class Task>
    void run(unsigned parts, Task& task) {
        runErased(parts, &task, [](void* t, unsigned part) { (*static_cast<Task*>(t))(part); });
    }

protected:
    ~PartRunner() = default;
    using Trampoline = void (*)(void*, unsigned);
    virtual void runErased(unsigned parts, void* task, Trampoline call) = 0;
};

// Failures inside the parts of a job, noted where they happen and acted on by the calling
// thread once the job is over.
class PartFailures {
public:
    // Runs f, noting instead of passing on what it throws.
    template <class F>
    void guard(F&& f) noexcept {
        try {
            f();
        } catch (...) {
            failed_.store(true, std::memory_order_relaxed);
        }
    }

    bool any() const { return failed_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> failed_{false};
};
