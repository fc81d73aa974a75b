// Every export's gate and trace line, written out by hand from the library's
// conventions (not taken from the export list the library is built from), and
// the library's behaviour checked against it: the line each export writes, and
// which exports fail on an unavailable library and with the effect gate closed.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/state.h"
#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

// Says which closed gates an export fails behind, and picks the assertions its row gets. With the
// library unavailable each kind but None must return ORVO_ERROR; with the effect gate closed only
// Effect and Commit must, while None and Available have to repeat their open-gate result. Effect
// and Commit are asserted alike, so the difference between them is recorded for the reader and no
// test tells them apart.
enum class Gate {
    None,       // no gate: answers in every state
    Available,  // fails while the library is not available
    Effect,     // availability, then the effect gate
    Commit,     // stores its value first; the commit then tests availability and the effect gate
};

// One export with fixed arguments bound into call, so the tests can run each row the same way
// without knowing its signature. The text in line has to agree with those arguments: changing the
// 16384 in a volume lambda means changing it in the string as well.
struct Row {
    // Must be the exact export name: OwnLines builds its search prefix from it, and the tests
    // compare it with "orvoFree" and "orvoGetNumPlaybackDevices" to pick out the special cases.
    const char* name;
    // The line the call writes with the arguments below; nullptr: none at all.
    const char* line;
    Gate gate;
    // Returns the export's result as uint32_t, so a signed result such as the -3 of a fader is
    // converted to unsigned. Both passes of the closed-gate test convert alike, so comparing the
    // two stays valid.
    std::function<uint32_t()> call;
};

const orvo_wchar kSpeakersId[] = {'{', '0', '.', '0', '.', '0', '.', '0', '}', '.', '{', 's', 'p', 'k', '}', 0};

// Gives orvoPing the signature Row::call needs. The constant 0 says nothing about the ping itself;
// it merely makes the open and closed results equal for this Gate::None row.
uint32_t Ping() {
    orvoPing();
    return 0;
}

