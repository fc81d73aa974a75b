// orvoctl.exe against the real DLL under Wine, as a person runs it: the
// endpoint list with the audio service's ids, a setting set with its
// read-back, a volume the platform refuses reported as refused, and
// a watch that hears a commit made by a second orvoctl process.
#include <windows.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "orvocomm.h"
#include "support/library_support.h"
#include "support/wine_fixture.h"

namespace {

using Json = nlohmann::json;
using orvo::wine::kRenderEndpoints;
using orvo::wine::Narrow;

// orvoctl.exe sits beside this program and the DLL.
std::wstring ToolPath() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1) + L"orvoctl.exe";
}

std::string ReadAll(const std::wstring& path) {
    const auto bytes = orvo::wine::ReadWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A started orvoctl.exe whose output goes to files (never a pipe under Wine).
class Tool {
public:
    explicit Tool(const std::vector<std::string>& args) {
        static int serial = 0;
        wchar_t dir[MAX_PATH];
        GetTempPathW(MAX_PATH, dir);
        const std::wstring base =
            std::wstring(dir) + L"orvoctl-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        out_ = base + L".out";
        err_ = base + L".err";
        std::wstring line = L"\"" + ToolPath() + L"\"";
        for (const std::string& a : args) line += L" \"" + std::wstring(a.begin(), a.end()) + L"\"";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = CreateFileW(out_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileW(err_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out;
        si.hStdError = err;
        PROCESS_INFORMATION pi{};
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        CloseHandle(out);
        CloseHandle(err);
        if (started_) {
            process_ = pi.hProcess;
            CloseHandle(pi.hThread);
        }
    }
    ~Tool() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
        DeleteFileW(out_.c_str());
        DeleteFileW(err_.c_str());
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    bool Started() const { return started_; }
    // The exit code, or nothing when it did not end in time.
    std::optional<DWORD> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    // Waits until standard error holds the text (the process writes it once it is ready).
    bool ErrHolds(const std::string& text, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (Err().find(text) != std::string::npos) return true;
            if (WaitForSingleObject(process_, 20) == WAIT_OBJECT_0) return Err().find(text) != std::string::npos;
        }
        return false;
    }
    std::string Out() const { return ReadAll(out_); }
    std::string Err() const { return ReadAll(err_); }

private:
    bool started_ = false;
    HANDLE process_ = nullptr;
    std::wstring out_, err_;
};

struct Ran {
    std::optional<DWORD> code;
    std::string out, err;
};

Ran RunTool(const std::vector<std::string>& args) {
    Tool t(args);
    EXPECT_TRUE(t.Started());
    Ran r;
    r.code = t.Wait();
    r.out = t.Out();
    r.err = t.Err();
    return r;
}

class OrvoctlExe : public orvo::wine::WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData"));  // inherited by the tool
        orvo::wine::WriteReferencePresets(10);
        for (const auto& e : kRenderEndpoints)
            ASSERT_EQ(orvo::wine::SetEndpointEffectClsid(e.id, L"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}"), S_OK);
    }
};

TEST_F(OrvoctlExe, DevicesListsTheAudioServicesEndpointsWithTheirIds) {
    const Ran r = RunTool({"--json", "devices"});
    ASSERT_EQ(r.code, 0u) << r.err;
    const Json list = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(list.is_array()) << r.out;
    std::vector<std::string> ids;
    for (const Json& e : list)
        if (e["direction"] == "playback") ids.push_back(e["id"].is_string() ? e["id"].get<std::string>() : "(none)");
    ASSERT_EQ(ids.size(), std::size(kRenderEndpoints)) << r.out;
    for (const auto& e : kRenderEndpoints)
        EXPECT_NE(std::find(ids.begin(), ids.end(), Narrow(e.id)), ids.end()) << Narrow(e.id) << " in " << r.out;
    for (const Json& e : list) {
        if (e["direction"] == "playback") {
            EXPECT_EQ(e["effect"], "playback-1");
        }
    }
}

