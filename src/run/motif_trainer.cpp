#include "run/motif_trainer.h"

#include <algorithm>
#include <sstream>
#include <system_error>
#include <utility>

#include "run/motif_files.h"
#include "run/train_motif.h"

MotifTrainer::MotifTrainer(const RunSettings& settings, const CutoffOverrides& overrides,
                           const std::vector<std::string>& motifPaths, KeptBackground& background, unsigned threads)
    : settings_(settings), overrides_(overrides), background_(background) {
    // Reading is quick, and a name is taken by the first file that gives it: in list order,
    // before any training.
    MotifNameOwners owners;
    slots_.reserve(motifPaths.size());
    for (const std::string& path : motifPaths) {
        try {
            // A file of count matrices may hold several motifs, one slot each.
            for (MotifFile& motif : readMotifs(path, settings.MaxMcOrder, owners)) {
                Slot& slot = slots_.emplace_back();
                slot.path = path;
                slot.name = std::move(motif.name);
                slot.sites = std::move(motif.sites);
                slot.columns = std::move(motif.columns);
            }
        } catch (...) {
            Slot& slot = slots_.emplace_back();
            slot.path = path;
            slot.readFailure = std::current_exception();
            break;
        }
    }
    // Fewer motifs than threads: the threads left over help each motif with its background.
    if (!slots_.empty()) threadsPerMotif_ = std::max(1u, threads / static_cast<unsigned>(std::min<std::size_t>(slots_.size(), threads)));
    for (unsigned t = 1; t < threads && t < slots_.size(); ++t) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // fewer threads: the motifs are trained all the same
        }
    }
}

MotifTrainer::~MotifTrainer() {
    stopping_ = true;
    for (std::thread& worker : workers_) worker.join();
}

void MotifTrainer::work() {
    while (!stopping_ && trainNext()) {
    }
}

bool MotifTrainer::trainNext() {
    const std::size_t k = next_.fetch_add(1);
    if (k >= slots_.size()) return false;
    Slot& slot = slots_[k];
    TrainedMotif result;
    if (slot.readFailure) {
        result.failure = slot.readFailure;
    } else {
        std::ostringstream notes;
        try {
            MotifFile motif{slot.name, std::move(slot.sites), std::move(slot.columns)};
            result.record.emplace(trainMotif(settings_, overrides_, motif, slot.path, &notes, &background_, threadsPerMotif_));
        } catch (...) {
            result.failure = std::current_exception();
        }
        result.notes = notes.str();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.result = std::move(result);
        slot.done = true;
    }
    finished_.notify_all();
    return true;
}

TrainedMotif MotifTrainer::take(std::size_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!slots_[k].done) {
        // Rather than wait idle, train the next motif nobody has taken.
        lock.unlock();
        const bool trained = trainNext();
        lock.lock();
        if (!trained) finished_.wait(lock, [&] { return slots_[k].done; });
    }
    return std::move(slots_[k].result);
}
