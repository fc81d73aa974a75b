// What the device sink does itself: default-endpoint changes (codes 1 and 30
// through the monitor thread), the device format of the selected playback
// endpoint (code 4) and the bass management mode it derives from the
// full-range speakers (code 3, not committed).
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

const std::u16string kSpk = u"{0.0.0.00000000}.{speakers}";
const std::u16string kHp = u"{0.0.0.00000000}.{headphones}";
const std::u16string kMic = u"{0.0.1.00000000}.{mic}";
const std::u16string kLine = u"{0.0.1.00000000}.{line-in}";

class DeviceSink : public SimTest {
protected:
    void SetUp() override {
        sandbox.WriteReferencePresets();
        machine.AddPlayback(kSpk).SetDefault();
        machine.AddPlayback(kHp);
        machine.AddRecord(kMic).SetDefault();
        machine.AddRecord(kLine);
    }
    void TearDown() override { orvoFree(); }

    void Start() {
        sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
        ASSERT_EQ(0u, orvoInit());
        ASSERT_EQ(0u, recorder.Register());
    }
    sim::Endpoint Ep(const std::u16string& id) { return *machine.Find(id); }
    // Until the machine has delivered everything and the monitor thread has
    // answered it: nothing new within a short window after the machine is idle.
    bool Settle() {
        for (int attempt = 0; attempt < 20; ++attempt)
            if (machine.WaitIdle() && recorder.QuietFor(std::chrono::milliseconds(300))) return true;
        return false;
    }

    NotificationRecorder recorder;
    TraceRecorder trace;
};

struct DefaultSide {
    const char* name;
    platform::Flow flow;
    std::u16string first, second;
    uint32_t code;
    uint32_t (*defaultIndex)();
    uint32_t (*selectedIndex)();
    uint32_t (*waveIndex)(int32_t);
};

class DefaultChange : public DeviceSink, public ::testing::WithParamInterface<DefaultSide> {};

// The platform reports one change once per role; whatever number of reports
// the monitor thread finds set at once, it answers them with the side's code.
TEST_P(DefaultChange, IsReportedAfterTheNewDefaultIsStored) {
    const DefaultSide& s = GetParam();
    Start();
    trace.Clear();
    struct Step {
        const char* name;
        std::optional<platform::Role> role;  // none: all three roles
        const char16_t* id;
        uint32_t expectedDefault;
    };
    const Step steps[] = {
        {"all roles", std::nullopt, s.second.c_str(), 1},
        {"null id", std::nullopt, nullptr, ORVO_ERROR},
        {"one role", platform::kConsole, s.first.c_str(), 0},
        {"id in no table", platform::kMultimedia, u"{0.0.0.00000000}.{elsewhere}", 0},
        {"null id, one role", platform::kCommunications, nullptr, ORVO_ERROR},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        recorder.Clear();
        if (step.role)
            machine.SetDefault(s.flow, *step.role, step.id);
        else
            machine.SetDefault(s.flow, step.id);
        ASSERT_TRUE(recorder.WaitFor(s.code, 0));
        ASSERT_TRUE(Settle());
        const size_t reports = step.role ? 1 : 3;
        EXPECT_GE(reports, recorder.Count(s.code));
        EXPECT_EQ(recorder.Count(s.code), recorder.All().size()) << "no other code, no rebuild";
        EXPECT_EQ(step.expectedDefault, s.defaultIndex());
        EXPECT_EQ(0u, s.selectedIndex()) << "a new default is no new selection";
    }
    EXPECT_FALSE(trace.Contains("ReInit()\n"));
}

TEST_P(DefaultChange, RunsTheWaveMappingAgain) {
    const DefaultSide& s = GetParam();
    Start();
    EXPECT_EQ(ORVO_ERROR, s.waveIndex(1));
    for (const std::u16string& id : {s.first, s.second}) {
        if (s.flow == platform::kRender)
            machine.AddWaveOut(id);
        else
            machine.AddWaveIn(id);
    }
    machine.SetDefault(s.flow, platform::kMultimedia, s.second.c_str());
    ASSERT_TRUE(recorder.WaitFor(s.code, 0));
    EXPECT_EQ(0u, s.waveIndex(0));
    EXPECT_EQ(1u, s.waveIndex(1));
}

INSTANTIATE_TEST_SUITE_P(BothSides, DefaultChange,
                         ::testing::Values(DefaultSide{"Playback", platform::kRender, kSpk, kHp,
                                                       ORVO_NOTIFY_DEFAULT_PLAYBACK, orvoGetDefaultPlaybackDevice,
                                                       orvoGetSelectedPlaybackDevice, orvoGetWaveOutDeviceIndex},
                                           DefaultSide{"Record", platform::kCapture, kMic, kLine,
                                                       ORVO_NOTIFY_DEFAULT_RECORD, orvoGetDefaultRecordDevice,
                                                       orvoGetSelectedRecordDevice, orvoGetWaveInDeviceIndex}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- property changes ---------------------------------------------------------------

TEST_F(DeviceSink, DeviceFormatCountsOnTheSelectedPlaybackEndpointOnly) {
    Start();
    Ep(kHp).DeviceFormat(6);
    Ep(kMic).DeviceFormat(2);
    Ep(kSpk).Property(platform::kPkeyAudioEngineDeviceFormat, sim::Blob(std::vector<uint8_t>(39, 2)));
    Ep(kSpk).Property(platform::kPkeyAudioEngineDeviceFormat, sim::UI4(40));
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_TRUE(recorder.All().empty());

    Ep(kSpk).DeviceFormat(6);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0));
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_EQ(std::vector<uint32_t>{ORVO_NOTIFY_DEVICE_FORMAT}, recorder.Codes());

    // The selection decides, not the default.
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(1));
    recorder.Clear();
    Ep(kSpk).DeviceFormat(2);
    Ep(kHp).DeviceFormat(2);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0));
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_EQ(1u, recorder.All().size());
}

