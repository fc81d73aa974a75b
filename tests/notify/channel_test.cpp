// The notification channel: callback over window, the shared meter switch,
// the gates of the four registration exports, and registrations that change
// while codes are being delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/state.h"
#include "notify_fixture.h"

namespace orvo::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kMessage = 0x8123;
constexpr uint32_t kOtherMessage = 0x8456;

bool SameMessage(const std::optional<sim::Message>& m, uint32_t message, uint32_t code, uint32_t index) {
    return m && m->message == message && m->wparam == code && m->lparam == index;
}

TEST_F(NotifyTest, CallbackTakesPrecedenceOverWindowUntilItIsUnregistered) {
    Start();
    sim::Window window;
    ASSERT_EQ(0u, orvoRegisterNotificationWindow(window.Handle(), kMessage, 0));
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());

    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Width), 1}});
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_WIDTH, 0u));
    // One code goes either to the callback or to the window, never to both.
    EXPECT_TRUE(window.Messages().empty());

    ASSERT_EQ(0u, recorder.Unregister());
    // Each pulse is sent once the monitor thread waits again (one sent during its pass would be lost).
    ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    CommitFromOutside(kSpeakers, {{BandWord(&ParamBlock::UserEQBandGain, 3), 1}});
    EXPECT_TRUE(SameMessage(window.WaitMessage(10s), kMessage, ORVO_NOTIFY_USER_EQ_BAND_GAIN, 3));
    EXPECT_EQ(1u, recorder.All().size());

    // A second window registration replaces the first, message number included.
    sim::Window other;
    ASSERT_EQ(0u, orvoRegisterNotificationWindow(other.Handle(), kOtherMessage, 0));
    ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Ambience), 1}});
    EXPECT_TRUE(SameMessage(other.WaitMessage(10s), kOtherMessage, ORVO_NOTIFY_AMBIENCE, 0));
    EXPECT_EQ(1u, window.Messages().size());
}

TEST_F(NotifyTest, UnregisteringTheWindowStopsItsMessages) {
    Start();
    sim::Window window;
    ASSERT_EQ(0u, orvoRegisterNotificationWindow(window.Handle(), kMessage, 0));
    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Power), 1}});
    ASSERT_TRUE(SameMessage(window.WaitMessage(10s), kMessage, ORVO_NOTIFY_POWER, 0));

    ASSERT_EQ(0u, orvoUnregisterNotificationWindow());
    CommitFromOutsideAndWaitForPass(kSpeakers, {{Word(&ParamBlock::Solo), 1}});
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    ASSERT_TRUE(Marker(recorder));
    EXPECT_EQ(1u, window.Messages().size());
    // The Solo change was dropped, not queued for the next client.
    EXPECT_EQ((std::vector<Delivered>{{kMarkerCode, 0}}), Pairs(recorder.All()));
}

// A record endpoint's status record raises code 33 only while the meter
// switch is on; its mute (code 32) marks the end of what the record raised.
class MeterSwitchTest : public NotifyTest {
protected:
    void PublishStatusThenMute(bool mute) {
        auto mic = machine.Find(kMic);
        ASSERT_TRUE(mic);
        mic->Status(std::vector<uint8_t>(472, 0x11));
        mic->SetMute(mute);
    }
};

TEST_F(MeterSwitchTest, TheLatestRegistrationOfEitherKindSetsTheSwitchForBoth) {
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register(/*meterNotify=*/true));
    sim::Window window;

    // A window registered without meters turns them off for the callback too.
    ASSERT_EQ(0u, orvoRegisterNotificationWindow(window.Handle(), kMessage, 0));
    PublishStatusThenMute(true);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_MUTE, 0u));
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_RECORD_METERS));

    // Registering the window again with meters on turns them on for the callback.
    ASSERT_EQ(0u, orvoRegisterNotificationWindow(window.Handle(), kMessage, 1));
    PublishStatusThenMute(false);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_MUTE, 0u));
    EXPECT_EQ((std::vector<Delivered>{
                  {ORVO_NOTIFY_RECORD_MUTE, 0}, {ORVO_NOTIFY_RECORD_METERS, 0}, {ORVO_NOTIFY_RECORD_MUTE, 0}}),
              Pairs(recorder.All()));

    // Unregistering keeps the switch as it was.
    ASSERT_EQ(0u, orvoUnregisterNotificationWindow());
    PublishStatusThenMute(true);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_MUTE, 0u));
    EXPECT_EQ(2u, recorder.Count(ORVO_NOTIFY_RECORD_METERS));
    EXPECT_TRUE(window.Messages().empty());
}

struct Registration {
    const char* name;
    std::function<uint32_t(sim::Window&)> call;
};

void Ignore(void*, uint32_t, uint32_t) {}

const std::vector<Registration>& AllFour() {
    static const std::vector<Registration> calls = {
        {"orvoRegisterNotificationCallback",
         [](sim::Window&) { return orvoRegisterNotificationCallback(&Ignore, nullptr, 1); }},
        {"orvoUnregisterNotificationCallback", [](sim::Window&) { return orvoUnregisterNotificationCallback(); }},
        {"orvoRegisterNotificationWindow",
         [](sim::Window& w) { return orvoRegisterNotificationWindow(w.Handle(), kMessage, 1); }},
        {"orvoUnregisterNotificationWindow", [](sim::Window&) { return orvoUnregisterNotificationWindow(); }},
    };
    return calls;
}

