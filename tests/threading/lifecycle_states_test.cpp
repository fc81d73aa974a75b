// The library in each state a start-up can leave it in, against each kind of
// report the platform makes (run under ThreadSanitizer too): a failed start-up
// without a monitor thread leaves nothing registered, so a host may unload the
// library at once; orvoInit inside each kind of callback never unregisters the
// callback it runs in; orvoFree in a callback followed at once by orvoInit
// leaves the old monitor pass nothing to do in the new library; and any number
// of such cycles keeps the threads and the address space flat.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "lifecycle_machine.h"
#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "support/acting_client.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using namespace std::chrono_literals;
using sim::Op;

constexpr const char16_t* kSpeakers = kLifecycleSpeakers;
constexpr const char16_t* kHeadphones = kLifecycleHeadphones;
constexpr const char16_t* kMic = kLifecycleMic;
constexpr const char16_t* kEffect = kPlaybackEffect;
constexpr uint32_t kNoCode = 0xFFFFFFFF;

using Client = ActingClient;

class LifecycleStates : public LifecycleMachine {
public:
    Client client;

    // Up with the client registered: the registration outlives orvoFree and
    // failed start-ups, so every later report that reached a sink would reach it.
    void Up() {
        ASSERT_EQ(0u, orvoInit());
        ASSERT_EQ(0u, client.Register());
    }
    void UpAndDown() {
        ASSERT_NO_FATAL_FAILURE(Up());
        ASSERT_EQ(0u, orvoFree());
    }
    // The endpoints' blocks are gone and no preset can give them new ones.
    void NothingToSeedFrom() {
        for (const char16_t* id : {kSpeakers, kHeadphones})
            sim::registry::DeleteKey(u"Software\\Orvolan\\" + std::u16string(id));
        sandbox.SetProgramData(nullptr);
    }

    // One report of each kind the platform makes.
    void EveryKindOfReport() {
        machine.Find(kSpeakers)->FindPart(u"Loudness")->SetEnabled(1);
        machine.Find(kMic)->FindPart(u"Loudness")->SetEnabled(1);
        machine.Find(kSpeakers)->SetMaster(0.125f).SetMute(true);
        machine.Find(kMic)->SetMaster(0.375f);
        machine.Find(kSpeakers)->DeviceFormat(8).Status(std::vector<uint8_t>(472, 3));
        machine.Find(kHeadphones)->SetDefault();
        machine.Find(kHeadphones)->SetState(platform::kStateUnplugged);
        machine.AddRecord(u"{0.0.1.00000000}.{line}", u"Line In");
        ASSERT_TRUE(machine.WaitIdle());
    }
};

// ---- a start-up that fails -------------------------------------------------------

struct FailedStartUp {
    const char* name;
    std::function<void(LifecycleStates&)> fail;  // makes the next orvoInit fail
    bool monitorLeft;                            // a monitor thread still runs (and holds the module)
};

void PrintTo(const FailedStartUp& f, std::ostream* os) { *os << f.name; }

const FailedStartUp kFailures[] = {
    {"Seeding", [](LifecycleStates& t) { t.NothingToSeedFrom(); }, false},
    {"ScanOfTheSecondEndpoint", [](LifecycleStates& t) { t.Machine().Fail(Op::DeviceGetId, kHeadphones); }, false},
    {"DeviceSinkRegistration", [](LifecycleStates& t) { t.Machine().Fail(Op::RegisterEndpointNotificationCallback); },
     false},
    {"CommitEvent", [](LifecycleStates& t) { t.Machine().Fail(Op::CreateCommitEvent); }, false},
    {"ThirdLocalEvent", [](LifecycleStates& t) { t.Machine().Fail(Op::CreateLocalEvent, {}, sim::kAlways, 2); }, false},
    // From here a monitor thread has been started: it keeps the module loaded
    // until orvoFree, which takes everything down.
    {"RecordScan", [](LifecycleStates& t) { t.Machine().Fail(Op::EnumAudioEndpoints, {}, sim::kAlways, 1); }, true},
    {"PlaybackVolumeStep", [](LifecycleStates& t) { t.Machine().Fail(Op::CollectionItem, kHeadphones, 1, 1); }, true},
};

class FailedStartUpThen : public LifecycleStates, public ::testing::WithParamInterface<FailedStartUp> {};