// Builds the rows on the first call and returns the same vector from then on, so an index taken in
// one loop names the same export in the next. Row order matters: calls run top to bottom on one
// library, state carries over from row to row, and the register rows stand ahead of their
// unregister rows so that there is something to unregister.
const std::vector<Row>& Table() {
    // Handed by address to the four device and control info rows as the capacity of text, hence
    // the matching 64. It is static and not reset between rows, so anything a call stores here is
    // what the next info call receives. Being static also lets the lambdas use it without a
    // capture.
    static int32_t size = 64;
    static char text[64];
    // Output space shared by many rows; its contents are not checked. The jack info rows need the
    // most, u to u + 6, which is seven of the eight elements.
    static uint32_t u[8];
    // Receives the three outputs of the control range rows, s to s + 2, so it cannot be shorter.
    static int32_t s[3];
    // Buffers for both meter data rows, playback and record. Only the result and the absence of a
    // trace line are tested, not the bytes written.
    static unsigned char meterA[136], meterB[296];
    // In these rows a setter's line spells out its arguments, while a getter's has empty
    // parentheses even when it takes some: orvoSetUserEQBandGain(2, -4) gives "(2,-4)" but
    // orvoGetUserEQBandGain(2) gives "()". Lines are compared whole, so the newline counts, and
    // orvoGetNumPlaybackDevices is the one traced row without it. Arguments of Effect and Commit
    // rows must be ones the library accepts, because the closed-gate test first requires those
    // calls to succeed.
    static const std::vector<Row> rows = {
        // lifecycle (orvoInit is checked on its own below)
        {"orvoFree", "orvoFree()\n", Gate::Available, [] { return orvoFree(); }},
        // endpoints
        {"orvoGetNumPlaybackDevices", "orvoGetNumPlaybackDevices()", Gate::Available,
         [] { return orvoGetNumPlaybackDevices(); }},
        {"orvoGetNumRecordDevices", "orvoGetNumRecordDevices()\n", Gate::Available,
         [] { return orvoGetNumRecordDevices(); }},
        {"orvoGetPlaybackDeviceInfo", "orvoGetPlaybackDeviceInfo()\n", Gate::Available,
         [] { return orvoGetPlaybackDeviceInfo(0, &size, text, nullptr, nullptr, u); }},
        {"orvoGetRecordDeviceInfo", "orvoGetRecordDeviceInfo()\n", Gate::Available,
         [] { return orvoGetRecordDeviceInfo(0, &size, text, nullptr, nullptr, u); }},
        {"orvoGetPlaybackDeviceIndex", "orvoGetPlaybackDeviceIndex()\n", Gate::Available,
         [] { return orvoGetPlaybackDeviceIndex(kSpeakersId); }},
        {"orvoGetRecordDeviceIndex", "orvoGetRecordDeviceIndex()\n", Gate::Available,
         [] { return orvoGetRecordDeviceIndex(kSpeakersId); }},
        {"orvoGetDefaultPlaybackDevice", "orvoGetDefaultPlaybackDevice()\n", Gate::Available,
         [] { return orvoGetDefaultPlaybackDevice(); }},
        {"orvoGetDefaultRecordDevice", "orvoGetDefaultRecordDevice()\n", Gate::Available,
         [] { return orvoGetDefaultRecordDevice(); }},
        {"orvoGetSelectedPlaybackDevice", "orvoGetSelectedPlaybackDevice()\n", Gate::Available,
         [] { return orvoGetSelectedPlaybackDevice(); }},
        {"orvoGetSelectedRecordDevice", "orvoGetSelectedRecordDevice()\n", Gate::Available,
         [] { return orvoGetSelectedRecordDevice(); }},
        {"orvoSetSelectedPlaybackDevice", "orvoSetSelectedPlaybackDevice(0)\n", Gate::Available,
         [] { return orvoSetSelectedPlaybackDevice(0); }},
        {"orvoSetSelectedRecordDevice", "orvoSetSelectedRecordDevice(0)\n", Gate::Available,
         [] { return orvoSetSelectedRecordDevice(0); }},
        {"orvoGetPlaybackDeviceState", "orvoGetPlaybackDeviceState()\n", Gate::Available,
         [] { return orvoGetPlaybackDeviceState(0); }},
        {"orvoGetRecordDeviceState", "orvoGetRecordDeviceState()\n", Gate::Available,
         [] { return orvoGetRecordDeviceState(0); }},
        // jacks, wave devices
        {"orvoGetNumPlaybackJacks", "orvoGetNumPlaybackJacks()\n", Gate::Available,
         [] { return orvoGetNumPlaybackJacks(0); }},
        {"orvoGetPlaybackJackInfo", "orvoGetPlaybackJackInfo()\n", Gate::Available,
         [] { return orvoGetPlaybackJackInfo(0, 0, u, u + 1, u + 2, u + 3, u + 4, u + 5, u + 6); }},
        {"orvoGetNumRecordJacks", "orvoGetNumRecordJacks()\n", Gate::Available,
         [] { return orvoGetNumRecordJacks(0); }},
        {"orvoGetRecordJackInfo", "orvoGetRecordJackInfo()\n", Gate::Available,
         [] { return orvoGetRecordJackInfo(0, 0, u, u + 1, u + 2, u + 3, u + 4, u + 5, u + 6); }},
        {"orvoGetWaveOutDeviceIndex", "orvoGetWaveOutDeviceIndex()\n", Gate::Available,
         [] { return orvoGetWaveOutDeviceIndex(0); }},
        {"orvoGetWaveInDeviceIndex", "orvoGetWaveInDeviceIndex()\n", Gate::Available,
         [] { return orvoGetWaveInDeviceIndex(0); }},
        // volume and mute
        {"orvoSetMasterPlaybackVolume", "orvoSetMasterPlaybackVolume(0,16384)\n", Gate::Available,
         [] { return orvoSetMasterPlaybackVolume(0, 16384); }},
        {"orvoGetMasterPlaybackVolume", "orvoGetMasterPlaybackVolume()\n", Gate::Available,
         [] { return orvoGetMasterPlaybackVolume(0); }},
        {"orvoSetMasterPlaybackMute", "orvoSetMasterPlaybackMute(0,0)\n", Gate::Available,
         [] { return orvoSetMasterPlaybackMute(0, 0); }},
        {"orvoGetMasterPlaybackMute", "orvoGetMasterPlaybackMute()\n", Gate::Available,
         [] { return orvoGetMasterPlaybackMute(0); }},
        {"orvoGetPlaybackVolumeChannelCount", "orvoGetPlaybackVolumeChannelCount()\n", Gate::Available,
         [] { return orvoGetPlaybackVolumeChannelCount(0); }},
        {"orvoSetPlaybackChannelVolume", "orvoSetPlaybackChannelVolume(0,1,16384)\n", Gate::Available,
         [] { return orvoSetPlaybackChannelVolume(0, 1, 16384); }},
        {"orvoGetPlaybackChannelVolume", "orvoGetPlaybackChannelVolume()\n", Gate::Available,
         [] { return orvoGetPlaybackChannelVolume(0, 1); }},
        {"orvoSetMasterRecordVolume", "orvoSetMasterRecordVolume(0,16384)\n", Gate::Available,
         [] { return orvoSetMasterRecordVolume(0, 16384); }},
        {"orvoGetMasterRecordVolume", "orvoGetMasterRecordVolume()\n", Gate::Available,
         [] { return orvoGetMasterRecordVolume(0); }},
        {"orvoSetMasterRecordMute", "orvoSetMasterRecordMute(0,0)\n", Gate::Available,
         [] { return orvoSetMasterRecordMute(0, 0); }},
        {"orvoGetMasterRecordMute", "orvoGetMasterRecordMute()\n", Gate::Available,
         [] { return orvoGetMasterRecordMute(0); }},
        {"orvoGetRecordVolumeChannelCount", "orvoGetRecordVolumeChannelCount()\n", Gate::Available,
         [] { return orvoGetRecordVolumeChannelCount(0); }},
        {"orvoSetRecordChannelVolume", "orvoSetRecordChannelVolume(0,0,16384)\n", Gate::Available,
         [] { return orvoSetRecordChannelVolume(0, 0, 16384); }},
        {"orvoGetRecordChannelVolume", "orvoGetRecordChannelVolume()\n", Gate::Available,
         [] { return orvoGetRecordChannelVolume(0, 0); }},
        // levels and status: no line at all, and only the meter data and processing info test availability
        {"orvoGetLevel", nullptr, Gate::None, [] { return orvoGetLevel(0, 0); }},
        {"orvoGetRecordLevel", "orvoGetRecordLevel()\n", Gate::None, [] { return orvoGetRecordLevel(0, 0); }},
        {"orvoGetMeterData", nullptr, Gate::Available, [] { return orvoGetMeterData(0, meterA, meterB); }},
        {"orvoGetRecordMeterData", nullptr, Gate::Available, [] { return orvoGetRecordMeterData(0, meterA, meterB); }},
        {"orvoGetProcessingInfo", nullptr, Gate::Available, [] { return orvoGetProcessingInfo(0, u, u + 1); }},
        // effect settings
        {"orvoSetDynamics", "orvoSetDynamics(1)\n", Gate::Commit, [] { return orvoSetDynamics(1); }},
        {"orvoGetDynamics", "orvoGetDynamics()\n", Gate::Effect, [] { return orvoGetDynamics(); }},
        {"orvoSetBrilliance", "orvoSetBrilliance(2)\n", Gate::Commit, [] { return orvoSetBrilliance(2); }},
        {"orvoGetBrilliance", "orvoGetBrilliance()\n", Gate::Effect, [] { return orvoGetBrilliance(); }},
        {"orvoSetSolo", "orvoSetSolo(1)\n", Gate::Commit, [] { return orvoSetSolo(1); }},
        {"orvoGetSolo", "orvoGetSolo()\n", Gate::Effect, [] { return orvoGetSolo(); }},
        {"orvoSetDeepBass", "orvoSetDeepBass(3)\n", Gate::Commit, [] { return orvoSetDeepBass(3); }},
        {"orvoGetDeepBass", "orvoGetDeepBass()\n", Gate::Effect, [] { return orvoGetDeepBass(); }},
        {"orvoSetDeepBassFreq", "orvoSetDeepBassFreq(80)\n", Gate::Commit, [] { return orvoSetDeepBassFreq(80); }},
        {"orvoGetDeepBassFreq", "orvoGetDeepBassFreq()\n", Gate::Effect, [] { return orvoGetDeepBassFreq(); }},
        {"orvoSetDeepBassQ", "orvoSetDeepBassQ(9)\n", Gate::Commit, [] { return orvoSetDeepBassQ(9); }},
        {"orvoGetDeepBassQ", "orvoGetDeepBassQ()\n", Gate::Effect, [] { return orvoGetDeepBassQ(); }},
        {"orvoSetAudioContrast", "orvoSetAudioContrast(4)\n", Gate::Commit, [] { return orvoSetAudioContrast(4); }},
        {"orvoGetAudioContrast", "orvoGetAudioContrast()\n", Gate::Effect, [] { return orvoGetAudioContrast(); }},
        {"orvoSetWidth", "orvoSetWidth(25)\n", Gate::Commit, [] { return orvoSetWidth(25); }},
        {"orvoGetWidth", "orvoGetWidth()\n", Gate::Effect, [] { return orvoGetWidth(); }},
        {"orvoSetAmbience", "orvoSetAmbience(5)\n", Gate::Commit, [] { return orvoSetAmbience(5); }},
        {"orvoGetAmbience", "orvoGetAmbience()\n", Gate::Effect, [] { return orvoGetAmbience(); }},
        {"orvoSetReflections", "orvoSetReflections(6)\n", Gate::Commit, [] { return orvoSetReflections(6); }},
        {"orvoGetReflections", "orvoGetReflections()\n", Gate::Effect, [] { return orvoGetReflections(); }},
        {"orvoSetLowCutPower", "orvoSetLowCutPower(1)\n", Gate::Commit, [] { return orvoSetLowCutPower(1); }},
        {"orvoGetLowCutPower", "orvoGetLowCutPower()\n", Gate::Effect, [] { return orvoGetLowCutPower(); }},
        {"orvoSetLowCutFreq", "orvoSetLowCutFreq(50)\n", Gate::Commit, [] { return orvoSetLowCutFreq(50); }},
        {"orvoGetLowCutFreq", "orvoGetLowCutFreq()\n", Gate::Effect, [] { return orvoGetLowCutFreq(); }},
        {"orvoSetUserEQPower", "orvoSetUserEQPower(1)\n", Gate::Commit, [] { return orvoSetUserEQPower(1); }},
        {"orvoGetUserEQPower", "orvoGetUserEQPower()\n", Gate::Effect, [] { return orvoGetUserEQPower(); }},
        {"orvoSetPower", "orvoSetPower(1)\n", Gate::Commit, [] { return orvoSetPower(1); }},
        {"orvoGetPower", "orvoGetPower()\n", Gate::Effect, [] { return orvoGetPower(); }},
        {"orvoSetSubXoverFreq", "orvoSetSubXoverFreq(100)\n", Gate::Commit, [] { return orvoSetSubXoverFreq(100); }},
        {"orvoGetSubXoverFreq", "orvoGetSubXoverFreq()\n", Gate::Effect, [] { return orvoGetSubXoverFreq(); }},
        {"orvoSetRoomDepth", "orvoSetRoomDepth(30)\n", Gate::Commit, [] { return orvoSetRoomDepth(30); }},
        {"orvoGetRoomDepth", "orvoGetRoomDepth()\n", Gate::Effect, [] { return orvoGetRoomDepth(); }},
        {"orvoSetSurroundFaderX", "orvoSetSurroundFaderX(-3)\n", Gate::Commit,
         [] { return orvoSetSurroundFaderX(-3); }},
        {"orvoGetSurroundFaderX", "orvoGetSurroundFaderX()\n", Gate::Effect, [] { return orvoGetSurroundFaderX(); }},
        {"orvoSetSurroundFaderY", "orvoSetSurroundFaderY(3)\n", Gate::Commit, [] { return orvoSetSurroundFaderY(3); }},
        {"orvoGetSurroundFaderY", "orvoGetSurroundFaderY()\n", Gate::Effect, [] { return orvoGetSurroundFaderY(); }},
        {"orvoSetCenterLevel", "orvoSetCenterLevel(-6)\n", Gate::Commit, [] { return orvoSetCenterLevel(-6); }},
        {"orvoGetCenterLevel", "orvoGetCenterLevel()\n", Gate::Effect, [] { return orvoGetCenterLevel(); }},
        {"orvoSetCenterSubSwapState", "orvoSetCenterSubSwapState(1)\n", Gate::Commit,
         [] { return orvoSetCenterSubSwapState(1); }},
        {"orvoGetCenterSubSwapState", "orvoGetCenterSubSwapState()\n", Gate::Effect,
         [] { return orvoGetCenterSubSwapState(); }},
        {"orvoSetSpeakerTest", "orvoSetSpeakerTest(2)\n", Gate::Commit, [] { return orvoSetSpeakerTest(2); }},
        {"orvoGetSpeakerTest", "orvoGetSpeakerTest()\n", Gate::Effect, [] { return orvoGetSpeakerTest(); }},
        {"orvoGetBassMgmtMode", "orvoGetBassMgmtMode()\n", Gate::Effect, [] { return orvoGetBassMgmtMode(); }},
        // fixed results: no line, no gate
        {"orvoGetTestSong", nullptr, Gate::None, [] { return orvoGetTestSong(); }},
        {"orvoSetTestSong", nullptr, Gate::None, [] { return orvoSetTestSong(5); }},
        {"orvoGetDigitalMode", nullptr, Gate::None, [] { return orvoGetDigitalMode(); }},
        {"orvoSetDigitalMode", nullptr, Gate::None, [] { return orvoSetDigitalMode(1); }},
        {"orvoGetSupportedDigitalModes", nullptr, Gate::None, [] { return orvoGetSupportedDigitalModes(); }},
        // speakers and bass management
        {"orvoGetSupportedSpeakerModes", "orvoGetSupportedSpeakerModes()\n", Gate::Available,
         [] { return orvoGetSupportedSpeakerModes(); }},
        {"orvoSetSpeakerMode", "orvoSetSpeakerMode(1)\n", Gate::Effect, [] { return orvoSetSpeakerMode(1); }},
        {"orvoGetSpeakerMode", "orvoGetSpeakerMode()\n", Gate::None, [] { return orvoGetSpeakerMode(); }},
        {"orvoSetBassMgmtMode", "orvoSetBassMgmtMode(0)\n", Gate::Commit, [] { return orvoSetBassMgmtMode(0); }},
        // user equaliser
        {"orvoGetUserEQType", "orvoGetUserEQType()\n", Gate::None, [] { return orvoGetUserEQType(); }},
        {"orvoGetUserEQNumBands", "orvoGetUserEQNumBands()\n", Gate::None, [] { return orvoGetUserEQNumBands(); }},
        {"orvoGetUserEQBandFreq", "orvoGetUserEQBandFreq()\n", Gate::Effect, [] { return orvoGetUserEQBandFreq(2); }},
        {"orvoSetUserEQBandFreq", "orvoSetUserEQBandFreq(2,300)\n", Gate::Commit,
         [] { return orvoSetUserEQBandFreq(2, 300); }},
        {"orvoGetUserEQBandQ", "orvoGetUserEQBandQ()\n", Gate::Effect, [] { return orvoGetUserEQBandQ(2); }},
        {"orvoSetUserEQBandQ", "orvoSetUserEQBandQ(2,12)\n", Gate::Commit, [] { return orvoSetUserEQBandQ(2, 12); }},
        {"orvoGetUserEQBandGain", "orvoGetUserEQBandGain()\n", Gate::Effect, [] { return orvoGetUserEQBandGain(2); }},
        {"orvoSetUserEQBandGain", "orvoSetUserEQBandGain(2,-4)\n", Gate::Commit,
         [] { return orvoSetUserEQBandGain(2, -4); }},
        // presets
        {"orvoGetNumPresets", "orvoGetNumPresets()\n", Gate::None, [] { return orvoGetNumPresets(); }},
        {"orvoSetPreset", "orvoSetPreset(2)\n", Gate::Effect, [] { return orvoSetPreset(2); }},
        {"orvoGetPreset", "orvoGetPreset()\n", Gate::Effect, [] { return orvoGetPreset(); }},
        {"orvoSavePreset", "orvoSavePreset()\n", Gate::Effect, [] { return orvoSavePreset(); }},
        {"orvoResetPreset", "orvoResetPreset()\n", Gate::Effect, [] { return orvoResetPreset(); }},
        // topology controls
        {"orvoGetNumPlaybackControls", "orvoGetNumPlaybackControls()\n", Gate::Available,
         [] { return orvoGetNumPlaybackControls(0); }},
        {"orvoGetPlaybackControlInfo", "orvoGetPlaybackControlInfo()\n", Gate::Available,
         [] { return orvoGetPlaybackControlInfo(0, 0, &size, text, u); }},
        {"orvoGetPlaybackControlRange", "orvoGetPlaybackControlRange()\n", Gate::Available,
         [] { return orvoGetPlaybackControlRange(0, 0, s, s + 1, s + 2); }},
        {"orvoGetPlaybackControlValue", "orvoGetPlaybackControlValue()\n", Gate::Available,
         [] { return orvoGetPlaybackControlValue(0, 0); }},
        {"orvoSetPlaybackControlValue", "orvoSetPlaybackControlValue(0,0,0)\n", Gate::Available,
         [] { return orvoSetPlaybackControlValue(0, 0, 0); }},
        {"orvoGetNumRecordControls", "orvoGetNumRecordControls()\n", Gate::Available,
         [] { return orvoGetNumRecordControls(0); }},
        {"orvoGetRecordControlInfo", "orvoGetRecordControlInfo()\n", Gate::Available,
         [] { return orvoGetRecordControlInfo(0, 0, &size, text, u); }},
        {"orvoGetRecordControlRange", "orvoGetRecordControlRange()\n", Gate::Available,
         [] { return orvoGetRecordControlRange(0, 0, s, s + 1, s + 2); }},
        {"orvoGetRecordControlValue", "orvoGetRecordControlValue()\n", Gate::Available,
         [] { return orvoGetRecordControlValue(0, 0); }},
        {"orvoSetRecordControlValue", "orvoSetRecordControlValue(0,0,0)\n", Gate::Available,
         [] { return orvoSetRecordControlValue(0, 0, 0); }},
        // notifications
        {"orvoRegisterNotificationCallback", "orvoRegisterNotificationCallback()\n", Gate::Effect,
         [] { return orvoRegisterNotificationCallback(&NotificationRecorder::Callback, nullptr, 0); }},
        {"orvoUnregisterNotificationCallback", "orvoUnregisterNotificationCallback()\n", Gate::Effect,
         [] { return orvoUnregisterNotificationCallback(); }},
        {"orvoRegisterNotificationWindow", "orvoRegisterNotificationWindow()\n", Gate::Effect,
         [] { return orvoRegisterNotificationWindow(reinterpret_cast<orvo_window>(1), 0x8001, 0); }},
        {"orvoUnregisterNotificationWindow", "orvoUnregisterNotificationWindow()\n", Gate::Effect,
         [] { return orvoUnregisterNotificationWindow(); }},
        // ping: no line, no gate
        {"orvoPing", nullptr, Gate::None, Ping},
    };
    return rows;
}

