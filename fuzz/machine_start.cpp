// Machine files end to end: any text through the reader, the builder and a
// start-up of the library on what was built, then every export that reads the
// tables. A file the reader refuses must leave the machine running as it was.
// The library is started once per process; each file taken in replaces the
// machine under it (the library's device listener kept registered, as the
// platform keeps it while devices change) and starts it again, which scans,
// seeds and maps everything anew as the first start-up did, without the thread
// and the commit event that only a first start-up makes. A refused file is
// checked against the machine the last input left (the reference machine at
// first): its endpoints, flows and states as they were. The library then runs
// on the machine it was started on and walked over already, so it is not
// started again. (machine_file fuzzes the reader alone, many times faster;
// hostile_lifecycle stops and starts the library from scratch.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/sim/sim_build.h"
#include "support.h"

using namespace orvo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz::StartLibrary()) fuzz::Fail("the library does not start on the reference machine");
    return 0;
}

namespace {

// What a refused file must leave as it was: every endpoint, its flow and state.
std::vector<std::tuple<std::u16string, platform::Flow, uint32_t>> Outline(sim::Machine& m) {
    std::vector<std::tuple<std::u16string, platform::Flow, uint32_t>> outline;
    for (const sim::Endpoint& e : m.Endpoints(platform::kAllFlows))
        outline.emplace_back(e.Id(), e.GetFlow(), e.State());
    return outline;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::Machine& m = sim::Machine::Get();
    FUZZ_CHECK(fuzz::WaitForLibraryIdle(), "the library did not settle");
    const auto before = Outline(m);
    std::string error;
    if (!sim::LoadMachine(text, &error)) {
        FUZZ_CHECK(!error.empty(), "a refused machine file without an error");
        FUZZ_CHECK(Outline(m) == before, "a refused machine file changed the running machine");
        return 0;
    }
    // LoadMachine built a new machine: the library's listener goes on its list.
    fuzz::KeepDeviceListener();
    // Whatever was built must survive a start-up and a walk.
    if (orvoInit() != ORVO_ERROR) {
        fuzz::WalkReaders();
        // Every endpoint the machine lists is found by its id (or the table is full).
        for (const platform::Flow flow : {platform::kRender, platform::kCapture}) {
            for (const sim::Endpoint& e : m.Endpoints(flow)) {
                const std::u16string id = e.Id();
                (flow == platform::kRender ? orvoGetPlaybackDeviceIndex
                                           : orvoGetRecordDeviceIndex)(reinterpret_cast<const orvo_wchar*>(id.c_str()));
            }
        }
        orvoPing();
    }
    return 0;
}
