// orvoFree in every state the library can be found in (run under ThreadSanitizer too): it gives the result
// for that state, and afterwards nothing of the library is registered with the
// platform, the monitor thread and its events are gone, and no change of the
// machine (volume, control, property, device, default) reaches the client.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "core/state.h"
#include "lifecycle_machine.h"
#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char16_t* kSpeakers = kLifecycleSpeakers;
constexpr const char16_t* kHeadphones = kLifecycleHeadphones;
constexpr const char16_t* kMic = kLifecycleMic;
constexpr const char16_t* kEffect = kPlaybackEffect;
constexpr uint32_t kNoCode = 0xFFFFFFFF;

// Records every code; on the first delivery of `freeOn` it calls orvoFree
// inside the callback and keeps the result.
class Client {
public:
    void FreeOn(uint32_t code) { freeOn_ = code; }
    // Called in the callback right after its orvoFree.
    void AfterFree(std::function<void()> then) { afterFree_ = std::move(then); }
    uint32_t Register() { return orvoRegisterNotificationCallback(&Client::Callback, this, 0); }

    std::optional<uint32_t> WaitForFreeResult(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, timeout, [&] { return freeResult_.has_value(); });
        return freeResult_;
    }
    bool WaitFor(uint32_t code, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, timeout, [&] {
            for (uint32_t c : codes_)
                if (c == code) return true;
            return false;
        });
    }
    std::vector<uint32_t> Codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        codes_.clear();
    }

private:
    static void Callback(void* context, uint32_t code, uint32_t) {
        auto* self = static_cast<Client*>(context);
        {
            std::lock_guard lock(self->mutex_);
            self->codes_.push_back(code);
            self->done_.notify_all();
        }
        if (code != self->freeOn_ || self->fired_.exchange(true)) return;
        const uint32_t result = orvoFree();
        if (self->afterFree_) self->afterFree_();
        std::lock_guard lock(self->mutex_);
        self->freeResult_ = result;
        self->done_.notify_all();
    }

    std::atomic<uint32_t> freeOn_{kNoCode};
    std::function<void()> afterFree_;
    std::atomic<bool> fired_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    std::vector<uint32_t> codes_;
    std::optional<uint32_t> freeResult_;
};

class FreeInEveryState : public LifecycleMachine {
public:
    // A second orvoInit meets an endpoint whose block has gone and cannot be
    // seeded again: the library is unavailable, with the first start-up's
    // thread, events and sinks.
    void FailSecondInit() {
        ASSERT_TRUE(sim::registry::DeleteKey(u"Software\\Orvolan\\{0.0.0.00000000}.{hp}"));
        sandbox.SetProgramData(nullptr);
        ASSERT_EQ(ORVO_ERROR, orvoInit());
        ASSERT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());
    }

protected:
    size_t SinksLeft() const { return Registrations(); }

    static bool EventsOpen() {
        LibState& g = orvo::State();
        std::lock_guard lock(g.eventsLock);
        return g.commitEvent || g.quitEvent || g.playbackReinitEvent || g.recordReinitEvent;
    }

    // A shut-down handed to another thread is not waited for by anyone, so
    // its end is polled for, bounded.
    bool WaitAllDown() const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while ((SinksLeft() != 0 || EventsOpen()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        return SinksLeft() == 0 && !EventsOpen();
    }

public:
    Client client;
    std::future<uint32_t> pendingInit;
};

struct State {
    const char* name;
    std::function<void(FreeInEveryState&)> arrange;  // brings the library into the state
    uint32_t freeOn;                                 // kNoCode: orvoFree from the test's own thread
    std::function<void(FreeInEveryState&)> trigger;  // raises freeOn
    uint32_t expected;
};

void PrintTo(const State& s, std::ostream* os) { *os << s.name; }

// The callback can be registered only while the library is available; the
// registration then outlives orvoFree and failed start-ups.
void Init(FreeInEveryState& t) {
    ASSERT_EQ(0u, orvoInit());
    ASSERT_EQ(0u, t.client.Register());
}

