// orvoInit and orvoFree: the order of the start-up, what each failing step
// leaves behind, and that nothing of the library runs after orvoFree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using sim::Op;

class Lifecycle : public SimTest {
protected:
    void SetUp() override {
        sandbox.WriteReferencePresets();
        speakers = machine.AddPlayback(u"{0.0.0.00000000}.{spk}", u"Speakers");
        speakers.SetDefault();
        machine.AddRecord(u"{0.0.1.00000000}.{mic}", u"Microphone").SetDefault();
        machine.AddWaveOut(u"{0.0.0.00000000}.{spk}");
        machine.AddWaveIn(u"{0.0.1.00000000}.{mic}");
        sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
    }
    std::vector<std::string> Progress() const {
        std::vector<std::string> out;
        for (const std::string& line : trace.Lines())
            if (line.rfind("orvoInit(", 0) == 0) out.push_back(line);
        return out;
    }
    sim::Endpoint speakers{nullptr};
    TraceRecorder trace;
};

TEST_F(Lifecycle, InitStartsOneMonitorThreadAndFreeEndsIt) {
    ASSERT_EQ(0u, orvoInit());
    ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, sim::CommitWaiters());
    EXPECT_EQ(1u, machine.DeviceListenerCount());
    EXPECT_EQ(1u, speakers.VolumeListenerCount()) << "a second start-up must not register its sink twice";

    EXPECT_EQ(0u, orvoFree());
    // orvoFree waits for the thread: nothing of it is left when it returns.
    EXPECT_EQ(0u, sim::CommitWaiters());
    EXPECT_EQ(0u, machine.DeviceListenerCount());
    EXPECT_EQ(0u, speakers.VolumeListenerCount());
    EXPECT_EQ(ORVO_ERROR, orvoFree());
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());

    // A later start-up begins afresh with a new thread.
    ASSERT_EQ(0u, orvoInit());
    EXPECT_TRUE(sim::WaitForCommitWaiters(1));
    EXPECT_EQ(1u, sim::CommitWaiters());
    orvoFree();
}

TEST_F(Lifecycle, FreeBeforeInitFails) { EXPECT_EQ(ORVO_ERROR, orvoFree()); }

TEST_F(Lifecycle, NoEnumeratorEndsTheStartUpAtOnce) {
    machine.Fail(Op::CreateDeviceEnumerator);
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    EXPECT_EQ(std::vector<std::string>{"orvoInit()\n"}, Progress());
    EXPECT_EQ(0u, machine.Calls(Op::EnumAudioEndpoints));
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());

    // A later call retries what is missing.
    machine.ClearFailures();
    EXPECT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, orvoGetNumPlaybackDevices());
    orvoFree();
}

TEST_F(Lifecycle, FailedSeedingLeavesTheLibraryDown) {
    sandbox.SetProgramData(nullptr);  // no preset can be loaded for the fresh endpoint
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    const std::vector<std::string> expected = {"orvoInit()\n", "orvoInit() 1\n", "orvoInit() 2\n"};
    EXPECT_EQ(expected, Progress());
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());
    EXPECT_EQ(0u, machine.DeviceListenerCount());
    EXPECT_EQ(0u, sim::CommitWaiters());
    // Only the playback side was enumerated.
    EXPECT_EQ(1u, machine.Calls(Op::EnumAudioEndpoints));
}

TEST_F(Lifecycle, DeviceSinkFailureRunsOnWithoutThreadAndVolumes) {
    machine.Fail(Op::RegisterEndpointNotificationCallback);
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    const std::vector<std::string> expected = {"orvoInit()\n",   "orvoInit() 1\n", "orvoInit() 2\n",
                                               "orvoInit() 3\n", "orvoInit() 4\n", "orvoInit() 5\n",
                                               "orvoInit() 6\n", "orvoInit() 7\n", "orvoInit() 8\n"};
    EXPECT_EQ(expected, Progress());
    EXPECT_EQ(0u, sim::CommitWaiters());
    EXPECT_EQ(0u, speakers.VolumeListenerCount());
    EXPECT_EQ(2u, machine.Calls(Op::EnumAudioEndpoints)) << "the record side is still scanned";
    EXPECT_EQ(2u, machine.Calls(Op::WaveGetNumDevs)) << "both wave mappings still run";
    EXPECT_EQ(ORVO_ERROR, orvoGetNumRecordDevices());
}

