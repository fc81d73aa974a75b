// orvoctl through real processes on the shared simulated machine: the main
// paths and the errors of its commands, notifications across processes, the
// system changes of `sim`, and machine files written by dump-machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "orvocomm.h"
#include "support/sim_sandbox.h"
#include "tool_fixture.h"
#include "tool_process.h"

namespace orvo::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

using OrvoctlTool = OrvoctlTest;

// Fixes what the default machine looks like from outside. Playback endpoints are listed before
// record endpoints, so list[2] is record endpoint 0; tests further down rely on that order and on
// these names.
TEST_F(OrvoctlTool, DevicesListsTheDefaultMachine) {
    const Json list = JsonOf(Orvoctl({"devices", "--json"}));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ("playback", list[0]["direction"]);
    EXPECT_EQ("Speakers", list[0]["description"]);
    EXPECT_EQ("Orvo HD Audio", list[0]["adapter"]);
    EXPECT_TRUE(list[0]["selected"].get<bool>());
    EXPECT_TRUE(list[0]["default"].get<bool>());
    EXPECT_EQ("playback-1", list[0]["effect"]);
    EXPECT_EQ(26214, list[0]["volume"]);
    EXPECT_EQ(80, list[0]["volumePercent"]);
    EXPECT_EQ(8u, list[0]["channels"]);
    EXPECT_EQ(4u, list[0]["jacks"]);
    EXPECT_EQ(0u, list[0]["waveDevice"]);
    EXPECT_EQ("Headphones", list[1]["description"]);
    EXPECT_EQ(1u, list[1]["waveDevice"]);
    EXPECT_FALSE(list[1]["default"].get<bool>());
    EXPECT_EQ("record", list[2]["direction"]);
    EXPECT_EQ("Microphone", list[2]["description"]);
    EXPECT_EQ("record-1", list[2]["effect"]);

    // The same command without --json is checked apart, since its text is laid out for people: the
    // volume appears there as a percentage with the raw value in brackets.
    const Finished text = Orvoctl({"devices"});
    EXPECT_EQ(0, text.status);
    EXPECT_NE(std::string::npos, text.out.find("Playback endpoints:"));
    EXPECT_NE(std::string::npos, text.out.find("Headphones"));
    EXPECT_NE(std::string::npos, text.out.find("80% (26214)"));
}

// Each Orvoctl call is a process of its own, so a value that reads back must have left the first
// process and been stored. No state in this test's memory can stand in for it.
TEST_F(OrvoctlTool, SettingsSetInOneProcessReadBackInAnother) {
    struct Case {
        const char* name;
        const char* value;
        int expected;
    };
    for (const Case& c : {Case{"width", "25", 25}, Case{"deep-bass-freq", "80", 80}, Case{"center-level", "-6", -6},
                          Case{"speaker-test", "1", 1}}) {
        SCOPED_TRACE(c.name);
        const Finished set = Orvoctl({"set", c.name, c.value});
        EXPECT_EQ(0, set.status) << set.err;
        const Json got = JsonOf(Orvoctl({"get", c.name, "--json"}));
        EXPECT_EQ(c.expected, got["value"]);
    }
    const Json all = JsonOf(Orvoctl({"get", "--json"}));
    // Width was the first of four settings written. Finding it unchanged shows that writing one
    // setting leaves the others in the block alone, and the preset number stays at 1 as well.
    EXPECT_EQ(25, all["width"]);
    EXPECT_EQ(1, all["preset"]);
}

