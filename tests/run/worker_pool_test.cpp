// The worker pool that scans the parts of a block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/run_error.h"
#include "run/worker_pool.h"

namespace {

// Many short jobs with every part count: each part runs exactly once per job, and the job is
// over when run returns. Some jobs come after a pause long enough for the workers to fall
// asleep, and in some a worker part takes long enough for the caller to fall asleep, so both
// the watching and the sleeping hand-over are taken on both sides.
TEST(WorkerPool, RunsEveryPartOncePerJob) {
    WorkerPool pool(3);
    ASSERT_EQ(3u, pool.threads());
    std::vector<std::atomic<int>> counts(3);
    for (int job = 0; job < 3000; ++job) {
        if (job % 300 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const unsigned parts = 1 + job % 3;
        for (auto& c : counts) c = 0;
        auto task = [&](unsigned part) {
            if (part == parts - 1 && part > 0 && job % 300 == 152) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            counts[part].fetch_add(1);
        };
        pool.run(parts, task);
        for (unsigned p = 0; p < 3; ++p) ASSERT_EQ(p < parts ? 1 : 0, counts[p].load()) << job;
    }
}

// Every index once on any thread count; with failures, the one of the lowest index comes out,
// as from a loop in order, even when a later item fails first (index 5 fails at once, index 2
// only after a pause): a RunError as it is, anything else as a RunError of the given text.
TEST(RunIndexed, EveryIndexOnceAndTheLowestFailureThrown) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        std::vector<std::atomic<int>> counts(40);
        runIndexed(threads, counts.size(), [&](std::size_t i) { counts[i].fetch_add(1); }, "unused");
        for (std::size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(1, counts[i].load()) << threads << " " << i;

        for (bool outOfMemory : {false, true}) {
            try {
                runIndexed(
                    threads, 8,
                    [&](std::size_t i) {
                        if (i == 2) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                            if (outOfMemory) throw std::bad_alloc();
                            throw RunError("item 2");
                        }
                        if (i == 5) throw RunError("item 5");
                    },
                    "tables could not be built");
                ADD_FAILURE() << "no failure thrown on " << threads << " threads";
            } catch (const RunError& e) {
                EXPECT_EQ(std::string(outOfMemory ? "tables could not be built" : "item 2"), e.what()) << threads;
            }
        }
    }
    runIndexed(2, 0, [](std::size_t) { FAIL(); }, "unused");
}

}  // namespace
