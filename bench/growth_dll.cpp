// Start-up and rebuild by number of endpoints through OrvoComm64.dll, on the
// stand-in audio platform of a prepared Wine prefix (make-prefix.sh): machines
// of 1+1, 4+4 and 16+16 endpoints, each playback endpoint with three jacks, a
// loudness switch and a volume stage, each record endpoint with a jack,
// automatic gain and a boost stage. The machine is changed as another process
// changes it (the machine file replaced under its lock, every process told).
//
//   orvoInit   the library started and stopped in turn, beside the platform
//              calls a scan of the machine makes, done through the Windows
//              backend's seam (the same calls the library makes, without it)
//   rebuild    the last playback endpoint unplugged or plugged in again, from
//              the change until the rebuild's code, beside the same change
//              reaching this process's platform followed by the same scan
//
//   orvo_bench_growth_dll [rounds]
//
// The DLL is loaded by name and reached through GetProcAddress, so that this
// program, which carries the backend for the raw scan, measures the shipped DLL.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "raw_scan.h"
#include "rounds.h"
#include "standin/machine_channel.h"
#include "wine_raw.h"

using namespace orvo::bench;

namespace {

struct Dll {
    uint32_t(ORVO_CALL* init)();
    uint32_t(ORVO_CALL* free)();
    uint32_t(ORVO_CALL* reg)(orvo_notify_callback, void*, int32_t);
    uint32_t(ORVO_CALL* unreg)();
};

std::wstring Id(bool playback, int i) {
    wchar_t text[80];
    std::swprintf(text, 80, L"{0.0.%d.00000000}.{6f0b0000-0000-4000-8000-%012x}", playback ? 0 : 1,
                  i + (playback ? 0 : 0x100));
    return text;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The machine file of n+n endpoints; the last playback endpoint unplugged or not.
std::string MachineText(int n, uint64_t generation, bool lastUnplugged) {
    std::string t =
        "{\n  \"orvoMachine\": 1,\n  \"generation\": " + std::to_string(generation) + ",\n  \"endpoints\": [\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        t += "    {\"id\": \"" + Narrow(Id(true, i)) + "\", \"flow\": \"playback\", \"description\": \"Speakers " + k +
             "\", \"adapter\": \"Bench Audio\", \"state\": \"" +
             (i == n - 1 && lastUnplugged ? "unplugged" : "active") +
             "\", \"effect\": \"playback-1\", \"format\": {\"channels\": 6}, \"fullRangeSpeakers\": 3,"
             " \"volume\": {\"master\": 0.5, \"mute\": false, \"channels\": [0.5, 0.5, 0.5, 0.5, 0.5, 0.5]},"
             " \"jacks\": [{\"channelMapping\": 3, \"color\": 65280, \"connectionType\": 1, \"geoLocation\": 2,"
             " \"genLocation\": 0, \"portConnection\": 0, \"isConnected\": 1}, {\"channelMapping\": 12, \"color\": "
             "16744448,"
             " \"connectionType\": 1, \"geoLocation\": 2, \"genLocation\": 0, \"portConnection\": 0, \"isConnected\": "
             "1},"
             " {\"channelMapping\": 48, \"color\": 0, \"connectionType\": 1, \"geoLocation\": 2, \"genLocation\": 0,"
             " \"portConnection\": 0, \"isConnected\": 1}],"
             " \"controls\": [{\"kind\": \"loudness\", \"name\": \"Loudness\", \"enabled\": 0}, {\"kind\": \"volume\","
             " \"name\": \"Front Volume\", \"channels\": 2, \"minDb\": -40, \"maxDb\": 0, \"stepDb\": 0.5,"
             " \"levelDb\": -6}]},\n";
        t += "    {\"id\": \"" + Narrow(Id(false, i)) + "\", \"flow\": \"record\", \"description\": \"Microphone " + k +
             "\", \"adapter\": \"Bench Audio\", \"effect\": \"record-1\", \"format\": {\"channels\": 1},"
             " \"volume\": {\"master\": 0.75, \"mute\": false, \"channels\": [0.75]},"
             " \"jacks\": [{\"channelMapping\": 1, \"color\": 16711935, \"connectionType\": 1, \"geoLocation\": 1,"
             " \"genLocation\": 0, \"portConnection\": 0, \"isConnected\": 1}],"
             " \"controls\": [{\"kind\": \"agc\", \"name\": \"Automatic Gain Control\", \"enabled\": 1}, {\"kind\": "
             "\"volume\","
             " \"name\": \"Microphone Boost\", \"channels\": 1, \"minDb\": 0, \"maxDb\": 30, \"stepDb\": 10,"
             " \"levelDb\": 10}]}";
        t += i + 1 < n ? ",\n" : "\n";
    }
    t += "  ],\n  \"defaults\": {\"playback\": \"" + Narrow(Id(true, 0)) + "\", \"record\": \"" + Narrow(Id(false, 0)) +
         "\"},\n  \"waveOut\": [], \"waveIn\": []\n}\n";
    return t;
}

// Replaces the machine as another process does and tells every process.
bool ChangeMachine(const std::string& text) {
    {
        orvo::standin::channel::Lock lock;
        if (!lock.Held() || !orvo::standin::channel::WriteMachine(text)) return false;
    }
    orvo::standin::channel::Announce();
    return true;
}

// The endpoints this process's platform lists now, both flows.
uint32_t EndpointCount() {
    orvo::platform::Ref<orvo::platform::DeviceEnumerator> e;
    if (!orvo::platform::Sys().CreateDeviceEnumerator(e)) return 0;
    uint32_t total = 0;
    for (const auto flow : {orvo::platform::kRender, orvo::platform::kCapture}) {
        orvo::platform::Ref<orvo::platform::DeviceCollection> c;
        uint32_t n = 0;
        if (e->EnumAudioEndpoints(flow, orvo::platform::kScanStateMask, c) && c->GetCount(n)) total += n;
    }
    return total;
}

// The state of the last playback endpoint as this process's platform gives it.
uint32_t LastState(int n) {
    orvo::platform::Ref<orvo::platform::DeviceEnumerator> e;
    orvo::platform::Ref<orvo::platform::Device> d;
    const std::wstring id = Id(true, n - 1);
    uint32_t state = 0;
    if (!orvo::platform::Sys().CreateDeviceEnumerator(e) ||
        !e->GetDevice(reinterpret_cast<const char16_t*>(id.c_str()), d) || !d->GetState(state))
        return 0;
    return state;
}

HANDLE gRebuilt;
volatile LONG64 gRebuiltAt;

void __cdecl OnNotify(void*, uint32_t code, uint32_t) {
    if (code != ORVO_NOTIFY_PLAYBACK_REINIT) return;
    gRebuiltAt = Now();
    SetEvent(gRebuilt);
}

double Ms(int64_t ticks) { return Micros(ticks) / 1000.0; }

template <class F>
void Find(HMODULE dll, const char* name, F& f) {
    // Through a function pointer of no type: GetProcAddress's own type is not the export's.
    f = dll ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name))) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    int rc = 0;
    HMODULE dll = LoadLibraryW(L"OrvoComm64.dll");
    Dll d{};
    Find(dll, "orvoInit", d.init);
    Find(dll, "orvoFree", d.free);
    Find(dll, "orvoRegisterNotificationCallback", d.reg);
    Find(dll, "orvoUnregisterNotificationCallback", d.unreg);
    gRebuilt = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Table table;
    uint64_t generation = 1000000 + GetTickCount64();
    if (!d.init || !d.free || !d.reg || !d.unreg) {
        std::printf("cannot load OrvoComm64.dll\n");
        rc = 3;
    }
    for (int n : {1, 4, 16}) {
        if (rc) break;
        // Each playback endpoint has its block in the store: no start-up reads a preset file.
        for (int i = 0; i < n; ++i) {
            const std::wstring key = L"Software\\Orvolan\\" + Id(true, i);
            const BYTE block[180] = {};
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ParamData", REG_BINARY, block, sizeof block);
        }
        if (!ChangeMachine(MachineText(n, ++generation, false))) {
            std::printf("cannot change the stand-in's machine (is this a prefix made by make-prefix.sh?)\n");
            rc = 4;
            break;
        }
        for (const DWORD until = GetTickCount() + 10000; EndpointCount() != static_cast<uint32_t>(2 * n);) {
            if (GetTickCount() > until) {
                std::printf("the stand-in did not take the machine of %d+%d endpoints\n", n, n);
                rc = 5;
                break;
            }
            Sleep(5);
        }
        if (rc) break;
        const std::string size = std::to_string(n) + "+" + std::to_string(n) + " endpoints";
        std::vector<double> init, scan;
        for (int r = 0; r <= rounds; ++r) {
            const int64_t t0 = Now();
            const uint32_t started = d.init();
            const int64_t t1 = Now();
            d.free();
            const int64_t t2 = Now();
            RawScan();
            const int64_t t3 = Now();
            if (started != 0) {
                std::printf("orvoInit failed with %s\n", size.c_str());
                rc = 6;
                break;
            }
            if (r == 0) continue;
            init.push_back(Ms(t1 - t0));
            scan.push_back(Ms(t3 - t2));
        }
        if (rc) break;
        table.Add({"orvoInit, " + size + " with controls and jacks", Median(init), "ms",
                   "the platform calls of a scan, raw", Median(scan), 0, ""});

        if (d.init() != 0 || d.reg(&OnNotify, nullptr, 0) != 0) break;
        std::vector<double> rebuild;
        for (int r = 0; r <= rounds; ++r) {
            Sleep(5);
            ResetEvent(gRebuilt);
            const int64_t t0 = Now();
            if (!ChangeMachine(MachineText(n, ++generation, r % 2 == 0))) break;
            if (WaitForSingleObject(gRebuilt, 10000) != WAIT_OBJECT_0) {
                std::printf("no rebuild code with %s\n", size.c_str());
                break;
            }
            if (r) rebuild.push_back(Ms(gRebuiltAt - t0));
        }
        d.unreg();
        d.free();
        // The floor of a rebuild: the same change reaching this process's
        // platform (the last endpoint's state read until it is the new one),
        // then a raw scan.
        std::vector<double> floor;
        for (int r = 0; r <= rounds; ++r) {
            const bool unplug = r % 2 == 0;
            const int64_t t0 = Now();
            if (!ChangeMachine(MachineText(n, ++generation, unplug))) break;
            const uint32_t want = unplug ? orvo::platform::kStateUnplugged : orvo::platform::kStateActive;
            while (LastState(n) != want && Ms(Now() - t0) < 10000) Sleep(0);
            RawScan();
            if (r) floor.push_back(Ms(Now() - t0));
        }
        table.Add({"rebuild (an endpoint unplugged or back, by another process) -> its code, " + size, Median(rebuild),
                   "ms", "the change reaching this process + the platform calls of a scan, raw", Median(floor), 0, ""});
    }
    table.Print("OrvoComm64.dll on the stand-in under Wine: start-up and rebuild by number of endpoints");
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
}
