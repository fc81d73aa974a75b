// Machine files through the reader alone: any text is read into a machine
// description or refused with an error that names the fault. What the reader
// takes in, the writer writes out, and that text reads back to a description
// that writes out the same text again: a machine that `orvoctl dump-machine`
// wrote can always be loaded again as it was. (machine_start takes the same
// texts on to the machine and a start-up of the library.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sim/sim_file.h"
#include "support.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<sim::file::MachineDesc> desc = sim::file::Parse(text, &error);
    if (!desc) {
        FUZZ_CHECK(!error.empty(), "a refused machine file without an error");
        return 0;
    }
    FUZZ_CHECK(error.empty(), "a machine file taken in with an error: " + error);
    FUZZ_CHECK(desc->endpoints.size() <= size, "more endpoints than the text has bytes");
    const std::string written = sim::file::Write(*desc);
    const std::optional<sim::file::MachineDesc> again = sim::file::Parse(written, &error);
    FUZZ_CHECK(again.has_value(), "a written machine file does not read back: " + error + "\n" + written);
    FUZZ_CHECK(again->endpoints.size() == desc->endpoints.size(), "endpoints lost on the way back");
    FUZZ_CHECK(sim::file::Write(*again) == written, "a written machine file reads back as another:\n" + written);
    return 0;
}
