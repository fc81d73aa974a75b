// The shared library in a host that loads it at run time: dlclose without
// orvoFree returns, a later load brings the library up again, and a process
// that ends without orvoFree (from main, from another thread, after an unload)
// ends with its own exit code. Each case runs in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "support/child_process.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using namespace std::chrono_literals;

struct HostCase {
    const char* mode;
    int exitCode;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.mode; }

class Host : public SimTest, public ::testing::WithParamInterface<HostCase> {
protected:
    // The library in the host finds the machine through the environment.
    void SetUp() override {
        ::setenv("ORVO_SIM_MACHINE", "default", 1);
        sandbox.WriteReferencePresets();
    }
    void TearDown() override { ::unsetenv("ORVO_SIM_MACHINE"); }
};

TEST_P(Host, EndsAsTheHostMeantIt) {
    ChildProcess host(HelperPath("host"), {ORVO_SHARED_LIBRARY, GetParam().mode});
    ASSERT_TRUE(host.Started());
    const std::optional<int> status = host.WaitExit(30s);
    ASSERT_TRUE(status.has_value()) << "the host did not end";
    std::string output;
    while (std::optional<std::string> line = host.ReadLine(0ms)) output += *line + "\n";
    EXPECT_EQ(GetParam().exitCode, *status) << output;
}

INSTANTIATE_TEST_SUITE_P(Ways, Host,
                         ::testing::Values(HostCase{"unload", 0}, HostCase{"exit", 42}, HostCase{"exit-thread", 42},
                                           HostCase{"exit-after-unload", 42}),
                         [](const ::testing::TestParamInfo<HostCase>& info) {
                             std::string name = info.param.mode;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace orvo::test
