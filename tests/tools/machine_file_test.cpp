// Machine files inside one process: the JSON reader, the descriptions and
// their faults, the embedded default machine as the library sees it, and the
// rule that a test's machine stays its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "orvocomm.h"
#include "platform/sim/sim_build.h"
#include "platform/sim/sim_json.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

namespace json = sim::json;

// Reads one text holding each JSON value kind, then writes it and reads it again. The comparison
// is between the parsed values and not the texts, so a number such as 1e3 may be written in
// another form as long as it means the same.
TEST(MachineJson, ReadsWhatItWrites) {
    const std::string text = R"({"a": [1, -2.5, 1e3, true, false, null], "b": {"c": "x\"y\\z\n\u00e9\ud83c\udfb5"}})";
    std::string error;
    const auto v = json::Parse(text, &error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(1000.0, (*v)["a"][2].get<double>());
    EXPECT_EQ("x\"y\\z\n\xc3\xa9\xf0\x9f\x8e\xb5", (*v)["b"]["c"].get<std::string>());
    const auto again = json::Parse(json::Write(*v), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*v, *again);
    // A float keeps the decimal it was written as.
    EXPECT_EQ("0.8\n", json::Write(json::Real(0.8f)));
    // A negative zero (-0e308 in a file) is written so that it reads back and
    // writes out as the same text.
    EXPECT_EQ("[0, 0]\n", json::Write(*json::Parse("[-0e308, -0.0]", &error)));
}

