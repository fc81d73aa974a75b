// Topology controls through the platform's part interfaces: discovery along
// the signal path, ranges, get and set (automatic gain control, loudness and
// a stepped volume stage), and the control-change callbacks (codes 38 and 39)
// for the library's own sets and for changes made elsewhere.
#include <algorithm>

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

// The stand-in's example machine as it ships, which the Wine kit and
// orvoctl.exe panel start on: the speakers' loudness, and after the
// microphone's automatic gain control its "Input Boost" (-12..+24 dB in 6 dB
// steps), listed with its range and step, set to either end and read back,
// and heard when it is moved elsewhere.
TEST_F(Controls, TheExampleMachinesInputBoostIsListedAndCanBeSetAndReadBack) {
    const MachineDesc example = ExampleMachine();
    auto idOf = [&](const std::u16string& description) {
        for (const sim::file::EndpointDesc& e : example.endpoints)
            if (e.description == description) return e.id;
        ADD_FAILURE() << "the example machine has no " << sim::ToUtf8(description);
        return std::u16string();
    };
    const std::u16string speakersId = idOf(u"Speakers"), micId = idOf(u"Microphone");
    Start(example);
    const int32_t speakers =
        static_cast<int32_t>(orvoGetPlaybackDeviceIndex(reinterpret_cast<const orvo_wchar*>(speakersId.c_str())));
    const int32_t mic =
        static_cast<int32_t>(orvoGetRecordDeviceIndex(reinterpret_cast<const orvo_wchar*>(micId.c_str())));
    ASSERT_NE(static_cast<uint32_t>(speakers), ORVO_ERROR);
    ASSERT_NE(static_cast<uint32_t>(mic), ORVO_ERROR);

    ASSERT_EQ(orvoGetNumPlaybackControls(speakers), 1u);
    Listed loud = Info(false, speakers, 0);
    EXPECT_EQ(loud.name, "Loudness");
    EXPECT_EQ(loud.type, kLoudness);
    EXPECT_EQ(orvoGetPlaybackControlValue(speakers, 0), 1u);

    ASSERT_EQ(orvoGetNumRecordControls(mic), 2u);
    Listed agc = Info(true, mic, 0);
    EXPECT_EQ(agc.name, "Automatic Gain Control");
    EXPECT_EQ(agc.type, kAgc);
    EXPECT_EQ(orvoGetRecordControlValue(mic, 0), 0u);
    Listed boost = Info(true, mic, 1);
    EXPECT_EQ(boost.name, "Input Boost");
    EXPECT_EQ(boost.type, kStage);
    EXPECT_EQ((std::vector<int32_t>{boost.minimum, boost.maximum, boost.step}), (std::vector<int32_t>{-120, 240, 60}));
    EXPECT_EQ(static_cast<int32_t>(orvoGetRecordControlValue(mic, 1)), 60);

    for (int32_t tenths : {-120, 240}) {
        SCOPED_TRACE(tenths);
        recorder.Clear();
        ASSERT_EQ(orvoSetRecordControlValue(mic, 1, tenths), 0u);
        EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
        EXPECT_EQ(static_cast<int32_t>(orvoGetRecordControlValue(mic, 1)), tenths);
        EXPECT_EQ(Endpoint(micId).controls.at(1).levelDb, static_cast<float>(tenths) / 10.0f);
    }

    recorder.Clear();
    Change([&](MachineDesc& m) { m.Find(micId)->controls.at(1).levelDb = 0.0f; });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetRecordControlValue(mic, 1), 0u);
    EXPECT_EQ(orvoGetRecordControlValue(mic, 0), 0u);  // the automatic gain control stays as it was
}

// A microphone's volume stage after its automatic gain control. Only a coarse
// one-channel stage is a control, listed with its range in tenths of a
// decibel; any other (such as an "Input Boost" of 1.5 dB steps) is passed
// over: it is not listed, get and set do not count it, and no sink is
// registered on it.
struct StageCase {
    const char* what;
    uint32_t channels;
    float minDb, maxDb, stepDb, levelDb;                    // levelDb differs from minDb
    const char* refused;                                    // why it is not listed; null when it is
    int32_t minimum = 0, maximum = 0, step = 0, level = 0;  // tenths, when listed
    int32_t setTo = 0;
};