// The mode follows from the channel count of the device format and the
// full-range mask; it changes the block in memory only.
TEST_F(DeviceSink, FullRangeSpeakersDeriveTheBassManagementMode) {
    Start();
    struct Case {
        uint16_t channels;
        uint32_t fullRange;
        std::optional<uint32_t> mode;  // none: left as it was
    };
    const Case cases[] = {
        {6, 11, 2},     {6, 3, 0},  {4, 3, 2},       {4, 11, std::nullopt}, {2, 3, std::nullopt}, {8, 8, 1},
        {6, 8, 1},      {8, 11, 2}, {8, 0x10003, 0}, {4, 0x30003, 2},       {4, 8, std::nullopt}, {1, 11, std::nullopt},
        {6, 0xFFFF, 0}, {8, 8, 1},
    };
    const std::vector<uint8_t> storedBefore =
        sim::registry::GetValue(u"Software\\Orvolan\\" + kSpk, u"ParamData")->data;
    const uint32_t pulsesBefore = sim::CommitPulses();
    sim::registry::ClearWriteLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, mask " + std::to_string(c.fullRange));
        const uint32_t before = orvoGetBassMgmtMode();
        Ep(kSpk).DeviceFormat(c.channels);
        ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0));
        recorder.Clear();
        Ep(kSpk).FullRangeSpeakers(c.fullRange);
        ASSERT_TRUE(machine.WaitIdle());
        const uint32_t expected = c.mode.value_or(before);
        EXPECT_EQ(expected, orvoGetBassMgmtMode());
        EXPECT_EQ(expected != before ? 1u : 0u, recorder.Count(ORVO_NOTIFY_BASS_MGMT_MODE, 0));
        EXPECT_EQ(recorder.Count(ORVO_NOTIFY_BASS_MGMT_MODE), recorder.All().size());
    }
    EXPECT_TRUE(sim::registry::WriteLog().empty()) << "the derived mode is not committed";
    EXPECT_EQ(pulsesBefore, sim::CommitPulses());
    EXPECT_EQ(storedBefore, sim::registry::GetValue(u"Software\\Orvolan\\" + kSpk, u"ParamData")->data);
}

// After a pass the monitor thread looks at the store again by itself, for a
// pulse it may have missed. Those looks find nothing committed and leave the
// derived mode in memory, without a code.
TEST_F(DeviceSink, TheDerivedModeOutlastsTheMonitorThreadsOwnLooksAtTheStore) {
    Start();
    Ep(kSpk).DeviceFormat(6);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0));
    const uint32_t stored = orvoGetBassMgmtMode();
    const uint32_t mask = stored == 1 ? 11 : 8;
    const uint32_t derived = stored == 1 ? 2 : 1;
    recorder.Clear();
    // Once the looks after the start-up are over, a pulse meets the thread in
    // its wait; the mode is derived just before the wait that follows the pass
    // the pulse causes, so that the looks after that pass come later.
    ASSERT_TRUE(sim::WaitForUntimedCommitWaiters(1));
    struct AtDerivation {
        uint32_t waitsBegun, looks;
    };
    std::promise<AtDerivation> derivation;
    sim::BeforeNextCommitWait([&] {
        Ep(kSpk).FullRangeSpeakers(mask);
        machine.WaitIdle();
        derivation.set_value({sim::CommitWaitsBegun(), sim::CommitWaitTimeouts()});
    });
    sim::PulseCommitEvent();
    std::future<AtDerivation> done = derivation.get_future();
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(10)));
    const AtDerivation at = done.get();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_BASS_MGMT_MODE, 0));
    // The wait after the derivation ran out, and the look it led to is over.
    ASSERT_TRUE(sim::WaitForCommitWaitsBegun(at.waitsBegun + 2));
    EXPECT_GT(sim::CommitWaitTimeouts(), at.looks);
    EXPECT_EQ(derived, orvoGetBassMgmtMode());
    EXPECT_EQ(std::vector<uint32_t>{ORVO_NOTIFY_BASS_MGMT_MODE}, recorder.Codes());
}

TEST_F(DeviceSink, FullRangeSpeakersNeedBothValuesOnTheSelectedEndpoint) {
    Start();
    Ep(kSpk).DeviceFormat(6);
    Ep(kHp).DeviceFormat(6);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0));
    const uint32_t mode = orvoGetBassMgmtMode();
    const uint32_t other = mode == 1 ? 11 : 8;  // a mask that would change the mode
    recorder.Clear();

    Ep(kHp).FullRangeSpeakers(other);
    Ep(kMic).FullRangeSpeakers(other);
    Ep(kSpk).Property(platform::kPkeyAudioEndpointFullRangeSpeakers, sim::Blob({8, 0, 0, 0}));
    EXPECT_TRUE(recorder.QuietAfterIdle());
    Ep(kSpk).ClearProperty(platform::kPkeyAudioEngineDeviceFormat);
    Ep(kSpk).FullRangeSpeakers(other);
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_TRUE(recorder.All().empty());
    EXPECT_EQ(mode, orvoGetBassMgmtMode());
}

}  // namespace
}  // namespace orvo::test