// Bad arguments give exit status 2 and a single line on stderr that says what was wrong. The table
// covers the commands' own checks, so the number of an index limit here follows from the default
// machine: two playback endpoints, one record endpoint, seven bands.
TEST_F(OrvoctlTool, ErrorsAreOneLineAndAStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // 4294967297 is 2^32 + 1 and would become 1 if it were cut to 32 bits, so it must be refused
    // before the conversion. Channel 8 is one past the last of eight channels numbered from 0, and
    // "-1" has to be taken as an index and not as an option.
    const Case cases[] = {
        {{"set", "widht", "3"}, 2, "unknown setting \"widht\""},
        {{"get", "loudness"}, 2, "unknown setting"},
        {{"set", "width", "wide"}, 2, "must be a 32-bit whole number"},
        {{"set", "width", "4294967297"}, 2, "must be a 32-bit whole number"},
        {{"volume", "7"}, 2, "playback endpoint 7 does not exist (there are 2)"},
        {{"volume", "-1", "40"}, 2, "does not exist"},
        {{"volume", "0", "150"}, 2, "percentage 0..100"},
        {{"volume", "0", "--channel", "8"}, 2, "channel 8 does not exist"},
        {{"mute", "1", "--record"}, 2, "record endpoint 1 does not exist (there is 1)"},
        {{"mute", "0", "maybe"}, 2, "on or off"},
        {{"eq", "7", "--gain", "1"}, 2, "band 7 does not exist"},
        {{"eq", "loud"}, 2, "the band (or on, off, toggle)"},
        {{"preset", "apply", "11"}, 2, "preset 11 does not exist"},
        {{"preset", "shuffle"}, 2, "unknown preset action"},
        {{"speakers", "set", "9"}, 2, "speaker mode 9 does not exist"},
        {{"controls", "get", "0", "5"}, 2, "control 5 does not exist"},
        {{"controls", "get", "1", "0"}, 2, "control 0 does not exist"},
        {{"jacks", "2"}, 2, "playback endpoint 2 does not exist"},
        {{"devices", "--bogus"}, 2, "unknown option --bogus"},
        {{"devices", "extra"}, 2, "unexpected argument"},
        {{"sim", "unplug", "playback:9"}, 2, "playback endpoint 9 does not exist"},
        {{"sim", "unplug", "{no-such-id}"}, 2, "no endpoint"},
        {{"sim", "volume", "playback:0", "250"}, 2, "percentage"},
        {{"sim", "juggle"}, 2, "unknown sim command"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
    };
    for (const Case& c : cases) {
        std::string joined;
        // The joined arguments serve as the trace, so a failing row can be told from the others.
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Finished f = Orvoctl(c.args);
        EXPECT_EQ(c.status, f.status);
        EXPECT_NE(std::string::npos, f.err.find(c.says)) << f.err;
        EXPECT_EQ(1, std::count(f.err.begin(), f.err.end(), '\n')) << f.err;
        // The library's error value is 0x80000001, or 2147483649 in decimal. Neither form may leak
        // into a message meant for people.
        EXPECT_EQ(std::string::npos, f.err.find("2147483649")) << f.err;
        EXPECT_EQ(std::string::npos, f.err.find("0x80000001")) << f.err;
    }
}

// Status 3 stands for a library that does not come up, apart from 2 for bad arguments and 1 for an
// operation that failed.
TEST_F(OrvoctlTool, AnUnavailableLibraryIsSaidSo) {
    // No preset folder at all: a fresh endpoint cannot be given its first block.
    sandbox.SetProgramData("C:\\Nowhere");
    const Finished f = Orvoctl({"get", "width"});
    EXPECT_EQ(3, f.status);
    EXPECT_NE(std::string::npos, f.err.find("the library is not available")) << f.err;
    // The tool looks for what orvoInit needs and names the missing piece.
    EXPECT_NE(std::string::npos,
              f.err.find("no preset files: C:\\Nowhere\\Orvolan\\Presets\\ holds neither RefPreset1.OVP"))
        << f.err;
    EXPECT_NE(std::string::npos, f.err.find("Running on Windows")) << f.err;
    // The message carries several reasons and a hint, yet it must still be a single line.
    EXPECT_EQ(1, std::count(f.err.begin(), f.err.end(), '\n'));
}

// The diagnosis names only what orvoInit needs: endpoints are no need (with
// none it comes up with none), every listed playback endpoint counts, an
// unplugged or disabled one too, and preset files matter only for an
// endpoint whose settings are not in the store yet.
TEST_F(OrvoctlTool, TheDiagnosisNamesOnlyWhatOrvoInitNeeds) {
    // The text stops inside the value of "state" on purpose: each case appends the state, the
    // closing quote and the brace, as in dock + "unplugged\"}".
    const std::string dock = R"({"id": "{0.0.0.00000000}.{d0c}", "flow": "playback", "description": "Dock",
                                 "effect": "playback-1", "state": ")";
    struct Case {
        const char* what;
        std::string endpoints;              // the machine file's endpoints
        std::vector<std::string> beforeOn;  // run first with the machine's own preset folder
        const char* programData;
        int status;
        std::vector<std::string> says;   // on stderr (on stdout when the status is 0)
        std::vector<std::string> never;  // on stderr
    };
    // Three characters for the drive and 80 more make 83, which is over the limit of 79. The
    // string has to outlive the table, because a case keeps the pointer from c_str() and not a
    // copy.
    const std::string longData = "C:\\" + std::string(80, 'p');
    const Case cases[] = {
        {"no endpoint and no preset", "", {}, "C:\\Nowhere", 0, {"(none)"}, {}},
        {"only an unplugged endpoint and no preset",
         dock + "unplugged\"}",
         {},
         "C:\\Nowhere",
         3,
         {"no preset files: C:\\Nowhere\\Orvolan\\Presets\\ holds neither RefPreset1.OVP",
          "playback endpoint 0 \"Dock\" (unplugged) has no settings in the store yet"},
         {"active", "no playback endpoint"}},
        {"a disabled endpoint and a ProgramData too long",
         dock + "disabled\"}",
         {},
         longData.c_str(),
         3,
         {"ProgramData is longer than 79 characters", "playback endpoint 0 \"Dock\" (disabled) has no settings"},
         {"no preset files"}},
        {"an endpoint with its settings stored, a new one without",
         R"({"id": "{0.0.0.00000000}.{5pk}", "flow": "playback", "description": "Speakers", "effect": "playback-1"})",
         {"sim", "add", "playback", "Dock"},
         "C:\\Nowhere",
         3,
         {"playback endpoint 1 \"Dock\" has no settings in the store yet: its first start needs one of them"},
         {"\"Speakers\"", "endpoints"}},
        {"every endpoint with its settings stored, and no preset",
         dock + "active\"}",
         {"devices"},
         "C:\\Nowhere",
         0,
         {"Dock"},
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A state folder and a machine file for each case, so settings stored by one case cannot
        // satisfy the next.
        const std::string dir = sandbox.Dir() + "/diagnosis-" + std::to_string(++n);
        const std::string file = dir + ".json";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the tool reads it.
        std::ofstream(file) << R"({"orvoMachine": 1, "endpoints": [)" << c.endpoints
                            << R"(], "defaults": {"playback": null, "record": null}})";
        ::setenv("ORVO_SIM_DIR", dir.c_str(), 1);
        ::setenv("ORVO_SIM_MACHINE", file.c_str(), 1);
        // Goes back to the fixture's own preset folder first. The commands in beforeOn need
        // presets to store the settings of the endpoints that exist at that moment; the folder of
        // the case is set after them. This is how Speakers has its settings and the Dock, added by
        // that same command, has none.
        sandbox.SetProgramData(nullptr);
        if (!c.beforeOn.empty()) {
            ASSERT_EQ(0, Orvoctl(c.beforeOn).status);
        }
        sandbox.SetProgramData(c.programData);
        const Finished f = Orvoctl({"devices"});
        EXPECT_EQ(c.status, f.status) << f.out << f.err;
        // A successful run is judged by its listing on stdout, a failing one by its diagnosis on
        // stderr.
        for (const std::string& s : c.says)
            EXPECT_NE(std::string::npos, (c.status == 0 ? f.out : f.err).find(s)) << f.out << f.err;
        // Guards against a diagnosis that says too much, such as blaming missing presets when the
        // ProgramData path itself is too long.
        for (const std::string& s : c.never) EXPECT_EQ(std::string::npos, f.err.find(s)) << f.err;
    }
}

TEST_F(OrvoctlTool, AGetterThatFailsIsNotShownAsANumber) {
    // Without reference presets the library runs in OEM mode, where the preset
    // getter answers ORVO_ERROR.
    const std::filesystem::path folder = sandbox.StateDir() + "/drives/c/OemData/Orvolan/Presets";
    // The simulated drive C: is the folder drives/c in the state folder, so this directory is what
    // the tool sees as C:\OemData\Orvolan\Presets once ProgramData is changed below.
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> oem = MakePresetFile(DistinctWords(60));
    // Binary mode keeps the bytes as they are, and the temporary stream writes them out and closes
    // at the end of the statement, ahead of the first command.
    std::ofstream(folder / "OEMPreset.OVP", std::ios::binary)
        .write(reinterpret_cast<const char*>(oem.data()), static_cast<std::streamsize>(oem.size()));
    sandbox.SetProgramData("C:\\OemData");

    // Asking for the one value that cannot be read is a failure with status 1 and an empty stdout,
    // so a script cannot take an error for a number.
    const Finished one = Orvoctl({"get", "preset"});
    EXPECT_EQ(1, one.status);
    EXPECT_NE(std::string::npos, one.err.find("cannot read preset")) << one.err;
    EXPECT_TRUE(one.out.empty()) << one.out;
    const Finished list = Orvoctl({"preset", "list"});
    EXPECT_EQ(1, list.status);
    EXPECT_NE(std::string::npos, list.err.find("no numbered presets")) << list.err;
    // The full listing still succeeds, because the other settings can be read. The preset is shown
    // as not available, and as null in the JSON form below.
    const Finished all = Orvoctl({"get"});
    EXPECT_EQ(0, all.status) << all.err;
    EXPECT_NE(std::string::npos, all.out.find("(not available)")) << all.out;
    const Json json = JsonOf(Orvoctl({"get", "--json"}));
    EXPECT_TRUE(json["preset"].is_null());
    for (const Finished* f : {&one, &list, &all}) {
        EXPECT_EQ(std::string::npos, f->out.find("2147483649"));
        EXPECT_EQ(std::string::npos, f->err.find("2147483649"));
    }
}

// Without reference presets the library runs on the OEM preset: a reset loads
// it (or the base preset) and stores it, which the tool reports as done, with
// the settings it reads back; the numbered presets are refused with what this
// mode offers instead; and a reset with neither file says the settings stayed.
TEST_F(OrvoctlTool, OemModeSaysWhatItOffers) {
    const std::filesystem::path folder = sandbox.StateDir() + "/drives/c/OemData/Orvolan/Presets";
    std::filesystem::create_directories(folder);
    // Writes a preset whose word i is base * 100 + i. Two files made with different bases differ
    // in each word, so the width read later tells which file was loaded.
    auto write = [&](const char* name, int32_t base) {
        const std::vector<uint8_t> bytes = MakePresetFile(DistinctWords(base));
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write("OEMPreset.OVP", 60);
    sandbox.SetProgramData("C:\\OemData");
    const std::string offers =
        "no numbered presets (C:\\OemData\\Orvolan\\Presets\\ holds no RefPreset1.OVP): the library runs on the OEM "
        "preset";
    struct Step {
        std::function<void()> before;  // a change of the preset folder, or nothing
        std::vector<std::string> args;
        int status;
        std::string says;  // on stdout when the status is 0, else on stderr
        int width;         // the width read back afterwards
    };
    // Word i of DistinctWords(b) is b * 100 + i; the width is word 5.
    const Step steps[] = {
        {nullptr, {"set", "width", "3"}, 0, ": 3", 3},
        {nullptr, {"preset", "reset"}, 0, "reset: the library loaded OEMPreset.OVP and stored it", 6005},
        {nullptr, {"preset"}, 1, "cannot read the current preset: " + offers, 6005},
        {nullptr, {"preset", "list"}, 1, offers, 6005},
        {nullptr, {"preset", "apply", "2"}, 1, "cannot apply preset 2: " + offers, 6005},
        {nullptr, {"preset", "save"}, 1, "cannot save the preset: " + offers, 6005},
        {nullptr, {"get", "preset"}, 1, "cannot read preset: " + offers, 6005},
        {nullptr, {"set", "width", "4"}, 0, ": 4", 4},
        {[&] { std::filesystem::remove(folder / "OEMPreset.OVP"); },
         {"preset", "reset"},
         1,
         "holds neither OEMPreset.OVP nor BasePreset.OVP, so the library kept the settings as they were",
         4},
        {[&] { write("BasePreset.OVP", 50); },
         {"preset", "reset"},
         0,
         "reset: the library loaded BasePreset.OVP and stored it",
         5005},
    };
    // The steps build on each other and cannot be reordered: each starts with the settings and the
    // preset folder the one before it left. The width 4 set in one step, for example, is what the
    // failed reset after it must keep.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.args[0] + (s.args.size() > 1 ? " " + s.args[1] : ""));
        if (s.before) s.before();
        const Finished f = Orvoctl(s.args);
        EXPECT_EQ(s.status, f.status) << f.out << f.err;
        EXPECT_NE(std::string::npos, (s.status == 0 ? f.out : f.err).find(s.says)) << f.out << f.err;
        // The width is read after the failing steps too, which shows that a refused command left
        // the settings untouched. A load from OEMPreset.OVP gives 60 * 100 + 5 = 6005.
        EXPECT_EQ(s.width, JsonOf(Orvoctl({"get", "width", "--json"}))["value"]);
    }
    // By now the OEM file has been removed and the base preset written, so this reset loads base
    // 50 and the width is 50 * 100 + 5 = 5005.
    const Json json = JsonOf(Orvoctl({"preset", "reset", "--json"}));
    EXPECT_TRUE(json["preset"].is_null()) << json.dump();
    EXPECT_EQ("BasePreset.OVP", json["loaded"]);
    EXPECT_EQ(5005, json["settings"]["width"]) << "the settings read back after the load";
}

TEST_F(OrvoctlTool, EveryCommandHasHelp) {
    for (const char* command : {"devices", "volume", "mute", "get", "set", "eq", "preset", "speakers", "bass",
                                "controls", "jacks", "watch", "dump-machine", "sim"}) {
        SCOPED_TRACE(command);
        const Finished f = Orvoctl({command, "--help"});
        EXPECT_EQ(0, f.status);
        // Searching backwards from position 0 can match there and nowhere else, so this tests that
        // the output begins with the usage line.
        EXPECT_EQ(0u, f.out.rfind(std::string("usage: orvoctl ") + command, 0)) << f.out;
    }
    const Finished general = Orvoctl({"--help"});
    EXPECT_EQ(0, general.status);
    EXPECT_NE(std::string::npos, general.out.find("dump-machine"));
    // Running with no command at all is a usage error, although asking for help succeeds.
    EXPECT_EQ(2, Orvoctl({}).status);
}

// Runs reading and changing commands alike with --json and asks for one line of valid JSON on
// stdout from each. The content is left to the other tests.
TEST_F(OrvoctlTool, EveryCommandHasAJsonForm) {
    const std::vector<std::vector<std::string>> commands = {
        {"devices"},
        {"volume"},
        {"volume", "0", "--record"},
        {"mute"},
        {"get"},
        {"get", "width"},
        {"eq"},
        {"preset"},
        {"preset", "list"},
        {"speakers"},
        {"bass"},
        {"controls", "list", "0"},
        {"controls", "list", "0", "--record"},
        {"jacks"},
        {"jacks", "0", "--record"},
        {"sim", "list"},
        {"set", "width", "5"},
        {"mute", "0", "off"},
        {"volume", "1", "40"},
        {"eq", "2", "--q", "12"},
        {"bass", "set", "1"},
        {"sim", "mute", "record:0", "on"},
    };
    // Taken by value, since --json is appended to the list below and the table itself is constant.
    for (auto args : commands) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        args.push_back("--json");
        const Finished f = Orvoctl(args);
        EXPECT_EQ(0, f.status) << f.err;
        // With exceptions turned off the parser returns a discarded value for bad text, so a
        // broken row is reported as a failed check and the loop goes on.
        EXPECT_FALSE(Json::parse(f.out, nullptr, false).is_discarded()) << f.out;
        EXPECT_EQ(1, std::count(f.out.begin(), f.out.end(), '\n')) << "one line: " << f.out;
    }
}

TEST_F(OrvoctlTool, VolumeMuteAndEqualiserPaths) {
    EXPECT_EQ(0, Orvoctl({"volume", "1", "25%"}).status);
    // 25% of 32767 is 8191.75, which is rounded to 8192.
    EXPECT_EQ(8192, JsonOf(Orvoctl({"volume", "1", "--json"}))["volume"]);
    // With --units the number is a raw volume and not a percentage, and --channel limits the
    // change to one channel. Channels count from 0, so it is found at position 2 of the list.
    EXPECT_EQ(0, Orvoctl({"volume", "0", "16384", "--units", "--channel", "2"}).status);
    EXPECT_EQ(16384, JsonOf(Orvoctl({"volume", "0", "--json"}))["channelVolumes"][2]);
    EXPECT_EQ(0, Orvoctl({"mute", "0", "on", "--record"}).status);
    EXPECT_TRUE(JsonOf(Orvoctl({"mute", "0", "--record", "--json"}))["mute"].get<bool>());

    EXPECT_EQ(0, Orvoctl({"eq", "3", "--gain", "-4", "--freq", "800"}).status);
    const Json eq = JsonOf(Orvoctl({"eq", "--json"}));
    ASSERT_EQ(7u, eq["bands"].size());
    EXPECT_EQ(-4, eq["bands"][3]["gain"]);
    EXPECT_EQ(800, eq["bands"][3]["freq"]);
    // The command above gave a gain and a frequency but no q, so q must still have the value it
    // had before.
    EXPECT_EQ(10, eq["bands"][3]["q"]);
}

TEST_F(OrvoctlTool, PresetsApplySaveAndReset) {
    EXPECT_EQ(0, Orvoctl({"preset", "apply", "3"}).status);
    EXPECT_EQ(3, JsonOf(Orvoctl({"preset", "--json"}))["preset"]);
    const Json list = JsonOf(Orvoctl({"preset", "list", "--json"}));
    EXPECT_EQ(10, list["count"]);
    // Presets are numbered from 1 while the list counts from 0, so preset 3 is at position 2.
    EXPECT_TRUE(list["presets"][2]["current"].get<bool>());
    // The generated reference preset 3 holds a width of 45.
    EXPECT_EQ(45, JsonOf(Orvoctl({"get", "width", "--json"}))["value"]);

    // Changes the width while preset 3 is current and saves it there. Going to preset 2 and back
    // forces a real load: without the detour the 7 could simply be the setting still in use and
    // would say nothing about the save.
    EXPECT_EQ(0, Orvoctl({"set", "width", "7"}).status);
    EXPECT_EQ(0, Orvoctl({"preset", "save"}).status);
    EXPECT_EQ(0, Orvoctl({"preset", "apply", "2"}).status);
    EXPECT_EQ(0, Orvoctl({"preset", "apply", "3"}).status);
    EXPECT_EQ(7, JsonOf(Orvoctl({"get", "width", "--json"}))["value"]) << "the saved version is applied";
    // A reset goes back to the reference version of the current preset, so the saved 7 gives way
    // to the original 45.
    EXPECT_EQ(0, Orvoctl({"preset", "reset"}).status);
    EXPECT_EQ(45, JsonOf(Orvoctl({"get", "width", "--json"}))["value"]) << "the reference again";
}

TEST_F(OrvoctlTool, SpeakersBassControlsAndJacks) {
    const Json speakers = JsonOf(Orvoctl({"speakers", "--json"}));
    EXPECT_EQ(5u, speakers["supported"].size()) << "7.1 jacks allow every mode";
    EXPECT_EQ(4, speakers["mode"]) << "an eight-channel format";
    // The mode becomes the endpoint's format once the ping has opened the path
    // again, and another process reads it back from there.
    const Finished mode = Orvoctl({"speakers", "set", "5.1"});
    EXPECT_EQ(0, mode.status) << mode.err;
    // The name "5.1" is mode 3. It is read in a new process, so the mode must have been stored
    // with the endpoint and not merely kept by the process that set it.
    EXPECT_EQ(3, JsonOf(Orvoctl({"speakers", "--json"}))["mode"]);
    EXPECT_EQ(0, Orvoctl({"bass", "set", "2"}).status);
    EXPECT_EQ(2, JsonOf(Orvoctl({"bass", "--json"}))["bassMgmtMode"]);

    const Json controls = JsonOf(Orvoctl({"controls", "list", "0", "--record", "--json"}));
    ASSERT_EQ(2u, controls["controls"].size());
    EXPECT_EQ("agc", controls["controls"][0]["type"]);
    EXPECT_EQ(1, controls["controls"][0]["value"]);
    EXPECT_EQ("volume", controls["controls"][1]["type"]);
    EXPECT_EQ(10.0, controls["controls"][1]["value"]) << "dB, as everywhere";
    EXPECT_EQ(30.0, controls["controls"][1]["maximum"]);
    EXPECT_EQ("dB", controls["controls"][1]["unit"]);
    // Set by name here and read by index 1 in the next command: both ways must lead to the same
    // control.
    EXPECT_EQ(0, Orvoctl({"controls", "set", "0", "Microphone Boost", "20", "--record"}).status);
    EXPECT_EQ(20.0, JsonOf(Orvoctl({"controls", "get", "0", "1", "--record", "--json"}))["value"]);
    EXPECT_EQ(0, Orvoctl({"controls", "set", "0", "Loudness", "on"}).status);
    EXPECT_EQ(1, JsonOf(Orvoctl({"controls", "get", "0", "0", "--json"}))["value"]);

    const Json jacks = JsonOf(Orvoctl({"jacks", "0", "--json"}));
    ASSERT_EQ(4u, jacks["jacks"].size());
    EXPECT_EQ(3, jacks["jacks"][0]["channelMapping"]);
    EXPECT_EQ(65280, jacks["jacks"][0]["color"]);
}

// Follows one long-running watch while other processes make the changes. The checks are in the
// order of the changes, each waiting for its own code before the next change is made.
TEST_F(OrvoctlTool, WatchReceivesTheCodesOfAnotherProcessesChanges) {
    auto watch = StartWatch();
    // The watch says "watching" once its library is up, when its monitor thread
    // may still be a moment from its first wait, and a commit pulse that nobody
    // waits for is lost, as on the platform. So the first change is made again
    // until it is heard: the same width again is no change once it was.
    std::optional<Json> width;
    // Stops at the first notification that is heard, with three tries at most. Later changes need
    // no retry, because by then the monitor has shown that it is waiting.
    for (int attempt = 0; attempt < 3 && !width; ++attempt) {
        ASSERT_EQ(0, Orvoctl({"set", "width", "25"}).status);
        width = NextWithCode(*watch, 19);
    }
    ASSERT_TRUE(width);
    EXPECT_EQ("Width", (*width)["name"]);
    EXPECT_EQ(0, (*width)["index"]);
    EXPECT_EQ(25, (*width)["value"]);
    EXPECT_EQ("Width changed to 25", (*width)["text"]);

    ASSERT_EQ(0, Orvoctl({"eq", "3", "--gain", "-4"}).status);
    auto gain = NextWithCode(*watch, 24);
    ASSERT_TRUE(gain);
    // For a band the index is the band number and the value the new gain, so the two must not be
    // swapped.
    EXPECT_EQ(3, (*gain)["index"]);
    EXPECT_EQ(-4, (*gain)["value"]);

    ASSERT_EQ(0, Orvoctl({"preset", "apply", "4"}).status);
    auto preset = NextWithCode(*watch, 13);
    ASSERT_TRUE(preset);
    EXPECT_EQ(4, (*preset)["value"]);

    // Volume and controls changed through the library of another process reach
    // this one through the shared machine, as the audio service shares them.
    ASSERT_EQ(0, Orvoctl({"volume", "1", "40"}).status);
    // For a volume the index is the endpoint. 40% of 32767 is 13106.8, rounded to 13107.
    auto volume = NextWithCode(*watch, 27);
    ASSERT_TRUE(volume);
    EXPECT_EQ(1, (*volume)["index"]);
    EXPECT_EQ(13107, (*volume)["value"]);
    ASSERT_EQ(0, Orvoctl({"controls", "set", "0", "0", "off", "--record"}).status);
    EXPECT_TRUE(NextWithCode(*watch, 39));
}

// Makes changes on the machine's side, as the system would, and expects the watch to hear each of
// them. The rows depend on their order: playback:2 exists only after the USB Headset has been
// added, and it is made the default before playback:1 is unplugged.
TEST_F(OrvoctlTool, SimChangesReachAWatchingProcess) {
    auto watch = StartWatch({"--meters"});
    struct Case {
        std::vector<std::string> change;
        int code;
        int index;
    };
    const Case cases[] = {
        {{"sim", "volume", "playback:1", "25"}, 27, 1},
        {{"sim", "mute", "record:0", "on"}, 32, 0},
        {{"sim", "control", "playback:0", "Loudness", "on"}, 38, 0},
        {{"sim", "status", "playback:0", "--state", "2", "--levels", "5,6,7"}, 40, 0},
        {{"sim", "status", "record:0", "--levels", "9"}, 33, 0},
        {{"sim", "add", "playback", "USB Headset"}, 0, 1},
        {{"sim", "default", "playback:2"}, 1, 0},
        {{"sim", "unplug", "playback:1"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change[1]);
        const Finished f = Orvoctl(c.change);
        ASSERT_EQ(0, f.status) << f.err;
        auto n = NextWithCode(*watch, c.code);
        ASSERT_TRUE(n) << "no code " << c.code;
        // The index belongs to the notification and not to the argument of the command: making
        // playback:2 the default reports index 0.
        EXPECT_EQ(c.index, (*n)["index"]);
    }
    const Json list = JsonOf(Orvoctl({"devices", "--json"}));
    // Three endpoints and the added one. The unplugged one stays in the list, so the count does
    // not fall back.
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ("unplugged", list[1]["state"]);
    EXPECT_EQ("USB Headset", list[2]["description"]);
    EXPECT_TRUE(list[2]["default"].get<bool>());
    // The 25% from the first row is still there after unplugging, so an endpoint keeps its volume
    // when its state changes.
    EXPECT_EQ(8192, list[1]["volume"]);
    // This is record endpoint 0. It moved from position 2 to 3 because a third playback endpoint
    // is now listed before it.
    EXPECT_TRUE(list[3]["mute"].get<bool>());
}

// An interrupt is the normal way to end a watch, so it must lead to an orderly exit with status 0
// and not to death by the signal.
TEST_F(OrvoctlTool, WatchEndsCleanlyOnCtrlC) {
    auto watch = StartWatch();
    watch->Signal(SIGINT);
    EXPECT_EQ(0, watch->WaitExit(20s));
}

TEST_F(OrvoctlTool, WatchEndsAfterCount) {
    Running watch(OrvoctlPath(), {"watch", "--count", "1"});
    // The first line on stderr says that the watch is up. Making the change before it could mean
    // that nobody is listening yet, and the watch would then wait for a notification that has
    // already passed.
    ASSERT_TRUE(watch.ErrLine(20s));
    ASSERT_EQ(0, Orvoctl({"sim", "mute", "playback:0", "on"}).status);
    const auto line = watch.OutLine(10s);
    ASSERT_TRUE(line);
    EXPECT_NE(std::string::npos, line->find("code 31")) << *line;
    EXPECT_NE(std::string::npos, line->find("PlaybackMute")) << *line;
    // One notification uses up the count, so the process must leave by itself without a signal.
    EXPECT_EQ(0, watch.WaitExit(20s));
}

// Dumps a changed machine, starts a second one from the dump and compares what the commands show
// of both. The changes come first so that the dump has to carry more than the default values.
TEST_F(OrvoctlTool, DumpMachineLoadsBackAsTheSameMachine) {
    // A machine with some history: a changed volume, a switched control, a new endpoint.
    ASSERT_EQ(0, Orvoctl({"volume", "1", "30"}).status);
    ASSERT_EQ(0, Orvoctl({"sim", "control", "record:0", "Automatic Gain Control", "off"}).status);
    ASSERT_EQ(0, Orvoctl({"sim", "add", "record", "Line In", "--channels", "1"}).status);
    ASSERT_EQ(0, Orvoctl({"sim", "disable", "playback:1"}).status);
    const Finished first = Orvoctl({"dump-machine"});
    ASSERT_EQ(0, first.status) << first.err;
    const std::vector<std::vector<std::string>> views = {
        {"devices", "--json"},
        {"controls", "list", "0", "--record", "--json"},
        {"controls", "list", "0", "--json"},
        {"jacks", "0", "--json"},
        {"jacks", "1", "--record", "--json"},
        {"speakers", "--json"},
    };
    // Compared without ids: what matters here is that the replay shows the same endpoints and values.
    auto withoutIds = [](const std::string& out) {
        Json j = Json::parse(out, nullptr, false);
        // Removes "id" at each depth. It is a std::function because it calls itself, which a plain
        // lambda cannot do by its own name; it captures itself by reference and is used only
        // within this call.
        std::function<void(Json&)> strip = [&](Json& v) {
            if (v.is_object()) {
                v.erase("id");
                for (auto& [k, m] : v.items()) strip(m);
            } else if (v.is_array()) {
                for (auto& m : v) strip(m);
            }
        };
        strip(j);
        return j.dump();
    };
    std::vector<std::string> before;
    // These views have to be taken before the environment is switched below, since after that the
    // same commands speak to the second machine.
    for (const auto& v : views) before.push_back(withoutIds(Orvoctl(v).out));

    const std::string file = sandbox.Dir() + "/dumped.json";
    std::ofstream(file) << first.out;
    ::setenv("ORVO_SIM_DIR", (sandbox.Dir() + "/second").c_str(), 1);
    ::setenv("ORVO_SIM_MACHINE", file.c_str(), 1);
    // The new state folder holds no machine yet, so the first command here starts one from the
    // dumped file, and the following ones join it.
    for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(before[i], withoutIds(Orvoctl(views[i]).out)) << views[i][0];
    const Finished second = Orvoctl({"dump-machine"});
    // The dumps are compared in full, ids included, so this also covers what the views left out.
    EXPECT_EQ(first.out, second.out);
}

TEST_F(OrvoctlTool, AMachineFileReplacesTheDefaultMachine) {
    const std::string file = sandbox.Dir() + "/small.json";
    std::ofstream(file) << R"({
      "orvoMachine": 1,
      "endpoints": [
        {"id": "{0.0.0.00000000}.{a}", "flow": "playback", "description": "Monitor", "adapter": "HDMI", "effect": "playback-3"},
        {"id": "{0.0.0.00000000}.{b}", "flow": "playback", "description": "Gone", "state": "notpresent"},
        {"id": "{0.0.1.00000000}.{c}", "flow": "record", "description": "Array", "state": "disabled", "volume": null}
      ],
      "defaults": {"playback": "{0.0.0.00000000}.{a}", "record": null}
    })";
    ::setenv("ORVO_SIM_MACHINE", file.c_str(), 1);
    const Json list = JsonOf(Orvoctl({"devices", "--json"}));
    // Of the three endpoints in the file "Gone" is not present, so "Array" moves up to position 1.
    // A disabled endpoint is listed all the same.
    ASSERT_EQ(2u, list.size()) << "a not-present endpoint is not listed";
    EXPECT_EQ("Monitor", list[0]["description"]);
    EXPECT_EQ("HDMI", list[0]["adapter"]);
    EXPECT_EQ("playback-3", list[0]["effect"]);
    // A missing wave device and a volume given as null in the file come out as null in the
    // listing, and not as 0, which would be a valid index or a silent volume.
    EXPECT_TRUE(list[0]["waveDevice"].is_null());
    EXPECT_EQ("disabled", list[1]["state"]);
    EXPECT_FALSE(list[1]["default"].get<bool>());
    EXPECT_TRUE(list[1]["volume"].is_null());
}

