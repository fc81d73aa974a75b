// The DLL in a host process that loads and unloads it at run time: unloading
// without orvoFree returns and leaves nothing running in unmapped code, a
// later load starts afresh, load/use/unload cycles leave no handles behind,
// cycles of orvoFree in a callback and orvoInit leave no threads or handles
// behind, and a process that ends without orvoFree ends with its own exit
// code. The tests named StandinHost run in the prefix of the stand-in audio
// platform (run_wine_suite.sh runs them there): the unload after a failed
// start-up, then the platform's reports.
//
// This program does not link the import library: every step goes through
// LoadLibrary and GetProcAddress, as a plug-in host does.
#include <windows.h>
// The headers below build on windows.h.
#include <devicetopology.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "gtest/gtest.h"
#include "orvocomm.h"
#include "platform/win32/win_handles.h"
#include "standin/machine_channel.h"
#include "standin/standin_ids.h"
#include "support/notification_recorder.h"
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

// ---- orvoFree in a callback, then orvoInit, many times ----------------------------

// Threads of this process, from the system's thread list.
long OwnThreads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    long n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snapshot);
    return n;
}

// Frees the library on the first default-change code (it comes on the monitor thread).
struct FreeingCallback {
    Library* lib = nullptr;
    HANDLE freed = nullptr;  // manual reset, set once orvoFree returned
    std::atomic<uint32_t> result{0xFFFFFFFFu};
    std::atomic<bool> armed{false};

    static void ORVO_CALL OnCode(void* context, uint32_t code, uint32_t) {
        auto* self = static_cast<FreeingCallback*>(context);
        if (code != ORVO_NOTIFY_DEFAULT_PLAYBACK || !self->armed.exchange(false)) return;
        self->result = self->lib->free();
        SetEvent(self->freed);
    }
};

// Each cycle names another default playback endpoint in Wine's driver settings
// (the choice is written again until Wine has told the library: Wine watches
// its settings again only after telling everyone of the last change), the
// callback frees on the monitor thread, and the host starts the library again
// at once. The ended monitor threads are waited for as they end, so neither
// the threads nor the handles of the process pile up.
TEST_F(Host, AHundredFreeInCallbackAndInitCyclesKeepThreadsAndHandlesFlat) {
    ASSERT_NE(LoadLibraryW(L"winmm.dll"), nullptr);
    Library lib;
    ASSERT_TRUE(lib.Load());
    FreeingCallback callback;
    callback.lib = &lib;
    callback.freed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(callback.freed, nullptr);
    ASSERT_EQ(lib.init(), 0u);
    ASSERT_EQ(lib.registerCallback(&FreeingCallback::OnCode, &callback, 0), 0u);
    // The first registration in a process arms Wine's watcher of its driver
    // settings a moment later; the cycles below repeat each choice until it is heard.
    std::map<int, long> at10;
    long threadsAt10 = 0;
    for (int cycle = 1; cycle <= 100; ++cycle) {
        SCOPED_TRACE(cycle);
        ResetEvent(callback.freed);
        callback.armed = true;
        const wchar_t* id = orvo::wine::kRenderEndpoints[cycle % 2 ? 1 : 2].id;
        bool heard = false;
        for (int attempt = 0; attempt < 100 && !heard; ++attempt) {
            if (attempt % 2 == 0)
                ASSERT_EQ(orvo::wine::SetWineDefaultEndpoint(L"DefaultOutput", id), ERROR_SUCCESS);
            else
                RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winealsa.drv", L"DefaultOutput");
            heard = WaitForSingleObject(callback.freed, 200) == WAIT_OBJECT_0;
        }
        ASSERT_TRUE(heard) << "no default change reached the callback";
        ASSERT_EQ(callback.result.load(), 0u);
        ASSERT_EQ(lib.init(), 0u);
        if (cycle == 10) {
            at10 = OwnHandles();
            threadsAt10 = OwnThreads();
            ASSERT_GT(Total(at10), 0) << "the system handle table could not be read";
            ASSERT_GT(threadsAt10, 0);
        }
    }
    // At most the last monitor threads still finishing, with their handles; a
    // life's thread that is still ending holds its events a moment longer, so
    // the count is taken again (for up to 5 s) until that thread is done.
    std::map<int, long> at100 = OwnHandles();
    long threadsAt100 = OwnThreads();
    for (int wait = 0; wait < 50 && (Total(at100) > Total(at10) + 4 || threadsAt100 > threadsAt10 + 2); ++wait) {
        Sleep(100);
        at100 = OwnHandles();
        threadsAt100 = OwnThreads();
    }
    EXPECT_LE(threadsAt100, threadsAt10 + 2)
        << "threads after 10 cycles: " << threadsAt10 << ", after 100: " << threadsAt100;
    EXPECT_LE(Total(at100), Total(at10) + 4)
        << "handles of this process by type, after 10 cycles:" << ByType(at10) << "; after 100:" << ByType(at100);
    EXPECT_EQ(lib.free(), 0u);
    orvo::wine::ClearWineDefaultEndpoints();
    CloseHandle(callback.freed);
    UnloadWithinLimit(lib.module);
}