const StageCase kStageCases[] = {
    {"StepsOfOneAndAHalfDb", 1, -12.0f, 24.0f, 1.5f, 6.0f, "steps of 1.5 dB are not coarser than 5 dB"},
    {"StepsOfExactlyFiveDb", 1, -12.0f, 23.0f, 5.0f, 3.0f, "steps of 5 dB are not coarser than 5 dB"},
    {"TwoChannels", 2, -12.0f, 24.0f, 6.0f, 0.0f, "a stage of two channels is no one-channel stage"},
    {"TheSameRangeInSixDbSteps", 1, -12.0f, 24.0f, 6.0f, -6.0f, nullptr, -120, 240, 60, -60, 180},
    {"TenthsTruncatedTowardZero", 1, -12.55f, 12.55f, 6.25f, -6.25f, nullptr, -125, 125, 62, -62, -125},
    // Tenths beyond 32 bits are the nearest end.
    {"MinimumBelow32BitsOfTenths", 1, -1e20f, 30.0f, 10.0f, 10.0f, nullptr, INT32_MIN, 300, 100, 100, 200},
    {"MaximumBeyond32BitsOfTenths", 1, 0.0f, 1e20f, 10.0f, 10.0f, nullptr, 0, INT32_MAX, 100, 100, 200},
    {"StepBeyond32BitsOfTenths", 1, 0.0f, 30.0f, 1e20f, 10.0f, nullptr, 0, 300, INT32_MAX, 100, 200},
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.what; }

class Stages : public MachineTest, public ::testing::WithParamInterface<StageCase> {};

// The base machine with the microphone first in the platform's order (a change
// of both is applied to it before the speakers) and the case's stage after its
// automatic gain control.
MachineDesc WithStage(const StageCase& c) {
    MachineDesc m = BaseMachine();
    auto mic = std::find_if(m.endpoints.begin(), m.endpoints.end(),
                            [](const sim::file::EndpointDesc& e) { return e.id == MicrophoneId(); });
    EXPECT_NE(mic, m.endpoints.end());
    if (mic == m.endpoints.end()) return m;
    std::rotate(m.endpoints.begin(), mic, mic + 1);
    sim::file::ControlDesc stage;
    stage.kind = sim::file::ControlDesc::Kind::Volume;
    stage.name = u"Input Boost";
    stage.channels = c.channels;
    stage.minDb = c.minDb;
    stage.maxDb = c.maxDb;
    stage.stepDb = c.stepDb;
    stage.levelDb = c.levelDb;
    m.endpoints.front().controls = {m.endpoints.front().controls.at(0), stage};
    return m;
}

TEST_P(Stages, AreListedWithTheirRangeAndStepOrPassedOver) {
    const StageCase& c = GetParam();
    SCOPED_TRACE(c.refused ? c.refused : "listed");
    Start(WithStage(c));

    ASSERT_EQ(orvoGetNumRecordControls(0), c.refused ? 1u : 2u);
    Listed agc = Info(true, 0, 0);
    EXPECT_EQ(agc.name, "Automatic Gain Control");
    EXPECT_EQ(agc.type, kAgc);
    if (c.refused) {
        uint32_t type = 0xDEAD;
        int32_t minimum = 7;
        EXPECT_EQ(orvoGetRecordControlInfo(0, 1, nullptr, nullptr, &type), ORVO_ERROR);
        EXPECT_EQ(type, 0xDEADu);
        EXPECT_EQ(orvoGetRecordControlRange(0, 1, &minimum, nullptr, nullptr), ORVO_ERROR);
        EXPECT_EQ(minimum, 7);
        EXPECT_EQ(orvoGetRecordControlValue(0, 1), ORVO_ERROR);
        EXPECT_EQ(orvoSetRecordControlValue(0, 1, 0), ORVO_ERROR);
    } else {
        Listed stage = Info(true, 0, 1);
        EXPECT_EQ(stage.name, "Input Boost");
        EXPECT_EQ(stage.type, kStage);
        EXPECT_EQ((std::vector<int32_t>{stage.minimum, stage.maximum, stage.step}),
                  (std::vector<int32_t>{c.minimum, c.maximum, c.step}));
        EXPECT_EQ(static_cast<int32_t>(orvoGetRecordControlValue(0, 1)), c.level);
    }

    // The stage moved elsewhere together with the speakers' loudness, which is
    // applied and reported after it: when code 38 is here, code 39 came first
    // if the stage carries the sink.
    recorder.Clear();
    Change([&](MachineDesc& m) {
        m.Find(MicrophoneId())->controls.at(1).levelDb = c.minDb;
        int32_t& loudness = m.Find(SpeakersId())->controls.at(0).enabled;
        loudness = !loudness;
    });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_CONTROL)) << recorder.Describe();
    EXPECT_EQ(recorder.Count(ORVO_NOTIFY_RECORD_CONTROL), c.refused ? 0u : 1u) << recorder.Describe();
    if (c.refused) return;

    EXPECT_EQ(static_cast<int32_t>(orvoGetRecordControlValue(0, 1)), c.minimum);
    recorder.Clear();
    ASSERT_EQ(orvoSetRecordControlValue(0, 1, c.setTo), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
    EXPECT_EQ(static_cast<int32_t>(orvoGetRecordControlValue(0, 1)), c.setTo);
    EXPECT_EQ(Endpoint(MicrophoneId()).controls.at(1).levelDb, static_cast<float>(c.setTo) / 10.0f);
}

INSTANTIATE_TEST_SUITE_P(Controls, Stages, ::testing::ValuesIn(kStageCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace orvo::behaviour