TEST_P(FailedStartUpThen, NoReportReachesTheLibraryOnceNothingHoldsIt) {
    const FailedStartUp& f = GetParam();
    ASSERT_NO_FATAL_FAILURE(UpAndDown());
    ASSERT_NO_FATAL_FAILURE(f.fail(*this));
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    machine.ClearFailures();
    ASSERT_TRUE(machine.WaitIdle());
    if (f.monitorLeft) {
        EXPECT_TRUE(sim::WaitForCommitWaiters(1)) << "the monitor thread runs on";
        // The host is to call orvoFree after a failure (the result tells it
        // nothing was up); then nothing is left.
        orvoFree();
    }
    // What a host finds when it unloads the library now.
    EXPECT_EQ(0u, Registrations()) << "registered with the platform after the failed start-up";
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());

    client.Clear();
    ASSERT_NO_FATAL_FAILURE(EveryKindOfReport());
    EXPECT_EQ(std::vector<uint32_t>{}, client.Codes());
    EXPECT_EQ(0u, machine.UnregistersInsideOwnCallback());

    // And a later start-up begins afresh.
    sandbox.SetProgramData("C:\\ProgramData");
    EXPECT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, machine.Find(kSpeakers)->VolumeListenerCount());
    EXPECT_EQ(1u, machine.Find(kSpeakers)->FindPart(u"Loudness")->Registrations().size());
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedStartUpThen, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailedStartUp>& info) { return info.param.name; });

// ---- when a registration is refused -------------------------------------------------

void IgnoreCode(void*, uint32_t, uint32_t) {}

struct RegistrationCase {
    const char* name;
    // Brings the library into the state; returns what ends it (nothing: it lasts).
    std::function<std::function<void()>(LifecycleStates&)> arrange;
    bool refused;
};

void PrintTo(const RegistrationCase& r, std::ostream* os) { *os << r.name; }

const RegistrationCase kRegistrations[] = {
    {"BeforeOrvoInit", [](LifecycleStates&) { return std::function<void()>{}; }, true},
    {"AfterOrvoFree",
     [](LifecycleStates& t) {
         t.UpAndDown();
         return std::function<void()>{};
     },
     true},
    {"AfterAFailedOrvoInit",
     [](LifecycleStates& t) {
         t.NothingToSeedFrom();
         EXPECT_EQ(ORVO_ERROR, orvoInit());
         return std::function<void()>{};
     },
     true},
    // Passing: the rebuild after an endpoint change, held inside its scan.
    {"DuringARebuild",
     [](LifecycleStates& t) {
         t.Up();
         t.Machine().Hold(Op::EnumAudioEndpoints);
         t.Machine().Find(kHeadphones)->Remove();
         EXPECT_TRUE(t.Machine().WaitHeld());
         return std::function<void()>([&t] {
             t.Machine().ReleaseHold();
             EXPECT_TRUE(t.client.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT));
         });
     },
     true},
    // Lasting: a rebuild whose start-up failed, until the client's own orvoInit.
    {"AfterAFailedRebuild",
     [](LifecycleStates& t) {
         t.Up();
         t.Sandbox().SetProgramData(nullptr);
         t.Machine().AddPlayback(u"{0.0.0.00000000}.{new}", u"New").PostMixEffect(kEffect);
         EXPECT_TRUE(t.client.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT));
         return std::function<void()>([&t] {
             t.Sandbox().SetProgramData("C:\\ProgramData");
             EXPECT_EQ(0u, orvoInit());
         });
     },
     true},
    // A second orvoInit keeps the library available while it rescans.
    {"DuringASecondOrvoInit",
     [](LifecycleStates& t) {
         t.Up();
         t.Machine().Hold(Op::EnumAudioEndpoints);
         auto init = std::make_shared<std::future<uint32_t>>(std::async(std::launch::async, [] { return orvoInit(); }));
         EXPECT_TRUE(t.Machine().WaitHeld());
         return std::function<void()>([&t, init] {
             t.Machine().ReleaseHold();
             EXPECT_EQ(0u, init->get());
         });
     },
     false},
    {"WhileUp",
     [](LifecycleStates& t) {
         t.Up();
         return std::function<void()>{};
     },
     false},
};

class Registration : public LifecycleStates, public ::testing::WithParamInterface<RegistrationCase> {};