// Fixture with one playback and one record endpoint, so device index 0 used throughout the table
// exists on both sides. It leaves orvoInit to the test bodies, because each needs the library in a
// different state, and cleans up in TearDown whatever state they leave.
class ExportTable : public SimTest {
protected:
    void SetUp() override {
        sandbox.WriteReferencePresets();
        sim::Endpoint spk = machine.AddPlayback(u"{0.0.0.0}.{spk}", u"Speakers");
        // Two channel volumes are needed because the table sets and reads playback channel 1. The
        // microphone below has a single channel, and its rows use channel 0.
        spk.SetDefault().Volume(0.5f, false, {0.5f, 0.5f}).DeviceFormat(2);
        // One jack, so jack 0 of device 0 can be queried; its seven values match the seven output
        // pointers of orvoGetPlaybackJackInfo. The microphone is given none, which the record jack
        // rows tolerate since no fixed result is expected of them.
        spk.Jacks({{3, 0, 1, 1, 0, 0, 1}});
        // Supplies the one subunit behind control index 0 of the playback control rows. The
        // microphone gets its own the same way, but on the downstream side of the connector.
        spk.Topology().Connector().Upstream({sim::Subunit(platform::kNodeTypeLoudness, u"Loudness")});
        sim::Endpoint mic = machine.AddRecord(u"{0.0.1.0}.{mic}", u"Microphone");
        mic.SetDefault().Volume(0.5f, false, {0.5f});
        mic.Topology().Connector().Downstream({sim::Subunit(platform::kNodeTypeAgc, u"AGC")});
        // The wave devices repeat the endpoint ids character for character, which is what links
        // wave index 0 to its endpoint. Change an id above and it has to change here too.
        machine.AddWaveOut(u"{0.0.0.0}.{spk}");
        machine.AddWaveIn(u"{0.0.1.0}.{mic}");
        // Written before any test body calls orvoInit, so the setting is already there when the
        // library starts. The tests that compare trace lines depend on it.
        sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
    }
    // Runs after each test, even one stopped by a failed ASSERT. The order counts: both unregister
    // exports are effect-gated, so the effect kind stored by the closed-gate test is replaced
    // first, and they also need an available library, so orvoFree comes last.
    void TearDown() override {
        State().selectedEffectKind.store(0);
        orvoUnregisterNotificationCallback();
        orvoUnregisterNotificationWindow();
        // The result is ignored because the library is often down already: two tests free it
        // themselves and the table count test never starts it. Only the closed-gate test relies on
        // this call to free it.
        orvoFree();
    }
    // The lines of this call that are its own (a call may lead to another
    // export's line, such as the speaker mode asking for the supported modes).
    std::vector<std::string> OwnLines(const Row& row) {
        // Lets pending work finish before the lines are read, so that a line written late is still
        // counted against this row.
        machine.WaitIdle();
        std::vector<std::string> own;
        // rfind with position 0 matches only at the start of the line. The added "(" keeps one
        // name from matching a longer one: without it orvoGetDeepBass would also collect
        // "orvoGetDeepBassFreq()". Repeated lines are all kept, so an export that writes its line
        // twice fails the comparison.
        for (const std::string& l : trace.Lines())
            if (l.rfind(std::string(row.name) + "(", 0) == 0) own.push_back(l);
        return own;
    }
    // Turns the row into the list OwnLines should return. A nullptr line becomes an empty list, so
    // silence is asserted as strictly as a line is.
    std::vector<std::string> Expected(const Row& row) {
        return row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{};
    }
    // Constructed before SetUp and destroyed after TearDown. It gathers lines from all calls, so
    // the tests clear it before each row.
    TraceRecorder trace;
};

