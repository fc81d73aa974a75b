// orvoctl's one grammar, as a user of other audio tools meets it: a table of
// invocations with their exit status and what they print, one row per habit,
// run in order on the default machine; then the habits that need a machine of
// their own or a second process (the speaker layout, the watch's endpoint,
// the diagnosis of a refused machine, long chains in dump-machine).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tool_fixture.h"

namespace orvo::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class OrvoctlGrammar : public OrvoctlTest {
protected:
    // Writes the default machine, changed by `change`, and starts on it.
    void StartOn(const std::function<void(Json&)>& change) {
        const Finished dump = Orvoctl({"dump-machine", "--json"});
        ASSERT_EQ(0, dump.status) << dump.err;
        Json m = Json::parse(dump.out);
        change(m);
        const std::string file = sandbox.Dir() + "/machine.json";
        std::ofstream(file) << m.dump(2);
        ::setenv("ORVO_SIM_DIR", (sandbox.Dir() + "/changed").c_str(), 1);
        ::setenv("ORVO_SIM_MACHINE", file.c_str(), 1);
    }
};

struct Habit {
    const char* habit;
    std::vector<std::string> args;
    int status;
    std::vector<const char*> out;  // each must appear on standard output
    std::vector<const char*> err;  // each must appear on standard error
};