// Refused means ORVO_ERROR and nothing stored; a passing refusal ends with
// what ended it, a lasting one with a successful orvoInit.
TEST_P(Registration, IsRefusedOnlyWhileTheLibraryIsNotAvailable) {
    const RegistrationCase& r = GetParam();
    std::function<void()> end = r.arrange(*this);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(r.refused ? ORVO_ERROR : 0u, orvoRegisterNotificationCallback(&IgnoreCode, nullptr, 0));
    EXPECT_EQ(r.refused ? ORVO_ERROR : 0u, orvoRegisterNotificationWindow(reinterpret_cast<orvo_window>(1), 1, 0));
    EXPECT_EQ(r.refused ? ORVO_ERROR : 0u, orvoGetNumPlaybackDevices() == ORVO_ERROR ? ORVO_ERROR : 0u);
    if (end) {
        end();
    } else if (r.refused) {
        sandbox.SetProgramData("C:\\ProgramData");
        ASSERT_EQ(0u, orvoInit());
    }
    EXPECT_EQ(0u, orvoRegisterNotificationCallback(&IgnoreCode, nullptr, 0));
    EXPECT_EQ(ORVO_ERROR, orvoRegisterNotificationCallback(nullptr, nullptr, 0)) << "a null function, always";
}

INSTANTIATE_TEST_SUITE_P(States, Registration, ::testing::ValuesIn(kRegistrations),
                         [](const ::testing::TestParamInfo<RegistrationCase>& info) { return info.param.name; });

// ---- a second orvoInit ---------------------------------------------------------------

// The seeding of a second orvoInit visits the headphones (their effect kind
// is read, held here) while the library stays available: another thread still
// sees the client's own selection, and the effect gate stays open.
TEST_F(LifecycleStates, ASecondOrvoInitNeverShowsTheEndpointsItVisits) {
    ASSERT_NO_FATAL_FAILURE(Up());
    ASSERT_EQ(0u, orvoGetSelectedPlaybackDevice());
    machine.Hold(Op::GetDevice, kHeadphones);
    auto init = std::async(std::launch::async, [] { return orvoInit(); });
    ASSERT_TRUE(machine.WaitHeld());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice()) << "the headphones, which the client never chose";
    EXPECT_NE(ORVO_ERROR, orvoGetWidth());
    machine.ReleaseHold();
    ASSERT_EQ(0u, init.get());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice()) << "the default endpoint";
}

// ---- orvoInit inside a callback --------------------------------------------------

struct Callback {
    const char* name;
    uint32_t code;
    std::function<void(LifecycleStates&)> raise;
    uint32_t initResult;  // what orvoInit gives inside it
};

void PrintTo(const Callback& c, std::ostream* os) { *os << c.name; }

// On the monitor thread a start-up may run (it is where a rebuild runs). On
// the platform's threads it would unregister the very sink whose callback is
// running (or, failing, the device sink), for which the platform waits: it is
// refused there and changes nothing.
const Callback kCallbacks[] = {
    {"MonitorThread", ORVO_NOTIFY_DEFAULT_PLAYBACK,
     [](LifecycleStates& t) { t.Machine().Find(kHeadphones)->SetDefault(); }, 0},
    {"VolumeSinkThread", ORVO_NOTIFY_PLAYBACK_VOLUME,
     [](LifecycleStates& t) { t.Machine().Find(kSpeakers)->SetMaster(0.25f); }, ORVO_ERROR},
    {"ControlSinkThread", ORVO_NOTIFY_PLAYBACK_CONTROL,
     [](LifecycleStates& t) { t.Machine().Find(kSpeakers)->FindPart(u"Loudness")->SetEnabled(1); }, ORVO_ERROR},
    {"DeviceSinkThread", ORVO_NOTIFY_DEVICE_FORMAT,
     [](LifecycleStates& t) { t.Machine().Find(kSpeakers)->DeviceFormat(6); }, ORVO_ERROR},
};

class InitInside : public LifecycleStates, public ::testing::WithParamInterface<Callback> {};

TEST_P(InitInside, NeverUnregistersTheCallbackItRunsIn) {
    const Callback& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Up());
    ASSERT_TRUE(machine.WaitIdle());
    std::atomic<uint32_t> result{kNoCode};
    client.ActOn(c.code, [&] { result = orvoInit(); });
    c.raise(*this);
    ASSERT_TRUE(client.WaitActed()) << "the callback never came";
    ASSERT_TRUE(machine.WaitIdle());
    EXPECT_EQ(c.initResult, result.load());
    EXPECT_EQ(0u, machine.UnregistersInsideOwnCallback()) << "a sink was unregistered inside its own callback";

    // Whatever orvoInit did, the library is up, registered once, and hears the system.
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
    for (const char16_t* id : {kSpeakers, kHeadphones, kMic})
        EXPECT_EQ(1u, machine.Find(id)->VolumeListenerCount()) << sim::ToUtf8(id);
    EXPECT_EQ(1u, machine.Find(kSpeakers)->FindPart(u"Loudness")->Registrations().size());
    EXPECT_EQ(1u, machine.DeviceListenerCount());
    client.Clear();
    machine.Find(kMic)->SetMute(true);
    EXPECT_TRUE(client.WaitFor(ORVO_NOTIFY_RECORD_MUTE));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InitInside, ::testing::ValuesIn(kCallbacks),
                         [](const ::testing::TestParamInfo<Callback>& info) { return info.param.name; });