// ---- on the stand-in: a failed start-up, the unload, then the platform's reports ----

// A machine whose speakers carry the effect processor and a loudness control:
// a start-up that can read no preset file cannot seed their block, after its
// scan has registered the control sink.
constexpr char kStandinMachine[] = R"({
  "orvoMachine": 1,
  "endpoints": [
    {"id": "{0.0.0.00000000}.{1f6c0b93-4e27-4d58-a1b0-7c3e9d2f5a61}", "flow": "playback",
     "description": "Speakers", "adapter": "Orvo HD Audio", "state": "active", "effect": "playback-1",
     "format": {"channels": 2}, "volume": {"master": 0.5, "mute": false, "channels": [0.5, 0.5]},
     "controls": [{"kind": "loudness", "name": "Loudness", "enabled": 1}]},
    {"id": "{0.0.0.00000000}.{8b2d4e71-09c6-4f3a-92d5-1e7a6c0b3f48}", "flow": "playback",
     "description": "Headphones", "adapter": "Orvo USB Audio", "state": "active", "effect": "playback-2",
     "format": {"channels": 2}, "volume": {"master": 0.25, "mute": false, "channels": [0.25, 0.25]}},
    {"id": "{0.0.1.00000000}.{5a7e3c19-d2b8-4061-8f4c-3b9e0a6d2c57}", "flow": "record",
     "description": "Microphone", "adapter": "Orvo HD Audio", "state": "active", "effect": "record-1",
     "format": {"channels": 1}, "volume": {"master": 0.5, "mute": false, "channels": [0.5]},
     "controls": [{"kind": "agc", "name": "Automatic Gain Control", "enabled": 0}]}
  ],
  "defaults": {"playback": "{0.0.0.00000000}.{1f6c0b93-4e27-4d58-a1b0-7c3e9d2f5a61}",
               "record": "{0.0.1.00000000}.{5a7e3c19-d2b8-4061-8f4c-3b9e0a6d2c57}"},
  "waveOut": [], "waveIn": []
})";
constexpr wchar_t kStandinSpeakers[] = L"{0.0.0.00000000}.{1f6c0b93-4e27-4d58-a1b0-7c3e9d2f5a61}";
constexpr wchar_t kStandinReady[] = L"OrvoHostTest.StandinReady";
constexpr wchar_t kUnusableProgramData[] = L"C:\\ProgramData\\OrvoHostTest.file";

using orvo::platform::win32::ComPtr;