// The default machine: Speakers (playback 0, 7.1, 80%, loudness off),
// Headphones (playback 1, 50%), Microphone (record 0, automatic gain control
// on, a boost of 10 dB in 0..30 dB steps of 10 dB). Later rows see what the
// earlier ones changed.
TEST_F(OrvoctlGrammar, EachHabitInOrder) {
    const Habit habits[] = {
        // Names without regard to case, in the kebab-case and the watch spelling, near misses answered.
        {"a setting in capitals", {"get", "WIDTH"}, 0, {"width of playback endpoint 0 \"Speakers\": "}, {}},
        {"a setting in the watch spelling", {"get", "DeepBassFreq"}, 0, {"deep-bass-freq of playback endpoint 0"}, {}},
        {"a setting set in the watch spelling", {"set", "UserEQPower", "1"}, 0, {"user-eq-power of", ": 1"}, {}},
        {"a near miss of a setting",
         {"set", "widht", "3"},
         2,
         {},
         {"unknown setting \"widht\" (did you mean \"width\"?)"}},
        {"a near miss of a command", {"volum"}, 2, {}, {"unknown command \"volum\" (did you mean \"volume\"?)"}},
        {"a near miss of an action", {"preset", "aply", "2"}, 2, {}, {"(did you mean \"apply\"?)"}},
        // Controls by name, as endpoints are named; a name implies the direction.
        {"a control by its name in other case",
         {"controls", "set", "mic", "microphone boost", "20", "--record"},
         0,
         {"Microphone Boost of record endpoint 0 \"Microphone\": 20.0 dB"},
         {}},
        {"a control by a part of its name, the endpoint's direction by its name",
         {"controls", "get", "mic", "boost"},
         0,
         {"Microphone Boost of record endpoint 0 \"Microphone\": 20.0 dB"},
         {}},
        {"a control by its kind",
         {"controls", "get", "microphone", "AGC"},
         0,
         {"Automatic Gain Control of", ": on"},
         {}},
        {"a near miss of a control",
         {"controls", "get", "mic", "microphone bost"},
         2,
         {},
         {"(did you mean \"Microphone Boost\"?)"}},
        // toggle for every switch.
        {"toggle a control",
         {"controls", "set", "mic", "agc", "toggle"},
         0,
         {"Automatic Gain Control of", ": off"},
         {}},
        {"toggle a mute", {"mute", "headphones", "toggle"}, 0, {"mute of playback endpoint 1 \"Headphones\": on"}, {}},
        {"toggle a mute in the system mixer",
         {"sim", "mute", "headphones", "toggle"},
         0,
         {"playback:1 \"Headphones\" unmuted in the system mixer"},
         {}},
        {"toggle a control in the system", {"sim", "control", "record:0", "agc", "toggle"}, 0, {"switched to on"}, {}},
        {"toggle the equaliser", {"eq", "toggle"}, 0, {"user equaliser of playback endpoint 0 \"Speakers\": off"}, {}},
        {"a switch setting by word", {"set", "power", "off"}, 0, {"power of playback endpoint 0 \"Speakers\": 0"}, {}},
        {"toggle a switch setting",
         {"set", "power", "toggle"},
         0,
         {"power of playback endpoint 0 \"Speakers\": 1"},
         {}},
        {"toggle a number", {"set", "width", "toggle"}, 2, {}, {"width is a number, not a switch"}},
        // +N and -N wherever a value can move.
        {"a control level moved down", {"controls", "set", "mic", "boost", "-10"}, 0, {": 10.0 dB"}, {}},
        {"a move beyond the range",
         {"controls", "set", "mic", "boost", "+30"},
         2,
         {},
         {"must be 0.0..30.0 dB in steps of 10.0 dB, not 40.0 dB"}},
        {"a volume moved up", {"volume", "headphones", "+5%"}, 0, {": 55% (18022)"}, {}},
        {"a mixer volume moved down",
         {"sim", "volume", "playback:1", "-5"},
         0,
         {"volume moved to 50% in the system mixer"},
         {}},
        {"a mixer volume moved up",
         {"sim", "volume", "headphones", "+5"},
         0,
         {"volume moved to 55% in the system mixer"},
         {}},
        {"a mixer level moved", {"sim", "control", "mic", "boost", "+10"}, 0, {"switched to 20.0 dB"}, {}},
        // sim takes the endpoint forms of every other command.
        {"sim by name",
         {"sim", "mute", "Microphone", "on"},
         0,
         {"record:0 \"Microphone\" muted in the system mixer"},
         {}},
        {"sim by index and direction",
         {"sim", "mute", "0", "off", "--record"},
         0,
         {"record:0 \"Microphone\" unmuted"},
         {}},
        {"sim by a near miss", {"sim", "unplug", "headphonse"}, 2, {}, {"(did you mean \"Headphones\"?)"}},
        // A unique name implies its direction.
        {"a record endpoint's volume by name",
         {"volume", "Microphone"},
         0,
         {"volume of record endpoint 0 \"Microphone\": 60%"},
         {}},
        {"a record endpoint's jacks by name",
         {"jacks", "microphone"},
         0,
         {"record endpoint 0 \"Microphone\": 1 jack"},
         {}},
        {"effect settings of a record endpoint",
         {"set", "width", "5", "--endpoint", "microphone"},
         2,
         {},
         {"record endpoint 0 \"Microphone\" is a record endpoint; the effect settings are those of a playback "
          "endpoint"}},
        // volume 50 as the one argument.
        {"a volume without its unit", {"volume", "50"}, 2, {}, {"for a volume of 50%, write: orvoctl volume 50%"}},
        // eq N and eq on|off.
        {"one band", {"eq", "3"}, 0, {"band 3 of playback endpoint 0 \"Speakers\": freq 750 q 10 gain 0"}, {}},
        {"the equaliser switched on", {"eq", "on"}, 0, {"user equaliser of playback endpoint 0 \"Speakers\": on"}, {}},
        // jacks by name.
        {"jacks named",
         {"jacks", "speakers"},
         0,
         {"SL SR (0x600)", "#808080", "3.5 mm", "front", "primary box", "jack"},
         {}},
        // Errors under --json.
        {"an error under --json",
         {"volume", "7", "--json"},
         2,
         {"{\"error\":\"playback endpoint 7 does not exist", "\"status\":2", "\"command\":\"volume\"}"},
         {"playback endpoint 7 does not exist"}},
        {"an unknown command under --json",
         {"--json", "frobnicate"},
         2,
         {"{\"error\":\"unknown command \\\"frobnicate\\\""},
         {"unknown command"}},
        // The same words for reading and setting; no double space.
        {"a mute read", {"mute", "speakers"}, 0, {"mute of playback endpoint 0 \"Speakers\": off"}, {}},
        {"a default in the system",
         {"sim", "default", "headphones"},
         0,
         {"playback:1 \"Headphones\" is now the default playback endpoint"},
         {}},
        // The selection of each process explained where it shows.
        {"the selection in devices",
         {"devices"},
         0,
         {"* selected by this process", "other programs keep their own"},
         {}},
        {"the selection in help", {"--help"}, 0, {"Selection: each process that uses the library has a selected"}, {}},
    };
    for (const Habit& h : habits) {
        SCOPED_TRACE(h.habit);
        const Finished f = Orvoctl(h.args);
        EXPECT_EQ(h.status, f.status) << f.out << f.err;
        for (const char* s : h.out) EXPECT_NE(std::string::npos, f.out.find(s)) << "stdout: " << f.out;
        for (const char* s : h.err) EXPECT_NE(std::string::npos, f.err.find(s)) << "stderr: " << f.err;
        if (h.status != 0) {
            EXPECT_EQ(1, std::count(f.err.begin(), f.err.end(), '\n')) << f.err;
        }
    }
}

