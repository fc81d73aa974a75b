// A machine with two playback endpoints (speakers, the default, and
// headphones) and one record endpoint, and the means to commit a block "from
// another instance of the library": straight into the store, then a pulse of
// the commit event, which is all another process does.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/param_block.h"
#include "core/state.h"
#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {

// A (code, index) pair, for comparing whole runs of notifications.
using Delivered = std::pair<uint32_t, uint32_t>;

inline std::vector<Delivered> Pairs(const std::vector<Notification>& all) {
    std::vector<Delivered> out;
    for (const Notification& n : all) out.emplace_back(n.code, n.index);
    return out;
}

// The word of a block field, e.g. Word(&ParamBlock::Width), or a band's word.
inline size_t Word(int32_t ParamBlock::*field) {
    static const ParamBlock probe{};
    return static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*field)) - reinterpret_cast<const char*>(&probe)) /
           4;
}
inline size_t BandWord(int32_t (ParamBlock::*bands)[7], size_t band) {
    static const ParamBlock probe{};
    return static_cast<size_t>(reinterpret_cast<const char*>(&(probe.*bands)[band]) -
                               reinterpret_cast<const char*>(&probe)) /
           4;
}

inline constexpr char16_t kSpeakers[] = u"{0.0.0.00000000}.{7c1d0e52-speakers}";
inline constexpr char16_t kHeadphones[] = u"{0.0.0.00000000}.{7c1d0e52-headphones}";
inline constexpr char16_t kMic[] = u"{0.0.1.00000000}.{7c1d0e52-mic}";
inline constexpr uint32_t kMarkerCode = ORVO_NOTIFY_LOW_CUT_FREQ;

class NotifyTest : public SimTest {
protected:
    void SetUp() override {
        sandbox.WriteReferencePresets();
        machine.AddPlayback(kSpeakers, u"Speakers").SetDefault();
        machine.AddPlayback(kHeadphones, u"Headphones");
        machine.AddRecord(kMic, u"Microphone").SetDefault();
    }
    void TearDown() override { orvoFree(); }

    void Start() {
        ASSERT_EQ(0u, orvoInit());
        // From here on the monitor thread waits for commits.
        ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    }

    static std::u16string StoreKey(std::u16string_view id) { return u"Software\\Orvolan\\" + std::u16string(id); }

    static std::vector<uint8_t> StoredBlock(std::u16string_view id) {
        auto v = sim::registry::GetValue(StoreKey(id), u"ParamData");
        return v ? v->data : std::vector<uint8_t>{};
    }
    static int32_t StoredWord(std::u16string_view id, size_t word) {
        const std::vector<uint8_t> b = StoredBlock(id);
        if (b.size() < 4 * word + 4) return 0;
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v |= uint32_t(b[4 * word + i]) << (8 * i);
        return static_cast<int32_t>(v);
    }

    // Adds each delta to its word of the endpoint's stored block, writes the
    // block back and pulses, as another process's commit does.
    // What another process's commit writes: "ParamDataTime", then the block.
    static void WriteFromOutside(std::u16string_view id, std::initializer_list<std::pair<size_t, int32_t>> deltas) {
        std::vector<uint8_t> b = StoredBlock(id);
        ASSERT_EQ(kParamBlockBytes, b.size()) << "the endpoint has no block to change";
        for (const auto& [word, delta] : deltas) {
            uint32_t v = 0;
            for (size_t i = 0; i < 4; ++i) v |= uint32_t(b[4 * word + i]) << (8 * i);
            v += static_cast<uint32_t>(delta);
            for (size_t i = 0; i < 4; ++i) b[4 * word + i] = static_cast<uint8_t>(v >> (8 * i));
        }
        sim::registry::SetDword(StoreKey(id), u"ParamDataTime", 1);
        sim::registry::SetBinary(StoreKey(id), u"ParamData", b);
    }
    // The write and its pulse. While a monitor thread runs, the pulse waits
    // until it waits: one sent during a pass is lost, as on Windows, and a test
    // that means that sends its pulse itself.
    static void CommitFromOutside(std::u16string_view id, std::initializer_list<std::pair<size_t, int32_t>> deltas) {
        WriteFromOutside(id, deltas);
        if (State().threadStarted.load()) {
            ASSERT_TRUE(sim::WaitForCommitWaiters(1));
        }
        sim::PulseCommitEvent();
    }

    // Commits the marker (one LowCutFreq step on the selected speakers) and
    // waits for its code. Passes run one after another and each reports what
    // it found before the next begins, so once the marker's code is in, every
    // code the earlier commits could raise is in too.
    static bool Marker(NotificationRecorder& recorder) {
        CommitFromOutside(kSpeakers, {{Word(&ParamBlock::LowCutFreq), 1}});
        return recorder.WaitFor(kMarkerCode, 0u);
    }
    // Runs one commit from outside while nobody may be listening and returns
    // once the monitor thread's pass for it is over.
    static void CommitFromOutsideAndWaitForPass(std::u16string_view id,
                                                std::initializer_list<std::pair<size_t, int32_t>> deltas) {
        ASSERT_TRUE(sim::WaitForCommitWaiters(1));
        const uint32_t waits = sim::CommitWaitsBegun();
        CommitFromOutside(id, deltas);
        ASSERT_TRUE(sim::WaitForCommitWaitsBegun(waits + 1));
    }
};

}  // namespace orvo::test