// A listener of this process on the stand-in's objects, registered after the
// library's were: the stand-in calls listeners on one thread in the order they
// registered, so once this one has heard a report, a sink of the unloaded
// library that was still registered has been called before it.
class Watcher final : public IMMNotificationClient, public IAudioEndpointVolumeCallback, public IControlChangeNotify {
public:
    Watcher() {
        for (HANDLE& e : heard_) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~Watcher() {
        for (HANDLE e : heard_)
            if (e) CloseHandle(e);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool HeardAll(DWORD milliseconds) { return WaitForMultipleObjects(3, heard_, TRUE, milliseconds) == WAIT_OBJECT_0; }

    // IUnknown, shared by the three interfaces; the object outlives every registration.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == orvo::standin::kIidUnknown || iid == __uuidof(IMMNotificationClient))
            *out = static_cast<IMMNotificationClient*>(this);
        else if (iid == __uuidof(IAudioEndpointVolumeCallback))
            *out = static_cast<IAudioEndpointVolumeCallback*>(this);
        else if (iid == __uuidof(IControlChangeNotify))
            *out = static_cast<IControlChangeNotify*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    // IMMNotificationClient
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return Heard(kDevice); }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return Heard(kDevice); }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return Heard(kDevice); }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
    // IAudioEndpointVolumeCallback
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA) override { return Heard(kVolume); }
    // IControlChangeNotify
    HRESULT STDMETHODCALLTYPE OnNotify(DWORD, LPCGUID) override { return Heard(kControl); }

    // Registers this object for the speakers' volume and loudness and for
    // device reports; false when one of the stand-in's objects cannot be reached.
    bool Register() {
        if (FAILED(CoCreateInstance(orvo::standin::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                    orvo::standin::kIidMMDeviceEnumerator, enumerator_.PutVoid())) ||
            FAILED(enumerator_->RegisterEndpointNotificationCallback(this)) ||
            FAILED(enumerator_->GetDevice(kStandinSpeakers, device_.Put())) ||
            FAILED(device_->Activate(orvo::standin::kIidAudioEndpointVolume, CLSCTX_ALL, nullptr, volume_.PutVoid())) ||
            FAILED(volume_->RegisterControlChangeNotify(this)))
            return false;
        ComPtr<IDeviceTopology> topology;
        ComPtr<IConnector> connector, adapter;
        ComPtr<IPart> start;
        ComPtr<IPartsList> list;
        return SUCCEEDED(
                   device_->Activate(orvo::standin::kIidDeviceTopology, CLSCTX_ALL, nullptr, topology.PutVoid())) &&
               SUCCEEDED(topology->GetConnector(0, connector.Put())) &&
               SUCCEEDED(connector->GetConnectedTo(adapter.Put())) &&
               SUCCEEDED(adapter->QueryInterface(orvo::standin::kIidPart, start.PutVoid())) &&
               SUCCEEDED(start->EnumPartsIncoming(list.Put())) && SUCCEEDED(list->GetPart(0, loudness_.Put())) &&
               SUCCEEDED(loudness_->RegisterControlChangeCallback(orvo::standin::kIidAudioLoudness, this));
    }

private:
    enum Kind { kDevice, kVolume, kControl };
    HRESULT Heard(Kind kind) {
        SetEvent(heard_[kind]);
        return S_OK;
    }

    std::atomic<ULONG> refs_{1};
    HANDLE heard_[3] = {};
    ComPtr<IMMDeviceEnumerator> enumerator_;
    ComPtr<IMMDevice> device_;
    ComPtr<IAudioEndpointVolume> volume_;
    ComPtr<IPart> loudness_;
};

LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* e) {
    TerminateProcess(GetCurrentProcess(), e->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI FreeLibraryOnly(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
    return 0;
}

// The child: a start-up that fails, the unload, then listening until the
// parent's changes have been reported here. A sink of the library still
// registered would be called in unmapped code: the child then dies of the
// access violation instead of ending with 0.
ORVO_SCENARIO(StandinUnloadAfterAFailedStartUp) {
    // The program data folder is a file here: no preset can be read (the
    // stand-in cannot write its reference presets either), so the first-run
    // seeding fails, after the scan registered the control sink.
    if (!SetEnvironmentVariableW(L"ProgramData", kUnusableProgramData)) return 9;
    // A crash ends the process at once with its exception code, with no debugger.
    SetUnhandledExceptionFilter(EndOnCrash);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Library lib;
    if (!lib.Load()) return 10;
    if (lib.init() != ORVO_ERROR) return 11;
    HANDLE unloader = CreateThread(nullptr, 0, FreeLibraryOnly, lib.module, 0, nullptr);
    if (!unloader || WaitForSingleObject(unloader, kUnloadLimitMs) != WAIT_OBJECT_0) return 12;
    CloseHandle(unloader);
    // Nothing holds the module after a failed start-up without a monitor thread.
    if (GetModuleHandleW(kDll)) return 13;
    Watcher watcher;
    if (!watcher.Register()) return 14;
    orvo::wine::NamedSignal ready(kStandinReady, false);
    if (!ready.Valid()) return 15;
    ready.Raise();
    return watcher.HeardAll(60000) ? 0 : 16;
}

// orvoctl.exe (beside this program) with the arguments; its exit status.
DWORD RunOrvoctl(const std::wstring& args) {
    std::wstring exe = orvo::wine::OwnExecutablePath();
    exe.resize(exe.find_last_of(L'\\') + 1);
    std::wstring command = L"\"" + exe + L"orvoctl.exe\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFFu;
    DWORD rc = 0xFFFFFFFFu;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &rc);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return rc;
}

TEST(StandinHost, UnloadAfterAFailedStartUpLeavesThePlatformNothingToCall) {
    // No stored blocks, and a program data folder that is a file (for the child).
    orvo::wine::DeleteHklmTree(orvo::wine::kLibraryKey);
    ASSERT_TRUE(orvo::wine::WritePresetFile(kUnusableProgramData, {0}));
    {
        orvo::standin::channel::Lock lock;
        ASSERT_TRUE(lock.Held());
        ASSERT_TRUE(orvo::standin::channel::WriteMachine(kStandinMachine));
    }
    orvo::platform::win32::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, kStandinReady));
    ASSERT_TRUE(ready);

    const std::wstring exe = orvo::wine::OwnExecutablePath();
    std::wstring commandLine = L"\"" + exe + L"\" --orvo-scenario=StandinUnloadAfterAFailedStartUp";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    struct Child {
        HANDLE process;
        ~Child() {
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) TerminateProcess(process, 99);
            CloseHandle(process);
        }
    } child{pi.hProcess};

    const HANDLE waitOn[] = {ready.get(), child.process};
    const DWORD first = WaitForMultipleObjects(2, waitOn, FALSE, kUnloadLimitMs);
    DWORD early = STILL_ACTIVE;
    if (first != WAIT_OBJECT_0) GetExitCodeProcess(child.process, &early);
    ASSERT_EQ(first, static_cast<DWORD>(WAIT_OBJECT_0))
        << "the child did not get as far as listening (exit code 0x" << std::hex << early << ")";
    // Each kind of report the library's sinks would have received.
    EXPECT_EQ(RunOrvoctl(L"sim control playback:0 Loudness off"), 0u);
    EXPECT_EQ(RunOrvoctl(L"sim volume playback:0 40"), 0u);
    EXPECT_EQ(RunOrvoctl(L"sim unplug playback:1"), 0u);

    ASSERT_EQ(WaitForSingleObject(child.process, 60000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the child did not end";
    DWORD code = 0;
    GetExitCodeProcess(child.process, &code);
    EXPECT_EQ(code, 0u) << "exit code 0x" << std::hex << code
                        << (code == 0xC0000005u ? " (an access violation: a sink was called after the unload)" : "");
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
