// System services of the simulated machine: Windows-style paths on the local
// file system, the environment, the debugger channel and text conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo {
namespace {

using namespace platform;

// Shares the SimTest fixture across these tests: sandbox prepares and reads back files, machine
// injects failures, and Sys() is the interface under test. The parameterised Ansi suite derives
// from it as well.
class System : public test::SimTest {};

TEST_F(System, WindowsPathsMapOntoTheSimulatedDrivesWithSeparatorsFolded) {
    const std::string state = sim::StateDir();
    // The drive letter becomes a lower-case folder under drives, and the doubled backslash before
    // {id} yields a single slash.
    EXPECT_EQ(sim::HostPath(u"C:\\ProgramData\\Orvolan\\Presets\\\\{id}\\Preset1.OVP"),
              state + "/drives/c/ProgramData/Orvolan/Presets/{id}/Preset1.OVP");
    EXPECT_EQ(sim::HostPath(u"d:\\x"), state + "/drives/d/x");
    // A path with no drive letter stays outside the simulated drives. Its mixed separators are
    // folded too, and the trailing one survives as a slash.
    EXPECT_EQ(sim::HostPath(u"/tmp/data\\\\Orvolan\\Presets\\"), "/tmp/data/Orvolan/Presets/");
}

TEST_F(System, FilesOpenCopyAndDeleteByWindowsPath) {
    sandbox.WriteFile(u"RefPreset1.OVP", {1, 2, 3, 4});
    const std::u16string folder = test::SimSandbox::PresetFolder();
    const std::u16string ref = folder + u"RefPreset1.OVP";
    const std::u16string endpoint = folder + u"{id}";
    const std::u16string user = folder + u"\\{id}\\Preset1.OVP";  // the doubled form reaches the same file

    EXPECT_FALSE(Sys().OpenFile((folder + u"Missing.OVP").c_str(), "rb"));
    EXPECT_EQ(Sys().CreateDirectory(endpoint.c_str()), CreateDirectoryResult::Created);
    EXPECT_EQ(Sys().CreateDirectory(endpoint.c_str()), CreateDirectoryResult::AlreadyExists);
    // The parent folder "no" does not exist, and CreateDirectory makes just the last component, so
    // this fails instead of building the chain.
    EXPECT_EQ(Sys().CreateDirectory((folder + u"no\\such").c_str()), CreateDirectoryResult::Failed);

    // The last argument refuses an existing target. The first copy creates the file, the second is
    // refused because the doubled separator leads to that same file, and the third may overwrite
    // it.
    EXPECT_TRUE(Sys().CopyFile(ref.c_str(), (endpoint + u"\\Preset1.OVP").c_str(), true));
    EXPECT_FALSE(Sys().CopyFile(ref.c_str(), user.c_str(), true));
    EXPECT_TRUE(Sys().CopyFile(ref.c_str(), user.c_str(), false));

    // Mode "rb+" keeps the existing content, so writing one byte at offset 2 turns 1, 2, 3, 4 into
    // 1, 2, 9, 4 without truncating.
    auto f = Sys().OpenFile(user.c_str(), "rb+");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Seek(2));
    const uint8_t nine = 9;
    EXPECT_EQ(f->Write(&nine, 1), 1u);
    EXPECT_TRUE(f->Close());
    EXPECT_EQ(sandbox.ReadFile(u"{id}\\Preset1.OVP"), (std::vector<uint8_t>{1, 2, 9, 4}));

    auto r = Sys().OpenFile(ref.c_str(), "rb");
    uint8_t buffer[8];
    // Asking for 8 bytes of a 4-byte file gives a short read of 4, which also shows that editing
    // the copy left the source its length.
    EXPECT_EQ(r->Read(buffer, sizeof buffer), 4u);

    EXPECT_TRUE(Sys().DeleteFile(user.c_str()));
    EXPECT_FALSE(Sys().DeleteFile(user.c_str()));
}

TEST_F(System, NamesOnASimulatedDriveAreFoundWithoutRegardToCase) {
    sandbox.WriteFile(u"{Id}\\Preset1.OVP", {7});
    auto f = Sys().OpenFile(u"c:\\PROGRAMDATA\\orvolan\\Presets\\{ID}\\preset1.ovp", "rb");
    ASSERT_TRUE(f);
    uint8_t b = 0;
    EXPECT_EQ(f->Read(&b, 1), 1u);
    EXPECT_EQ(b, 7);
    // A differently cased spelling counts as the existing folder, so no second {id} can appear
    // beside {Id}.
    EXPECT_EQ(Sys().CreateDirectory(u"C:\\programdata\\ORVOLAN\\presets\\{id}"), CreateDirectoryResult::AlreadyExists);
}

TEST_F(System, FileOperationsFailByTheTailOfTheirPath) {
    sandbox.WriteReferencePresets();
    const std::u16string folder = test::SimSandbox::PresetFolder();
    // The failure is matched on the end of the path, so RefPreset2.OVP in the same folder still
    // opens.
    machine.Fail(sim::Op::OpenFile, u"Presets\\RefPreset3.OVP");
    // A read failure leaves opening alone: the file opens below, and its first read then returns 0
    // bytes.
    machine.Fail(sim::Op::FileRead, u"BasePreset.OVP");
    EXPECT_TRUE(Sys().OpenFile((folder + u"RefPreset2.OVP").c_str(), "rb"));
    EXPECT_FALSE(Sys().OpenFile((folder + u"RefPreset3.OVP").c_str(), "rb"));
    auto base = Sys().OpenFile((folder + u"BasePreset.OVP").c_str(), "rb");
    ASSERT_TRUE(base);
    uint8_t b;
    EXPECT_EQ(base->Read(&b, 1), 0u);
}

