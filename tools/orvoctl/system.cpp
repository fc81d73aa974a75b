// On Windows: the trace switch in the registry. (The Linux build has it in
// sim.cpp, over the simulated machine; the diagnosis of a failed start-up is
// in diagnosis.cpp.)
#include "tool.h"

#if defined(_WIN32)
#include <windows.h>

namespace orvoctl {

namespace {

constexpr wchar_t kLibraryKey[] = L"Software\\Orvolan";
constexpr wchar_t kTraceValue[] = L"ORVOCommTraceOutput";

}  // namespace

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
