// Stored values of any type and size: "ParamData" and "ParamDataTime" of the
// selected endpoint's store and the trace switch, before the start-up and
// again as another process would change them (a write and a commit pulse).
// Only a binary "ParamData" that fits the 180-byte block is taken in, over
// the block's first bytes; anything else leaves the block as it was, and a
// start-up that finds no usable block seeds a whole one. The library is
// started once per process; an input mostly starts it again while it runs,
// which reads the switch and the store and seeds as the first start-up does,
// and now and then (as its last byte chooses) stops it first, so that the
// start-up brings up its thread and commit event as well.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "support.h"

using namespace orvo;

namespace {

using Value = fuzz::StoredInput;
using fuzz::Consume;

void Put(std::u16string_view key, std::u16string_view name, const Value& v) {
    if (v.present)
        sim::registry::SetValue(key, name, v.type, v.data.data(), v.data.size());
    else
        sim::registry::DeleteValue(key, name);
}

bool TakenIn(const Value& v) { return v.present && v.type == platform::kRegBinary && v.data.size() <= 180; }

bool PrefixOf(const std::vector<uint8_t>& prefix, const std::vector<uint8_t>& block) {
    return prefix.size() <= block.size() && std::equal(prefix.begin(), prefix.end(), block.begin());
}

bool TraceLineSeen(std::u16string_view line) {
    for (const std::u16string& l : sim::DebugLines())
        if (l.find(line) != std::u16string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz::StartLibrary()) fuzz::Fail("the library does not start on the reference machine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::u16string key = fuzz::StoreKey(fuzz::kSpeakers);
    const Value block = Consume(in), time = Consume(in), trace = Consume(in);
    const Value later = Consume(in), laterTime = Consume(in);
    // One input in 32 or so begins from a library that was stopped.
    const bool cold = in.ConsumeIntegral<uint8_t>() >= 248;
    if (cold) orvoFree();
    State().traceOn.store(0);
    sim::registry::DeleteKey(key);
    sim::registry::CreateKey(key);
    Put(key, u"ParamData", block);
    Put(key, u"ParamDataTime", time);
    Put(u"Software\\Orvolan", u"ORVOCommTraceOutput", trace);
    sim::ClearDebugLines();

    FUZZ_CHECK(orvoInit() == 0, "start-up");
    const std::vector<uint8_t> started = fuzz::BlockBytes();
    auto stored = fuzz::StoredValue(key, u"ParamData");
    if (TakenIn(block)) {
        FUZZ_CHECK(PrefixOf(block.data, started), "a usable stored block was not taken in");
        FUZZ_CHECK(stored && stored->data == block.data, "a usable stored block was rewritten");
    } else {
        // Seeded from reference preset 1 and committed whole.
        FUZZ_CHECK(stored && stored->type == platform::kRegBinary && stored->data == started, "seeded block");
        FUZZ_CHECK(started[0] == 100 && started[164] == 1, "seeded from reference preset 1");
    }

    // The trace switch: a non-zero REG_DWORD turns the lines on, no other value
    // does. (Nothing turns them off again while the library is loaded; each
    // input begins with them off, so that an input's own switch decides.)
    orvoGetNumRecordDevices();
    const bool on = TraceLineSeen(u"orvoGetNumRecordDevices()");
    if (trace.present && trace.type == platform::kRegDword && trace.data.size() == 4) {
        const bool nonZero = trace.data[0] | trace.data[1] | trace.data[2] | trace.data[3];
        FUZZ_CHECK(on == nonZero, "trace switch of a REG_DWORD");
    } else if (!trace.present || trace.type != platform::kRegDword) {
        FUZZ_CHECK(!on, "trace switched on by a value that is no REG_DWORD");
    }
    // The machine is the reference machine for every input: what the stored
    // values can reach is the block, through the settings' getters and the
    // playback rows' levels and processing info.
    fuzz::WalkSettings();
    for (int32_t row = -1; row <= 2; ++row) fuzz::WalkRow(true, row, fuzz::kWalkLevels);

    // Another process changes the store and pulses.
    Put(key, u"ParamDataTime", laterTime);
    Put(key, u"ParamData", later);
    FUZZ_CHECK(fuzz::PulseAndWaitForPass(), "the monitor thread did not finish its pass");
    const std::vector<uint8_t> reloaded = fuzz::BlockBytes();
    if (TakenIn(later)) {
        std::vector<uint8_t> expected = started;
        std::copy(later.data.begin(), later.data.end(), expected.begin());
        FUZZ_CHECK(reloaded == expected, "a usable block from outside was not taken in over the first bytes");
    } else {
        FUZZ_CHECK(reloaded == started, "an unusable block from outside changed the block");
    }
    FUZZ_CHECK(orvoGetWidth() == (reloaded[20] | reloaded[21] << 8 | reloaded[22] << 16 | uint32_t(reloaded[23]) << 24),
               "getter and block disagree");
    return 0;
}