const State kStates[] = {
    {"Available", Init, kNoCode, nullptr, 0},
    {"AfterAFailedSecondInit",
     [](FreeInEveryState& t) {
         Init(t);
         t.FailSecondInit();
     },
     kNoCode, nullptr, ORVO_ERROR},
    {"AfterAFailedRebuild",
     [](FreeInEveryState& t) {
         Init(t);
         t.Sandbox().SetProgramData(nullptr);
         // A new endpoint: the rebuild's seeding cannot give it a block.
         t.Machine().AddPlayback(u"{0.0.0.00000000}.{new}", u"New").PostMixEffect(kEffect);
         ASSERT_TRUE(t.client.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT));
         ASSERT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());
     },
     kNoCode, nullptr, ORVO_ERROR},
    {"InACallbackOnTheMonitorThread", Init, ORVO_NOTIFY_DEFAULT_PLAYBACK,
     [](FreeInEveryState& t) { t.Machine().Find(kHeadphones)->SetDefault(); }, 0},
    {"InAVolumeCallbackOnAPlatformThread", Init, ORVO_NOTIFY_PLAYBACK_VOLUME,
     [](FreeInEveryState& t) { t.Machine().Find(kSpeakers)->SetMaster(0.25f); }, 0},
    {"InAControlCallbackOnAPlatformThread", Init, ORVO_NOTIFY_RECORD_CONTROL,
     [](FreeInEveryState& t) { t.Machine().Find(kMic)->FindPart(u"Loudness")->SetEnabled(1); }, 0},
    {"InAPropertyCallbackOnAPlatformThread", Init, ORVO_NOTIFY_DEVICE_FORMAT,
     [](FreeInEveryState& t) { t.Machine().Find(kSpeakers)->DeviceFormat(6); }, 0},
    {"InAVolumeCallbackWhileUnavailable",
     [](FreeInEveryState& t) {
         Init(t);
         t.FailSecondInit();
     },
     ORVO_NOTIFY_RECORD_VOLUME, [](FreeInEveryState& t) { t.Machine().Find(kMic)->SetMaster(0.5f); }, ORVO_ERROR},
    // A start-up that could not register the device sink has no monitor
    // thread: it takes back the control sinks its scan registered, so there is
    // no callback to free in, and orvoFree finds the library down.
    {"AfterAStartUpWithoutAMonitorThread",
     [](FreeInEveryState& t) {
         Init(t);
         ASSERT_EQ(0u, orvoFree());
         t.Machine().Fail(sim::Op::RegisterEndpointNotificationCallback);
         ASSERT_EQ(ORVO_ERROR, orvoInit());
         t.Machine().ClearFailures();
     },
     kNoCode, nullptr, ORVO_ERROR},
    // No monitor thread yet to hand the shut-down to: a start-up is held
    // before its events exist, and a control callback (its scan registered
    // the sink) frees. A thread of its own completes the shut-down once that
    // start-up is over, which then reports failure.
    {"InAControlCallbackBeforeTheMonitorThreadExists",
     [](FreeInEveryState& t) {
         Init(t);
         ASSERT_EQ(0u, orvoFree());
         t.Machine().Hold(sim::Op::CreateCommitEvent);
         t.pendingInit = std::async(std::launch::async, [] { return orvoInit(); });
         ASSERT_TRUE(t.Machine().WaitHeld());
     },
     ORVO_NOTIFY_PLAYBACK_CONTROL,
     [](FreeInEveryState& t) {
         t.Machine().Find(kSpeakers)->FindPart(u"Loudness")->SetEnabled(1);
         ASSERT_TRUE(t.client.WaitForFreeResult().has_value());
         t.Machine().ReleaseHold();
         EXPECT_EQ(ORVO_ERROR, t.pendingInit.get()) << "freed while it ran";
     },
     0},
};

class FreeState : public FreeInEveryState, public ::testing::WithParamInterface<State> {};