// A machine file that cannot be read, does not parse or does not validate is
// refused with its error, by the library's machine and by "orvoctl sim": no
// empty machine takes its place, and the running shared machine stays.
TEST_F(OrvoctlTool, ABadMachineFileIsRefusedAndTheRunningMachineStays) {
    // Starts the shared machine before any bad file is named. Each case below then has a running
    // machine that could be damaged.
    ASSERT_EQ(3u, JsonOf(Orvoctl({"devices", "--json"})).size());
    struct Case {
        const char* what;
        const char* text;  // nullptr: the file is not there
        const char* says;
    };
    const Case cases[] = {
        {"mistyped path", nullptr, "cannot read the machine file"},
        {"not json", "{\"orvoMachine\": 1,", "typo.json"},
        {"unknown member", R"({"orvoMachine": 1, "endpoints": [{"id": "x", "flow": "playback", "volme": {}}]})",
         "endpoints[0]: unknown member \"volme\""},
        {"unknown effect", R"({"orvoMachine": 1, "endpoints": [{"id": "x", "flow": "playback", "effect": "bogus"}]})",
         "endpoints[0].effect: unknown effect class \"bogus\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = sandbox.Dir() + "/typo.json";
        // The name is the same in each case, so the file left by the case before must go, or the
        // mistyped path would find one.
        std::filesystem::remove(file);
        if (c.text) std::ofstream(file) << c.text;
        ::setenv("ORVO_SIM_MACHINE", file.c_str(), 1);
        // The tool reports a library that cannot start with status 3, while the sim commands below
        // treat the refused file as a bad argument and end with 2.
        const Finished devices = Orvoctl({"devices", "--json"});
        EXPECT_EQ(3, devices.status) << "no machine at all, not an empty one";
        EXPECT_NE(std::string::npos, devices.err.find(c.says)) << devices.err;
        // One command that reads and one that changes. The unplug must not reach the running
        // machine, which the check for "active" at the end confirms.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"sim", "list"}, std::vector<std::string>{"sim", "unplug", "playback:0"}}) {
            const Finished sim = Orvoctl(args);
            EXPECT_EQ(2, sim.status) << args[1];
            EXPECT_NE(std::string::npos, sim.err.find(c.says)) << sim.err;
            EXPECT_NE(std::string::npos, sim.err.find("was refused")) << sim.err;
        }
        ::setenv("ORVO_SIM_MACHINE", "default", 1);
        // With a good source named again the tool joins the machine that was running all along. It
        // has its three endpoints as before.
        const Json list = JsonOf(Orvoctl({"devices", "--json"}));
        ASSERT_EQ(3u, list.size()) << "the running machine is neither replaced nor emptied";
        EXPECT_EQ("active", list[0]["state"]);
    }
}

