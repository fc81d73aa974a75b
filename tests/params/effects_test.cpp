// The effect settings through their exports: each setter's word reaches its
// offset of the stored block in one commit, and each getter reads that word.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/param_block.h"
#include "core/state.h"
#include "orvocomm.h"
#include "support/param_store.h"
#include "support/recorders.h"

namespace orvo::test {
namespace {

struct Pair {
    const char* name;
    uint32_t (*set)(int32_t);
    uint32_t (*get)();
    size_t offset;
};

#define PAIR(name, offset) \
    { #name, orvoSet##name, orvoGet##name, offset }
const Pair kPairs[] = {
    PAIR(Dynamics, 0),         PAIR(Brilliance, 4),       PAIR(Solo, 8),           PAIR(DeepBass, 12),
    PAIR(AudioContrast, 16),   PAIR(Width, 20),           PAIR(Ambience, 24),      PAIR(Reflections, 28),
    PAIR(UserEQPower, 32),     PAIR(LowCutPower, 120),    PAIR(LowCutFreq, 124),   PAIR(DeepBassFreq, 128),
    PAIR(DeepBassQ, 132),      PAIR(Power, 136),          PAIR(SubXoverFreq, 140), PAIR(RoomDepth, 148),
    PAIR(SurroundFaderX, 152), PAIR(SurroundFaderY, 156), PAIR(CenterLevel, 160),  PAIR(CenterSubSwapState, 168),
    PAIR(SpeakerTest, 172),
};
#undef PAIR

// The in-memory word, for the cases where no export can show it.
int32_t MemoryWord(size_t offset) {
    std::lock_guard lock(State().blockLock);
    return BlockWord(State().block, offset / 4);
}

using EffectSettings = ParamStoreTest;

TEST_F(EffectSettings, SetterCommitsOnlyItsWordAtItsOffset) {
    Start();
    sim::SetTickCount(424242);
    for (const Pair& p : kPairs) {
        for (const int32_t value : {0x01020300 + static_cast<int32_t>(p.offset), -6, INT_MIN}) {
            SCOPED_TRACE(std::string(p.name) + " = " + std::to_string(value));
            std::vector<uint8_t> expected = Stored();
            ASSERT_EQ(180u, expected.size());
            PutWord(expected, p.offset, value);
            ForgetWrites();

            EXPECT_EQ(0u, p.set(value));
            const auto writes = sim::registry::WriteLog();
            EXPECT_EQ(expected, OneCommit());
            if (!writes.empty()) {
                EXPECT_EQ(424242, WordAt(writes[0].data, 0));
            }
            EXPECT_EQ(static_cast<uint32_t>(value), p.get());

            const std::string set = std::string("orvoSet") + p.name, get = std::string("orvoGet") + p.name;
            EXPECT_EQ(std::vector<std::string>({set + "(" + std::to_string(value) + ")\n", get + "()\n"}),
                      TraceRecorder().Lines());
        }
    }
}

TEST_F(EffectSettings, GettersReadTheStoredBlock) {
    std::vector<uint8_t> block(180);
    for (size_t offset = 0; offset < block.size(); offset += 4) PutWord(block, offset, 7000 + int32_t(offset));
    sim::registry::SetBinary(StoreKey(), u"ParamData", block);
    ASSERT_EQ(0u, orvoInit());
    for (const Pair& p : kPairs) EXPECT_EQ(7000u + p.offset, p.get()) << p.name;
    EXPECT_EQ(7000u + 144, orvoGetBassMgmtMode());
}

TEST_F(EffectSettings, BeforeInitSettersChangeOnlyMemoryAndInitReplacesIt) {
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(p.name);
        const int32_t value = 0x7A000000 + static_cast<int32_t>(p.offset);
        EXPECT_EQ(ORVO_ERROR, p.set(value));
        EXPECT_EQ(value, MemoryWord(p.offset));
        EXPECT_EQ(ORVO_ERROR, p.get());
    }
    EXPECT_EQ(ORVO_ERROR, orvoGetBassMgmtMode());
    EXPECT_TRUE(sim::registry::WriteLog().empty());
    EXPECT_EQ(0u, sim::CommitPulses());
    EXPECT_FALSE(sim::registry::KeyExists(StoreKey()));

    ASSERT_EQ(0u, orvoInit());
    const std::vector<uint8_t> seeded = Stored();
    ASSERT_EQ(180u, seeded.size());
    for (const Pair& p : kPairs) {
        EXPECT_EQ(static_cast<uint32_t>(WordAt(seeded, p.offset)), p.get()) << p.name;
        EXPECT_NE(0x7A000000 + static_cast<int32_t>(p.offset), WordAt(seeded, p.offset)) << p.name;
    }
}

// Only a seeding that visits an endpoint without this system's processor closes
// the effect gate, and it opens it again before it returns; set it directly.
TEST_F(EffectSettings, ClosedEffectGateKeepsTheWordInMemoryAndCommitsNothing) {
    Start();
    const std::vector<uint8_t> stored = Stored();
    State().selectedEffectKind.store(ORVO_EFFECT_NONE);
    for (const Pair& p : kPairs) {
        EXPECT_EQ(ORVO_ERROR, p.set(-1000 - int32_t(p.offset))) << p.name;
        EXPECT_EQ(ORVO_ERROR, p.get()) << p.name;
    }
    EXPECT_EQ(ORVO_ERROR, orvoGetBassMgmtMode());
    ExpectNoCommit();
    EXPECT_EQ(stored, Stored());
    State().selectedEffectKind.store(0);
    for (const Pair& p : kPairs) EXPECT_EQ(static_cast<uint32_t>(-1000 - int32_t(p.offset)), p.get()) << p.name;
}

// A getter neither waits for a step that holds the block nor sees a word that
// the step is still working on: here a setter whose commit is held inside its
// value write.
TEST_F(EffectSettings, AGetterAnswersDuringAHeldCommitWithTheWordBeforeIt) {
    Start();
    ASSERT_EQ(0u, orvoSetWidth(5));
    machine.Hold(sim::Op::RegSetValue, u"ParamData");
    auto setter = std::async(std::launch::async, [] { return orvoSetWidth(6); });
    ASSERT_TRUE(machine.WaitHeld());

    auto getter = std::async(std::launch::async, [] { return orvoGetWidth(); });
    const bool answered = getter.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    machine.ReleaseHold();
    ASSERT_TRUE(answered) << "the getter waited for the commit";
    EXPECT_EQ(5u, getter.get());
    EXPECT_EQ(0u, setter.get());
    EXPECT_EQ(6u, orvoGetWidth());
}

}  // namespace
}  // namespace orvo::test
