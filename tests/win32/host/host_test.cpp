// The DLL in a host process that loads and unloads it at run time: unloading
// without orvoFree returns and leaves nothing running in unmapped code, a
// later load starts afresh, load/use/unload cycles leave no handles behind, and
// a process that ends without orvoFree ends with its own exit code.
//
// This program does not link the import library: every step goes through
// LoadLibrary and GetProcAddress, as a plug-in host does.
#include <windows.h>
// The headers below build on windows.h.
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "orvocomm.h"
#include "support/scenario.h"
#include "support/wine_fixture.h"

namespace {

using orvo::wine::WineTest;

constexpr wchar_t kDll[] = L"OrvoComm64.dll";
constexpr DWORD kUnloadLimitMs = 20000;

using Call0 = uint32_t(ORVO_CALL*)();
using RegisterCallback = uint32_t(ORVO_CALL*)(orvo_notify_callback, void*, uint32_t);

struct Library {
    HMODULE module = nullptr;
    Call0 init = nullptr;
    Call0 free = nullptr;
    RegisterCallback registerCallback = nullptr;

    bool Load() {
        module = LoadLibraryW(kDll);
        if (!module) return false;
        init = reinterpret_cast<Call0>(reinterpret_cast<void*>(GetProcAddress(module, "orvoInit")));
        free = reinterpret_cast<Call0>(reinterpret_cast<void*>(GetProcAddress(module, "orvoFree")));
        registerCallback = reinterpret_cast<RegisterCallback>(
            reinterpret_cast<void*>(GetProcAddress(module, "orvoRegisterNotificationCallback")));
        return init && free && registerCallback;
    }
};

void ORVO_CALL IgnoreCode(void*, uint32_t, uint32_t) {}

// A hung unload cannot be cleaned up after: the process ends at once, failed.
[[noreturn]] void EndHung(const char* what) {
    std::fprintf(stderr, "%s did not return within %lu ms\n", what, kUnloadLimitMs);
    std::fflush(stderr);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    ExitProcess(3);
}

DWORD WINAPI FreeLibraryThread(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
    return 0;
}

// FreeLibrary on a thread of its own, waited for with a limit.
void UnloadWithinLimit(HMODULE module) {
    HANDLE thread = CreateThread(nullptr, 0, FreeLibraryThread, module, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (WaitForSingleObject(thread, kUnloadLimitMs) != WAIT_OBJECT_0) EndHung("FreeLibrary");
    CloseHandle(thread);
}

// ---- handles of this process, from the system's handle table -------------------
// (GetProcessHandleCount is not kept by Wine.)

struct HandleEntry {  // SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG attributes;
    ULONG reserved;
};
struct HandleTable {  // SYSTEM_HANDLE_INFORMATION_EX
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

// The name of a handle's object type ("Event", "Thread" ...), for the failure message.
std::string TypeName(ULONG_PTR handle) {
    auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    alignas(8) unsigned char buffer[1024] = {};
    constexpr ULONG kObjectTypeInformation = 2;
    if (!query || query(reinterpret_cast<HANDLE>(handle), kObjectTypeInformation, buffer, sizeof buffer, nullptr) != 0)
        return "?";
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    std::string out;
    for (USHORT i = 0; i < name->Length / 2; ++i) out.push_back(static_cast<char>(name->Buffer[i]));
    return out;
}

std::map<int, std::string>& TypeNames() {
    static std::map<int, std::string> names;
    return names;
}

// This process's handles by object type index; empty when the table cannot be read.
std::map<int, long> OwnHandles() {
    auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return {};
    std::vector<unsigned char> buffer(1 << 16);
    for (int attempt = 0; attempt < 12; ++attempt) {
        ULONG needed = 0;
        const LONG status =
            query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0) {
            const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
            std::map<int, long> own;
            for (ULONG_PTR i = 0; i < table->count; ++i)
                if (table->entries[i].processId == GetCurrentProcessId()) {
                    const int type = table->entries[i].objectTypeIndex;
                    if (!own[type]++) TypeNames().try_emplace(type, TypeName(table->entries[i].handle));
                }
            return own;
        }
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
    }
    return {};
}

long Total(const std::map<int, long>& handles) {
    long n = 0;
    for (const auto& [type, count] : handles) n += count;
    return n;
}

std::string ByType(const std::map<int, long>& handles) {
    std::string s;
    for (const auto& [type, count] : handles) s += " " + TypeNames()[type] + " " + std::to_string(count);
    return s;
}

class Host : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        orvo::wine::WriteReferencePresets();
    }
};

// ---- unloading without orvoFree ----------------------------------------------------

class HostUnload : public Host, public testing::WithParamInterface<bool> {};

