// Running the parts of one job side by side. The histogram writer shares the formatting of long
// files among threads through this interface, without knowing who provides them (the run's
// worker pool does).
#pragma once
#include <exception>
#include <mutex>
#include <string>

#include "base/run_error.h"

class PartRunner {
public:
    // The most parts a job may have; the calling thread counts as one.
    virtual unsigned threads() const = 0;

    // Runs task(part) for every part in [0, parts), parts <= threads(): part 0 on the calling
    // thread, the others side by side with it; returns when all have finished. The task must
    // not throw (PartFailures catches what it would).
    template <class Task>
    void run(unsigned parts, Task& task) {
        runErased(parts, &task, [](void* t, unsigned part) { (*static_cast<Task*>(t))(part); });
    }

protected:
    ~PartRunner() = default;
    using Trampoline = void (*)(void*, unsigned);
    virtual void runErased(unsigned parts, void* task, Trampoline call) = 0;
};

// Failures inside the parts of a job, noted where they happen and raised by the calling thread
// once the job is over.
class PartFailures {
public:
    // Runs f, noting instead of passing on what it throws.
    template <class F>
    void guard(F&& f) noexcept {
        try {
            f();
        } catch (const RunError&) {
            note(std::current_exception(), true);
        } catch (...) {
            note(std::current_exception(), false);
        }
    }

    bool any() const;

    // Throws what the parts noted: the first RunError as it is, since it already says what
    // failed; else (out of memory, mostly) a RunError of `otherwise`.
    [[noreturn]] void raise(const std::string& otherwise) const;

private:
    void note(std::exception_ptr failure, bool isRunError) noexcept;

    mutable std::mutex mutex_;
    std::exception_ptr runError_;
    bool other_ = false;
};