// A reset whose machine file has gone bad since is refused; the machine runs on as it was.
TEST_F(OrvoctlTool, SimResetFromAFileThatWentBadIsRefused) {
    const std::string file = sandbox.Dir() + "/two.json";
    std::ofstream(file) << R"({"orvoMachine": 1, "endpoints": [
        {"id": "{0.0.0.00000000}.{a}", "flow": "playback", "effect": "playback-1"},
        {"id": "{0.0.0.00000000}.{b}", "flow": "playback", "effect": "playback-1"}],
      "defaults": {"playback": "{0.0.0.00000000}.{a}", "record": null}})";
    ::setenv("ORVO_SIM_MACHINE", file.c_str(), 1);
    ASSERT_EQ(2u, JsonOf(Orvoctl({"devices", "--json"})).size());
    // One of two endpoints is removed so that the outcomes can be told apart at the end: 1 means
    // untouched, 2 would mean started again from the file, and 0 emptied.
    ASSERT_EQ(0, Orvoctl({"sim", "remove", "playback:1"}).status);
    // Replaces the source while the machine runs. The variable is unset after this, so the reset
    // can be refused over this file only if the machine itself remembers where it came from.
    std::ofstream(file, std::ios::trunc) << R"({"orvoMachine": 1, "endpoints": [{"id": "x", "flow": "up"}]})";
    ::unsetenv("ORVO_SIM_MACHINE");
    const Finished reset = Orvoctl({"sim", "reset"});
    EXPECT_EQ(2, reset.status);
    EXPECT_NE(std::string::npos, reset.err.find("was refused")) << reset.err;
    const Json list = JsonOf(Orvoctl({"devices", "--json"}));
    EXPECT_EQ(1u, list.size()) << "neither started again nor emptied";
}