// Pins the writer's exact text. The array under "k" is broken over several lines because it holds
// an object, while the array of three numbers stays on one line and empty containers stay closed
// on theirs. A change of layout here changes the text of each machine file that is written.
TEST(MachineJson, WritesTheFilesLayout) {
    // Members in the order they were written, short arrays of numbers on one
    // line, whole floats without a decimal point.
    std::string error;
    const auto v = json::Parse(R"({"z": [1, 2.5, 0.0], "a": {"k": [{"x": true}]}, "e": [], "o": {}})", &error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(
        "{\n"
        "  \"z\": [1, 2.5, 0],\n"
        "  \"a\": {\n"
        "    \"k\": [\n"
        "      {\n"
        "        \"x\": true\n"
        "      }\n"
        "    ]\n"
        "  },\n"
        "  \"e\": [],\n"
        "  \"o\": {}\n"
        "}\n",
        json::Write(*v));
}

TEST(MachineJson, ARepeatedNameReplacesTheValueWhereItStood) {
    // The document is made as its containers close: every member and item
    // stays where the text had it, at any depth, and a name given twice keeps
    // its first place with its last value.
    std::string error;
    // The name "a" is given twice at the top and "x" twice inside "b". The second "a" replaces the
    // 1 but stays ahead of "b", and the second "x" gives [5] ahead of "w". The replaced values are
    // containers too, so nothing of the old [1, {...}] may remain.
    const auto v = json::Parse(
        R"({"a": 1, "b": {"x": [1, {"y": 2, "z": [3, 4]}], "w": {}, "x": [5]}, "a": {"k": [[], [6, [7]]]}, "c": [{"d": null}, {"d": "e", "d": false}]})",
        &error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(
        "{\n"
        "  \"a\": {\n"
        "    \"k\": [\n"
        "      [],\n"
        "      [\n"
        "        6,\n"
        "        [7]\n"
        "      ]\n"
        "    ]\n"
        "  },\n"
        "  \"b\": {\n"
        "    \"x\": [5],\n"
        "    \"w\": {}\n"
        "  },\n"
        "  \"c\": [\n"
        "    {\n"
        "      \"d\": null\n"
        "    },\n"
        "    {\n"
        "      \"d\": false\n"
        "    }\n"
        "  ]\n"
        "}\n",
        json::Write(*v));
    // As deep as the limit is still read, to the innermost value.
    std::string deep = std::string(64, '[') + "8" + std::string(64, ']');
    const auto d = json::Parse(deep, &error);
    ASSERT_TRUE(d) << error;
    // Walks down through the 64 arrays, each of which must hold exactly one item. After the 64
    // steps the pointer stands on the 8, which shows that no level was dropped or added on the
    // way.
    const json::Value* inner = &*d;
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(inner->is_array() && inner->size() == 1) << i;
        inner = &(*inner)[0];
    }
    EXPECT_EQ(8, inner->get<int>());
}

// Checks that a reader error starts with line and column, counted from 1, and then gives the
// reason. The column is that of the character where reading stopped, or one past the end when the
// input runs out: "[1, 2" has five characters and is reported at column 6.
TEST(MachineJson, FaultsNameTheirPlace) {
    struct Case {
        const char* text;
        const char* place;
        const char* says;
    };
    const Case cases[] = {
        {"", "line 1, column 1: ", "unexpected end of input"},
        {"{\"a\": }", "line 1, column 7: ", "unexpected '}'"},
        {"{\"a\" 1}", "line 1, column 6: ", "expected ':'"},
        {"[1, 2", "line 1, column 6: ", "expected ']'"},
        {"{\n  \"a\": 01x\n}", "line 2, column 9: ", "expected '}'"},
        {"{\n\"a\":\n  [1,\n   2,,]}", "line 4, column 6: ", "unexpected ','"},
        {"\"abc", "line 1, column 5: ", "missing closing quote"},
        {"\"\\q\"", "line 1, column 3: ", "forbidden character after backslash"},
        {"\"\\ud800\"", "line 1, column 8: ", "surrogate"},
        {"\"\xff\"", "line 1, column 2: ", "ill-formed UTF-8"},
        {"1e999", "line 1, column 5: ", "number overflow"},
        {"[1] [2]", "line 1, column 5: ", "expected end of input"},
        {"-", "line 1, column 2: ", "expected digit after '-'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(json::Parse(c.text, &error));
        // Position 0 is required, so nothing may come before the place in the message.
        EXPECT_EQ(0u, error.find(c.place)) << error;
        EXPECT_NE(std::string::npos, error.find(c.says)) << error;
        // The JSON library starts its own messages with a "json.exception" tag, which must be
        // stripped before the text reaches the user.
        EXPECT_EQ(std::string::npos, error.find("json.exception")) << error;
    }
    // A nesting limit, at the bracket that passes it (strings do not count).
    std::string deep = "[\"[[[\", " + std::string(100000, '[');
    // The opening bracket is depth 1 and the text before the run takes 8 columns, with three
    // brackets inside a string that do not count. The run starts at column 9 with depth 2, so
    // depth 65, the first beyond the limit of 64, falls on column 72.
    std::string error;
    EXPECT_FALSE(json::Parse(deep, &error));
    EXPECT_EQ("line 1, column 72: nested too deeply", error);
}

// Each description is well-formed JSON except the last, whose number overflows in the reader
// itself. The others fail in the check of the members, and the message gives the path to the
// member, with list positions counted from 0, as in endpoints[0].jacks[0].color.
TEST(MachineFile, DescriptionFaultsNameTheMember) {
    struct Case {
        const char* text;
        const char* says;
    };
    // Several cases sit just past a limit: 65536 channels is one more than 16 bits hold, and
    // 18446744073709551616 is one more than 64 bits hold. The ids "a" and "A" count as the same
    // id, so ids are compared without case.
    const Case cases[] = {
        {R"({"endpoints": []})", "\"orvoMachine\": 1 is missing"},
        {R"({"orvoMachine": 1, "extra": 1})", "machine: unknown member \"extra\""},
        {R"({"orvoMachine": 1, "endpoints": [{"flow": "playback"}]})", "endpoints[0]: missing \"id\""},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "sideways"}]})", "needs \"flow\""},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "record", "state": "asleep"}]})",
         "endpoints[0].state"},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "record"}, {"id": "A", "flow": "record"}]})",
         "used twice"},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "volume": {"master": "loud"}}]})",
         "endpoints[0].volume.master: expected a number"},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "jacks": [{"color": -1}]}]})",
         "endpoints[0].jacks[0].color: out of range"},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "controls": [{"name": "x"}]}]})",
         "endpoints[0].controls[0]: needs \"kind\""},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "status": {"meterA": "zz"}}]})",
         "endpoints[0].status.meterA"},
        {R"({"orvoMachine": 1, "defaults": {"playback": 7}})", "defaults.playback: expected an object"},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "format": {"channels": 65536}}]})",
         "endpoints[0].format.channels: out of range"},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "format": {"channels": 2.5}}]})",
         "endpoints[0].format.channels: expected a whole number"},
        {R"({"orvoMachine": 1, "generation": 18446744073709551616})", "machine.generation: out of range"},
        {R"({"orvoMachine": 1, "generation": -1})", "machine.generation: out of range"},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "effect": "bogus"}]})",
         "endpoints[0].effect: unknown effect class \"bogus\""},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "effect": "{4ad1b290-be8d}"}]})",
         "endpoints[0].effect: unknown effect class"},
        {R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "volume": {"master": 1e999}}]})",
         "number overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(sim::file::Parse(c.text, &error));
        // Searches anywhere in the message, so the wording around the expected part may change
        // without touching this table.
        EXPECT_NE(std::string::npos, error.find(c.says)) << error;
    }
}

