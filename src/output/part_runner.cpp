/*
 * Gathers failures from parallel parts under one mutex; a stored RunError takes precedence over
 * the caller's text.
 */
#include "output/part_runner.h"

bool PartFailures::any() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runError_ || other_;
}

void PartFailures::raise(const std::string& otherwise) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (runError_) std::rethrow_exception(runError_);
    throw RunError(otherwise);
}

void PartFailures::note(std::exception_ptr failure, bool isRunError) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (isRunError) {
        // The first RunError to get the lock is kept; later ones are dropped.
        if (!runError_) runError_ = failure;
    } else {
        other_ = true;
    }
}