// The running machine's own state file that cannot be read is reported and
// left alone, never started again from scratch behind the user's back.
TEST_F(OrvoctlTool, AnUnreadableStateFileIsReportedAndNotReset) {
    // Any command that starts the library creates the shared machine and with it the state file
    // that is spoilt next.
    ASSERT_EQ(0, Orvoctl({"devices"}).status);
    const std::string state = sandbox.StateDir() + "/machine.json";
    std::ofstream(state, std::ios::trunc) << "garbage";
    ::unsetenv("ORVO_SIM_MACHINE");
    const Finished f = Orvoctl({"devices", "--json"});
    EXPECT_EQ(3, f.status);
    EXPECT_NE(std::string::npos, f.err.find("cannot be read")) << f.err;
    std::ifstream in(state);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function called text.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The content must be exactly what was put there, so the tool has neither repaired nor
    // overwritten the file.
    EXPECT_EQ("garbage", text);
}

// Values that are not finite are bad values: exit 2, and nothing changes.
TEST_F(OrvoctlTool, SimRefusesValuesThatAreNotFinite) {
    const Json before = JsonOf(Orvoctl({"devices", "--json"}));
    // These spellings are accepted by the usual text-to-number conversions, in either case, so a
    // successful conversion is not enough and the result must be checked too. The one with a minus
    // must also not slip through as a move downwards.
    for (const char* v : {"nan", "inf", "-inf", "NAN"}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(2, Orvoctl({"sim", "volume", "playback:0", v}).status);
        EXPECT_EQ(2, Orvoctl({"sim", "volume", "playback:0", v, "--channel", "1"}).status);
        EXPECT_EQ(2, Orvoctl({"sim", "control", "record:0", "Microphone Boost", v}).status);
    }
    EXPECT_EQ(before, JsonOf(Orvoctl({"devices", "--json"})));
}

