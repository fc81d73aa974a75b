// Every C example of examples/ as a process of the stand-in prefix, through
// OrvoComm64.dll over the stand-in audio platform: its exit status and the
// lines it prints. The window-message example runs only here.
#include <windows.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "behaviour/behaviour.h"
#include "support/wine_fixture.h"

namespace orvo::behaviour {
namespace {

// The defaults describe a run that did not finish. The code has a meaning only when finished is
// true; the output may hold text even when it is false.
struct Ran {
    bool finished = false;
    DWORD code = 0;
    std::string out;
};

// Runs orvo_example_<name>.exe (beside this program) with its output in a
// file (never a pipe under Wine) and waits for its end.
Ran RunExample(const std::string& name, const std::vector<std::string>& args) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    // Keeps the last backslash, so the file name can be appended directly.
    dir.resize(dir.find_last_of(L'\\') + 1);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs that run at the same time from sharing one file. Later
    // runs in this process use the same name again, which works because each run ends by deleting
    // it.
    const std::wstring outPath =
        std::wstring(temp) + L"orvo-example-" + std::to_wstring(GetCurrentProcessId()) + L".out";
    // Widening byte by byte is right for ASCII, which the names and arguments of the cases are.
    // The quotes keep a folder with spaces in one piece.
    std::wstring command = L"\"" + dir + L"orvo_example_" + std::wstring(name.begin(), name.end()) + L".exe\"";
    for (const std::string& a : args) command += L" \"" + std::wstring(a.begin(), a.end()) + L"\"";

