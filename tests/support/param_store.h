// A library brought up on one playback endpoint with the reference presets in
// place, and readers for what reached that endpoint's parameter store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "support/sim_sandbox.h"

namespace orvo::test {

class ParamStoreTest : public SimTest {
protected:
    static constexpr char16_t kSpeakers[] = u"{0.0.0.00000000}.{5e1b2f60-speakers}";
    static std::u16string StoreKey() { return std::u16string(u"Software\\Orvolan\\") + kSpeakers; }
    // A file of the endpoint's own preset folder, relative to the preset folder.
    static std::u16string UserPreset(int n) {
        return std::u16string(kSpeakers) + u"\\Preset" + sim::ToUtf16(std::to_string(n)) + u".OVP";
    }

    void SetUp() override {
        machine.AddPlayback(kSpeakers).SetDefault();
        sandbox.WriteReferencePresets();
    }
    void TearDown() override { orvoFree(); }

    // Brings the library up with tracing on and forgets what the start-up wrote.
    void Start() {
        sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
        ASSERT_EQ(0u, orvoInit());
        ForgetWrites();
    }
    void ForgetWrites() {
        sim::registry::ClearWriteLog();
        sim::ClearDebugLines();
        pulses_ = sim::CommitPulses();
    }
    uint32_t PulsesSinceForget() const { return sim::CommitPulses() - pulses_; }

    // The endpoint's stored "ParamData" (empty when there is none).
    static std::vector<uint8_t> Stored() {
        auto v = sim::registry::GetValue(StoreKey(), u"ParamData");
        return v ? v->data : std::vector<uint8_t>{};
    }
    static int32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
        if (offset + 4 > bytes.size()) return 0;
        return static_cast<int32_t>(uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
                                    uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24);
    }
    static void PutWord(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
        for (size_t b = 0; b < 4; ++b)
            bytes[offset + b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
    }
    static PresetWords RegionOf(const std::vector<uint8_t>& bytes) {
        PresetWords w{};
        for (size_t i = 0; i < w.size(); ++i) w[i] = WordAt(bytes, 4 * i);
        return w;
    }

    // Checks that exactly one commit reached the store since ForgetWrites():
    // "ParamDataTime", then the 180-byte "ParamData", then one pulse. Returns the block.
    std::vector<uint8_t> OneCommit() const {
        const auto writes = sim::registry::WriteLog();
        EXPECT_EQ(2u, writes.size());
        EXPECT_EQ(1u, PulsesSinceForget());
        if (writes.size() != 2) return {};
        EXPECT_EQ(StoreKey(), writes[0].key);
        EXPECT_EQ(u"ParamDataTime", writes[0].name);
        EXPECT_EQ(platform::kRegDword, writes[0].type);
        EXPECT_EQ(4u, writes[0].data.size());
        EXPECT_EQ(StoreKey(), writes[1].key);
        EXPECT_EQ(u"ParamData", writes[1].name);
        EXPECT_EQ(platform::kRegBinary, writes[1].type);
        EXPECT_EQ(180u, writes[1].data.size());
        return writes[1].data;
    }
    void ExpectNoCommit() const {
        EXPECT_TRUE(sim::registry::WriteLog().empty());
        EXPECT_EQ(0u, PulsesSinceForget());
    }

private:
    uint32_t pulses_ = 0;
};

}  // namespace orvo::test