// ---- orvoFree in a callback, then orvoInit at once --------------------------------

// Where the orvoInit that follows the orvoFree runs.
enum class InitOn {
    TheCallback,
    // The client's own thread, while the callback waits for it to finish (on
    // the monitor thread: its pass is held up meanwhile).
    AnotherThreadBeforeTheCallbackReturns,
    // The client's own thread, as soon as the callback has freed. (A callback
    // on a platform thread that waited for it would wait for itself: the
    // shut-down it handed on unregisters its sink, which waits for it.)
    AnotherThreadAtOnce,
};

struct FreeThenInit {
    const char* name;
    uint32_t code;                                // the callback that frees
    std::function<void(LifecycleStates&)> raise;  // raises it, with more to come in the same pass or report
    InitOn initOn;
};

void PrintTo(const FreeThenInit& f, std::ostream* os) { *os << f.name; }

// The stored block of an endpoint with each word given changed by one, and
// the commit pulse another process sends.
void CommitFromOutside(std::u16string_view id, std::initializer_list<size_t> words) {
    const std::u16string key = u"Software\\Orvolan\\" + std::u16string(id);
    std::optional<sim::RegValue> stored = sim::registry::GetValue(key, u"ParamData");
    ASSERT_TRUE(stored && stored->data.size() == 180u);
    for (size_t w : words) stored->data[4 * w] = static_cast<uint8_t>(stored->data[4 * w] + 1);
    sim::registry::SetBinary(key, u"ParamData", stored->data);
    ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    sim::PulseCommitEvent();
}

constexpr size_t kPowerWord = 34;  // outside the preset region: code 2
constexpr size_t kWidthWord = 5;   // one word of the region: code 19

const FreeThenInit kFreeThenInit[] = {
    // A new endpoint asks for a rebuild of both sides: the pass rebuilds
    // playback (code 0) and would go on with the record side.
    {"RebuildCodeThenInitOnTheClientThread", ORVO_NOTIFY_PLAYBACK_REINIT,
     [](LifecycleStates& t) { t.Machine().AddPlayback(u"{0.0.0.00000000}.{new}", u"New"); },
     InitOn::AnotherThreadBeforeTheCallbackReturns},
    {"RebuildCodeThenInitInTheCallback", ORVO_NOTIFY_PLAYBACK_REINIT,
     [](LifecycleStates& t) { t.Machine().AddPlayback(u"{0.0.0.00000000}.{new}", u"New"); }, InitOn::TheCallback},
    // Power and Width from another process: code 2, then code 19 in the same pass.
    {"SettingCodeThenInitOnTheClientThread", ORVO_NOTIFY_POWER,
     [](LifecycleStates&) {
         CommitFromOutside(kSpeakers, {kPowerWord, kWidthWord});
     },
     InitOn::AnotherThreadBeforeTheCallbackReturns},
    {"SettingCodeThenInitInTheCallback", ORVO_NOTIFY_POWER,
     [](LifecycleStates&) {
         CommitFromOutside(kSpeakers, {kPowerWord, kWidthWord});
     },
     InitOn::TheCallback},
    // Mute and volume in one report: code 31, then code 27 from the same sink call.
    {"MuteCodeThenInitOnTheClientThread", ORVO_NOTIFY_PLAYBACK_MUTE,
     [](LifecycleStates& t) {
         t.Machine().Find(kSpeakers)->Volume(0.6f, true, {0.6f, 0.6f});
     },
     InitOn::AnotherThreadAtOnce},
};

class FreeInCallbackThenInit : public LifecycleStates, public ::testing::WithParamInterface<FreeThenInit> {};