    Ran ran;
    // The child can use the file as its output only if the handle is inheritable and
    // CreateProcessW is told to pass handles on; either one alone is not enough.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return ran;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    // Errors go to the same file, so they show up in the message of a failed check.
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    // With no separate program name, Windows takes the program from the first quoted part of the
    // command. The function may write into that buffer, so it gets the string's own storage rather
    // than a constant.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // The child has its own inherited handle by now, so this one is not needed for the output to
    // arrive.
    CloseHandle(out);
    if (started) {
        if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) {
            ran.finished = true;
            GetExitCodeProcess(pi.hProcess, &ran.code);
        } else {
            // After two minutes the process is ended and finished stays false; what it had written
            // by then is still read below.
            TerminateProcess(pi.hProcess, 99);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (const auto bytes = wine::ReadWholeFile(outPath)) ran.out.assign(bytes->begin(), bytes->end());
    DeleteFileW(outPath.c_str());
    // The C runtime writes text mode: line ends are CR LF.
    std::string text;
    for (char c : ran.out)
        if (c != '\r') text.push_back(c);
    ran.out = text;
    return ran;
}

// A description far longer than any fixed buffer, with characters outside ASCII.
std::u16string LongName() {
    std::u16string name;
    // Each round adds 14 characters, so 40 rounds and the 4 of the last word make 564. That last
    // word shows whether the end of the name survived.
    for (int i = 0; i < 40; ++i) name += u"Lautsprecher\u00e4 ";
    return name + u"Ende";
}

// The description as the library hands it out: in this prefix's ANSI code page.
std::string AnsiOf(const std::u16string& text) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.c_str());
    // A length of -1 converts up to and including the terminator, so the size counts it and the
    // last line of work cuts it off.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // At least one byte, even if the conversion fails: taking 1 from a size of 0 would wrap round
    // to a huge length.
    std::string bytes(static_cast<size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(bytes.size() - 1);
    return bytes;
}

// One run of one example: the program to start, the machine it sees, and what it must answer.
struct Case {
    const char* name;
    const char* example;
    std::vector<std::string> args;
    bool longName;  // the first playback endpoint's description is LongName()
    DWORD status;
    std::vector<std::string> lines;  // each must appear in the output
};

// An expected text may be part of a line or span several. Those that stop after a comma leave out
// what follows in the output. The large number in the effects case is -4 read as an unsigned
// 32-bit value: 4294967296 - 4 = 4294967292.
const Case kCases[] = {
    {"EndpointsListsBothDirectionsWithWholeNames",
     "endpoints",
     {},
     false,
     0,
     {"playback endpoints: 2, default 0, selected 0\n", "  0: Speakers (Orvo HD Audio), playback class 1, active, ",
      "  (a buffer of exactly 8 bytes would receive \"Speaker\": the length is not the room)\n",
      "     jack 0: channels 0x3, colour 0x00FF00, connected\n",
      "  1: Headphones (Orvo USB Audio), playback class 2, active, ", "record endpoints: 1, default 0, selected 0\n",
      "  0: Microphone (Orvo HD Audio), record class 1, active, "}},
    {"EndpointsReadsALongNonAsciiNameWholeAndFindsAnId",
     "endpoints",
     {"{0.0.0.00000000}.{9D4A7B21-C3E5-4F80-B16D-2A5E7C9F0B12}"},
     true,
     0,
     {"{0.0.0.00000000}.{9D4A7B21-C3E5-4F80-B16D-2A5E7C9F0B12} is playback endpoint 1\n"}},
    {"VolumeChangesArriveAndArePutBack",
     "volume",
     {},
     false,
     0,
     {"playback 0: volume 26214 of 32767 (80%), not muted, 8 channels:",
      "playback 0: volume set to 13107, the library now reports 13107\n",
      "playback 0: channel 0 set to 13107, the library now reports 13107\n",
      "playback 0: muted, the library now reports mute 1\n", "playback 0: put back to volume 26214, not muted\n"}},
    {"EffectsShowSignedValuesAndPutChangesBack",
     "effects",
     {},
     false,
     0,
     {"  band 6: frequency 12000, quality 10, gain -6\n",
      "band 3 gain set to -4, reads back -4 (the getter's uint32_t is 4294967292)\n",
      "put back: Width 0, band 3 gain 0\n"}},
    {"PresetsSaveAnEndpointsOwnVersionAndResetIt",
     "presets",
     {"--save"},
     false,
     0,
     {"10 presets, preset 1 is applied to playback endpoint 0\n", "saved preset 2 with Width 37\n",
      "preset 2 applied: Preset reads 2, Width 37, Dynamics 40\n", "reset preset 2: Width 30 again\n"}},
    {"SpeakersSetAModeAndABassManagementMode",
     "speakers",
     {"3", "2"},
     false,
     0,
     {"supported speaker modes: 0 (stereo (mode 0)) 1 (stereo) 2 (quadraphonic) 3 (5.1) 4 (7.1 surround)\n",
      "speaker mode 3 (5.1) set; the mode in use follows the device format\n",
      "bass management mode 2 set, reads back 2\n"}},
    {"ControlsAreSetReadBackAndPutBack",
     "controls",
     {},
     false,
     0,
     {"playback 0 control 0: Loudness, loudness, now off\n  set to 1, reads back 1\n  put back to 0\n",
      "record 0 control 1: Microphone Boost, volume stage from 0.0 dB to 30.0 dB in steps of 10.0 dB, now 10.0 "
      "dB\n  set to 200, reads back 200\n  put back to 100\n"}},
    {"NotifyHearsItsOwnVolumeChange", "notify", {}, false, 0, {"notification: code 27, index 0\n"}},
    {"NotifyWindowReceivesTheCodeAsAMessage",
     "notify_window",
     {},
     false,
     0,
     {"window registered for notifications\n", "notification: code 27, index 0\n",
      "volume of playback endpoint 0 is now 13107 of 32767\n"}},
};

// gtest names a case by its name rather than by its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Joins the machine fixture with the case table, so each case runs as a test of its own with the
// fixture's setup.
class WineExample : public MachineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WineExample, RunsAndPrintsWhatTheLibraryAnswered) {
    const Case& c = GetParam();
    MachineDesc machine = BaseMachine();
    // A copy, because the case is constant and the long-name run adds one more expected line.
    std::vector<std::string> lines = c.lines;
    if (c.longName) {
        for (auto& e : machine.endpoints)
            if (e.id == SpeakersId()) e.description = LongName();
        // The library's text is in the ANSI code page, so the expected line has to be converted
        // the same way before bytes are compared.
        lines.push_back("  0: " + AnsiOf(LongName()) + " (Orvo HD Audio), playback class 1, active, ");
    }
    // The description has to be written before the example starts, since that process sees the
    // machine only through it.
    WriteMachine(machine);
    const Ran ran = RunExample(c.example, c.args);
    // Checked before the status: a run that never started has code 0, which is also the status the
    // cases expect.
    ASSERT_TRUE(ran.finished) << ran.out;
    EXPECT_EQ(c.status, ran.code) << ran.out;
    // Each text is searched for from the start of the output, so neither the order of the lines
    // nor extra ones matter.
    for (const std::string& line : lines)
        EXPECT_NE(std::string::npos, ran.out.find(line)) << line << "\nin:\n" << ran.out;
}

INSTANTIATE_TEST_SUITE_P(Examples, WineExample, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvo::behaviour