TEST_F(ExportTable, EveryExportOfTheHeaderIsInTheTable) {
    std::set<std::string> names;
    // insert reports false for a name already in the set, so a duplicated row fails here by name
    // instead of only upsetting the total below.
    for (const Row& row : Table()) EXPECT_TRUE(names.insert(row.name).second) << row.name;
    names.insert("orvoInit");
    // 120 rows plus orvoInit. The number is typed in, not derived from the header, so adding an
    // export means adding a row and raising this count.
    EXPECT_EQ(121u, names.size());
}

// On an available library with the gates open every export writes its own
// line, once, and only the fixed results and the odd ones write none.
TEST_F(ExportTable, AvailableLibraryWritesEachExportsLine) {
    ASSERT_EQ(0u, orvoInit());
    for (const Row& row : Table()) {
        // orvoFree is the first row; calling it here would leave the library unavailable for all
        // the rows after it.
        if (std::string(row.name) == "orvoFree") continue;
        SCOPED_TRACE(row.name);
        trace.Clear();
        // The result is dropped on purpose: this test is about the lines, and some Gate::None rows
        // return ORVO_ERROR even on an available library.
        row.call();
        EXPECT_EQ(Expected(row), OwnLines(row));
    }
    trace.Clear();
    EXPECT_EQ(0u, orvoFree());
    // Compares the whole trace, not just the export's own lines, so freeing the library may not
    // write anything else.
    EXPECT_EQ(std::vector<std::string>{"orvoFree()\n"}, trace.Lines());
}

