// The worker pool that scans the parts of a block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "run/worker_pool.h"

namespace {

// Many short jobs with every part count: each part runs exactly once per job, and the job is
// over when run returns. Some jobs come after a pause long enough for the workers to fall
// asleep, so both the watching and the sleeping hand-over are taken.
TEST(WorkerPool, RunsEveryPartOncePerJob) {
    WorkerPool pool(3);
    ASSERT_EQ(3u, pool.threads());
    std::vector<std::atomic<int>> counts(3);
    for (int job = 0; job < 3000; ++job) {
        if (job % 300 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const unsigned parts = 1 + job % 3;
        for (auto& c : counts) c = 0;
        auto task = [&](unsigned part) { counts[part].fetch_add(1); };
        pool.run(parts, task);
        for (unsigned p = 0; p < 3; ++p) ASSERT_EQ(p < parts ? 1 : 0, counts[p].load()) << job;
    }
}

}  // namespace