TEST_F(OrvoctlTool, SimResetStartsTheMachineAgain) {
    ASSERT_EQ(0, Orvoctl({"sim", "remove", "playback:1"}).status);
    EXPECT_EQ(2u, JsonOf(Orvoctl({"devices", "--json"})).size());
    // The watch has to be up before the reset, since it has to hear the change of the endpoint
    // list, code 0, that a restarted machine brings.
    auto watch = StartWatch();
    ASSERT_EQ(0, Orvoctl({"sim", "reset"}).status);
    EXPECT_TRUE(NextWithCode(*watch, 0));
    // The removed headphones are back, so the reset went to the source and did not just reload the
    // current state.
    EXPECT_EQ(3u, JsonOf(Orvoctl({"devices", "--json"})).size());
}

// A reset where no machine runs yet starts one from its source, at the first
// call as at the second (a process starts the machine once, at its first
// start-up); a source that is refused starts none.
TEST_F(OrvoctlTool, SimResetOnAnEmptyStateFolderStartsTheMachine) {
    const std::string small = sandbox.Dir() + "/one.json";
    std::ofstream(small) << R"({"orvoMachine": 1, "endpoints": [
        {"id": "{0.0.0.00000000}.{a}", "flow": "playback", "description": "Monitor", "effect": "playback-1"}],
      "defaults": {"playback": "{0.0.0.00000000}.{a}", "record": null}})";
    struct Case {
        std::string source;
        int status;
        std::string says;  // on stdout when the status is 0, else on stderr
        size_t endpoints;  // listed afterwards
    };
    const Case cases[] = {
        {"default", 0, "machine started from default", 3},
        {small, 0, "machine started from " + small, 1},
        {sandbox.Dir() + "/missing.json", 2, "the machine file " + sandbox.Dir() + "/missing.json was refused", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ::setenv("ORVO_SIM_DIR", (sandbox.Dir() + "/fresh-" + std::to_string(++n)).c_str(), 1);
        ::setenv("ORVO_SIM_MACHINE", c.source.c_str(), 1);
        // No command has run in this state folder, so the reset itself is the first to start the
        // machine. It must report that start as its own result.
        const Finished first = Orvoctl({"sim", "reset"});
        EXPECT_EQ(c.status, first.status) << first.out << first.err;
        EXPECT_NE(std::string::npos, (c.status == 0 ? first.out : first.err).find(c.says)) << first.out << first.err;
        // A refused source leaves no machine behind, so there is nothing to list or to reset a
        // second time.
        if (c.status != 0) continue;
        EXPECT_EQ(c.endpoints, JsonOf(Orvoctl({"devices", "--json"})).size());
        const Finished second = Orvoctl({"sim", "reset", "--json"});
        EXPECT_EQ(0, second.status) << second.err;
        // The JSON form names the source that was used, and on the second call it must still be
        // the one from the first.
        EXPECT_EQ(c.source, Json::parse(second.out, nullptr, false).value("reset", ""));
    }
}

// ---- the habits of other audio tools: endpoints by name, relative values,
// read-back, checked values, units, JSON anywhere, versions, the trace switch

const char* kSpeakersId = "{0.0.0.00000000}.{5c0e8f3a-41b2-4d6e-9a27-3f1b6c8d2e01}";
// These ids are those of the embedded default machine. If it is given new ids they have to change
// with it; the next test is the one that compares them directly.
const char* kHeadphonesId = "{0.0.0.00000000}.{9d4a7b21-c3e5-4f80-b16d-2a5e7c9f0b12}";

TEST_F(OrvoctlTool, DevicesJsonCarriesTheEndpointIds) {
    const Json list = JsonOf(Orvoctl({"devices", "--json"}));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(kSpeakersId, list[0]["id"]);
    EXPECT_EQ(kHeadphonesId, list[1]["id"]);
    EXPECT_EQ("{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}", list[2]["id"]);
}

// Covers how a text is matched to an endpoint: an index, an id, a whole name, or a part of a name
// that fits just one endpoint, with case ignored for names.
TEST_F(OrvoctlTool, EndpointsAreChosenByIndexNameOrId) {
    // Adds a name that contains another one. "speakers" must now choose endpoint 0 by its whole
    // name although it is also a part of "USB Speakers", while "usb" fits the new endpoint alone.
    ASSERT_EQ(0, Orvoctl({"sim", "add", "playback", "USB Speakers"}).status);
    struct Case {
        std::vector<std::string> args;
        int index;
    };
    const Case cases[] = {
        {{"volume", "--endpoint", "1"}, 1},
        {{"volume", "--endpoint", "headphones"}, 1},  // without case
        {{"volume", "--endpoint", "PHONES"}, 1},      // a part that names one endpoint
        {{"volume", "--endpoint", "speakers"}, 0},    // the whole name before a part of another
        {{"volume", "--endpoint", "usb"}, 2},
        {{"volume", "--endpoint", kHeadphonesId}, 1},  // the platform's id
        {{"volume", "Headphones"}, 1},                 // the positional argument takes a name too
        {{"mute", "--endpoint", "usb speakers"}, 2},
        {{"jacks", "--endpoint", "headphones"}, 1},
        {{"controls", "list", "--endpoint", "microphone", "--record"}, 0},
    };
    for (const Case& c : cases) {
        // The last argument is not unique in the table, but it is mostly the name being looked up.
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        const Json j = JsonOf(Orvoctl(args));
        EXPECT_EQ(c.index, j["endpoint"]["index"]) << j.dump();
    }
    // "speak" is a part of two names: an error that lists both, with their ids.
    const Finished ambiguous = Orvoctl({"volume", "--endpoint", "speak", "50"});
    EXPECT_EQ(2, ambiguous.status);
    EXPECT_NE(std::string::npos, ambiguous.err.find("names more than one playback endpoint")) << ambiguous.err;
    EXPECT_NE(std::string::npos, ambiguous.err.find("0 \"Speakers\" (Orvo HD Audio, " + std::string(kSpeakersId)))
        << ambiguous.err;
    EXPECT_NE(std::string::npos, ambiguous.err.find("2 \"USB Speakers\"")) << ambiguous.err;
    EXPECT_EQ(1, std::count(ambiguous.err.begin(), ambiguous.err.end(), '\n'));
    // Two endpoints of the same name: only the id or the index tells them apart.
    ASSERT_EQ(0, Orvoctl({"sim", "add", "playback", "Headphones"}).status);
    const Finished twins = Orvoctl({"volume", "--endpoint", "headphones"});
    EXPECT_EQ(2, twins.status);
    // The message has to show the id, because the name that was typed can no longer decide between
    // the two.
    EXPECT_NE(std::string::npos, twins.err.find(kHeadphonesId)) << twins.err;
    const Finished unknown = Orvoctl({"volume", "--endpoint", "Monitor"});
    EXPECT_EQ(2, unknown.status);
    EXPECT_NE(std::string::npos, unknown.err.find("no endpoint is called \"Monitor\"")) << unknown.err;
    EXPECT_NE(std::string::npos, unknown.err.find("1 \"Headphones\"")) << unknown.err;
    // The positional 0 and the option name different endpoints. The command refuses instead of
    // letting one of them win.
    EXPECT_EQ(2, Orvoctl({"volume", "0", "40", "--endpoint", "1"}).status) << "the endpoint given twice";
}