// Unavailable (after orvoFree, tracing stays on): every gated export fails,
// and every export but the device count still writes its line first.
TEST_F(ExportTable, UnavailableLibraryFailsEveryGatedExportAfterItsLine) {
    ASSERT_EQ(0u, orvoInit());
    // The table's first row then frees the library a second time, and as an Available row that
    // call must return ORVO_ERROR.
    ASSERT_EQ(0u, orvoFree());
    for (const Row& row : Table()) {
        SCOPED_TRACE(row.name);
        trace.Clear();
        const uint32_t result = row.call();
        // Commit rows are included: they store their value first, but the commit that follows
        // finds the library unavailable and the call still fails. None rows are left out, and the
        // checks after the loop cover several of them.
        if (row.gate != Gate::None) {
            EXPECT_EQ(ORVO_ERROR, result);
        }
        // This export tests availability before it traces, the reverse of the others, so on a
        // freed library it must leave no line of its own.
        const bool countAfterGate = std::string(row.name) == "orvoGetNumPlaybackDevices";
        EXPECT_EQ(countAfterGate ? std::vector<std::string>{} : Expected(row), OwnLines(row));
    }
    EXPECT_EQ(10u, orvoGetNumPresets());
    // Still 0 although the table has just called orvoSetTestSong(5), which shows that the setter's
    // value is not reported back.
    EXPECT_EQ(0u, orvoGetTestSong());
    EXPECT_EQ(0u, orvoSetTestSong(1));
    // ORVO_ERROR is the regular answer of the three digital mode exports, not the effect of a
    // gate, which is why their rows are marked Gate::None.
    EXPECT_EQ(ORVO_ERROR, orvoGetDigitalMode());
    EXPECT_EQ(ORVO_ERROR, orvoSetDigitalMode(1));
    EXPECT_EQ(ORVO_ERROR, orvoGetSupportedDigitalModes());
}

