// The gates every export tests and the trace lines it writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using platform::kRegDword;

// Writes the switch to the simulated registry only; tracing changes at the next start-up, which
// reads it.
void SwitchTraceOn(uint32_t value = 1) { sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", value); }

// One default endpoint on each side gives index 0 a device to work on and makes the playback count
// 1.
class TraceTest : public SimTest {
protected:
    void SetUp() override {
        // Start-up loads a preset for a fresh endpoint and fails without one, so the files must
        // exist before orvoInit.
        sandbox.WriteReferencePresets();
        auto spk = machine.AddPlayback(u"{0.0.0.00000000}.{spk}", u"Speakers");
        spk.SetDefault();
        machine.AddRecord(u"{0.0.1.00000000}.{mic}", u"Microphone").SetDefault();
    }
    // Collects from the start of the test, start-up lines included, so a test clears it when only
    // later calls matter.
    TraceRecorder trace;
};

// Wraps an export with fixed arguments so that calls with different signatures can run in one
// loop; the name labels a failed check.
struct GatedCall {
    const char* name;
    std::function<uint32_t()> call;
};

// A sample of every family: before orvoInit the library is not available.
const std::vector<GatedCall>& GatedCalls() {
    // Built once at the first call and handed out by reference. Each entry must fail while the
    // library is down, so null pointers and index 0 serve as arguments.
    static const std::vector<GatedCall> calls = {
        {"orvoFree", [] { return orvoFree(); }},
        {"orvoGetNumPlaybackDevices", [] { return orvoGetNumPlaybackDevices(); }},
        {"orvoGetNumRecordDevices", [] { return orvoGetNumRecordDevices(); }},
        {"orvoGetPlaybackDeviceInfo", [] { return orvoGetPlaybackDeviceInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"orvoGetDefaultRecordDevice", [] { return orvoGetDefaultRecordDevice(); }},
        {"orvoSetSelectedPlaybackDevice", [] { return orvoSetSelectedPlaybackDevice(0); }},
        {"orvoGetRecordDeviceState", [] { return orvoGetRecordDeviceState(0); }},
        {"orvoGetNumPlaybackJacks", [] { return orvoGetNumPlaybackJacks(0); }},
        {"orvoGetWaveInDeviceIndex", [] { return orvoGetWaveInDeviceIndex(0); }},
        {"orvoGetMasterPlaybackVolume", [] { return orvoGetMasterPlaybackVolume(0); }},
        {"orvoSetMasterRecordMute", [] { return orvoSetMasterRecordMute(0, 1); }},
        {"orvoGetMeterData", [] { unsigned char a[136], b[296]; return orvoGetMeterData(0, a, b); }},
        {"orvoGetWidth", [] { return orvoGetWidth(); }},
        {"orvoSetWidth", [] { return orvoSetWidth(25); }},  // stored, but the commit finds the gate closed
        {"orvoSetUserEQBandGain", [] { return orvoSetUserEQBandGain(3, -4); }},
        {"orvoGetUserEQBandQ", [] { return orvoGetUserEQBandQ(0); }},
        {"orvoGetSupportedSpeakerModes", [] { return orvoGetSupportedSpeakerModes(); }},
        {"orvoGetSpeakerMode", [] { return orvoGetSpeakerMode(); }},
        {"orvoSetPreset", [] { return orvoSetPreset(1); }},
        {"orvoResetPreset", [] { return orvoResetPreset(); }},
        {"orvoGetNumRecordControls", [] { return orvoGetNumRecordControls(0); }},
        {"orvoSetPlaybackControlValue", [] { return orvoSetPlaybackControlValue(0, 0, 1); }},
        {"orvoRegisterNotificationCallback",
         [] { return orvoRegisterNotificationCallback(&NotificationRecorder::Callback, nullptr, 0); }},
        {"orvoUnregisterNotificationWindow", [] { return orvoUnregisterNotificationWindow(); }},
    };
    return calls;
}

TEST_F(TraceTest, BeforeInitGatedExportsFailAndNothingIsTraced) {
    SwitchTraceOn();  // read only by orvoInit
    for (const GatedCall& c : GatedCalls()) EXPECT_EQ(ORVO_ERROR, c.call()) << c.name;
    EXPECT_TRUE(trace.Lines().empty());
}

TEST_F(TraceTest, FixedResultsHoldAtAnyTimeWithoutTrace) {
    SwitchTraceOn();
    // The same checks run before and after orvoInit: these five results must not depend on the
    // availability gate.
    auto check = [] {
        EXPECT_EQ(0u, orvoGetTestSong());
        EXPECT_EQ(0u, orvoSetTestSong(5));
        EXPECT_EQ(ORVO_ERROR, orvoGetDigitalMode());
        EXPECT_EQ(ORVO_ERROR, orvoSetDigitalMode(1));
        EXPECT_EQ(ORVO_ERROR, orvoGetSupportedDigitalModes());
    };
    check();
    ASSERT_EQ(0u, orvoInit());
    // Drops the start-up's own lines, so the final check sees the second run only.
    trace.Clear();
    check();
    EXPECT_TRUE(trace.Lines().empty());
    orvoFree();
}

TEST_F(TraceTest, FirstInitWritesEveryProgressLineInOrder) {
    SwitchTraceOn();
    ASSERT_EQ(0u, orvoInit());
    const std::vector<std::string> expected = {"orvoInit()\n",    "orvoInit() 1\n", "orvoInit() 2\n",
                                               "orvoInit() 3\n",  "orvoInit() 4\n", "orvoInit() 4a\n",
                                               "orvoInit() 5\n",  "orvoInit() 6\n", "orvoInit() 7\n",
                                               "orvoInit() 8\n"};
    // The seeding asks each endpoint's effect kind through its export, which traces too.
    std::vector<std::string> progress;
    // A search limited to position 0 is a prefix test, so lines such as those of the effect kind
    // export are left out.
    for (const std::string& line : trace.Lines())
        if (line.rfind("orvoInit(", 0) == 0) progress.push_back(line);
    EXPECT_EQ(expected, progress);
    trace.Clear();

    // No orvoFree comes between, so this start-up meets a running library and repeats its steps
    // except the one at index 5, "4a".
    ASSERT_EQ(0u, orvoInit());
    progress.clear();
    for (const std::string& line : trace.Lines())
        if (line.rfind("orvoInit(", 0) == 0) progress.push_back(line);
    std::vector<std::string> again = expected;
    again.erase(again.begin() + 5);  // the events and the thread exist already
    EXPECT_EQ(again, progress);
    orvoFree();
}

// Setters write their integers, while the getter called with index 0 and the registration write
// empty parentheses. The lines are compared in call order.
TEST_F(TraceTest, ExportLinesCarryIntegerArgumentsOfSettersOnly) {
    SwitchTraceOn();
    ASSERT_EQ(0u, orvoInit());
    trace.Clear();
    int32_t size = 64;
    char name[64];
    orvoSetPower(3);
    orvoGetPlaybackDeviceInfo(0, &size, name, nullptr, nullptr, nullptr);
    orvoSetPlaybackChannelVolume(0, 1, -2);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int; the smallest value
    // checks that the sign and all ten digits reach the trace.
    orvoSetUserEQBandGain(6, -2147483647 - 1);
    orvoRegisterNotificationCallback(&NotificationRecorder::Callback, nullptr, 0);
    const std::vector<std::string> expected = {
        "orvoSetPower(3)\n", "orvoGetPlaybackDeviceInfo()\n", "orvoSetPlaybackChannelVolume(0,1,-2)\n",
        "orvoSetUserEQBandGain(6,-2147483648)\n", "orvoRegisterNotificationCallback()\n"};
    std::vector<std::string> lines = trace.Lines();
    // Leave out what the setters' commits may cause elsewhere; the export lines come first in each call.
    std::vector<std::string> exportLines;
    for (const auto& l : lines)
        if (l.rfind("orvo", 0) == 0) exportLines.push_back(l);
    EXPECT_EQ(expected, exportLines);
    orvoFree();
}

// This export writes its line only once the availability check has passed, so after orvoFree it
// leaves no trace. orvoSetPower still traces then, which also shows that orvoFree does not turn
// the switch off.
TEST_F(TraceTest, DeviceCountTracesAfterItsGateWithoutLineBreak) {
    SwitchTraceOn();
    ASSERT_EQ(0u, orvoInit());
    trace.Clear();
    EXPECT_EQ(1u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(std::vector<std::string>{"orvoGetNumPlaybackDevices()"}, trace.Lines());
    orvoFree();
    trace.Clear();
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackDevices());
    EXPECT_TRUE(trace.Lines().empty());
    // The other exports still trace on an unavailable library.
    orvoSetPower(3);
    EXPECT_EQ(std::vector<std::string>{"orvoSetPower(3)\n"}, trace.Lines());
}

// The library is up and tracing is on, so the empty trace comes from the exports themselves and
// not from a closed switch.
TEST_F(TraceTest, TenExportsNeverTrace) {
    SwitchTraceOn();
    ASSERT_EQ(0u, orvoInit());
    trace.Clear();
    unsigned char a[136], b[296];
    uint32_t state, value;
    orvoGetDigitalMode();
    orvoGetSupportedDigitalModes();
    orvoSetDigitalMode(1);
    orvoGetTestSong();
    orvoSetTestSong(1);
    orvoGetLevel(0, 0);
    orvoGetMeterData(0, a, b);
    orvoGetRecordMeterData(0, a, b);
    orvoGetProcessingInfo(0, &state, &value);
    orvoPing();
    EXPECT_TRUE(trace.Lines().empty());
    orvoFree();
}

// Each orvoInit reads the switch again, even without orvoFree between. A string "1" and a DWORD 0
// leave tracing off; 7 turns it on, so the value need not be 1; a later 0 does not turn it off.
TEST_F(TraceTest, SwitchIsReadAsDwordOnlyAndNeverTurnedOff) {
    sim::registry::SetString(u"Software\\Orvolan", u"ORVOCommTraceOutput", u"1");
    ASSERT_EQ(0u, orvoInit());
    orvoSetPower(1);
    EXPECT_TRUE(trace.Lines().empty()) << "a REG_SZ value must not switch tracing on";

    SwitchTraceOn(0);
    ASSERT_EQ(0u, orvoInit());
    orvoSetPower(1);
    EXPECT_TRUE(trace.Lines().empty());

    SwitchTraceOn(7);
    ASSERT_EQ(0u, orvoInit());
    SwitchTraceOn(0);
    ASSERT_EQ(0u, orvoInit());
    trace.Clear();
    orvoSetPower(2);
    EXPECT_EQ(std::vector<std::string>{"orvoSetPower(2)\n"}, trace.Lines());
    // One orvoFree is enough after four start-ups, since they are not counted.
    orvoFree();
}

}  // namespace
}  // namespace orvo::test