TEST_P(FreeState, LeavesNothingRegisteredAndNothingRaised) {
    const State& s = GetParam();
    ASSERT_NO_FATAL_FAILURE(s.arrange(*this));
    ASSERT_TRUE(machine.WaitIdle());
    if (s.freeOn == kNoCode) {
        EXPECT_EQ(s.expected, orvoFree());
    } else {
        client.FreeOn(s.freeOn);
        s.trigger(*this);
        const std::optional<uint32_t> result = client.WaitForFreeResult();
        ASSERT_TRUE(result.has_value()) << "orvoFree in the callback never returned";
        EXPECT_EQ(s.expected, *result);
    }
    ASSERT_TRUE(WaitAllDown()) << SinksLeft() << " registrations or monitor threads left; events "
                               << (EventsOpen() ? "open" : "closed");
    EXPECT_EQ(0u, machine.UnregistersInsideOwnCallback()) << "a sink was unregistered inside its own callback";
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());

    // Every kind of change the machine reports now reaches nobody.
    ASSERT_TRUE(machine.WaitIdle());
    client.Clear();
    machine.Find(kSpeakers)->SetMaster(0.75f).SetMute(true);
    machine.Find(kMic)->SetMaster(0.1f);
    machine.Find(kSpeakers)->FindPart(u"Loudness")->SetEnabled(0);
    machine.Find(kMic)->FindPart(u"Loudness")->SetEnabled(0);
    machine.Find(kSpeakers)->DeviceFormat(8).Status(std::vector<uint8_t>(472, 1));
    machine.Find(kHeadphones)->SetState(platform::kStateUnplugged);
    machine.AddRecord(u"{0.0.1.00000000}.{line}", u"Line In");
    machine.Find(kSpeakers)->SetDefault();
    ASSERT_TRUE(machine.WaitIdle());
    EXPECT_EQ(std::vector<uint32_t>{}, client.Codes());
}

INSTANTIATE_TEST_SUITE_P(States, FreeState, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<State>& info) { return info.param.name; });

// orvoInit right after an orvoFree that was handed to the monitor thread, in
// the same callback: the shut-down still to come would undo it, so it is
// refused; outside the callback the library comes up again.
TEST_F(FreeInEveryState, InitInTheCallbackAfterAHandedOffFreeIsRefused) {
    Init(*this);
    std::atomic<uint32_t> initResult{0};
    client.FreeOn(ORVO_NOTIFY_PLAYBACK_VOLUME);
    client.AfterFree([&] { initResult = orvoInit(); });
    machine.Find(kSpeakers)->SetMaster(0.25f);
    ASSERT_EQ(std::optional<uint32_t>(0u), client.WaitForFreeResult());
    EXPECT_EQ(ORVO_ERROR, initResult.load());
    ASSERT_TRUE(WaitAllDown());
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());

    ASSERT_EQ(0u, orvoInit());
    client.Clear();
    machine.Find(kSpeakers)->SetMaster(0.5f);
    EXPECT_TRUE(client.WaitFor(ORVO_NOTIFY_PLAYBACK_VOLUME));
}

// The shut-down walk over the control sinks passes over what it cannot reach
// and goes on with the rest.
struct Unreachable {
    const char* name;
    sim::Op op;
    const char16_t* target;
    int times;
    std::vector<const char16_t*> cleared;  // endpoints whose control sink must be gone
};

class FreeWalk : public FreeInEveryState, public ::testing::WithParamInterface<Unreachable> {};

void PrintTo(const Unreachable& u, std::ostream* os) { *os << u.name; }

TEST_P(FreeWalk, GoesOnPastWhatItCannotReach) {
    const Unreachable& u = GetParam();
    machine.Find(kHeadphones)
        ->Topology()
        .Connector()
        .Upstream({sim::Subunit(platform::kNodeTypeLoudness, u"Loudness")});
    ASSERT_EQ(0u, orvoInit());
    for (const char16_t* id : {kSpeakers, kHeadphones, kMic})
        ASSERT_EQ(1u, machine.Find(id)->FindPart(u"Loudness")->Registrations().size());
    machine.Fail(u.op, u.target, u.times);
    EXPECT_EQ(0u, orvoFree());
    machine.ClearFailures();
    for (const char16_t* id : u.cleared)
        EXPECT_EQ(0u, machine.Find(id)->FindPart(u"Loudness")->Registrations().size()) << sim::ToUtf8(id);
}

INSTANTIATE_TEST_SUITE_P(
    Walk, FreeWalk,
    ::testing::Values(
        Unreachable{"FirstPlaybackEndpoint", sim::Op::CollectionItem, kSpeakers, sim::kAlways, {kHeadphones, kMic}},
        Unreachable{"PlaybackList", sim::Op::EnumAudioEndpoints, u"", 1, {kMic}}),
    [](const ::testing::TestParamInfo<Unreachable>& info) { return info.param.name; });

}  // namespace
}  // namespace orvo::test
