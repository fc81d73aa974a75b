// The monitor thread's pass inside one process: its own changes raise
// nothing, a new selection raises nothing, and with nobody listening the
// in-memory block still follows the store.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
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
// while the monitor thread is in a pass is lost. The change it stood for still
// arrives, with no further pulse: a pass is followed by one more look at the
// store once a short wait has run out.
TEST_F(NotifyTest, AChangeWhosePulseCameDuringAPassStillArrives) {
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
    const uint32_t timeouts = sim::CommitWaitTimeouts();

    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Width), 1}});
    ASSERT_TRUE(client.recorder.WaitFor(ORVO_NOTIFY_WIDTH, 0u));
    EXPECT_TRUE(client.recorder.WaitFor(ORVO_NOTIFY_SOLO, 0u));
    EXPECT_EQ(solo + 1, orvoGetSolo());
    // Found by the look after a wait that ran out, not by the pulse.
    EXPECT_GT(sim::CommitWaitTimeouts(), timeouts);
    EXPECT_EQ((std::vector<Delivered>{{ORVO_NOTIFY_WIDTH, 0}, {ORVO_NOTIFY_SOLO, 0}}), Pairs(client.recorder.All()));
    EXPECT_EQ(0u, orvoUnregisterNotificationCallback());
}

// Another process's pulse that meets the monitor thread at the very end of a
// pass, just before it waits again, whatever the pass was for: the change
// still reaches the block and the client.
enum class PassFor { OtherProcessesChange, OwnCommit, ChangeOfAnotherEndpoint, NewDefaultEndpoint };

struct LatePulseCase {
    const char* name;
    PassFor passFor;
    std::vector<Delivered> passCodes;  // what that pass raises
};

void PrintTo(const LatePulseCase& c, std::ostream* os) { *os << c.name; }

class LatePulseTest : public NotifyTest, public ::testing::WithParamInterface<LatePulseCase> {
protected:
    // Makes the monitor thread run one pass of the kind asked for.
    static void CausePass(PassFor kind) {
        switch (kind) {
        case PassFor::OtherProcessesChange:
            CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Width), 1}});
            break;
        case PassFor::OwnCommit:
            ASSERT_EQ(0u, orvoSetWidth(99));
            break;
        case PassFor::ChangeOfAnotherEndpoint:
            CommitFromOutside(kHeadphones, {{Word(&ParamBlock::Width), 1}});
            break;
        case PassFor::NewDefaultEndpoint:
            sim::Machine::Get().SetDefault(platform::kCapture, platform::kConsole, kMic);
            break;
        }
    }
};

TEST_P(LatePulseTest, TheChangeReachesTheBlockWithoutAnotherPulse) {
    const LatePulseCase& c = GetParam();
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    const uint32_t solo = orvoGetSolo();
    std::atomic<bool> pulsed{false};
    sim::BeforeNextCommitWait([&pulsed] {
        WriteFromOutside(kSpeakers, {{Word(&ParamBlock::Solo), 1}});
        sim::PulseCommitEvent();
        pulsed = true;
    });

    CausePass(c.passFor);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_SOLO, 0u));
    EXPECT_TRUE(pulsed);
    EXPECT_EQ(solo + 1, orvoGetSolo());
    std::vector<Delivered> expected = c.passCodes;
    expected.emplace_back(ORVO_NOTIFY_SOLO, 0);
    EXPECT_EQ(expected, Pairs(recorder.All()));
}

const LatePulseCase kLatePulseCases[] = {
    {"APassThatFoundAnotherProcessesChange", PassFor::OtherProcessesChange, {{ORVO_NOTIFY_WIDTH, 0}}},
    {"APassForThisProcessesOwnCommit", PassFor::OwnCommit, {}},
    {"APassForACommitThatChangedNothingHere", PassFor::ChangeOfAnotherEndpoint, {}},
    {"APassForANewDefaultEndpoint", PassFor::NewDefaultEndpoint, {{ORVO_NOTIFY_DEFAULT_RECORD, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LatePulseTest, ::testing::ValuesIn(kLatePulseCases),
                         [](const auto& info) { return std::string(info.param.name); });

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