// An error under --json is one JSON object on one line of standard output,
// whichever way the command fails.
TEST_F(OrvoctlGrammar, EveryErrorIsJsonUnderJson) {
    const std::vector<std::vector<std::string>> failing = {
        {"set", "widht", "3"}, {"devices", "--bogus"},   {"controls", "get", "mic", "nothing"},
        {"sim", "juggle"},     {"speakers", "set", "9"}, {"volume", "0", "150"},
    };
    for (auto args : failing) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        args.push_back("--json");
        const Finished f = Orvoctl(args);
        EXPECT_EQ(2, f.status);
        EXPECT_EQ(1, std::count(f.out.begin(), f.out.end(), '\n')) << f.out;
        const Json j = Json::parse(f.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << f.out;
        EXPECT_EQ(2, j["status"]);
        EXPECT_EQ(args[0], j["command"]);
        EXPECT_NE(std::string::npos, f.err.find(j["error"].get<std::string>())) << "the same text on stderr";
    }
}

// The speaker layout round trip: 5.1 set on the 7.1 speakers reads back as
// 5.1 in this process and the next, and a watching process hears code 4.
TEST_F(OrvoctlGrammar, SpeakersSetTheLayoutAndReadItBack) {
    auto watch = StartWatch();
    const Finished set = Orvoctl({"speakers", "set", "5.1"});
    ASSERT_EQ(0, set.status) << set.err;
    EXPECT_EQ("speaker mode of playback endpoint 0 \"Speakers\": 3 (5.1)\n", set.out);
    EXPECT_TRUE(NextWithCode(*watch, 4)) << "no format report";
    EXPECT_EQ(3, JsonOf(Orvoctl({"speakers", "--json"}))["mode"]);
    const Json devices = JsonOf(Orvoctl({"devices", "--json"}));
    EXPECT_EQ(6u, devices[0]["channels"]) << "the endpoint volume follows the layout";
    const Json back = JsonOf(Orvoctl({"speakers", "set", "7.1", "--json"}));
    EXPECT_EQ(4, back["mode"]);
    EXPECT_TRUE(back["changed"].get<bool>());
}

// When the mode stays, the tool says why from what it can see: here the
// adapter part takes no channel configuration, and no part before it does.
TEST_F(OrvoctlGrammar, ASpeakerModeThatStaysIsExplained) {
    StartOn([](Json& m) { m["endpoints"][0]["channelConfig"] = false; });
    const Finished f = Orvoctl({"speakers", "set", "quad"});
    EXPECT_EQ(1, f.status) << f.out << f.err;
    EXPECT_NE(std::string::npos, f.err.find("left unchanged at 4 (7.1) (asked for 2 (quad))")) << f.err;
    EXPECT_NE(std::string::npos, f.err.find("no part on the endpoint's path takes a channel configuration")) << f.err;
    EXPECT_EQ(4, JsonOf(Orvoctl({"speakers", "--json"}))["mode"]);
}

// watch --endpoint hears the settings of the endpoint it names, and
// --follow-default those of the default as it moves; a rebuild that moves the
// default says so.
TEST_F(OrvoctlGrammar, WatchChoosesAndFollowsItsEndpoint) {
    {
        auto watch = StartWatch({"--endpoint", "headphones"});
        std::optional<Json> width;
        for (int attempt = 0; attempt < 3 && !width; ++attempt) {
            ASSERT_EQ(0, Orvoctl({"set", "width", std::to_string(12 + attempt), "--endpoint", "Headphones"}).status);
            width = NextWithCode(*watch, 19);
        }
        ASSERT_TRUE(width) << "the watch of the headphones did not hear their width";
    }
    {
        auto watch = StartWatch({"--follow-default"});
        ASSERT_EQ(0, Orvoctl({"sim", "default", "headphones"}).status);
        const auto moved = NextWithCode(*watch, 1);
        ASSERT_TRUE(moved);
        EXPECT_NE(std::string::npos, (*moved)["text"].get<std::string>().find("following it")) << (*moved)["text"];
        // The watch selects the new default on its own thread after the line.
        std::optional<Json> width;
        for (int attempt = 0; attempt < 3 && !width; ++attempt) {
            ASSERT_EQ(0, Orvoctl({"set", "width", std::to_string(20 + attempt), "--endpoint", "headphones"}).status);
            width = NextWithCode(*watch, 19);
        }
        ASSERT_TRUE(width) << "the watch did not follow the default";
        ASSERT_EQ(0, Orvoctl({"sim", "unplug", "headphones"}).status);
        const auto rebuilt = NextWithCode(*watch, 0);
        ASSERT_TRUE(rebuilt);
        const std::string text = (*rebuilt)["text"];
        const auto oneMoved = NextWithCode(*watch, 1);
        // The move is said in the rebuild line unless its own code 1 came first.
        if (text.find("the default is now 0 (Speakers)") == std::string::npos) {
            ASSERT_TRUE(oneMoved) << text;
            EXPECT_NE(std::string::npos, (*oneMoved)["text"].get<std::string>().find("0 (Speakers)"));
        }
    }
}