TEST_F(System, EnvironmentVariablesFollowTheCapacityRule) {
    setenv("ORVO_SIM_TEST_VALUE", "abcd", 1);
    setenv("ORVO_SIM_TEST_EMPTY", "", 1);
    std::u16string out = u"untouched";
    // The capacity includes the terminator: "abcd" needs 5 units, so 4 fails and 5 succeeds. An
    // empty variable is reported like a missing one, and a failed call leaves the output string as
    // it was.
    EXPECT_FALSE(Sys().GetEnvironmentVariable(u"ORVO_SIM_TEST_VALUE", 4, out));
    EXPECT_FALSE(Sys().GetEnvironmentVariable(u"ORVO_SIM_TEST_EMPTY", 80, out));
    EXPECT_FALSE(Sys().GetEnvironmentVariable(u"ORVO_SIM_TEST_MISSING", 80, out));
    EXPECT_EQ(out, u"untouched");
    EXPECT_TRUE(Sys().GetEnvironmentVariable(u"ORVO_SIM_TEST_VALUE", 5, out));
    EXPECT_EQ(out, u"abcd");
    EXPECT_TRUE(Sys().GetEnvironmentVariable(u"ProgramData", 80, out));
    EXPECT_EQ(out, test::SimSandbox::ProgramData());
}

TEST_F(System, DebuggerLinesAreCapturedInOrderAndCanGoToAFile) {
    const std::string file = sandbox.Dir() + "/trace.txt";
    // Must be set before the lines are sent, since the file is expected to hold both of them.
    setenv("ORVO_SIM_TRACE", file.c_str(), 1);
    test::TraceRecorder trace;
    Sys().OutputDebugString(u"orvoInit()\n");
    Sys().OutputDebugString(u"orvoSetWidth(25)\n");
    unsetenv("ORVO_SIM_TRACE");
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"orvoInit()\n", "orvoSetWidth(25)\n"}));
    EXPECT_EQ(sim::DebugLines()[1], u"orvoSetWidth(25)\n");
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "orvoInit()\norvoSetWidth(25)\n");
    trace.Clear();
    EXPECT_TRUE(trace.Lines().empty());
}

// A process that traces for hours keeps the latest lines, not all of them.
TEST_F(System, OnlyTheLatestDebuggerLinesAreKept) {
    test::TraceRecorder trace;
    trace.Clear();
    for (int i = 0; i < 10005; ++i) Sys().OutputDebugString(sim::ToUtf16("line " + std::to_string(i) + "\n").c_str());
    const std::vector<std::u16string> lines = sim::DebugLines();
    ASSERT_EQ(10000u, lines.size());
    EXPECT_EQ(u"line 5\n", lines.front());
    EXPECT_EQ(u"line 10004\n", lines.back());
    trace.Clear();
}

struct AnsiCase {
    const char* what;
    std::u16string text;
    int dstSize;
    // Counts the bytes including the terminator. It is 0 when the text does not fit, and the size
    // needed when dstSize is 0.
    int result;
    std::string bytes;  // what lands in the buffer, terminator included
};

class Ansi : public System, public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(Ansi, EmulatesCodePage1252) {
    const AnsiCase& c = GetParam();
    char buffer[16];
    // The filler makes every untouched byte recognisable. Expected bytes must stay shorter than
    // the buffer, because the byte just after them is checked as well.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(Sys().WideToAnsi(c.text.c_str(), 0x400, buffer, c.dstSize), c.result);
    EXPECT_EQ(std::string(buffer, c.bytes.size()), c.bytes);
    EXPECT_EQ(buffer[c.bytes.size()], '#');  // nothing past what was written
}

// Byte strings carry an explicit length so that the terminator is compared too. In BeyondByte the
// surrogate pair becomes one question mark, not two, giving 3 characters plus the terminator, 4 in
// all. TooSmall needs 5 bytes but has 4, so nothing is written.
INSTANTIATE_TEST_SUITE_P(Cases, Ansi,
                         ::testing::Values(AnsiCase{"Ascii", u"Mic", 8, 4, std::string("Mic\0", 4)},
                                           AnsiCase{"Latin1", u"Caf\u00e9", 8, 5, std::string("Caf\xe9\0", 5)},
                                           AnsiCase{"BeyondByte", u"\u20ac\U0001F3B5x", 8, 4, std::string("??x\0", 4)},
                                           AnsiCase{"ExactFit", u"abc", 4, 4, std::string("abc\0", 4)},
                                           AnsiCase{"TooSmall", u"abcd", 4, 0, ""},
                                           AnsiCase{"SizeQuery", u"abcd", 0, 5, ""}),
                         [](const auto& info) { return std::string(info.param.what); });

// Unlike WideToAnsi, the count returned here leaves out the terminator, and a text that exactly
// fills the buffer succeeds without one.
TEST_F(System, WideToMultibyteIsTheCLocalesAsciiOnly) {
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(Sys().WideToMultibyte(buffer, u"Line", 8), 4u);
    EXPECT_EQ(std::string(buffer, 5), std::string("Line\0", 5));
    // Refilled because the first call left a terminator at index 4, which would hide whether the
    // second call writes there.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(Sys().WideToMultibyte(buffer, u"Line", 4), 4u);
    EXPECT_EQ(std::string(buffer, 5), "Line#");  // full: no terminator
    // One character outside ASCII fails the whole conversion with the largest size_t value instead
    // of being replaced.
    EXPECT_EQ(Sys().WideToMultibyte(buffer, u"Caf\u00e9", 8), static_cast<size_t>(-1));
    // With no destination the call just measures: 4 characters, terminator not counted.
    EXPECT_EQ(Sys().WideToMultibyte(nullptr, u"Line", 0), 4u);
}

}  // namespace
}  // namespace orvo