// With the effect gate closed, exactly the effect-gated exports and the
// single-setting setters (through their commit) fail; the others answer as
// they do with the gate open.
TEST_F(ExportTable, ClosedEffectGateFailsExactlyTheEffectExports) {
    ASSERT_EQ(0u, orvoInit());
    // Results of the open-gate pass, one per row in table order, so that open[i] belongs to
    // Table()[i].
    std::vector<uint32_t> open;
    for (const Row& row : Table()) {
        if (std::string(row.name) == "orvoFree") {
            // A placeholder that keeps the indexes aligned. orvoFree is row 0; without this entry
            // the result of row 1 would sit in open[0] and each later comparison would look at the
            // wrong row.
            open.push_back(0);
            continue;
        }
        open.push_back(row.call());
        if (row.gate == Gate::Effect || row.gate == Gate::Commit) {
            // Without this check a call that fails for some other reason, such as a rejected
            // argument, would pass the closed-gate half and prove nothing about the gate.
            EXPECT_NE(ORVO_ERROR, open.back()) << row.name << " succeeds with the gate open";
        }
    }
    // Work started by the first pass has to finish while the gate is still open, so that it cannot
    // overlap the change of state below.
    machine.WaitIdle();
    // Closes the effect gate alone, by writing the library's state directly. The library stays
    // available, so any new failure in the second pass comes from this gate.
    State().selectedEffectKind.store(ORVO_EFFECT_NONE);
    for (size_t i = 0; i < Table().size(); ++i) {
        const Row& row = Table()[i];
        // Freeing the library here would make the Available rows fail as well and hide the
        // difference being tested.
        if (std::string(row.name) == "orvoFree") continue;
        SCOPED_TRACE(row.name);
        const uint32_t result = row.call();
        if (row.gate == Gate::Effect || row.gate == Gate::Commit) {
            EXPECT_EQ(ORVO_ERROR, result);
        } else {
            // The second pass runs on the state the first one left. A getter placed ahead of its
            // setter, such as orvoGetSelectedPlaybackDevice, sees the initial value first and the
            // set value later, so the setter's argument must equal the initial value; selecting
            // device 0, the only one, does. ORVO_ERROR is acceptable here as long as both passes
            // return it.
            EXPECT_EQ(open[i], result);
        }
    }
}

}  // namespace
}  // namespace orvo::test
