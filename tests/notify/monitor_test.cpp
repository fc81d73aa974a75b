// The monitor thread's pass inside one process: its own changes raise
// nothing, a new selection raises nothing, and with nobody listening the
// in-memory block still follows the store.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "notify_fixture.h"

namespace orvo::test {
namespace {

TEST_F(NotifyTest, ASetterOfThisProcessRaisesNothingHere) {
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    const uint32_t waits = sim::CommitWaitsBegun();

    ASSERT_EQ(0u, orvoSetWidth(57));
    ASSERT_EQ(0u, orvoSetUserEQBandGain(2, -3));
    ASSERT_EQ(0u, orvoSetPower(1));
    // The monitor thread has woken for those commits and compared.
    ASSERT_TRUE(sim::WaitForCommitWaitsBegun(waits + 1));
    ASSERT_EQ(57, StoredWord(kSpeakers, Word(&ParamBlock::Width)));
    ASSERT_TRUE(Marker(recorder));

    EXPECT_EQ((std::vector<Delivered>{{kMarkerCode, 0}}), Pairs(recorder.All()));
}

// A pulse releases only a thread that waits at that moment: one that comes
// while the monitor thread is in a pass is not seen, and the change it stood
// for waits in the store for the next pass, whatever wakes the thread.
TEST_F(NotifyTest, APulseDuringAPassIsNotSeenAndTheNextPassFindsTheChange) {
    Start();
    struct Client {
        NotificationRecorder recorder;
        std::atomic<bool> committed{false};
    } client;
    auto callback = [](void* context, uint32_t code, uint32_t index) {
        auto* c = static_cast<Client*>(context);
        // Inside the pass that reports Width, another process commits Solo.
        if (code == ORVO_NOTIFY_WIDTH && !c->committed.exchange(true)) {
            WriteFromOutside(kSpeakers, {{Word(&ParamBlock::Solo), 1}});
            sim::PulseCommitEvent();
        }
        NotificationRecorder::Callback(&c->recorder, code, index);
    };
    ASSERT_EQ(0u, orvoRegisterNotificationCallback(callback, &client, 0));
    const uint32_t solo = orvoGetSolo();
    const uint32_t waits = sim::CommitWaitsBegun();

    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Width), 1}});
    ASSERT_TRUE(client.recorder.WaitFor(ORVO_NOTIFY_WIDTH, 0u));
    // The pass is over and the thread waits again: the Solo pulse is gone.
    ASSERT_TRUE(sim::WaitForCommitWaitsBegun(waits + 1));
    EXPECT_TRUE(client.recorder.QuietFor());
    EXPECT_EQ(solo, orvoGetSolo());

    sim::PulseCommitEvent();
    EXPECT_TRUE(client.recorder.WaitFor(ORVO_NOTIFY_SOLO, 0u));
    EXPECT_EQ(solo + 1, orvoGetSolo());
    EXPECT_EQ((std::vector<Delivered>{{ORVO_NOTIFY_WIDTH, 0}, {ORVO_NOTIFY_SOLO, 0}}), Pairs(client.recorder.All()));
    EXPECT_EQ(0u, orvoUnregisterNotificationCallback());
}

TEST_F(NotifyTest, SelectingAnotherPlaybackEndpointRaisesNothing) {
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    // The headphones' block differs from the speakers' in words of both kinds.
    CommitFromOutsideAndWaitForPass(
        kHeadphones, {{Word(&ParamBlock::Width), 5}, {Word(&ParamBlock::Power), 1}, {Word(&ParamBlock::Preset), 2}});

    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(1));
    EXPECT_EQ(static_cast<uint32_t>(StoredWord(kHeadphones, Word(&ParamBlock::Width))), orvoGetWidth());
    CommitFromOutside(kHeadphones, {{Word(&ParamBlock::LowCutFreq), 1}});
    ASSERT_TRUE(recorder.WaitFor(kMarkerCode, 0u));

    EXPECT_EQ((std::vector<Delivered>{{kMarkerCode, 0}}), Pairs(recorder.All()));
}

TEST_F(NotifyTest, WithNobodyRegisteredTheBlockStillFollowsTheStore) {
    Start();
    const int32_t width = StoredWord(kSpeakers, Word(&ParamBlock::Width));
    CommitFromOutsideAndWaitForPass(kSpeakers, {{Word(&ParamBlock::Width), 3}, {Word(&ParamBlock::Power), 1}});
    EXPECT_EQ(static_cast<uint32_t>(width + 3), orvoGetWidth());

    // A client that registers now hears only of what changes from now on.
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    ASSERT_TRUE(Marker(recorder));
    EXPECT_EQ((std::vector<Delivered>{{kMarkerCode, 0}}), Pairs(recorder.All()));
}

TEST_F(NotifyTest, ACommitForAnEndpointWithoutABlockIsPassedOverAndTheNextIsFound) {
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    // The store loses the speakers' block: the pass's reload fails and it ends quietly.
    const std::vector<uint8_t> kept = StoredBlock(kSpeakers);
    ASSERT_TRUE(sim::registry::DeleteValue(StoreKey(kSpeakers), u"ParamData"));
    ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    const uint32_t waits = sim::CommitWaitsBegun();
    sim::PulseCommitEvent();
    ASSERT_TRUE(sim::WaitForCommitWaitsBegun(waits + 1));

    sim::registry::SetBinary(StoreKey(kSpeakers), u"ParamData", kept);
    ASSERT_TRUE(Marker(recorder));
    EXPECT_EQ((std::vector<Delivered>{{kMarkerCode, 0}}), Pairs(recorder.All()));
}

}  // namespace
}  // namespace orvo::test
