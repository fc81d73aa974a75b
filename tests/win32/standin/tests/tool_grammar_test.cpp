// orvoctl.exe's grammar on the stand-in, as on Linux (tests/tools): a subset
// of the table of habits, run in order by processes of the prefix, the
// speaker layout round trip through the real DLL, its ping included, and the
// diagnosis of a start-up that fails.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "behaviour/behaviour.h"
#include "support/wine_fixture.h"

namespace orvo::behaviour {
namespace {

struct Ran {
    DWORD status = 0xFFFFFFFFu;
    std::string out, err;
};

std::wstring ToolFolder() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

// Runs orvoctl.exe (beside this program) to its end, its output in files
// (never a pipe under Wine), in `folder` (this process's when empty).
Ran RunTool(const std::vector<std::string>& args, const std::wstring& folder = {}) {
    static int serial = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring base =
        std::wstring(temp) + L"grammar-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    const std::wstring outPath = base + L".out", errPath = base + L".err";
    std::wstring line = L"\"" + ToolFolder() + L"orvoctl.exe\"";
    for (const std::string& a : args) line += L" \"" + std::wstring(a.begin(), a.end()) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    Ran r;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &r.status);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        ADD_FAILURE() << "cannot start orvoctl.exe";
    }
    CloseHandle(out);
    CloseHandle(err);
    auto text = [](const std::wstring& path) {
        const auto bytes = wine::ReadWholeFile(path);
        DeleteFileW(path.c_str());
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    r.out = text(outPath);
    r.err = text(errPath);
    return r;
}

struct Habit {
    const char* habit;
    std::vector<std::string> args;
    DWORD status;
    std::vector<const char*> out;
    std::vector<const char*> err;
};

using ToolGrammar = MachineTest;

TEST_F(ToolGrammar, HabitsThroughTheExe) {
    Start(BaseMachine());
    const Habit habits[] = {
        {"a setting in capitals", {"get", "WIDTH"}, 0, {"width of playback endpoint 0 \"Speakers\": "}, {}},
        {"a near miss", {"set", "widht", "3"}, 2, {}, {"(did you mean \"width\"?)"}},
        {"a control by name, the direction by the endpoint's name",
         {"controls", "set", "mic", "microphone boost", "20"},
         0,
         {"Microphone Boost of record endpoint 0 \"Microphone\": 20.0 dB"},
         {}},
        {"toggle a control",
         {"controls", "set", "mic", "agc", "toggle"},
         0,
         {"Automatic Gain Control of", ": off"},
         {}},
        {"a volume moved", {"volume", "headphones", "+5%"}, 0, {": 55% (18022)"}, {}},
        {"sim by name, toggled", {"sim", "mute", "microphone", "toggle"}, 0, {"record:0 \"Microphone\" muted"}, {}},
        {"a mixer volume moved",
         {"sim", "volume", "headphones", "-5"},
         0,
         {"volume moved to 50% in the system mixer"},
         {}},
        {"a volume without its unit", {"volume", "50"}, 2, {}, {"write: orvoctl volume 50%"}},
        {"one band", {"eq", "3"}, 0, {"band 3 of playback endpoint 0 \"Speakers\": freq "}, {}},
        {"jacks named", {"jacks", "speakers"}, 0, {"SL SR (0x600)", "3.5 mm", "primary box"}, {}},
        {"an error under --json", {"volume", "7", "--json"}, 2, {"\"status\":2", "\"command\":\"volume\""}, {}},
    };
    for (const Habit& h : habits) {
        SCOPED_TRACE(h.habit);
        const Ran r = RunTool(h.args);
        EXPECT_EQ(r.status, h.status) << r.out << r.err;
        for (const char* s : h.out) EXPECT_NE(r.out.find(s), std::string::npos) << "stdout: " << r.out;
        for (const char* s : h.err) EXPECT_NE(r.err.find(s), std::string::npos) << "stderr: " << r.err;
    }
}

// The diagnosis names only what orvoInit needs: no endpoint is no need, an
// unplugged one needs its first settings as an active one does, and an
// endpoint whose settings are in the store needs no preset file.
TEST_F(ToolGrammar, TheDiagnosisNamesOnlyWhatOrvoInitNeeds) {
    wchar_t saved[MAX_PATH];
    const DWORD savedLength = GetEnvironmentVariableW(L"ProgramData", saved, MAX_PATH);
    // Longer than the library reads: it finds no preset file (the stand-in
    // writes its presets there all the same).
    const std::wstring longData = L"C:\\" + std::wstring(80, L'p');
    auto unplugged = [] {
        MachineDesc m = BaseMachine();
        for (auto& e : m.endpoints)
            if (e.flow == platform::kRender) e.state = platform::kStateUnplugged;
        m.defaults[0] = {};
        return m;
    };
    auto addDock = [](MachineDesc& m) {
        sim::file::EndpointDesc dock = *m.Find(HeadphonesId());
        dock.id = u"{0.0.0.00000000}.{0d0c0000-0000-4000-8000-000000000001}";
        dock.description = u"Dock";
        m.endpoints.push_back(dock);
    };
    struct Row {
        const char* what;
        MachineDesc machine;
        std::function<void(MachineDesc&)> after;  // a change once the library has come up on the machine
        DWORD status;
        std::vector<const char*> says;   // on standard output when the status is 0, else on standard error
        std::vector<const char*> never;  // on standard error
    };
    const Row rows[] = {
        {"only unplugged playback endpoints",
         unplugged(),
         nullptr,
         3,
         {"ProgramData is longer than 79 characters",
          "playback endpoints 0 \"Speakers\" (unplugged) and 1 \"Headphones\" (unplugged) have no settings in the "
          "store yet"},
         {"active playback endpoint", "enumerator"}},
        {"no endpoint at all", MachineDesc{}, nullptr, 0, {"(none)"}, {}},
        {"settings stored, and a new endpoint without",
         BaseMachine(),
         addDock,
         3,
         {"playback endpoint 2 \"Dock\" has no settings in the store yet"},
         {"\"Speakers\"", "\"Headphones\""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PrepareHost();
        WriteMachine(row.machine);
        ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", savedLength ? saved : nullptr));
        if (row.after) {
            ASSERT_EQ(RunTool({"devices"}).status, 0u);
            Change(row.after);
        }
        ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", longData.c_str()));
        const Ran r = RunTool({"devices"});
        ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", savedLength ? saved : nullptr));
        std::error_code ec;
        std::filesystem::remove_all(longData, ec);
        EXPECT_EQ(r.status, row.status) << r.out << r.err;
        for (const char* s : row.says)
            EXPECT_NE((row.status == 0 ? r.out : r.err).find(s), std::string::npos) << r.out << r.err;
        for (const char* s : row.never) EXPECT_EQ(r.err.find(s), std::string::npos) << r.err;
    }
}

// 5.1 set on the 7.1 speakers by orvoctl.exe: its ping opens the path again,
// the format follows, the tool reads 5.1 back, and this process hears code 4.
TEST_F(ToolGrammar, SpeakerLayoutRoundTrip) {
    Start(BaseMachine());
    const Ran set = RunTool({"speakers", "set", "5.1"});
    ASSERT_EQ(set.status, 0u) << set.out << set.err;
    EXPECT_NE(set.out.find("speaker mode of playback endpoint 0 \"Speakers\": 3 (5.1)"), std::string::npos) << set.out;
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0u)) << recorder.Describe();
    EXPECT_EQ(orvoGetSpeakerMode(), 3u);
    const Ran read = RunTool({"speakers", "--json"});
    EXPECT_NE(read.out.find("\"mode\":3"), std::string::npos) << read.out;
}

// The ping names the library by its full path, so the layout follows also
// when the tool runs from a folder that holds no copy of the library.
TEST_F(ToolGrammar, SpeakerLayoutFollowsFromAnyFolder) {
    Start(BaseMachine());
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const Ran r = RunTool({"speakers", "set", "quad"}, windows);
    EXPECT_EQ(r.status, 0u) << r.out << r.err;
    EXPECT_NE(r.out.find("speaker mode of playback endpoint 0 \"Speakers\": 2 (quad)"), std::string::npos) << r.out;
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0u)) << recorder.Describe();
}

}  // namespace
}  // namespace orvo::behaviour
