// Stored values through the library's readers: "ParamData" and "ParamDataTime"
// of the selected endpoint's store and the trace switch "ORVOCommTraceOutput",
// of any type and size, read as the monitor thread reads the store after a
// commit pulse (twice: as another process leaves them, then changed again) and
// as a start-up reads the trace switch. Only a binary "ParamData" of at most
// 180 bytes is taken in, over the block's first bytes; anything else leaves
// the block as it was. The trace goes on for a non-zero REG_DWORD and for
// nothing that is no REG_DWORD. The library is started once; each input
// begins from the same block with the trace off. (store_startup takes such
// values through a whole start-up, where a block that cannot be used is seeded.)
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/param_block.h"
#include "core/state.h"
#include "core/trace.h"
#include "params/store.h"
#include "support.h"

using namespace orvo;

namespace {

using Value = fuzz::StoredInput;
using fuzz::Consume;

// The store keys stay open for the life of the process, as the other process
// whose writes these are would keep its own.
platform::RegistryKey& Key(const char16_t* subkey) {
    std::unique_ptr<platform::RegistryKey> key;
    if (platform::Sys().RegCreateKey(subkey, platform::kKeyAllAccess64, key) != platform::kErrorSuccess)
        fuzz::Fail("cannot open the store key");
    return *key.release();
}

// A stored value, through a key kept open; one that is to be missing is
// deleted (unless the last input left it missing already).
struct Slot {
    platform::RegistryKey& key;
    std::u16string subkey;
    const char16_t* name;
    bool present = true;

    void Put(const Value& v) {
        if (v.present)
            FUZZ_CHECK(key.SetValue(name, v.type, v.data.data(), static_cast<uint32_t>(v.data.size())) == 0,
                       "a value write");
        else if (present)
            sim::registry::DeleteValue(subkey, name);
        present = v.present;
    }
};

bool TakenIn(const Value& v) { return v.present && v.type == platform::kRegBinary && v.data.size() <= 180; }

// Reads the store into the block as a monitor pass does; the block a usable
// value gives is the old one with the value over its first bytes. `before` is
// the block before the read; the block after it is returned.
std::vector<uint8_t> ReloadAndCheck(const Value& block, const std::vector<uint8_t>& before, const char* what) {
    uint32_t result;
    {
        std::lock_guard lock(State().blockLock);
        result = ReloadParamData();
    }
    const std::vector<uint8_t> after = fuzz::BlockBytes();
    if (TakenIn(block)) {
        FUZZ_CHECK(result == 0, std::string("a usable block refused ") + what);
        std::vector<uint8_t> expected = before;
        std::copy(block.data.begin(), block.data.end(), expected.begin());
        FUZZ_CHECK(after == expected, std::string("a usable block not taken in over the first bytes ") + what);
    } else {
        FUZZ_CHECK(result != 0, std::string("an unusable block reported as read ") + what);
        FUZZ_CHECK(after == before, std::string("an unusable block changed the block ") + what);
    }
    FUZZ_CHECK(orvoGetWidth() == (after[20] | after[21] << 8 | after[22] << 16 | uint32_t(after[23]) << 24),
               std::string("getter and block disagree ") + what);
    return after;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz::StartLibrary()) fuzz::Fail("the library does not start on the reference machine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::u16string storeKey = fuzz::StoreKey(fuzz::kSpeakers);
    static platform::RegistryKey& store = Key(storeKey.c_str());
    static platform::RegistryKey& settings = Key(u"Software\\Orvolan");
    static Slot blockSlot{store, storeKey, u"ParamData"}, timeSlot{store, storeKey, u"ParamDataTime"},
        traceSlot{settings, u"Software\\Orvolan", u"ORVOCommTraceOutput"};
    fuzz::SetBlock(fuzz::SeededBlock(), false);
    State().traceOn.store(0);

    FuzzedDataProvider in(data, size);
    const Value block = Consume(in), time = Consume(in), trace = Consume(in);
    timeSlot.Put(time);
    blockSlot.Put(block);
    traceSlot.Put(trace);
    const std::vector<uint8_t> first = ReloadAndCheck(block, fuzz::SeededBlock(), "from another process");

    ReadTraceSwitch();
    const bool on = TraceOn();
    if (trace.present && trace.type == platform::kRegDword && trace.data.size() == 4) {
        const bool nonZero = trace.data[0] | trace.data[1] | trace.data[2] | trace.data[3];
        FUZZ_CHECK(on == nonZero, "trace switch of a REG_DWORD");
    } else if (!trace.present || trace.type != platform::kRegDword) {
        FUZZ_CHECK(!on, "trace switched on by a value that is no REG_DWORD");
    }
    State().traceOn.store(0);

    // Another process changes the store again.
    const Value later = Consume(in), laterTime = Consume(in);
    timeSlot.Put(laterTime);
    blockSlot.Put(later);
    ReloadAndCheck(later, first, "changed again");
    return 0;
}
