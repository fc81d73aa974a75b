// Topology controls through the platform's part interfaces: discovery along
// the signal path, ranges, get and set (automatic gain control, loudness and
// a stepped volume stage), and the control-change callbacks (codes 38 and 39)
// for the library's own sets and for changes made elsewhere.
#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

constexpr uint32_t kAgc = 1, kLoudness = 2, kStage = 3;

struct Listed {
    std::string name;
    uint32_t type;
    int32_t minimum, maximum, step;
};

Listed Info(bool record, int32_t endpoint, int32_t control) {
    Listed l{};
    char name[160] = {};
    int32_t size = sizeof name;
    const uint32_t r = record ? orvoGetRecordControlInfo(endpoint, control, &size, name, &l.type)
                              : orvoGetPlaybackControlInfo(endpoint, control, &size, name, &l.type);
    EXPECT_EQ(r, 0u);
    l.name = name;
    EXPECT_EQ(record ? orvoGetRecordControlRange(endpoint, control, &l.minimum, &l.maximum, &l.step)
                     : orvoGetPlaybackControlRange(endpoint, control, &l.minimum, &l.maximum, &l.step),
              0u);
    return l;
}

using Controls = MachineTest;

TEST_F(Controls, DiscoveredInPathOrderWithTheirRangesAndValues) {
    Start(BaseMachine());
    ASSERT_EQ(orvoGetNumPlaybackControls(0), 1u);
    Listed loud = Info(false, 0, 0);
    EXPECT_EQ(loud.name, "Loudness");
    EXPECT_EQ(loud.type, kLoudness);
    EXPECT_EQ((std::vector<int32_t>{loud.minimum, loud.maximum, loud.step}), (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(orvoGetPlaybackControlValue(0, 0), 0u);
    EXPECT_EQ(orvoGetNumPlaybackControls(1), 0u);

    ASSERT_EQ(orvoGetNumRecordControls(0), 2u);
    Listed agc = Info(true, 0, 0);
    EXPECT_EQ(agc.name, "Automatic Gain Control");
    EXPECT_EQ(agc.type, kAgc);
    EXPECT_EQ(orvoGetRecordControlValue(0, 0), 1u);
    Listed boost = Info(true, 0, 1);
    EXPECT_EQ(boost.name, "Microphone Boost");
    EXPECT_EQ(boost.type, kStage);
    EXPECT_EQ((std::vector<int32_t>{boost.minimum, boost.maximum, boost.step}), (std::vector<int32_t>{0, 300, 100}));
    EXPECT_EQ(orvoGetRecordControlValue(0, 1), 100u);
}

// A set goes to the part (and so to the shared machine) and comes back as the
// control code in this process too.
TEST_F(Controls, SetsReachThePartAndRaiseTheControlCode) {
    Start(BaseMachine());
    ASSERT_EQ(orvoSetPlaybackControlValue(0, 0, 1), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetPlaybackControlValue(0, 0), 1u);

    recorder.Clear();
    ASSERT_EQ(orvoSetRecordControlValue(0, 0, 0), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetRecordControlValue(0, 0), 0u);

    recorder.Clear();
    ASSERT_EQ(orvoSetRecordControlValue(0, 1, 200), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetRecordControlValue(0, 1), 200u);

    const sim::file::EndpointDesc spk = Endpoint(SpeakersId()), mic = Endpoint(MicrophoneId());
    ASSERT_EQ(spk.controls.size(), 1u);
    ASSERT_EQ(mic.controls.size(), 2u);
    EXPECT_EQ(spk.controls[0].enabled, 1);
    EXPECT_EQ(mic.controls[0].enabled, 0);
    EXPECT_EQ(mic.controls[1].levelDb, 20.0f);
}

TEST_F(Controls, ChangesMadeElsewhereRaiseTheControlCode) {
    Start(BaseMachine());
    Change([](MachineDesc& m) { m.Find(MicrophoneId())->controls[0].enabled = 0; });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetRecordControlValue(0, 0), 0u);

    Change([](MachineDesc& m) { m.Find(SpeakersId())->controls[0].enabled = 1; });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetPlaybackControlValue(0, 0), 1u);

    recorder.Clear();
    Change([](MachineDesc& m) { m.Find(MicrophoneId())->controls[1].levelDb = 30.0f; });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetRecordControlValue(0, 1), 300u);
}

}  // namespace
}  // namespace orvo::behaviour
