// The store, the preset save and the shared machine on a real full disk: a
// small file system of the helper's own, filled up (tests/helpers/full_disk.cpp).
#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

TEST(FullDisk, EveryWriteThatNeedsRoomFailsCleanlyAndNothingIsLost) {
    SimSandbox sandbox;
    ChildProcess helper(HelperPath("full_disk"), {sandbox.Dir() + "/disk"});
    ASSERT_TRUE(helper.Started());
    bool done = false;
    int checks = 0;
    while (std::optional<std::string> line = helper.ReadLine(std::chrono::seconds(60))) {
        if (line->rfind("skip ", 0) == 0) GTEST_SKIP() << line->substr(5);
        if (*line == "done") {
            done = true;
            break;
        }
        ++checks;
        EXPECT_EQ(0u, line->rfind("ok ", 0)) << *line;
    }
    EXPECT_TRUE(done) << "the helper ended before its last check (a signal?) after " << checks << " checks";
    EXPECT_EQ(helper.WaitExit(std::chrono::seconds(60)), 0) << "exit status (128 + signal when killed by one)";
}

}  // namespace
}  // namespace orvo::test