TEST_P(FreeInCallbackThenInit, TheOldPassLeavesTheNewLibraryAlone) {
    const FreeThenInit& f = GetParam();
    sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
    TraceRecorder trace;
    machine.Find(kSpeakers)->Volume(0.5f, false, {0.5f, 0.5f});
    ASSERT_NO_FATAL_FAILURE(Up());
    ASSERT_TRUE(machine.WaitIdle());

    std::mutex m;
    std::condition_variable cv;
    bool freed = false, initDone = false;
    std::atomic<uint32_t> freeResult{kNoCode}, initResult{kNoCode};
    client.ActOn(f.code, [&] {
        freeResult = orvoFree();
        if (f.initOn == InitOn::TheCallback) {
            trace.Clear();
            initResult = orvoInit();
            return;
        }
        std::unique_lock lock(m);
        freed = true;
        cv.notify_all();
        if (f.initOn == InitOn::AnotherThreadBeforeTheCallbackReturns) cv.wait_for(lock, 10s, [&] { return initDone; });
    });
    f.raise(*this);
    if (f.initOn != InitOn::TheCallback) {
        {
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return freed; })) << "the callback never came";
        }
        trace.Clear();
        initResult = orvoInit();
        std::lock_guard lock(m);
        initDone = true;
        cv.notify_all();
    }
    ASSERT_TRUE(client.WaitActed());
    EXPECT_EQ(0u, freeResult.load());
    EXPECT_EQ(0u, initResult.load());
    ASSERT_TRUE(machine.WaitIdle());
    EXPECT_TRUE(sim::WaitForCommitWaiters(1)) << "the new monitor thread";

    // The new library is whole: available, its volume interfaces its own.
    EXPECT_NE(ORVO_ERROR, orvoGetNumPlaybackDevices());
    EXPECT_NE(ORVO_ERROR, orvoGetMasterPlaybackVolume(0));
    for (const char16_t* id : {kSpeakers, kHeadphones, kMic})
        EXPECT_EQ(1u, machine.Find(id)->VolumeListenerCount()) << sim::ToUtf8(id);

    // orvoFree from here waits for every monitor thread, the old one too.
    ASSERT_EQ(0u, orvoFree());
    EXPECT_EQ(std::vector<uint32_t>{}, client.CodesAfterAct()) << "codes after orvoFree in the callback";
    // The one start-up; a rebuild by the old pass would have run another.
    EXPECT_EQ(1u, trace.Count("orvoInit()\n"));
    EXPECT_EQ(0u, machine.UnregistersInsideOwnCallback());
}

INSTANTIATE_TEST_SUITE_P(Ways, FreeInCallbackThenInit, ::testing::ValuesIn(kFreeThenInit),
                         [](const ::testing::TestParamInfo<FreeThenInit>& info) { return info.param.name; });

// ---- many such cycles ---------------------------------------------------------------

size_t ThreadsOfThisProcess() {
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// The process's address space in kB ("VmSize" of /proc/self/status).
long AddressSpaceKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

// Each cycle frees in a callback on the monitor thread and starts again at
// once on the client's thread: the monitor thread of each ended life is
// waited for as soon as it has ended, so the threads (and their stacks) do
// not pile up, however many cycles there are.
TEST_F(LifecycleStates, AHundredFreeInCallbackAndInitCyclesKeepThreadsAndAddressSpaceFlat) {
    ASSERT_NO_FATAL_FAILURE(Up());
    size_t threadsAt10 = 0;
    long spaceAt10 = 0;
    for (int cycle = 1; cycle <= 100; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(sim::WaitForCommitWaiters(1));
        std::atomic<uint32_t> freeResult{kNoCode};
        client.ActOn(ORVO_NOTIFY_DEFAULT_PLAYBACK, [&] { freeResult = orvoFree(); });
        machine.Find(cycle % 2 ? kHeadphones : kSpeakers)->SetDefault();
        ASSERT_TRUE(client.WaitActed());
        ASSERT_EQ(0u, freeResult.load());
        ASSERT_EQ(0u, orvoInit());
        if (cycle == 10) {
            threadsAt10 = ThreadsOfThisProcess();
            spaceAt10 = AddressSpaceKb();
        }
    }
    ASSERT_TRUE(machine.WaitIdle());
    // At most the last monitor threads still finishing their pass, and their
    // stacks; the C library may also reserve a heap arena (64 MB) or two for
    // threads that overlap. A thread kept per cycle would add 90 stacks of 8 MB.
    const size_t threads = ThreadsOfThisProcess();
    const long space = AddressSpaceKb();
    constexpr long kStackKb = 8 * 1024 + 4, kArenaKb = 64 * 1024;
    EXPECT_LE(threads, threadsAt10 + 2) << "threads after 10 cycles: " << threadsAt10 << ", after 100: " << threads;
    EXPECT_LE(space, spaceAt10 + 2 * kStackKb + 2 * kArenaKb)
        << "address space after 10 cycles: " << spaceAt10 << " kB, after 100: " << space << " kB";
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
}

}  // namespace
}  // namespace orvo::test
