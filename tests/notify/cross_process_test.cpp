// Commits made by a second real process reach this process's client as the
// codes of the block comparison, and nothing else.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "notify_fixture.h"
#include "support/child_process.h"

namespace orvo::test {
namespace {

class CrossProcessTest : public NotifyTest {
protected:
    // Runs the peer to the end; it shares this test's machine directory.
    static void RunPeer(const std::vector<std::string>& args, const std::string& expectedLine) {
        ChildProcess peer(HelperPath("notify_peer"), args);
        ASSERT_TRUE(peer.Started());
        EXPECT_EQ(expectedLine, peer.ReadLine().value_or("<no output>"));
        EXPECT_EQ(0, peer.WaitExit().value_or(-1));
    }
};

TEST_F(CrossProcessTest, WidthSetInAnotherProcessArrivesAsCode19Alone) {
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());

    RunPeer({"set-width", sim::ToUtf8(kSpeakers), "41"}, "set 0");
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_WIDTH, 0u));
    EXPECT_EQ(41u, orvoGetWidth());
    ASSERT_TRUE(Marker(recorder));

    EXPECT_EQ((std::vector<Delivered>{{ORVO_NOTIFY_WIDTH, 0}, {kMarkerCode, 0}}), Pairs(recorder.All()));
    // Codes come from the monitor thread, never from inside a call of this thread.
    for (const Notification& n : recorder.All()) EXPECT_NE(std::this_thread::get_id(), n.thread);
}

struct ComparisonCase {
    const char* name;
    const char16_t* endpoint;
    std::vector<std::string> changes;  // as notify_peer takes them
    std::vector<Delivered> expected;
};

void PrintTo(const ComparisonCase& c, std::ostream* os) { *os << c.name; }

class ComparisonTest : public CrossProcessTest, public ::testing::WithParamInterface<ComparisonCase> {};

TEST_P(ComparisonTest, CommitInAnotherProcessRaisesTheComparisonCodes) {
    const ComparisonCase& c = GetParam();
    Start();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());

    std::vector<std::string> args{"commit", sim::ToUtf8(c.endpoint)};
    args.insert(args.end(), c.changes.begin(), c.changes.end());
    RunPeer(args, "committed");
    ASSERT_TRUE(recorder.WaitForCount(c.expected.size()));
    ASSERT_TRUE(Marker(recorder));

    std::vector<Delivered> expected = c.expected;
    expected.emplace_back(kMarkerCode, 0);
    EXPECT_EQ(expected, Pairs(recorder.All()));
}

const ComparisonCase kComparisonCases[] = {
    {"WidthAndAmbience", kSpeakers, {"Width=+1", "Ambience=+1"}, {{ORVO_NOTIFY_PRESET, 0}}},
    {"PowerAndDynamics", kSpeakers, {"Power=+1", "Dynamics=+1"}, {{ORVO_NOTIFY_POWER, 0}, {ORVO_NOTIFY_DYNAMICS, 0}}},
    {"PresetAndDynamics", kSpeakers, {"Preset=+1", "Dynamics=+1"}, {{ORVO_NOTIFY_PRESET, 0}}},
    {"PresetAndPower", kSpeakers, {"Preset=+1", "Power=+1"}, {{ORVO_NOTIFY_POWER, 0}, {ORVO_NOTIFY_PRESET, 0}}},
    {"UserEQBandQOfBand6", kSpeakers, {"UserEQBandQ6=+1"}, {{ORVO_NOTIFY_USER_EQ_BAND_Q, 6}}},
    {"EveryFieldOutsideThePresetRegionInItsOrder",
     kSpeakers,
     {"BassMgmtMode=+1", "CenterLevel=+1", "SurroundFaderY=+1", "SurroundFaderX=+1", "RoomDepth=+1", "SubXoverFreq=+1",
      "Power=+1", "Reflections=+1"},
     {{ORVO_NOTIFY_POWER, 0},
      {ORVO_NOTIFY_SUB_XOVER_FREQ, 0},
      {ORVO_NOTIFY_ROOM_DEPTH, 0},
      {ORVO_NOTIFY_SURROUND_FADER_X, 0},
      {ORVO_NOTIFY_SURROUND_FADER_Y, 0},
      {ORVO_NOTIFY_CENTER_LEVEL, 0},
      {ORVO_NOTIFY_BASS_MGMT_MODE, 0},
      {ORVO_NOTIFY_REFLECTIONS, 0}}},
    {"WordsThatAreNeverCompared", kSpeakers, {"CenterSubSwapState=+1", "SpeakerTest=+1", "SpeakerMode0Flag=+1"}, {}},
    {"AnotherEndpoint", kHeadphones, {"Width=+1", "Power=+1", "Preset=+1"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ComparisonTest, ::testing::ValuesIn(kComparisonCases),
                         [](const ::testing::TestParamInfo<ComparisonCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvo::test