TEST_P(HostUnload, WithoutFreeReturnsAndALaterLoadStartsAgain) {
    const bool withCallback = GetParam();
    Library lib;
    ASSERT_TRUE(lib.Load());
    ASSERT_EQ(lib.init(), 0u);
    if (withCallback) {
        ASSERT_EQ(lib.registerCallback(IgnoreCode, nullptr, 0), 0u);
    }
    UnloadWithinLimit(lib.module);

    // The monitor thread keeps the module mapped while it runs: a new load
    // finds the library still up, and orvoFree takes it down.
    Library again;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.init(), 0u);
    EXPECT_EQ(again.free(), 0u);
    UnloadWithinLimit(again.module);
    // Nothing holds the module any more: it is gone from the process.
    EXPECT_EQ(GetModuleHandleW(kDll), nullptr);

    // And a fresh load starts from nothing.
    Library fresh;
    ASSERT_TRUE(fresh.Load());
    EXPECT_EQ(fresh.free(), ORVO_ERROR) << "a fresh load starts unavailable";
    EXPECT_EQ(fresh.init(), 0u);
    EXPECT_EQ(fresh.free(), 0u);
    UnloadWithinLimit(fresh.module);
    EXPECT_EQ(GetModuleHandleW(kDll), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Callback, HostUnload, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "WithCallback" : "WithoutCallback";
});

// ---- load/use/unload cycles ----------------------------------------------------------

void Cycle() {
    Library lib;
    ASSERT_TRUE(lib.Load());
    ASSERT_EQ(lib.init(), 0u);
    ASSERT_EQ(lib.registerCallback(IgnoreCode, nullptr, 0), 0u);
    ASSERT_EQ(lib.free(), 0u);
    UnloadWithinLimit(lib.module);
    ASSERT_EQ(GetModuleHandleW(kDll), nullptr);
}

TEST_F(Host, TwentyLoadUseUnloadCyclesLeaveNoHandlesBehind) {
    // Wine's winmm keeps registry keys open each time it is loaded and
    // unloaded; a host that keeps it loaded (as most do) measures this library.
    ASSERT_NE(LoadLibraryW(L"winmm.dll"), nullptr);
    // The first cycles bring up what the platform keeps for the process.
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(Cycle());
    const std::map<int, long> before = OwnHandles();
    ASSERT_GT(Total(before), 0) << "the system handle table could not be read";
    for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(Cycle());
    const std::map<int, long> after = OwnHandles();
    EXPECT_EQ(Total(after), Total(before))
        << "handles of this process by type, before:" << ByType(before) << "; after 20 cycles:" << ByType(after);
}

// ---- a process that ends without orvoFree -----------------------------------------

constexpr int kExitCode = 42;

// As returning from main does: the C runtime's exit, then ExitProcess.
ORVO_SCENARIO(HostExitWithoutFree) {
    Library lib;
    if (!lib.Load() || lib.init() != 0 || lib.registerCallback(IgnoreCode, nullptr, 0) != 0) return 1;
    std::exit(kExitCode);
}

DWORD WINAPI ExitProcessThread(void*) { ExitProcess(kExitCode); }

ORVO_SCENARIO(HostExitProcessFromAnotherThread) {
    Library lib;
    if (!lib.Load() || lib.init() != 0 || lib.registerCallback(IgnoreCode, nullptr, 0) != 0) return 1;
    HANDLE thread = CreateThread(nullptr, 0, ExitProcessThread, nullptr, 0, nullptr);
    if (!thread) return 2;
    WaitForSingleObject(thread, INFINITE);
    return 3;  // never reached: the process ends while this thread waits
}

// The library unloaded without orvoFree, then the process ends.
ORVO_SCENARIO(HostExitAfterUnloadWithoutFree) {
    Library lib;
    if (!lib.Load() || lib.init() != 0 || lib.registerCallback(IgnoreCode, nullptr, 0) != 0) return 1;
    FreeLibrary(lib.module);
    std::exit(kExitCode);
}

class HostExit : public Host, public testing::WithParamInterface<const char*> {};

TEST_P(HostExit, EndsTheProcessWithItsExitCode) {
    std::wstring commandLine = L"\"" + orvo::wine::OwnExecutablePath() + L"\" --orvo-scenario=";
    for (const char* c = GetParam(); *c; ++c) commandLine.push_back(static_cast<wchar_t>(*c));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    const DWORD waited = WaitForSingleObject(pi.hProcess, kUnloadLimitMs);
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the process did not end";
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, static_cast<DWORD>(kExitCode));
}

INSTANTIATE_TEST_SUITE_P(Ways, HostExit,
                         testing::Values("HostExitWithoutFree", "HostExitProcessFromAnotherThread",
                                         "HostExitAfterUnloadWithoutFree"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(4);
                         });

}  // namespace
