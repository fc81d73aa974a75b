// Start-up and shut-down inside the client's callbacks, on both builds: orvoInit
// runs on the library's monitor thread and is refused on the platform's
// notification threads (where it would unregister the callback it runs in);
// orvoFree in a callback followed at once by orvoInit leaves a whole library,
// and the pass the callback belonged to sends nothing more.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kNone = 0xFFFFFFFF;

// Records every code; on the first delivery of `actOn` runs `act` inside the callback.
class ActingClient {
public:
    void ActOn(uint32_t code, std::function<void()> act) {
        std::lock_guard lock(mutex_);
        actOn_ = code;
        act_ = std::move(act);
    }
    uint32_t Register() { return orvoRegisterNotificationCallback(&ActingClient::Callback, this, 0); }
    bool WaitActed(std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return actDone_; });
    }
    bool WaitFor(uint32_t code, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (size_t i = seenFrom_; i < codes_.size(); ++i)
                if (codes_[i] == code) return true;
            return false;
        });
    }
    // Codes after the one the act ran in.
    std::vector<uint32_t> AfterAct() {
        std::lock_guard lock(mutex_);
        return actAt_ <= codes_.size()
                   ? std::vector<uint32_t>(codes_.begin() + static_cast<std::ptrdiff_t>(actAt_), codes_.end())
                   : std::vector<uint32_t>{};
    }
    void Forget() {
        std::lock_guard lock(mutex_);
        seenFrom_ = codes_.size();
    }

private:
    static void ORVO_CALL Callback(void* context, uint32_t code, uint32_t) {
        auto* self = static_cast<ActingClient*>(context);
        std::function<void()> act;
        {
            std::lock_guard lock(self->mutex_);
            self->codes_.push_back(code);
            self->changed_.notify_all();
            if (code != self->actOn_ || self->acted_) return;
            self->acted_ = true;
            self->actAt_ = self->codes_.size();
            act = self->act_;
        }
        if (act) act();
        std::lock_guard lock(self->mutex_);
        self->actDone_ = true;
        self->changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> codes_;
    size_t seenFrom_ = 0;
    uint32_t actOn_ = kNone;
    std::function<void()> act_;
    bool acted_ = false, actDone_ = false;
    size_t actAt_ = static_cast<size_t>(-1);
};

class Lifecycle : public MachineTest {
protected:
    void StartActing() {
        WriteMachine(BaseMachine());
        ASSERT_EQ(orvoInit(), 0u);
        ASSERT_EQ(client.Register(), 0u);
    }
    ActingClient client;
};

struct CallbackKind {
    const char* name;
    uint32_t code;
    std::function<void(MachineDesc&)> change;
    uint32_t initResult;
};

void PrintTo(const CallbackKind& k, std::ostream* os) { *os << k.name; }

// Code 1 comes from the monitor thread; 27, 38 and 40 from the platform's
// notification threads (the volume, control and device sinks).
const CallbackKind kKinds[] = {
    {"MonitorThread", ORVO_NOTIFY_DEFAULT_PLAYBACK,
     [](MachineDesc& m) {
         for (auto& role : m.defaults[platform::kRender]) role = HeadphonesId();
     },
     0},
    {"VolumeSinkThread", ORVO_NOTIFY_PLAYBACK_VOLUME,
     [](MachineDesc& m) { m.Find(SpeakersId())->volume->master = 0.25f; }, ORVO_ERROR},
    {"ControlSinkThread", ORVO_NOTIFY_PLAYBACK_CONTROL,
     [](MachineDesc& m) { m.Find(SpeakersId())->controls[0].enabled = 1; }, ORVO_ERROR},
    {"DeviceSinkThread", ORVO_NOTIFY_PROCESSING_STATE,
     [](MachineDesc& m) {
         sim::file::StatusDesc s;
         s.serial = 1;
         s.processingState = 2;
         m.Find(SpeakersId())->status = s;
     },
     ORVO_ERROR},
};

class InitInACallback : public Lifecycle, public ::testing::WithParamInterface<CallbackKind> {};

TEST_P(InitInACallback, RunsOnlyOnTheMonitorThread) {
    const CallbackKind& k = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartActing());
    std::atomic<uint32_t> result{kNone};
    client.ActOn(k.code, [&] { result = orvoInit(); });
    Change(k.change);
    ASSERT_TRUE(client.WaitActed()) << "code " << k.code << " never came";
    EXPECT_EQ(result.load(), k.initResult);
    // The library is whole and still hears the system.
    EXPECT_EQ(orvoGetNumPlaybackDevices(), 2u);
    client.Forget();
    Change([](MachineDesc& m) { m.Find(MicrophoneId())->volume->mute = true; });
    EXPECT_TRUE(client.WaitFor(ORVO_NOTIFY_RECORD_MUTE));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InitInACallback, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<CallbackKind>& info) {
                             return std::string(info.param.name);
                         });

// A new endpoint asks for a rebuild of both sides; in the code 0 of the first,
// the client frees and at once starts again (here, on the monitor thread). The
// pass goes no further: no rebuild of the record side, no code 29, and the new
// library keeps its volume interfaces.
TEST_F(Lifecycle, FreeAndInitInARebuildCodeLeaveTheOldPassNothingToDo) {
    ASSERT_NO_FATAL_FAILURE(StartActing());
    std::atomic<uint32_t> freed{kNone}, started{kNone};
    client.ActOn(ORVO_NOTIFY_PLAYBACK_REINIT, [&] {
        freed = orvoFree();
        started = orvoInit();
    });
    Change([](MachineDesc& m) {
        sim::file::EndpointDesc e;
        e.id = u"{0.0.0.00000000}.{3e9c1f47-80d2-4a6b-b5e3-6f2a9d0c7b45}";
        e.flow = platform::kRender;
        e.description = u"Digital Output";
        e.adapter = u"Orvo HD Audio";
        m.endpoints.push_back(e);
    });
    ASSERT_TRUE(client.WaitActed());
    EXPECT_EQ(freed.load(), 0u);
    EXPECT_EQ(started.load(), 0u);
    EXPECT_EQ(orvoGetNumPlaybackDevices(), 3u);
    EXPECT_NE(orvoGetMasterPlaybackVolume(0), ORVO_ERROR);
    // A volume change reaches the new library: its volume sink is registered.
    client.Forget();
    Change([](MachineDesc& m) { m.Find(SpeakersId())->volume->master = 0.3f; });
    EXPECT_TRUE(client.WaitFor(ORVO_NOTIFY_PLAYBACK_VOLUME));
    // orvoFree from here waits for every monitor thread, the old one too.
    ASSERT_EQ(orvoFree(), 0u);
    for (uint32_t code : client.AfterAct()) EXPECT_NE(code, ORVO_NOTIFY_RECORD_REINIT) << "from the freed pass";
}

}  // namespace
}  // namespace orvo::behaviour
