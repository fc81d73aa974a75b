// Endpoints that arrive, leave or change state while the library runs: the
// device sink hands the change to the monitor thread, which rebuilds both
// tables, keeps each side's selection by id and reports code 0 or 29.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using sim::Op;

const std::u16string kSpkA = u"{0.0.0.00000000}.{a-speakers}";
const std::u16string kSpkB = u"{0.0.0.00000000}.{b-headphones}";
const std::u16string kSpkC = u"{0.0.0.00000000}.{c-hdmi}";
const std::u16string kSpkD = u"{0.0.0.00000000}.{d-usb}";
const std::u16string kMic1 = u"{0.0.1.00000000}.{mic-1}";
const std::u16string kMic2 = u"{0.0.1.00000000}.{mic-2}";

const orvo_wchar* W(const std::u16string& s) { return reinterpret_cast<const orvo_wchar*>(s.c_str()); }
std::u16string StoreKey(const std::u16string& id) { return u"Software\\Orvolan\\" + id; }

// A stored block that differs from what the first-run seeding would write.
void StoreBlockWithWidth(const std::u16string& id, int32_t width) {
    std::vector<uint8_t> block(180, 0);
    for (size_t b = 0; b < 4; ++b) block[20 + b] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (8 * b));
    sim::registry::CreateKey(StoreKey(id));
    sim::registry::SetBinary(StoreKey(id), u"ParamData", block);
}

size_t ParamDataWrites(const std::u16string& id) {
    size_t n = 0;
    for (const sim::RegWrite& w : sim::registry::WriteLog())
        if (w.key == StoreKey(id) && w.name == u"ParamData") ++n;
    return n;
}

class DeviceChange : public SimTest {
protected:
    void SetUp() override { sandbox.WriteReferencePresets(); }
    void TearDown() override { orvoFree(); }

    void Start() {
        sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
        ASSERT_EQ(0u, orvoInit());
        ASSERT_EQ(0u, recorder.Register());
    }
    // Waits until the machine has delivered everything and the monitor thread
    // has answered it: nothing new within a short window after the machine is idle.
    void ExpectSettled() {
        bool quiet = false;
        for (int attempt = 0; attempt < 20 && !quiet; ++attempt)
            quiet = machine.WaitIdle() && recorder.QuietFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(quiet);
    }

    NotificationRecorder recorder;
    TraceRecorder trace;
};

// ---- a playback endpoint that is not selected goes away -----------------------------

struct Unplug {
    const char* name;
    void (*apply)(sim::Endpoint&);
    uint32_t countAfter;
};

class UnplugNonSelected : public DeviceChange, public ::testing::WithParamInterface<Unplug> {};

TEST_P(UnplugNonSelected, KeepsTheSelectionByIdAndRaisesZeroWithIndexOne) {
    sim::Endpoint a = machine.AddPlayback(kSpkA);
    machine.AddPlayback(kSpkB).SetDefault();
    machine.AddRecord(kMic1).SetDefault();
    machine.AddRecord(kMic2);
    Start();
    ASSERT_EQ(0u, orvoSetSelectedRecordDevice(1));
    ASSERT_EQ(1u, orvoGetSelectedPlaybackDevice());
    trace.Clear();

    GetParam().apply(a);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
    ExpectSettled();
    EXPECT_EQ(std::vector<uint32_t>{ORVO_NOTIFY_PLAYBACK_REINIT}, recorder.Codes());
    EXPECT_TRUE(trace.Contains("ReInit()\n"));
    EXPECT_EQ(GetParam().countAfter, orvoGetNumPlaybackDevices());
    EXPECT_EQ(orvoGetPlaybackDeviceIndex(W(kSpkB)), orvoGetSelectedPlaybackDevice());
    EXPECT_EQ(GetParam().countAfter - 1, orvoGetSelectedPlaybackDevice());
    EXPECT_EQ(1u, orvoGetSelectedRecordDevice()) << "the record side keeps its own selection";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, UnplugNonSelected,
    ::testing::Values(Unplug{"Removed", [](sim::Endpoint& e) { e.Remove(); }, 1},
                      Unplug{"NotPresent", [](sim::Endpoint& e) { e.SetState(platform::kStateNotPresent); }, 1},
                      // Unplugged endpoints stay listed.
                      Unplug{"Unplugged", [](sim::Endpoint& e) { e.SetState(platform::kStateUnplugged); }, 2},
                      Unplug{"Disabled", [](sim::Endpoint& e) { e.SetState(platform::kStateDisabled); }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the selected playback endpoint goes away ----------------------------------------

TEST_F(DeviceChange, RemovingTheSelectedEndpointSelectsTheDefaultAndLoadsItsBlock) {
    sim::Endpoint a = machine.AddPlayback(kSpkA).SetDefault();
    sim::Endpoint b = machine.AddPlayback(kSpkB);
    machine.AddRecord(kMic1).SetDefault();
    StoreBlockWithWidth(kSpkB, 77);
    Start();
    ASSERT_EQ(0u, orvoGetSelectedPlaybackDevice());
    ASSERT_NE(77u, orvoGetWidth());

    // As on a real machine, the default moves away before the endpoint goes.
    b.SetDefault();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEFAULT_PLAYBACK, 0));
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice()) << "a default change is no selection";
    a.Remove();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 0));
    ExpectSettled();
    EXPECT_EQ(1u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice());
    EXPECT_EQ(0u, orvoGetPlaybackDeviceIndex(W(kSpkB)));
    EXPECT_EQ(77u, orvoGetWidth()) << "the block in memory is the new selection's";
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
}