TEST_F(NotifyTest, AllFourFailWhileTheLibraryIsNotAvailable) {
    sim::Window window;
    for (const Registration& r : AllFour()) EXPECT_EQ(ORVO_ERROR, r.call(window)) << r.name << " before orvoInit";
    Start();
    ASSERT_EQ(0u, orvoFree());
    for (const Registration& r : AllFour()) EXPECT_EQ(ORVO_ERROR, r.call(window)) << r.name << " after orvoFree";
}

TEST_F(NotifyTest, WhileTheEffectGateIsClosedAllFourFailAndChangeNothing) {
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    sim::Window window;

    State().selectedEffectKind.store(ORVO_EFFECT_NONE);
    for (const Registration& r : AllFour()) EXPECT_EQ(ORVO_ERROR, r.call(window)) << r.name;
    State().selectedEffectKind.store(0);

    // The recorder is still the callback, with its own context ...
    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Width), 1}});
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_WIDTH, 0u));
    // ... the meter switch is still off (the failed calls asked for it) ...
    auto mic = machine.Find(kMic);
    mic->Status(std::vector<uint8_t>(472, 0x22));
    mic->SetMute(true);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_MUTE, 0u));
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_RECORD_METERS));
    // ... and the window was never registered.
    ASSERT_EQ(0u, recorder.Unregister());
    CommitFromOutsideAndWaitForPass(kSpeakers, {{Word(&ParamBlock::Ambience), 1}});
    EXPECT_TRUE(window.Messages().empty());
}

TEST_F(NotifyTest, NullTargetsAreRefusedAndLeaveTheEarlierRegistration) {
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    EXPECT_EQ(ORVO_ERROR, orvoRegisterNotificationCallback(nullptr, nullptr, 1));
    EXPECT_EQ(ORVO_ERROR, orvoRegisterNotificationWindow(nullptr, kMessage, 1));

    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::DeepBass), 1}});
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEEP_BASS, 0u));
    auto mic = machine.Find(kMic);
    mic->Status(std::vector<uint8_t>(472, 0x33));
    mic->SetMute(true);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_MUTE, 0u));
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_RECORD_METERS));
}

TEST_F(NotifyTest, UnregisteringWhatWasNeverRegisteredSucceeds) {
    Start();
    EXPECT_EQ(0u, orvoUnregisterNotificationCallback());
    EXPECT_EQ(0u, orvoUnregisterNotificationWindow());
}

TEST_F(NotifyTest, ARegistrationOutlivesOrvoFreeAndServesTheNextStart) {
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    ASSERT_EQ(0u, orvoFree());
    Start();
    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Brilliance), 1}});
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_BRILLIANCE, 0u));
}

// A client thread keeps switching between two registrations while codes
// arrive; each delivery must see a callback with its own context, or a
// window with its own message number.
struct Pairing {
    std::atomic<int> delivered{0};
    std::atomic<int> mismatched{0};
};

Pairing gPairing;
int gContextA, gContextB;

void CallbackA(void* context, uint32_t, uint32_t) {
    ++gPairing.delivered;
    if (context != &gContextA) ++gPairing.mismatched;
}
void CallbackB(void* context, uint32_t, uint32_t) {
    ++gPairing.delivered;
    if (context != &gContextB) ++gPairing.mismatched;
}

class PairingTest : public NotifyTest {
protected:
    // Commits from outside, one pass at a time, while `flip` runs on another thread.
    void CommitsWhile(const std::function<void(bool)>& flip) {
        // Registered before the first commit, so that every pass has someone to tell.
        flip(true);
        std::atomic<bool> stop{false};
        std::thread flipper([&] {
            for (bool a = true; !stop.load(); a = !a) flip(a);
        });
        for (int i = 0; i < 40; ++i) CommitFromOutsideAndWaitForPass(kSpeakers, {{Word(&ParamBlock::Width), 1}});
        stop.store(true);
        flipper.join();
    }
};

TEST_F(PairingTest, ANewCallbackIsNeverCalledWithTheOldContext) {
    Start();
    CommitsWhile([](bool a) {
        if (a)
            orvoRegisterNotificationCallback(&CallbackA, &gContextA, 0);
        else
            orvoRegisterNotificationCallback(&CallbackB, &gContextB, 0);
    });
    ASSERT_EQ(0u, orvoUnregisterNotificationCallback());
    EXPECT_EQ(40, gPairing.delivered.load());
    EXPECT_EQ(0, gPairing.mismatched.load());
}

TEST_F(PairingTest, ANewWindowIsNeverPostedWithTheOldMessageNumber) {
    Start();
    sim::Window a, b;
    CommitsWhile([&](bool first) {
        if (first)
            orvoRegisterNotificationWindow(a.Handle(), kMessage, 0);
        else
            orvoRegisterNotificationWindow(b.Handle(), kOtherMessage, 0);
    });
    ASSERT_EQ(0u, orvoUnregisterNotificationWindow());
    EXPECT_EQ(40u, a.Messages().size() + b.Messages().size());
    for (const sim::Message& m : a.Messages()) EXPECT_EQ(kMessage, m.message);
    for (const sim::Message& m : b.Messages()) EXPECT_EQ(kOtherMessage, m.message);
}

}  // namespace
}  // namespace orvo::test
