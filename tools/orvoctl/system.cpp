// On Windows: what orvoInit needs of the machine, checked one by one when the
// library does not come up, and the trace switch in the registry. (The Linux
// build has these in sim.cpp, over the simulated machine.)
#include "tool.h"

#if defined(_WIN32)
#include <windows.h>
// The headers below build on windows.h.
#include <mmdeviceapi.h>

namespace orvoctl {

namespace {

constexpr wchar_t kLibraryKey[] = L"Software\\Orvolan";
constexpr wchar_t kTraceValue[] = L"ORVOCommTraceOutput";

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Narrow(const std::wstring& w) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

// The active playback endpoints of the audio service, or -1 when its
// enumerator cannot be created.
int ActivePlaybackEndpoints() {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int count = -1;
    IMMDeviceEnumerator* enumerator = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator)))) {
        IMMDeviceCollection* collection = nullptr;
        UINT n = 0;
        if (SUCCEEDED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection))) {
            collection->GetCount(&n);
            collection->Release();
        }
        count = static_cast<int>(n);
        enumerator->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return count;
}

// Whether this process may write the library's store (HKLM, 64-bit view).
std::string StoreProblem() {
    HKEY key = nullptr;
    LSTATUS r =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLibraryKey, 0, KEY_WOW64_64KEY | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &key);
    if (r == ERROR_FILE_NOT_FOUND)
        r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_WOW64_64KEY | KEY_CREATE_SUB_KEY, &key);
    if (r == ERROR_SUCCESS) {
        RegCloseKey(key);
        return {};
    }
    if (r == ERROR_ACCESS_DENIED)
        return "the library's store HKEY_LOCAL_MACHINE\\Software\\Orvolan cannot be written (run as an administrator)";
    return "the library's store HKEY_LOCAL_MACHINE\\Software\\Orvolan cannot be opened (error " + std::to_string(r) +
           ")";
}

}  // namespace

std::string MissingPreconditions() {
    std::vector<std::string> missing;
    const int endpoints = ActivePlaybackEndpoints();
    if (endpoints < 0)
        missing.push_back("the audio service's endpoint enumerator cannot be created");
    else if (endpoints == 0)
        missing.push_back("the audio service lists no active playback endpoint");
    wchar_t programData[160];
    const DWORD n = GetEnvironmentVariableW(L"ProgramData", programData, 160);
    if (n == 0) {
        missing.push_back("ProgramData is not set, so the library finds no preset files");
    } else if (n > 79) {
        missing.push_back("ProgramData is longer than 79 characters");
    } else {
        const std::wstring folder = std::wstring(programData) + L"\\Orvolan\\Presets\\";
        if (!FileExists(folder + L"RefPreset1.OVP") && !FileExists(folder + L"OEMPreset.OVP") &&
            !FileExists(folder + L"BasePreset.OVP"))
            missing.push_back("no preset files: " + Narrow(folder) +
                              " holds neither RefPreset1.OVP nor OEMPreset.OVP nor BasePreset.OVP");
    }
    if (const std::string store = StoreProblem(); !store.empty()) missing.push_back(store);
    std::string text;
    for (const std::string& m : missing) text += (text.empty() ? "" : "; ") + m;
    return text;
}

// The stand-in's refusal of its machine file shows as an enumerator that
// cannot be created, which MissingPreconditions names.
std::string RefusedMachine() { return {}; }

std::string TraceSwitchPlace() { return "HKEY_LOCAL_MACHINE\\Software\\Orvolan\\ORVOCommTraceOutput"; }

std::optional<bool> ReadTraceSwitch() {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kLibraryKey, kTraceValue, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr,
                     &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value != 0;
}

void WriteTraceSwitch(bool on) {
    HKEY key = nullptr;
    LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLibraryKey, 0, nullptr, 0, KEY_WOW64_64KEY | KEY_SET_VALUE,
                                nullptr, &key, nullptr);
    if (r == ERROR_SUCCESS) {
        const DWORD value = on ? 1 : 0;
        r = RegSetValueExW(key, kTraceValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    if (r == ERROR_ACCESS_DENIED)
        Fail(kExitFailed, "cannot write " + TraceSwitchPlace() + " (run as an administrator)");
    if (r != ERROR_SUCCESS)
        Fail(kExitFailed, "cannot write " + TraceSwitchPlace() + " (error " + std::to_string(r) + ")");
}

}  // namespace orvoctl

#endif