TEST_F(OrvoctlGrammar, WatchGivesControlLevelsInDb) {
    auto watch = StartWatch({"--endpoint", "microphone"});
    ASSERT_EQ(0, Orvoctl({"sim", "control", "mic", "boost", "30"}).status);
    const auto line = NextWithCode(*watch, 39);
    ASSERT_TRUE(line);
    EXPECT_NE(std::string::npos, (*line)["text"].get<std::string>().find("Microphone Boost=30.0 dB"))
        << (*line)["text"];
    EXPECT_EQ(30.0, (*line)["value"]["Microphone Boost"]);
    EXPECT_EQ(1, (*line)["value"]["Automatic Gain Control"]) << "a switch stays 0 or 1";
}

// A machine file the simulated machine refuses is the whole diagnosis: the
// tool's line names it too and blames nothing else.
TEST_F(OrvoctlGrammar, ARefusedMachineIsTheWholeDiagnosis) {
    const std::string file = sandbox.Dir() + "/broken.json";
    std::ofstream(file) << "{\"orvoMachine\": 1,";
    ::setenv("ORVO_SIM_MACHINE", file.c_str(), 1);
    for (const char* programData : {static_cast<const char*>(nullptr), "C:\\Nowhere"}) {
        sandbox.SetProgramData(programData);
        const Finished f = Orvoctl({"get", "width"});
        EXPECT_EQ(3, f.status);
        EXPECT_NE(std::string::npos, f.err.find("its machine file " + file + " was refused")) << f.err;
        for (const char* blame : {"ProgramData", "preset", "look usable"})
            EXPECT_EQ(std::string::npos, f.err.find(blame)) << f.err;
    }
}

// dump-machine follows a chain of parts of any length a file can give, so
// that the capture loads back as the same machine.
TEST_F(OrvoctlGrammar, ALongChainOfPartsRoundTrips) {
    StartOn([](Json& m) {
        Json chain = Json::array();
        for (int i = 0; i < 100; ++i)
            chain.push_back(
                {{"kind", i % 2 ? "loudness" : "other"}, {"name", "Part " + std::to_string(i)}, {"enabled", 0}});
        chain[99]["name"] = "Loudness at the end";
        m["endpoints"][0]["controls"] = chain;
    });
    const Finished first = Orvoctl({"dump-machine", "--json"});
    ASSERT_EQ(0, first.status) << first.err;
    const Json dumped = Json::parse(first.out);
    ASSERT_EQ(100u, dumped["endpoints"][0]["controls"].size());
    EXPECT_EQ("Loudness at the end", dumped["endpoints"][0]["controls"][99]["name"]);
    EXPECT_TRUE(first.err.empty()) << first.err;
}

// A chain goes on only as far as a bound no adapter comes near, so that parts
// that lead back to themselves end the capture too; the cut is said.
TEST_F(OrvoctlGrammar, AChainBeyondTheBoundIsCutAndSaidSo) {
    StartOn([](Json& m) {
        Json chain = Json::array();
        for (int i = 0; i < 4100; ++i) chain.push_back({{"kind", "other"}, {"name", "P" + std::to_string(i)}});
        m["endpoints"][0]["controls"] = chain;
    });
    const Finished f = Orvoctl({"dump-machine", "--json"});
    ASSERT_EQ(0, f.status) << f.err;
    EXPECT_EQ(4096u, Json::parse(f.out)["endpoints"][0]["controls"].size());
    EXPECT_NE(std::string::npos, f.err.find("goes on past 4096 parts")) << f.err;
}

}  // namespace
}  // namespace orvo::test