TEST_F(OrvoctlExe, ASettingIsSetOnTheNamedEndpointAndReadBack) {
    const auto& target = kRenderEndpoints[1];
    const Ran set = RunTool({"set", "width", "27", "--endpoint", Narrow(target.id)});
    ASSERT_EQ(set.code, 0u) << set.err;
    EXPECT_NE(set.out.find("width of playback endpoint"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find(": 27"), std::string::npos) << set.out;
    // In the endpoint's own store, where the effect processor reads it.
    const auto block = orvo::wine::StoredBlock(target.id);
    ASSERT_TRUE(block);
    EXPECT_EQ(orvo::wine::WordAt(*block, orvo::wine::kWidthOffset), 27);
    const Ran get = RunTool({"get", "width", "--endpoint", Narrow(target.id), "--json"});
    ASSERT_EQ(get.code, 0u) << get.err;
    EXPECT_EQ(Json::parse(get.out, nullptr, false)["value"], 27) << get.out;
}

TEST_F(OrvoctlExe, AVolumeThePlatformRefusesIsReportedAsRefused) {
    // Wine's endpoint volume takes no level (E_NOTIMPL): the library reports the refusal.
    const Ran r = RunTool({"volume", "0", "40"});
    EXPECT_EQ(r.code, 1u) << r.out << r.err;
    EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
}

TEST_F(OrvoctlExe, WatchHearsACommitOfASecondProcess) {
    Tool watch({"watch", "--json", "--count", "1", "--timeout", "60"});
    ASSERT_TRUE(watch.Started());
    ASSERT_TRUE(watch.ErrHolds("watching", std::chrono::seconds(30))) << watch.Err();
    const Ran set = RunTool({"set", "width", "31"});
    ASSERT_EQ(set.code, 0u) << set.err;
    ASSERT_EQ(watch.Wait(std::chrono::seconds(30)), 0u) << watch.Err();
    const Json line = Json::parse(watch.Out(), nullptr, false);
    ASSERT_TRUE(line.is_object()) << watch.Out();
    EXPECT_EQ(line["code"], 19);
    EXPECT_EQ(line["value"], 31);
    EXPECT_EQ(line["text"], "Width changed to 31");
}

TEST_F(OrvoctlExe, VersionComesFromTheVersionResource) {
    const Ran r = RunTool({"--version"});
    ASSERT_EQ(r.code, 0u) << r.err;
    const std::string version = std::to_string(ORVOCOMM_VERSION_MAJOR) + "." + std::to_string(ORVOCOMM_VERSION_MINOR) +
                                "." + std::to_string(ORVOCOMM_VERSION_PATCH);
    EXPECT_NE(r.out.find("library: OrvoComm64 " + version + " (version resource of "), std::string::npos) << r.out;
}

TEST_F(OrvoctlExe, AMissingPresetFolderIsNamed) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", L"C:\\NoPresetsHere"));
    const Ran r = RunTool({"devices"});
    EXPECT_EQ(r.code, 3u);
    EXPECT_NE(r.err.find("no preset files: C:\\NoPresetsHere\\Orvolan\\Presets\\"), std::string::npos) << r.err;
    // The need is the first start of endpoints whose settings are not in the store yet.
    EXPECT_NE(r.err.find("have no settings in the store yet: their first start needs one of them"), std::string::npos)
        << r.err;
}

// Without reference presets the library runs on the OEM preset: a reset loads
// and stores it, which the tool reports as done with the file it loaded, and
// the numbered presets are refused with what this mode offers.
TEST_F(OrvoctlExe, OemModeResetsToTheOemPreset) {
    const std::wstring folder = L"C:\\OemData\\Orvolan\\Presets\\";
    const orvo::wine::PresetImage oem = orvo::wine::MakePresetImage(60);
    ASSERT_TRUE(orvo::wine::WritePresetFile(folder + L"OEMPreset.OVP", oem.bytes));
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", L"C:\\OemData"));
    const Ran set = RunTool({"set", "width", "3"});
    ASSERT_EQ(set.code, 0u) << set.err;
    const Ran reset = RunTool({"preset", "reset"});
    EXPECT_EQ(reset.code, 0u) << reset.out << reset.err;
    EXPECT_NE(reset.out.find("reset: the library loaded OEMPreset.OVP and stored it"), std::string::npos) << reset.out;
    const Ran width = RunTool({"get", "width", "--json"});
    EXPECT_EQ(Json::parse(width.out, nullptr, false)["value"], oem.words[5]) << width.out << width.err;
    const Ran list = RunTool({"preset", "list"});
    EXPECT_EQ(list.code, 1u);
    EXPECT_NE(list.err.find("no numbered presets (C:\\OemData\\Orvolan\\Presets\\ holds no RefPreset1.OVP)"),
              std::string::npos)
        << list.err;
    ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData"));
    DeleteFileW((folder + L"OEMPreset.OVP").c_str());
    for (const wchar_t* dir : {L"C:\\OemData\\Orvolan\\Presets", L"C:\\OemData\\Orvolan", L"C:\\OemData"})
        RemoveDirectoryW(dir);
}

}  // namespace