// ---- a change on the record side alone ------------------------------------------------

TEST_F(DeviceChange, RecordOnlyChangeRaisesTwentyNineAndKeepsThePlaybackSelection) {
    machine.AddPlayback(kSpkA).SetDefault();
    machine.AddPlayback(kSpkB);
    machine.AddRecord(kMic1);
    sim::Endpoint mic2 = machine.AddRecord(kMic2).SetDefault();
    Start();
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(1));
    ASSERT_EQ(1u, orvoGetSelectedRecordDevice());

    machine.Find(kMic1)->Remove();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 1));
    ExpectSettled();
    EXPECT_EQ(std::vector<uint32_t>{ORVO_NOTIFY_RECORD_REINIT}, recorder.Codes());
    EXPECT_EQ(1u, orvoGetNumRecordDevices());
    EXPECT_EQ(0u, orvoGetSelectedRecordDevice());
    EXPECT_EQ(1u, orvoGetSelectedPlaybackDevice()) << "not the default, kept by id";

    mic2.Remove();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 0)) << "the selection names no row any more";
    ExpectSettled();
    EXPECT_EQ(0u, orvoGetNumRecordDevices());
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_PLAYBACK_REINIT));
}

// ---- an id that is in neither table ---------------------------------------------------

TEST_F(DeviceChange, IdInNeitherTableRebuildsPlaybackThenRecord) {
    machine.AddPlayback(kSpkA).SetDefault();
    machine.AddRecord(kMic1).SetDefault();
    Start();
    struct Case {
        const char* name;
        void (*report)(sim::Machine&);
    };
    const Case cases[] = {
        {"new endpoint", [](sim::Machine& m) { m.AddPlayback(kSpkC); }},
        {"null id", [](sim::Machine& m) { m.ReportStateChanged(nullptr, platform::kStateActive); }},
        {"unknown id", [](sim::Machine& m) { m.ReportStateChanged(u"{0.0.0.00000000}.{gone}", 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        sim::registry::ClearWriteLog();
        c.report(machine);
        ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
        ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 1));
        ExpectSettled();
        EXPECT_EQ((std::vector<uint32_t>{ORVO_NOTIFY_PLAYBACK_REINIT, ORVO_NOTIFY_RECORD_REINIT}), recorder.Codes());
    }
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice());
}

TEST_F(DeviceChange, NewEndpointIsSeededOnce) {
    machine.AddPlayback(kSpkA).SetDefault();
    machine.AddRecord(kMic1).SetDefault();
    Start();
    sim::registry::ClearWriteLog();
    machine.AddPlayback(kSpkC);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 1));
    ExpectSettled();
    EXPECT_EQ(1u, ParamDataWrites(kSpkC)) << "two rebuilds, one first-run block";
    EXPECT_EQ(0u, ParamDataWrites(kSpkA));
    auto stored = sim::registry::GetValue(StoreKey(kSpkC), u"ParamData");
    ASSERT_TRUE(stored);
    EXPECT_EQ(180u, stored->data.size());
}

