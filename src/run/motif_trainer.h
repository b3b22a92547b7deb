// The training of a run's motifs, side by side on several threads, handed over in list order
// with everything the run reports about each: what one thread training them one after the other
// would print, in the same order, whatever the number of threads.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/kept_background.h"
#include "run/motif_record.h"
#include "run/settings.h"

// One motif as the run reports it: the notes of its models (warnings of a lowered maximum
// order, in the order they arose), then its record, or the failure that ends the run there.
struct TrainedMotif {
    std::string notes;
    std::optional<MotifRecord> record;
    std::exception_ptr failure;
};

class MotifTrainer {
public:
    // Reads the motif files in list order, one motif each or, for a file of count matrices, one per
    // matrix (a file that cannot be taken, its name already used
    // by an earlier one say, is that motif's failure; no later file is read) and starts
    // `threads` - 1 threads that train them in list order as they come free; the calling thread
    // trains too while it waits in take(). With one thread every motif is trained in take(),
    // when it is asked for. With fewer motifs than threads, each motif's background training
    // shares the threads left over. Training writes the motifs' report files when the settings ask for
    // them, so a caller that must not see a later motif's files after a failure asks for one
    // thread.
    MotifTrainer(const RunSettings& settings, const CutoffOverrides& overrides,
                 const std::vector<std::string>& motifPaths, KeptBackground& background, unsigned threads);
    // Stops taking new motifs and waits for the ones in training.
    ~MotifTrainer();
    MotifTrainer(const MotifTrainer&) = delete;
    MotifTrainer& operator=(const MotifTrainer&) = delete;

    std::size_t count() const { return slots_.size(); }
    // The name of motif k, empty when its file could not be read.
    const std::string& name(std::size_t k) const { return slots_[k].name; }

    // Motif k once trained, moved out; k = 0, 1, ... in order, each once.
    TrainedMotif take(std::size_t k);

private:
    struct Slot {
        std::string path;
        std::string name;
        std::vector<std::string> sites;
        std::vector<ColumnCounts> columns;  // a count matrix's, in place of sites
        std::exception_ptr readFailure;
        TrainedMotif result;
        bool done = false;  // guarded by mutex_
    };

    bool trainNext();  // trains the next motif nobody has taken; false when none is left
    void work();

    const RunSettings& settings_;
    const CutoffOverrides& overrides_;
    KeptBackground& background_;
    std::vector<Slot> slots_;
    unsigned threadsPerMotif_ = 1;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::thread> workers_;
};
