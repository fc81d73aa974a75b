// orvoFree called from inside a notification callback, on the monitor thread
// and on the platform's notification thread: it returns, the library is down,
// and a later orvoInit brings it up again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "notify/device_reports.h"
#include "notify_fixture.h"

namespace orvo::test {
namespace {

using namespace std::chrono_literals;

// Calls orvoFree from the callback on the first delivery of one code and
// keeps what it returned and the thread it ran on.
class FreeingClient {
public:
    explicit FreeingClient(uint32_t code, std::function<void()> before = {})
        : code_(code), before_(std::move(before)) {}

    uint32_t Register() { return orvoRegisterNotificationCallback(&FreeingClient::Callback, this, 0); }

    std::optional<uint32_t> WaitForResult(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, timeout, [&] { return result_.has_value(); })) return std::nullopt;
        return result_;
    }
    std::thread::id Thread() {
        std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    static void Callback(void* context, uint32_t code, uint32_t) {
        auto* self = static_cast<FreeingClient*>(context);
        if (code != self->code_ || self->fired_.exchange(true)) return;
        if (self->before_) self->before_();
        const uint32_t result = orvoFree();
        std::lock_guard lock(self->mutex_);
        self->result_ = result;
        self->thread_ = std::this_thread::get_id();
        self->done_.notify_all();
    }

    const uint32_t code_;
    const std::function<void()> before_;
    std::atomic<bool> fired_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<uint32_t> result_;
    std::thread::id thread_;
};

class FreeInCallbackTest : public NotifyTest {
protected:
    // After the free inside the callback: the library is down, comes up
    // again, and the new monitor thread delivers.
    void ExpectDownThenUpAgain() {
        EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());
        EXPECT_EQ(ORVO_ERROR, orvoFree());
        ASSERT_EQ(0u, orvoInit());
        NotificationRecorder recorder;
        ASSERT_EQ(0u, recorder.Register());
        ASSERT_TRUE(Marker(recorder));
    }
};

TEST_F(FreeInCallbackTest, OnTheMonitorThread) {
    Start();
    FreeingClient client(ORVO_NOTIFY_WIDTH);
    ASSERT_EQ(0u, client.Register());
    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Width), 1}});

    EXPECT_EQ(std::optional<uint32_t>(0u), client.WaitForResult());
    EXPECT_NE(std::this_thread::get_id(), client.Thread());
    ExpectDownThenUpAgain();
}

TEST_F(FreeInCallbackTest, OnTheMonitorThreadInTheMiddleOfARunOfCodes) {
    Start();
    FreeingClient client(ORVO_NOTIFY_POWER);
    ASSERT_EQ(0u, client.Register());
    // Code 2 and then code 14 from one pass: the pass goes on after the free.
    CommitFromOutside(kSpeakers, {{Word(&ParamBlock::Power), 1}, {Word(&ParamBlock::Dynamics), 1}});

    EXPECT_EQ(std::optional<uint32_t>(0u), client.WaitForResult());
    ExpectDownThenUpAgain();
}

TEST_F(FreeInCallbackTest, OnThePlatformNotificationThread) {
    Start();
    FreeingClient client(ORVO_NOTIFY_PLAYBACK_MUTE);
    ASSERT_EQ(0u, client.Register());
    machine.Find(kSpeakers)->SetMute(true);

    EXPECT_EQ(std::optional<uint32_t>(0u), client.WaitForResult());
    EXPECT_NE(std::this_thread::get_id(), client.Thread());
    ASSERT_TRUE(machine.WaitIdle());
    ExpectDownThenUpAgain();
}

// The hard case: while the callback runs on the notification thread, the
// monitor thread is rebuilding the tables and waits, inside the platform's
// unregister, for that very callback to return. A free that waited for the
// monitor thread here would never return. The rebuild is asked for through
// the device sink's own entry, as the sink does on a device change: no report
// of the machine could start it while the callback holds the notification
// thread.
TEST_F(FreeInCallbackTest, OnThePlatformNotificationThreadWhileTheMonitorWaitsForIt) {
    Start();
    FreeingClient client(ORVO_NOTIFY_PLAYBACK_MUTE, [&] {
        machine.Hold(sim::Op::UnregisterVolumeNotify);
        ReportDeviceChange(true, false);
        // Once let go, the monitor thread's unregister waits for this callback.
        ASSERT_TRUE(machine.WaitHeld());
        machine.ReleaseHold();
    });
    ASSERT_EQ(0u, client.Register());
    machine.Find(kSpeakers)->SetMute(true);

    EXPECT_EQ(std::optional<uint32_t>(0u), client.WaitForResult());
    ASSERT_TRUE(machine.WaitIdle());
    ExpectDownThenUpAgain();
}

// As above, but the rebuild holds the start-up's own lock while it waits: the
// scan's control discovery unregisters the control sink, and the platform
// waits for the control callback that is calling orvoFree. That free cannot
// take the lock; it is completed by the monitor thread once the rebuild is over.
TEST_F(FreeInCallbackTest, InAControlCallbackWhileARebuildWaitsForIt) {
    machine.Find(kSpeakers)->Topology().Connector().Upstream({sim::Subunit(platform::kNodeTypeLoudness, u"Loudness")});
    Start();
    FreeingClient client(ORVO_NOTIFY_PLAYBACK_CONTROL, [&] {
        machine.Hold(sim::Op::UnregisterControlChange);
        ReportDeviceChange(true, false);
        ASSERT_TRUE(machine.WaitHeld());
        machine.ReleaseHold();
    });
    ASSERT_EQ(0u, client.Register());
    machine.Find(kSpeakers)->FindPart(u"Loudness")->SetEnabled(1);

    const std::optional<uint32_t> result = client.WaitForResult();
    ASSERT_TRUE(result.has_value()) << "orvoFree in the callback never returned";
    // The rebuild had made the library unavailable when orvoFree came.
    EXPECT_EQ(ORVO_ERROR, *result);
    ASSERT_TRUE(machine.WaitIdle());
    // The monitor thread finishes the shut-down after its rebuild: the device
    // sink goes last but one, then the thread ends. (Nothing signals the end
    // of a shut-down that no caller waits for, so this polls, bounded.)
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((machine.DeviceListenerCount() != 0 || sim::CommitWaiters() != 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(0u, machine.DeviceListenerCount());
    EXPECT_EQ(0u, sim::CommitWaiters());
    ExpectDownThenUpAgain();
}

}  // namespace
}  // namespace orvo::test