TEST(MachineFile, WholeNumbersAreExact) {
    // Past the 53 bits of a double a generation still reads back as written.
    std::string error;
    const auto m = sim::file::Parse(R"({"orvoMachine": 1, "generation": 18446744073709551615})", &error);
    ASSERT_TRUE(m) << error;
    // The value is the largest that 64 bits hold. A detour through a double would round it up to
    // the next power of two, which no longer fits.
    EXPECT_EQ(18446744073709551615u, m->generation);
    // The comma after the digits is part of the search: it proves that the number ends there and
    // was not written with an exponent or a fraction.
    EXPECT_NE(std::string::npos, sim::file::Write(*m).find("\"generation\": 18446744073709551615,"));
}

// Writes the machine, reads it back and writes it again. The two written texts are compared with
// each other and not with the embedded text, so the embedded one may be laid out differently, but
// a member lost or altered between writing and reading shows up.
TEST(MachineFile, TheDefaultMachineReadsBackUnchanged) {
    std::string error;
    const auto m = sim::file::Parse(sim::DefaultMachineText(), &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(3u, m->endpoints.size());
    const auto again = sim::file::Parse(sim::file::Write(*m), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(sim::file::Write(*m), sim::file::Write(*again));
}

// Gives these tests the fixture's sandbox and machine, which the plain tests above do without
// because they stay within the reader and the descriptions.
class MachineFileOnTheLibrary : public SimTest {};

TEST_F(MachineFileOnTheLibrary, TheDefaultMachineAsTheLibrarySeesIt) {
    std::string error;
    ASSERT_TRUE(sim::LoadMachine(sim::DefaultMachineText(), &error)) << error;
    // The presets have to be in place before orvoInit, since an endpoint that is new to the store
    // takes its first settings from them.
    sandbox.WriteReferencePresets();
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(1u, orvoGetNumRecordDevices());
    EXPECT_EQ(0u, orvoGetDefaultPlaybackDevice());
    // Starts from a value that is no expected effect kind, so a getter that returns 0 without
    // filling in the kind is noticed.
    uint32_t kind = 99;
    ASSERT_EQ(0u, orvoGetPlaybackDeviceInfo(1, nullptr, nullptr, nullptr, nullptr, &kind));
    EXPECT_EQ(static_cast<uint32_t>(ORVO_EFFECT_PLAYBACK_2), kind);
    ASSERT_EQ(0u, orvoGetRecordDeviceInfo(0, nullptr, nullptr, nullptr, nullptr, &kind));
    EXPECT_EQ(static_cast<uint32_t>(ORVO_EFFECT_RECORD_1), kind);
    // 31 has the five lowest bits set, one for each speaker mode from 0 to 4.
    EXPECT_EQ(31u, orvoGetSupportedSpeakerModes()) << "the jacks together make 7.1";
    EXPECT_EQ(4u, orvoGetSpeakerMode());
    EXPECT_EQ(1u, orvoGetNumPlaybackControls(0)) << "loudness";
    EXPECT_EQ(2u, orvoGetNumRecordControls(0)) << "automatic gain control and the 10 dB boost";
    EXPECT_EQ(1u, orvoGetRecordControlValue(0, 0));
    // The library counts this level in tenths of a dB, so 100 is the 10 dB of the boost stage.
    EXPECT_EQ(100u, orvoGetRecordControlValue(0, 1));
    EXPECT_EQ(1u, orvoGetWaveOutDeviceIndex(1));
    EXPECT_EQ(0u, orvoGetWaveInDeviceIndex(0));
    // Volumes run from 0 to 32767: 80% of that is 26213.6, rounded to 26214.
    EXPECT_EQ(26214u, orvoGetMasterPlaybackVolume(0));
    EXPECT_EQ(8u, orvoGetPlaybackVolumeChannelCount(0));
    orvoFree();
}

// A machine file that does not validate is refused and the machine that runs stays as it is.
TEST_F(MachineFileOnTheLibrary, ARefusedFileLeavesTheMachineAsItWas) {
    machine.AddPlayback(u"{0.0.0.00000000}.{kept}");
    std::string error;
    // The text is valid JSON and its endpoint "a" is complete but for the effect. The check must
    // therefore finish before the running machine is touched, or "a" would turn up beside or
    // instead of the kept endpoint.
    EXPECT_FALSE(sim::LoadMachine(
        R"({"orvoMachine": 1, "endpoints": [{"id": "a", "flow": "playback", "effect": "bogus"}]})", &error));
    EXPECT_NE(std::string::npos, error.find("bogus")) << error;
    EXPECT_TRUE(machine.Find(u"{0.0.0.00000000}.{kept}"));
    EXPECT_FALSE(machine.Find(u"a"));
}

// The machine holds finite volumes only: a NaN or an infinite scalar or level is refused.
TEST_F(MachineFileOnTheLibrary, ValuesThatAreNotFiniteAreRefused) {
    sim::Endpoint e = machine.AddPlayback(u"{0.0.0.00000000}.{e}");
    e.Volume(0.5f, false, {0.5f, 0.5f});
    auto parts = e.Topology().Connector().Upstream({sim::VolumeNode(u"Stage", 1, -10, 10, 1)});
    // The level the stage starts with is read and not assumed, so the check below compares with
    // whatever the node really held.
    const float level = parts[0].Level(0);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float v : bad) {
        SCOPED_TRACE(v);
        // The mute flag passed here is valid and differs from the present one. Muted() must still
        // be false afterwards, which shows that a call with one bad number is refused as a whole
        // and not applied in part.
        e.Volume(v, true, {0.5f, 0.5f});
        // Here the master is finite and a single channel is bad, so the channels have to be
        // checked as well before anything is stored.
        e.Volume(0.5f, true, {v, 0.5f});
        e.SetMaster(v);
        e.SetChannel(1, v);
        parts[0].SetLevel(0, v);
        // A stored NaN would fail this comparison too, because NaN equals nothing, itself
        // included.
        EXPECT_EQ(0.5f, e.Master());
        EXPECT_FALSE(e.Muted());
        EXPECT_EQ((std::vector<float>{0.5f, 0.5f}), e.Channels());
        EXPECT_EQ(level, parts[0].Level(0));
    }
}

TEST_F(MachineFileOnTheLibrary, ATestsMachineIsNeverTheSharedOne) {
    // The test depends on this variable being unset. With a machine file named in the environment,
    // the counts below would no longer prove where the endpoints came from.
    ASSERT_EQ(nullptr, std::getenv("ORVO_SIM_MACHINE"));
    machine.AddPlayback(u"{0.0.0.00000000}.{only}").SetDefault();
    sandbox.WriteReferencePresets();
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, orvoGetNumPlaybackDevices());
    // The default machine has one record endpoint, so a count of 0 shows that nothing of it was
    // mixed into the machine built here.
    EXPECT_EQ(0u, orvoGetNumRecordDevices());
    orvoFree();
    // The shared machine keeps its state in this file. Its absence after a full start and stop of
    // the library shows that the test's machine stayed inside the process.
    EXPECT_FALSE(std::filesystem::exists(sandbox.StateDir() + "/machine.json"));
}

}  // namespace
}  // namespace orvo::test
