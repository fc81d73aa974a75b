// The host of the shared behaviour tests (tests/behaviour) on the Linux build:
// a sandbox per test and the shared simulated machine started from the test's
// machine file, changed from outside as `orvoctl sim` changes it.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "behaviour/behaviour.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_shared.h"
#include "support/child_process.h"
#include "support/sim_sandbox.h"

namespace orvo::behaviour {

namespace {
std::unique_ptr<test::SimSandbox>& Sandbox() {
    static std::unique_ptr<test::SimSandbox> s;
    return s;
}
}  // namespace

void PrepareHost() {
    Sandbox() = std::make_unique<test::SimSandbox>();
    Sandbox()->WriteReferencePresets();
}

void CleanUpHost() {
    ::unsetenv("ORVO_SIM_MACHINE");
    Sandbox().reset();
}

void WriteMachine(const MachineDesc& machine) {
    const std::string path = Sandbox()->Dir() + "/test-machine.json";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << sim::file::Write(machine);
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
    ::setenv("ORVO_SIM_MACHINE", path.c_str(), 1);
}

bool ChangeMachine(const std::function<void(MachineDesc&)>& change) { return sim::detail::ChangeSharedMachine(change); }

std::optional<MachineDesc> ReadMachine() {
    // The library's changes reach the file from the machine's notification thread.
    sim::Machine::Get().WaitIdle();
    std::ifstream in(sim::StateDir() + "/machine.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return sim::file::Parse(s.str(), nullptr);
}

bool DumpToolBuilt() {
#if defined(ORVOCTL_PATH)
    return true;
#else
    return false;
#endif
}

std::optional<std::string> RunDumpMachine() {
#if !defined(ORVOCTL_PATH)
    return std::nullopt;  // a build without the tools
#else
    // The library's changes reach the file from the machine's notification thread.
    sim::Machine::Get().WaitIdle();
    const std::string out = Sandbox()->Dir() + "/dumped.json";
    test::ChildProcess tool(ORVOCTL_PATH, {"dump-machine", "--output", out});
    if (!tool.Started() || tool.WaitExit(std::chrono::seconds(60)) != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
#endif
}

bool WaveDevicesFromMachine() { return true; }

}  // namespace orvo::behaviour
