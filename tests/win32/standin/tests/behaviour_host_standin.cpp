// The host of the shared behaviour tests (tests/behaviour) under Wine: the
// test process uses OrvoComm64.dll in a prefix prepared by make-prefix.sh, so
// the library reaches the machine through the stand-in audio platform. The
// test changes the machine as any other process of the prefix would.
#include <filesystem>

#include "behaviour/behaviour.h"
#include "machine_channel.h"
#include "platform/sim/sim_shared.h"
#include "support/wine_fixture.h"

namespace orvo::behaviour {

void PrepareHost() {
    // What an earlier test left in the library's store and preset folders; the
    // stand-in writes the reference presets again when the library starts it.
    wine::DeleteHklmTree(wine::kLibraryKey);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(wine::ProgramDataFolder()) / L"Orvolan", ec);
}

void CleanUpHost() {}

void WriteMachine(const MachineDesc& machine) {
    standin::channel::Lock lock;
    ASSERT_TRUE(lock.Held());
    ASSERT_TRUE(standin::channel::WriteMachine(sim::file::Write(machine)));
}

bool ChangeMachine(const std::function<void(MachineDesc&)>& change) { return sim::detail::ChangeSharedMachine(change); }

// The stand-in writes the library's changes before its calls return.
std::optional<MachineDesc> ReadMachine() {
    std::optional<std::string> text = standin::channel::ReadMachine();
    if (!text) return std::nullopt;
    return sim::file::Parse(*text, nullptr);
}

bool DumpToolBuilt() { return true; }  // orvoctl.exe is built beside the tests

std::optional<std::string> RunDumpMachine() {
    return orvo::wine::RunDumpMachineTo(standin::channel::Folder() + L"\\dumped.json");
}

bool WaveDevicesFromMachine() { return false; }

}  // namespace orvo::behaviour
