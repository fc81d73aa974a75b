// Commits made by a second real process reach this process's client as the
// codes of the block comparison, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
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

// Processes that listen while this one commits Width as fast as it can or at
// a slider's pace: once the commits stop, every listener's block reaches the
// value the store ends with, whenever the last pulse met its monitor thread.
class StormTest : public CrossProcessTest {
protected:
    // `callbackTakes`: how long each of its callbacks keeps its monitor
    // thread in the pass, when most pulses of a storm are to meet it there.
    static std::unique_ptr<ChildProcess> StartListener(std::chrono::microseconds callbackTakes = 0us) {
        auto listener = std::make_unique<ChildProcess>(
            HelperPath("notify_peer"),
            std::vector<std::string>{"listen", sim::ToUtf8(kSpeakers), std::to_string(callbackTakes.count())});
        EXPECT_EQ("listening", listener->ReadLine(30s).value_or("<no output>"));
        return listener;
    }
    // The listener's answer once it had time to catch up (it waits up to 20 s).
    static std::string Check(ChildProcess& listener) {
        if (::kill(listener.Pid(), SIGUSR1) != 0) return "<not running>";
        return listener.ReadLine(30s).value_or("<no answer>");
    }
    static void Stop(ChildProcess& listener) {
        ASSERT_EQ(0, ::kill(listener.Pid(), SIGTERM));
        EXPECT_EQ(0, listener.WaitExit(30s).value_or(-1));
    }
    static void Commit(int32_t width, std::chrono::microseconds pause) {
        ASSERT_EQ(0u, orvoSetWidth(width));
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
};

struct StormCase {
    const char* name;
    std::chrono::microseconds pause;          // between two commits
    std::chrono::microseconds callbackTakes;  // in each listener
    int commits;                              // per storm
    int storms;
};

void PrintTo(const StormCase& c, std::ostream* os) { *os << c.name; }

class StormsTest : public StormTest, public ::testing::WithParamInterface<StormCase> {};

TEST_P(StormsTest, EveryListenerEndsWithTheStoresValue) {
    const StormCase& c = GetParam();
    Start();
    constexpr int kListeners = 4;
    std::vector<std::unique_ptr<ChildProcess>> listeners;
    for (int i = 0; i < kListeners; ++i) listeners.push_back(StartListener(c.callbackTakes));
    int32_t width = static_cast<int32_t>(orvoGetWidth());
    for (int storm = 0; storm < c.storms; ++storm) {
        for (int i = 0; i < c.commits; ++i) Commit(++width, c.pause);
        ASSERT_EQ(width, StoredWord(kSpeakers, Word(&ParamBlock::Width)));
        for (int i = 0; i < kListeners; ++i)
            EXPECT_EQ("equal " + std::to_string(width), Check(*listeners[i]))
                << "listener " << i << ", storm " << storm;
    }
    for (auto& listener : listeners) Stop(*listener);
}

const StormCase kStormCases[] = {
    {"BackToBack", 0us, 0us, 200, 12},
    {"AtOneKilohertz", 1000us, 0us, 100, 6},
    // Commits paced to meet the monitor thread's first look at the store.
    {"AtTheFirstLooksPace", 10000us, 0us, 10, 6},
    // Most pulses meet a monitor thread in its pass, the last one too.
    {"BackToBackWithBusyClients", 0us, 300us, 100, 12},
    {"AtOneKilohertzWithBusyClients", 1000us, 900us, 50, 12},
};

INSTANTIATE_TEST_SUITE_P(Cases, StormsTest, ::testing::ValuesIn(kStormCases),
                         [](const ::testing::TestParamInfo<StormCase>& info) { return info.param.name; });

// A listener that comes up while the commits go on (its start-up reads the
// store and its monitor thread begins to wait at moments of their own) ends
// with the final value too.
TEST_F(StormTest, AListenerStartedDuringAStormEndsWithTheFinalValue) {
    Start();
    std::atomic<bool> up{false};
    std::atomic<int32_t> last{static_cast<int32_t>(orvoGetWidth())};
    std::thread storm([&] {
        int32_t width = last;
        // Commits go on until the listener waits, and a while after.
        for (int after = 0; after < 300; after += up ? 1 : 0) {
            Commit(++width, 200us);
            last = width;
        }
    });
    std::unique_ptr<ChildProcess> listener = StartListener();
    up = true;
    storm.join();
    ASSERT_EQ(last.load(), StoredWord(kSpeakers, Word(&ParamBlock::Width)));
    EXPECT_EQ("equal " + std::to_string(last.load()), Check(*listener));
    Stop(*listener);
}

}  // namespace
}  // namespace orvo::test
