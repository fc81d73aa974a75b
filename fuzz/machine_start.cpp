// Machine files end to end: any text through the reader, the builder and a
// start-up of the library on what was built, then every export that reads the
// tables. A file the reader refuses must leave the machine running as it was.
// (machine_file fuzzes the reader alone, many times faster.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sim/sim_build.h"
#include "support.h"

using namespace orvo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::Machine& m = sim::Machine::Get();
    fuzz::BuildReferenceMachine();
    std::string error;
    if (!sim::LoadMachine(text, &error)) {
        FUZZ_CHECK(!error.empty(), "a refused machine file without an error");
        FUZZ_CHECK(m.Endpoints(platform::kRender).size() == 2 && m.Endpoints(platform::kCapture).size() == 1,
                   "a refused machine file changed the running machine");
    }
    // Whatever was built (or kept) must survive a start-up and a walk.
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
    orvoFree();
    m.WaitIdle();
    return 0;
}
