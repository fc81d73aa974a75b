// Every C example of examples/ as a real process on a shared simulated
// machine: its exit status and the lines it prints, which show what the
// library answered (names read whole through the buffer contract, changes
// read back, settings put back).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/sim_sandbox.h"
#include "tools/tool_process.h"

// A build without the tools and examples (ORVO_BUILD_TOOLS off) has nothing to run.
#if defined(ORVO_EXAMPLES_DIR)

namespace orvo::test {
namespace {

// Runs the example programs as processes and compares exit status and output with the rows of
// kCases. For each row the fixture first names a simulated machine in the environment, then the
// test body builds the program's path, runs it and looks for the expected lines. The environment
// has to be set before the process starts, because that is how the machine is chosen. A new case
// needs only a new row.
std::string ExamplePath(const std::string& name) {
    std::string path = ORVO_EXAMPLES_DIR;
    path += "/orvo_example_";
    path += name;
    return path;
}

// A machine whose playback endpoint has a description far longer than any
// fixed buffer, with characters outside ASCII (one byte each in the
// simulated machine's ANSI code page).
std::string LongName() {
    std::string name;
    // Each round adds 15 bytes, 12 letters, two for the umlaut and a space, so the name is 40 * 15
    // + 4 = 604 bytes. The space also ends the hex escape; a hex digit there would be read as part
    // of it.
    for (int i = 0; i < 40; ++i) name += "Lautsprecher\xc3\xa4 ";  // "ä" in the machine file's UTF-8
    return name + "Ende";
}
// The same text as LongName(), but as the example prints it: the umlaut is one byte, which gives
// 40 * 14 + 4 = 564 bytes. Change both together, since the long-name case writes one to the
// machine file and searches the output for the other.
std::string LongNameAnsi() {
    std::string name;
    for (int i = 0; i < 40; ++i) name += "Lautsprecher\xe4 ";
    return name + "Ende";
}

// One run of one example. The rows of kCases fill the members by position, so a member added
// anywhere but at the end shifts the values of every row.
struct Case {
    // Becomes the last part of the gtest name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // The part of the program's file name after "orvo_example_".
    const char* example;
    std::vector<std::string> args;
    bool longNameMachine;  // else the shared default machine
    // Not zero where the example has to refuse: speaker mode 7 expects 2.
    int status;
    // Each is searched for on its own as a plain substring, so neither order nor extra output
    // matters. The closing newline pins the end of a value: without it, "reads back 5" would also
    // match "reads back 50".
    std::vector<std::string> lines;  // each must appear in the output
};

// The texts depend on the machine's endpoints and starting values, so a change to the default
// machine changes them too. Volumes are shares of 32767 rounded to the nearest whole number: 80%
// is 26213.6, shown as 26214, and 60% is 19660.2, shown as 19660. A gain of -4 read as uint32_t is
// 2^32 - 4 = 4294967292. Seven bands are numbered 0 to 6, so band 7 is refused. The boost is set
// in tenths of a dB: the 100 put back is the 10.0 dB printed before.
const Case kCases[] = {
    {"EndpointsListsBothDirectionsWithWholeNames",
     "endpoints",
     {},
     false,
     0,
     {"playback endpoints: 2, default 0, selected 0\n",
      "  0: Speakers (Orvo HD Audio), playback class 1, active, waveOut device 0\n",
      "  (a buffer of exactly 8 bytes would receive \"Speaker\": the length is not the room)\n",
      "     jack 0: channels 0x3, colour 0x00FF00, connected\n",
      "     jack 3: channels 0x600, colour 0x808080, connected\n",
      "  1: Headphones (Orvo USB Audio), playback class 2, active, waveOut device 1\n",
      "record endpoints: 1, default 0, selected 0\n",
      "  0: Microphone (Orvo HD Audio), record class 1, active, waveIn device 0\n"}},
    {"EndpointsFindsAnIdInOtherLetterCase",
     "endpoints",
     {"{0.0.0.00000000}.{9D4A7B21-C3E5-4F80-B16D-2A5E7C9F0B12}"},
     false,
     0,
     {"{0.0.0.00000000}.{9D4A7B21-C3E5-4F80-B16D-2A5E7C9F0B12} is playback endpoint 1\n"}},
    {"EndpointsFindsARecordId",
     "endpoints",
     {"{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}"},
     false,
     0,
     {"{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23} is record endpoint 0\n"}},
    {"EndpointsSaysAnUnknownIdIsNotListed",
     "endpoints",
     {"{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}"},
     false,
     0,
     {"{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000} is not listed\n"}},
    {"EndpointsReadsALongNonAsciiNameWhole",
     "endpoints",
     {},
     true,
     0,
     {"  0: " + LongNameAnsi() + " (Sound Adapter), no effect processor, active, no wave device\n"}},
    {"VolumeChangesArriveAndArePutBack",
     "volume",
     {},
     false,
     0,
     {"playback 0: volume 26214 of 32767 (80%), not muted, 8 channels: 26214 26214 26214 26214 26214 26214 26214 "
      "26214\n",
      "playback 1: volume 16384 of 32767 (50%), not muted, 2 channels: 16384 16384\n",
      "record 0: volume 19660 of 32767 (60%), not muted, 2 channels: 19660 19660\n",
      "playback 0: volume set to 13107, the library now reports 13107\n",
      "playback 0: channel 0 set to 13107, the library now reports 13107\n",
      "playback 0: muted, the library now reports mute 1\n", "playback 0: put back to volume 26214, not muted\n",
      "playback 0 levels: 0 0 0 0 0 0 0 0\n", "playback 0 processing state 1, value 0\n"}},
    {"EffectsShowSignedValuesAndPutChangesBack",
     "effects",
     {},
     false,
     0,
     {"DeepBassFreq       62\n", "SubXoverFreq       120\n", "RoomDepth          20\n",
      "equaliser type 2, 7 bands, off\n", "  band 0: frequency 60, quality 10, gain 0\n",
      "  band 6: frequency 12000, quality 10, gain -6\n", "Width set to 5, reads back 5\n",
      "band 3 gain set to -4, reads back -4 (the getter's uint32_t is 4294967292)\n", "band 7 refused: yes\n",
      "put back: Width 0, band 3 gain 0\n"}},
    {"PresetsApplyAnotherAndTheFirstAgain",
     "presets",
     {},
     false,
     0,
     {"10 presets, preset 1 is applied to playback endpoint 0\n",
      "preset 3 applied: Preset reads 3, Width 45, Dynamics 60\n",
      "preset 1 applied: Preset reads 1, Width 0, Dynamics 0\n"}},
    {"PresetsSaveAnEndpointsOwnVersionAndResetIt",
     "presets",
     {"--save"},
     false,
     0,
     {"preset 2 applied: Preset reads 2, Width 30, Dynamics 40\n", "saved preset 2 with Width 37\n",
      "preset 2 applied: Preset reads 2, Width 37, Dynamics 40\n", "reset preset 2: Width 30 again\n",
      "preset 1 applied: Preset reads 1, Width 0, Dynamics 0\n"}},
    {"SpeakersDecodeTheSupportedModes",
     "speakers",
     {},
     false,
     0,
     {"supported speaker modes: 0 (stereo (mode 0)) 1 (stereo) 2 (quadraphonic) 3 (5.1) 4 (7.1 surround)\n",
      "speaker mode: 4 (7.1 surround)\n", "bass management mode: 0\n"}},
    {"SpeakersSetAModeAndABassManagementMode",
     "speakers",
     {"3", "2"},
     false,
     0,
     {"speaker mode 3 (5.1) set; the mode in use follows the device format\n",
      "bass management mode 2 set, reads back 2\n", "bass management mode: 2\n"}},
    {"SpeakersRefuseAModeTheJacksDoNotAllow", "speakers", {"7"}, false, 2, {"speaker mode: 4 (7.1 surround)\n"}},
    {"ControlsAreSetReadBackAndPutBack",
     "controls",
     {},
     false,
     0,
     {"playback 0 control 0: Loudness, loudness, now off\n  set to 1, reads back 1\n  put back to 0\n",
      "playback 1: no controls\n",
      "record 0 control 0: Automatic Gain Control, automatic gain control, now on\n  set to 0, reads back 0\n  put "
      "back to 1\n",
      "record 0 control 1: Microphone Boost, volume stage from 0.0 dB to 30.0 dB in steps of 10.0 dB, now 10.0 "
      "dB\n  set to 200, reads back 200\n  put back to 100\n"}},
};

// gtest names a case by its name rather than by its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// gtest builds a new fixture for each row, and GetParam() gives that row to both SetUp and the
// test body.
class Example : public ::testing::TestWithParam<Case> {
protected:
    // Both branches set ORVO_SIM_MACHINE, so a value left by an earlier case in the same test
    // process is not carried into this one.
    void SetUp() override {
        if (GetParam().longNameMachine) {
            const std::string path = sandbox.Dir() + "/long-name.json";
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before any process reads it. The name goes into the JSON
            // unescaped, which works because it holds no quote, backslash or control character.
            std::ofstream(path)
                << R"({"orvoMachine": 1, "endpoints": [{"id": "{0.0.0.00000000}.{aaaaaaaa-0000-4000-8000-000000000001}",
                "flow": "playback", "description": ")"
                << LongName() << R"("}]})";
            ::setenv("ORVO_SIM_MACHINE", path.c_str(), 1);
        } else {
            ::setenv("ORVO_SIM_MACHINE", "default", 1);
        }
        // The shared machine's own program data folder, with its generated presets.
        sandbox.SetProgramData(nullptr);
    }
    // Constructed before SetUp runs, which writes the long-name machine file into its folder.
    SimSandbox sandbox;
};

TEST_P(Example, RunsAndPrintsWhatTheLibraryAnswered) {
    const Case& c = GetParam();
    // Qualified because a plain Run would find the private member of testing::Test instead of this
    // function.
    const Finished f = test::Run(ExamplePath(c.example), c.args);
    // EXPECT rather than ASSERT, so a wrong status does not hide which lines are missing as well.
    EXPECT_EQ(c.status, f.status) << f.err << f.out;
    for (const std::string& line : c.lines)
        EXPECT_NE(std::string::npos, f.out.find(line)) << line << "\nin:\n" << f.out;
}

// Without the name function gtest would number the cases; with it a filter can pick one, as in
// Examples/Example.RunsAndPrintsWhatTheLibraryAnswered/EndpointsFindsARecordId.
INSTANTIATE_TEST_SUITE_P(Examples, Example, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvo::test

#endif  // ORVO_EXAMPLES_DIR