TEST_F(OrvoctlTool, SettingCommandsNameAndSelectTheirEndpoint) {
    const Finished set = Orvoctl({"set", "width", "33", "--endpoint", "headphones"});
    ASSERT_EQ(0, set.status) << set.err;
    EXPECT_EQ("width of playback endpoint 1 \"Headphones\": 33\n", set.out);
    EXPECT_EQ(33, JsonOf(Orvoctl({"get", "width", "--endpoint", "1", "--json"}))["value"]);
    // The two commands before named endpoint 1, each in its own process. The selected endpoint is
    // still 0, so --endpoint chooses for one command and does not change the selection for the
    // next.
    const Json selected = JsonOf(Orvoctl({"get", "width", "--json"}));
    EXPECT_EQ(0, selected["endpoint"]["index"]) << "without --endpoint: the selected one";
    EXPECT_NE(33, selected["value"]) << "the other endpoint's block is its own";
    const Json json = JsonOf(Orvoctl({"set", "width", "34", "--endpoint", kHeadphonesId, "--json"}));
    EXPECT_EQ(1, json["endpoint"]["index"]);
    EXPECT_EQ("Headphones", json["endpoint"]["name"]);
    EXPECT_EQ(kHeadphonesId, json["endpoint"]["id"]);
    EXPECT_EQ(34, json["value"]);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"eq", "2", "--gain", "3"}, {"preset", "apply", "2"}, {"bass", "set", "1"}}) {
        std::vector<std::string> withEndpoint = args;
        // The option is added at the end, after the values, and has to be recognised there for
        // commands with quite different arguments.
        withEndpoint.insert(withEndpoint.end(), {"--endpoint", "headphones"});
        const Finished f = Orvoctl(withEndpoint);
        EXPECT_EQ(0, f.status) << args[0] << ": " << f.err;
        EXPECT_NE(std::string::npos, f.out.find("playback endpoint 1 \"Headphones\"")) << args[0] << ": " << f.out;
    }
}

TEST_F(OrvoctlTool, RelativeVolumeAndMuteToggleReadBack) {
    // Headphones start at 50%.
    const Finished up = Orvoctl({"volume", "1", "+5%"});
    ASSERT_EQ(0, up.status) << up.err;
    EXPECT_EQ("volume of playback endpoint 1 \"Headphones\": 55% (18022)\n", up.out);
    EXPECT_EQ(18022, JsonOf(Orvoctl({"volume", "1", "--json"}))["volume"]);
    // An argument that starts with a minus is a move downwards here and not an option. 18022 less
    // 3277 is 14745, which is 45%.
    const Json down = JsonOf(Orvoctl({"volume", "-10%", "--endpoint", "headphones", "--json"}));
    EXPECT_EQ(45, down["volumePercent"]);
    // The value read back equals the one asked for, so the reply reports what the endpoint holds
    // and not just the request.
    EXPECT_EQ(down["volume"], down["requested"]);
    EXPECT_EQ(0, JsonOf(Orvoctl({"volume", "1", "-80%", "--json"}))["volume"]) << "stops at 0%";
    EXPECT_EQ(32767, JsonOf(Orvoctl({"volume", "1", "+150%", "--json"}))["volume"]) << "stops at 100%";
    // From the top, 32767 less 100. With --units the sign still means a move, and its size is in
    // raw units.
    EXPECT_EQ(32667, JsonOf(Orvoctl({"volume", "1", "-100", "--units", "--json"}))["volume"]);
    const Finished channel = Orvoctl({"volume", "0", "+10%", "--channel", "3"});
    // The step is added to the present value in units: 26214 + 3277 = 29491. Working out 90% of
    // 32767 directly would give 29490, one less.
    EXPECT_EQ("volume of playback endpoint 0 \"Speakers\", channel 3: 90% (29491)\n", channel.out) << channel.err;

    const Finished on = Orvoctl({"mute", "1", "toggle"});
    ASSERT_EQ(0, on.status) << on.err;
    EXPECT_EQ("mute of playback endpoint 1 \"Headphones\": on\n", on.out);
    EXPECT_TRUE(JsonOf(Orvoctl({"mute", "1", "--json"}))["mute"].get<bool>());
    // The second toggle must turn the mute off again, which needs the present state to be read
    // from the shared machine, since the first toggle ran in another process.
    const Json off = JsonOf(Orvoctl({"mute", "toggle", "--endpoint", "headphones", "--json"}));
    EXPECT_FALSE(off["mute"].get<bool>());
    EXPECT_TRUE(off["changed"].get<bool>());
}

TEST_F(OrvoctlTool, ValuesAreCheckedAgainstWhatTheLibraryReports) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // For a level a leading sign means a move, so "-20" starts from the present 10 dB and is
    // refused as -10 dB, while "=-10" names -10 dB itself. 25 lies within the range but between
    // two steps, and 10.25 is finer than the tenths in which levels are kept.
    const Case cases[] = {
        // The boost stage goes 0..30 dB in steps of 10 dB.
        {{"controls", "set", "0", "Microphone Boost", "25", "--record"},
         "must be 0.0..30.0 dB in steps of 10.0 dB, not 25.0 dB"},
        {{"controls", "set", "0", "Microphone Boost", "40", "--record"}, "not 40.0 dB"},
        {{"controls", "set", "0", "Microphone Boost", "=-10", "--record"}, "not -10.0 dB"},
        {{"controls", "set", "0", "Microphone Boost", "-20", "--record"}, "not -10.0 dB"},  // a move from 10 dB
        {{"controls", "set", "0", "Microphone Boost", "10.25", "--record"}, "at most one decimal"},
        {{"controls", "set", "0", "Loudness", "2"}, "on or off"},
        // The headphones' jacks make a stereo endpoint.
        {{"speakers", "set", "5.1", "--endpoint", "headphones"},
         "speaker mode 3 (5.1) is not supported by playback endpoint 1 \"Headphones\" (supported: 0 (stereo (mode "
         "0)), 1 (stereo))"},
        {{"eq", "7", "--gain", "1"}, "the bands are 0..6"},
        {{"volume", "0", "101"}, "0..100"},
        {{"volume", "0", "40000", "--units"}, "0..32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 1]);
        const Finished f = Orvoctl(c.args);
        EXPECT_EQ(2, f.status);
        EXPECT_NE(std::string::npos, f.err.find(c.says)) << f.err;
    }
    // None of the refused rows above may have moved the level, the one that lay within the range
    // included.
    EXPECT_EQ(10.0, JsonOf(Orvoctl({"controls", "get", "0", "1", "--record", "--json"}))["value"]) << "unchanged";
    const Json speakers = JsonOf(Orvoctl({"speakers", "--endpoint", "1", "--json"}));
    EXPECT_EQ(1, speakers["mode"]) << "unchanged";
}

