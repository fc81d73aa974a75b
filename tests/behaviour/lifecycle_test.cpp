// Start-up and shut-down inside the client's callbacks, on both builds: orvoInit
// runs on the library's monitor thread and is refused on the platform's
// notification threads (where it would unregister the callback it runs in);
// orvoFree in a callback followed at once by orvoInit leaves a whole library,
// and the pass the callback belonged to sends nothing more.
#include <atomic>
#include <functional>
#include <ostream>
#include <string>

#include "behaviour/behaviour.h"
#include "support/acting_client.h"

namespace orvo::behaviour {
namespace {

using namespace std::chrono_literals;

using test::ActingClient;
constexpr uint32_t kNone = ActingClient::kNoCode;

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
    for (uint32_t code : client.CodesAfterAct()) EXPECT_NE(code, ORVO_NOTIFY_RECORD_REINIT) << "from the freed pass";
}

}  // namespace
}  // namespace orvo::behaviour