// ---- the default endpoint goes away ------------------------------------------------------

// The machine moves the default to the next active endpoint and reports it per
// role beside the state change; whether one pass finds both (one rebuild) or
// the default change comes alone afterwards (code 1 or 30), the tables end
// with the new default.
TEST_F(DeviceChange, UnpluggingTheDefaultMovesTheDefaultIndex) {
    machine.AddPlayback(kSpkA).SetDefault();
    machine.AddPlayback(kSpkB);
    machine.AddRecord(kMic1).SetDefault();
    machine.AddRecord(kMic2);
    Start();
    machine.Find(kSpkA)->SetState(platform::kStateUnplugged);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT));
    ExpectSettled();
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices()) << "an unplugged endpoint is still listed";
    EXPECT_EQ(orvoGetPlaybackDeviceIndex(W(kSpkB)), orvoGetDefaultPlaybackDevice());
    // Each role's report sets the event again: a monitor pass that wakes between
    // them answers the ones it finds alone with a code each, never more.
    EXPECT_LE(recorder.Count(ORVO_NOTIFY_DEFAULT_PLAYBACK), 3u) << "one report per role";

    machine.Find(kMic1)->Remove();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 0));
    ExpectSettled();
    EXPECT_EQ(1u, orvoGetNumRecordDevices());
    EXPECT_EQ(0u, orvoGetDefaultRecordDevice());
    EXPECT_EQ(0u, orvoGetSelectedRecordDevice());
}

// ---- a device change during a start-up that creates the monitor thread ----------------

// The device sink is registered before the events and the thread exist; a
// change reported in between leads to a rebuild once the thread runs. (The
// callback registered before orvoFree is used by the next orvoInit, which
// creates the events and the thread anew, as the first one does.)
TEST_F(DeviceChange, ChangeReportedBeforeTheEventsExistIsNotDropped) {
    machine.AddPlayback(kSpkA).SetDefault();
    machine.AddRecord(kMic1).SetDefault();
    Start();
    ASSERT_EQ(0u, orvoFree());
    machine.Hold(Op::CreateCommitEvent);
    auto init = std::async(std::launch::async, [] { return orvoInit(); });
    ASSERT_TRUE(machine.WaitHeld());
    machine.AddPlayback(kSpkB);
    ASSERT_TRUE(machine.WaitIdle()) << "the report has reached the sink";
    machine.ReleaseHold();
    ASSERT_EQ(0u, init.get());
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
    ExpectSettled();
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(0u, orvoGetPlaybackDeviceIndex(W(kSpkA)));
}

// ---- a side without endpoints ------------------------------------------------------------

// With no record endpoint before and after, the two selected ids are both
// empty and so equal: index 1. The last endpoint of a side going away is a
// selection that vanished: index 0.
TEST_F(DeviceChange, ASideEmptyBeforeAndAfterKeepsItsSelection) {
    machine.AddPlayback(kSpkA).SetDefault();
    Start();
    machine.AddPlayback(kSpkB);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 1));
    ExpectSettled();
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_RECORD_REINIT, 0));

    machine.AddRecord(kMic1).SetDefault();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT));
    ExpectSettled();
    recorder.Clear();
    machine.Find(kMic1)->Remove();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 0));
    ExpectSettled();
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_RECORD_REINIT, 1));
    EXPECT_EQ(0u, orvoGetNumRecordDevices());
}