TEST_F(OrvoctlTool, ControlLevelsAreInDbEverywhere) {
    const Finished list = Orvoctl({"controls", "list", "0", "--record"});
    EXPECT_NE(std::string::npos, list.out.find("0.0..30.0 dB in steps of 10.0 dB")) << list.out;
    EXPECT_NE(std::string::npos, list.out.find("10.0 dB")) << list.out;
    // The unit may be written straight after the number, and the reply gives the value with one
    // decimal.
    const Finished set = Orvoctl({"controls", "set", "0", "Microphone Boost", "20dB", "--record"});
    ASSERT_EQ(0, set.status) << set.err;
    EXPECT_EQ("Microphone Boost of record endpoint 0 \"Microphone\": 20.0 dB\n", set.out);
    // The machine side takes the same unit.
    ASSERT_EQ(0, Orvoctl({"sim", "control", "record:0", "Microphone Boost", "30"}).status);
    // The 30 was set on the machine's side and is read here through the library. Both use dB, so
    // the number must not change by a factor of ten on the way.
    EXPECT_EQ(30.0, JsonOf(Orvoctl({"controls", "get", "0", "Microphone Boost", "--record", "--json"}))["value"]);
    // A bare 0 is an absolute level, even though the control now stands at 30 dB.
    const Json again = JsonOf(Orvoctl({"controls", "set", "0", "1", "0", "--record", "--json"}));
    EXPECT_EQ(0.0, again["value"]);
    EXPECT_EQ("dB", again["unit"]);
}

TEST_F(OrvoctlTool, HelpGivesUnitsAndRanges) {
    struct Case {
        const char* command;
        std::vector<const char*> says;
    };
    const Case cases[] = {
        {"volume", {"percent 0..100", "+N% or -N%", "--units 0..32767", "read back"}},
        {"mute", {"toggle"}},
        {"controls", {"in dB with one decimal", "range and steps"}},
        {"eq", {"frequency (Hz)", "0 to the band count"}},
        {"speakers", {"5.1", "not support"}},
        {"set", {"no unit or range", "--endpoint EP"}},
        {"trace", {"ORVOCommTraceOutput"}},
    };
    // Looks for the phrases that tell a user the unit and the limits, so dropping one of them from
    // a help text is noticed while the rest may be reworded.
    for (const Case& c : cases) {
        const Finished f = Orvoctl({c.command, "--help"});
        for (const char* s : c.says) EXPECT_NE(std::string::npos, f.out.find(s)) << c.command << ": " << s;
    }
}

TEST_F(OrvoctlTool, JsonBeforeOrAfterTheCommandIsOneLine) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"devices"},
                                                 {"get", "width"},
                                                 {"controls", "list", "0", "--record"},
                                                 {"sim", "list"},
                                                 {"dump-machine"},
                                                 {"trace", "status"}}) {
        // Two copies of the same command, one with --json in front and one with it at the end. The
        // commands only read, so two runs one after the other can be compared byte for byte.
        std::vector<std::string> before = args, after = args;
        before.insert(before.begin(), "--json");
        after.push_back("--json");
        const Finished first = Orvoctl(before), last = Orvoctl(after);
        EXPECT_EQ(0, first.status) << args[0] << ": " << first.err;
        EXPECT_EQ(first.out, last.out) << args[0];
        EXPECT_FALSE(Json::parse(first.out, nullptr, false).is_discarded()) << first.out;
        EXPECT_EQ(1, std::count(first.out.begin(), first.out.end(), '\n')) << args[0] << ": " << first.out;
    }
}

TEST_F(OrvoctlTool, VersionIsTheLibrarysOwn) {
    // Built from the macros of the header this test was compiled with. The tool's answer must
    // agree with it, both for the library and for the tool itself, which carry the same number.
    const std::string version = std::to_string(ORVOCOMM_VERSION_MAJOR) + "." + std::to_string(ORVOCOMM_VERSION_MINOR) +
                                "." + std::to_string(ORVOCOMM_VERSION_PATCH);
    const Finished f = Orvoctl({"--version"});
    EXPECT_EQ(0, f.status);
    EXPECT_NE(std::string::npos, f.out.find("library: OrvoComm64 " + version)) << f.out;
    EXPECT_NE(std::string::npos, f.out.find("libOrvoComm64.so." + version)) << f.out;
    const Json j = JsonOf(Orvoctl({"--version", "--json"}));
    EXPECT_EQ(version, j["library"]);
    EXPECT_EQ(version, j["orvoctl"]);
}

TEST_F(OrvoctlTool, TraceSwitchIsSetReadAndObeyed) {
    EXPECT_FALSE(JsonOf(Orvoctl({"trace", "status", "--json"}))["trace"].get<bool>());
    const std::string log = sandbox.Dir() + "/trace.log";
    // Runs one command with a trace file named and returns what was written to it. The old log is
    // removed first, so the text belongs to this run alone, and the variable is taken away again
    // so that the commands between are not traced.
    auto traced = [&] {
        std::filesystem::remove(log);
        ::setenv("ORVO_SIM_TRACE", log.c_str(), 1);
        const Finished f = Orvoctl({"get", "width"});
        ::unsetenv("ORVO_SIM_TRACE");
        EXPECT_EQ(0, f.status) << f.err;
        std::ifstream in(log);
        // The empty braces are the end iterator. If no log was written the stream fails to open
        // and the result is an empty string, in which nothing is found.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The trace file was named for this run, and still no call is in it: naming the file is not
    // enough while the switch is off.
    EXPECT_EQ(std::string::npos, traced().find("orvoGetWidth()")) << "off by default";
    const Finished on = Orvoctl({"trace", "on"});
    ASSERT_EQ(0, on.status) << on.err;
    EXPECT_EQ(0u, on.out.find("trace on")) << on.out;
    EXPECT_TRUE(JsonOf(Orvoctl({"trace", "--json"}))["trace"].get<bool>());
    // The switch was turned on by a process that has already ended, so it is stored and obeyed by
    // the next one that starts.
    EXPECT_NE(std::string::npos, traced().find("orvoGetWidth()"));
    ASSERT_EQ(0, Orvoctl({"trace", "off"}).status);
    EXPECT_EQ(std::string::npos, traced().find("orvoGetWidth()"));
    EXPECT_EQ(2, Orvoctl({"trace", "loud"}).status);
}

TEST_F(OrvoctlTool, WatchNamesTheChannelThatMoved) {
    auto watch = StartWatch();
    ASSERT_EQ(0, Orvoctl({"volume", "0", "30", "--channel", "2"}).status);
    auto channel = NextWithCode(*watch, 27);
    ASSERT_TRUE(channel);
    // 30% of 32767 is 9830.1, shown as 9830. The text names the channel because the change was
    // made to that one and not to the whole endpoint.
    EXPECT_EQ("volume of playback endpoint 0 (Speakers) channel 2 changed to 30% (9830)", (*channel)["text"]);
    // For a single channel the value is an object that holds the channel, unlike the plain number
    // reported when the master volume changes.
    EXPECT_EQ(2, (*channel)["value"]["channel"]);
    ASSERT_EQ(0, Orvoctl({"sim", "volume", "playback:1", "40", "--channel", "1"}).status);
    // This change comes from the machine's side and not through the library, yet it is reported
    // with the same code and with its channel.
    auto system = NextWithCode(*watch, 27);
    ASSERT_TRUE(system);
    EXPECT_NE(std::string::npos, (*system)["text"].get<std::string>().find("channel 1 changed to 40%"))
        << (*system)["text"];
    ASSERT_EQ(0, Orvoctl({"volume", "0", "20"}).status);
    auto master = NextWithCode(*watch, 27);
    ASSERT_TRUE(master);
    // The master changed, so the text must not name a channel, even though the two notifications
    // before it did.
    EXPECT_EQ("volume of playback endpoint 0 (Speakers) changed to 20% (6553)", (*master)["text"]);
}

TEST_F(OrvoctlTool, TheExampleProgramRunsOnTheDefaultMachine) {
    ASSERT_FALSE(ExamplePath().empty());
    // Run is qualified with its namespace because the test's base class in GoogleTest has a member
    // of that name, which an unqualified call would find first.
    const Finished f = test::Run(ExamplePath(), {});
    EXPECT_EQ(0, f.status) << f.err;
    EXPECT_NE(std::string::npos, f.out.find("playback 0: Speakers (Orvo HD Audio), effect kind 0")) << f.out;
    EXPECT_NE(std::string::npos, f.out.find("record 0: Microphone")) << f.out;
    EXPECT_NE(std::string::npos, f.out.find("width is now 25")) << f.out;
    // Code 27 is the volume change seen in the watch tests. The example therefore also receives
    // notifications and does not just list and set values.
    EXPECT_NE(std::string::npos, f.out.find("notification: code 27, index 0")) << f.out;
}

}  // namespace
}  // namespace orvo::test
