// Failures inside the parts of a job: a RunError keeps its own text; anything else becomes the
// caller's message.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "driver/driver_test_util.h"
#include "output/part_runner.h"

namespace {

using driver_test::expectRunError;

TEST(PartFailures, RunErrorWinsOverOtherFailures) {
    struct Case {
        const char* what;
        bool memory, runError;
        const char* expected;  // nullptr: no failure
    };
    const Case cases[] = {
        {"nothing", false, false, nullptr},
        {"out of memory", true, false, "not enough memory\n"},
        {"a failed write", false, true, "can't write file:x\n"},
        {"both", true, true, "can't write file:x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PartFailures failures;
        // The out-of-memory part comes first, so the order of the notes cannot decide.
        if (c.memory) failures.guard([] { throw std::bad_alloc(); });
        failures.guard([] {});
        if (c.runError) failures.guard([] { throw RunError("can't write file:x\n"); });
        EXPECT_EQ(c.expected != nullptr, failures.any());
        if (c.expected) expectRunError([&] { failures.raise("not enough memory\n"); }, c.expected);
    }
}

}  // namespace