// The selected record endpoint and every other one go away; when the selected
// one comes back in one rebuild with the default, it is selected again by its id.
TEST_F(DeviceChange, ASelectionThatComesBackAfterAnEmptyRebuildIsSelectedAgain) {
    machine.AddPlayback(kSpkA).SetDefault();
    machine.AddRecord(kMic1).SetDefault();
    machine.AddRecord(kMic2);
    Start();
    ASSERT_EQ(0u, orvoSetSelectedRecordDevice(1));
    for (const std::u16string& id : {kMic1, kMic2}) {
        recorder.Clear();
        machine.Find(id)->Remove();
        ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT));
        ExpectSettled();
    }
    ASSERT_EQ(0u, orvoGetNumRecordDevices());

    // Both come back while one rebuild is held inside its scan, so that rebuild lists both.
    machine.Hold(Op::EnumAudioEndpoints);
    machine.AddRecord(kMic1).SetDefault();
    ASSERT_TRUE(machine.WaitHeld());
    machine.AddRecord(kMic2);
    ASSERT_TRUE(machine.WaitIdle());
    machine.ReleaseHold();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT));
    ExpectSettled();
    ASSERT_EQ(2u, orvoGetNumRecordDevices());
    EXPECT_EQ(orvoGetRecordDeviceIndex(W(kMic2)), orvoGetSelectedRecordDevice());
    EXPECT_EQ(orvoGetRecordDeviceIndex(W(kMic1)), orvoGetDefaultRecordDevice());
}

// ---- the library while a rebuild runs --------------------------------------------------

// The machine holds the rebuild inside one of its platform calls; a change
// reported meanwhile must lead to a second rebuild, never to a default-change code.
class RebuildMachine : public DeviceChange {
protected:
    void SetUp() override {
        DeviceChange::SetUp();
        machine.AddPlayback(kSpkA).SetDefault();
        machine.AddPlayback(kSpkB);
        machine.AddPlayback(kSpkC);
        machine.AddPlayback(kSpkD);
        machine.AddRecord(kMic1).SetDefault();
        Start();
    }
};

TEST_F(RebuildMachine, ClientCallsFailWhileTheTablesAreRebuilt) {
    const uint32_t width = orvoGetWidth();
    ASSERT_NE(ORVO_ERROR, width);
    machine.Hold(Op::EnumAudioEndpoints);
    machine.Find(kSpkB)->Remove();
    ASSERT_TRUE(machine.WaitHeld());
    EXPECT_EQ(ORVO_ERROR, orvoGetWidth());
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());
    EXPECT_EQ(ORVO_ERROR, orvoGetMasterPlaybackVolume(0));
    machine.ReleaseHold();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
    ExpectSettled();
    EXPECT_EQ(width, orvoGetWidth());
    EXPECT_EQ(3u, orvoGetNumPlaybackDevices());
}

// The machine holds the rebuild inside one of its platform calls, before the
// scan and inside it; a change reported meanwhile must lead to a second
// rebuild, never to a default-change code.
struct HeldStep {
    const char* name;
    Op op;
};

class DuringRebuild : public RebuildMachine, public ::testing::WithParamInterface<HeldStep> {};

TEST_P(DuringRebuild, ChangeReportedMeanwhileLeadsToAnotherRebuild) {
    machine.Hold(GetParam().op);
    machine.Find(kSpkB)->Remove();
    ASSERT_TRUE(machine.WaitHeld());
    machine.Find(kSpkC)->Remove();
    ASSERT_TRUE(machine.WaitIdle()) << "the second report has reached the sink";
    machine.ReleaseHold();

    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
    ExpectSettled();
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_DEFAULT_PLAYBACK));
    EXPECT_EQ(0u, recorder.Count(ORVO_NOTIFY_DEFAULT_RECORD));
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice());
    EXPECT_EQ(1u, orvoGetPlaybackDeviceIndex(W(kSpkD)));

    // With nothing pending any more, a default change is reported as one.
    machine.Find(kSpkD)->SetDefault();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEFAULT_PLAYBACK, 0));
    ExpectSettled();
    EXPECT_EQ(2u, recorder.Count(ORVO_NOTIFY_PLAYBACK_REINIT));
    EXPECT_EQ(1u, orvoGetDefaultPlaybackDevice());
}

INSTANTIATE_TEST_SUITE_P(Held, DuringRebuild,
                         ::testing::Values(HeldStep{"ReleasingVolumes", Op::UnregisterVolumeNotify},
                                           HeldStep{"Scanning", Op::EnumAudioEndpoints}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvo::test