struct StepFailure {
    const char* what;
    Op op;
    std::u16string target;
    int skip;
    bool availableAfter;  // where the failure leaves the availability gate
};

class LifecycleStep : public Lifecycle, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(LifecycleStep, EndsTheStartUpWithError) {
    const StepFailure& f = GetParam();
    machine.Fail(f.op, f.target, sim::kAlways, f.skip);
    EXPECT_EQ(ORVO_ERROR, orvoInit()) << f.what;
    EXPECT_EQ(f.availableAfter ? 1u : ORVO_ERROR, orvoGetNumPlaybackDevices()) << f.what;
    // Whatever it left running, orvoFree takes down.
    orvoFree();
    EXPECT_EQ(0u, sim::CommitWaiters()) << f.what;
    EXPECT_EQ(0u, machine.DeviceListenerCount()) << f.what;
}

// Where no monitor thread could be started (the events), the start-up takes
// back what it registered and the library is down.
INSTANTIATE_TEST_SUITE_P(
    Steps, LifecycleStep,
    ::testing::Values(StepFailure{"playback enumeration", Op::EnumAudioEndpoints, u"", 0, false},
                      StepFailure{"playback count", Op::CollectionGetCount, u"", 0, false},
                      StepFailure{"playback item", Op::CollectionItem, u"", 0, false},
                      StepFailure{"playback id", Op::DeviceGetId, u"{0.0.0.00000000}.{spk}", 0, false},
                      StepFailure{"commit event", Op::CreateCommitEvent, u"", 0, false},
                      StepFailure{"second local event", Op::CreateLocalEvent, u"", 1, false},
                      StepFailure{"record enumeration", Op::EnumAudioEndpoints, u"", 1, true}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// A device change rebuilds the tables by running the whole start-up again on
// the monitor thread: its own trace line and the trace switch included.
class LifecycleRebuild : public Lifecycle {
protected:
    void StartThenUnplug() {
        sim::Endpoint headphones = machine.AddPlayback(u"{0.0.0.00000000}.{hp}", u"Headphones");
        ASSERT_EQ(0u, orvoInit());
        ASSERT_EQ(0u, recorder.Register());
        trace.Clear();
        headphones.Remove();
        ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
    }
    void TearDown() override { orvoFree(); }
    NotificationRecorder recorder;
};

TEST_F(LifecycleRebuild, WritesTheStartUpLinesFromItsFirst) {
    StartThenUnplug();
    const std::vector<std::string> expected = {"orvoInit()\n",   "orvoInit() 1\n", "orvoInit() 2\n",
                                               "orvoInit() 3\n", "orvoInit() 4\n", "orvoInit() 5\n",
                                               "orvoInit() 6\n", "orvoInit() 7\n", "orvoInit() 8\n"};
    const std::vector<std::string> progress = Progress();
    ASSERT_GE(progress.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(progress.begin(), progress.begin() + expected.size()));
}

TEST_F(LifecycleRebuild, ReadsTheTraceSwitchAgain) {
    sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 0);
    // Switched on while the library runs: the next start-up, the rebuild's, turns tracing on.
    ASSERT_EQ(0u, orvoInit());
    sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
    ASSERT_EQ(0u, recorder.Register());
    machine.AddPlayback(u"{0.0.0.00000000}.{hp}", u"Headphones");
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT));
    trace.Clear();
    orvoGetNumRecordDevices();
    EXPECT_TRUE(trace.Contains("orvoGetNumRecordDevices()\n"));
}

TEST_F(Lifecycle, EndpointWithoutVolumeKeepsItsRow) {
    speakers.NoVolume();
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(0u, speakers.VolumeListenerCount());
    orvoFree();
}

}  // namespace
}  // namespace orvo::test
