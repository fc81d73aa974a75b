// The time from a commit in one process to the notification callback in
// another, through OrvoComm64.dll (under Wine, or on Windows), beside the
// platform steps the commit takes, timed in the same run in alternating rounds:
// in the committing process RegCreateKeyEx, two RegSetValueEx, RegCloseKey and
// PulseEvent; in this one a thread that waits on four events wakes, tests
// three, opens the key, reads the 180 bytes, closes it and compares. A third
// kind of round adds in the committing process the pass of its own monitor
// thread, which every pulse also wakes there (a thread doing the same steps).
//
// This program is the listening process and starts a copy of itself as the
// committing one; the copy takes the time just before each commit and hands it
// over in shared memory. Both read the same performance counter.
//
//   orvo_bench_commit_latency_dll [commits]     (default 300)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orvocomm.h"
#include "platform/effect_classes.h"
#include "rounds.h"
#include "support/library_support.h"
#include "wine_raw.h"

using namespace orvo::bench;

namespace {

constexpr wchar_t kRawEvent[] = L"Local\\OrvoBenchRawCommit";
constexpr wchar_t kGoLibrary[] = L"Local\\OrvoBenchGoLibrary";
constexpr wchar_t kGoRaw[] = L"Local\\OrvoBenchGoRaw";
constexpr wchar_t kDone[] = L"Local\\OrvoBenchDone";
constexpr wchar_t kShared[] = L"Local\\OrvoBenchShared";

struct Shared {
    volatile LONG64 before;  // the committer's counter just before the commit
    volatile LONG quit;
    volatile LONG ownPass;  // the committer's own waiting thread reads the value back
};

Shared* MapShared() {
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared), kShared);
    return m ? static_cast<Shared*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared))) : nullptr;
}

int Committer() {
    if (orvoInit() != 0) return 3;
    Shared* shared = MapShared();
    HANDLE goLibrary = CreateEventW(nullptr, FALSE, FALSE, kGoLibrary);
    HANDLE goRaw = CreateEventW(nullptr, FALSE, FALSE, kGoRaw);
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, kDone);
    HANDLE rawEvent = CreateEventW(nullptr, TRUE, FALSE, kRawEvent);
    if (!shared || !goLibrary || !goRaw || !done || !rawEvent) return 4;
    RawMonitor ownMonitor(rawEvent, &shared->ownPass);
    BYTE block[180] = {};
    int32_t width = 0;
    HANDLE go[] = {goLibrary, goRaw};
    for (;;) {
        const DWORD which = WaitForMultipleObjects(2, go, FALSE, INFINITE);
        if (shared->quit) break;
        shared->before = Now();
        if (which == WAIT_OBJECT_0) {
            orvoSetWidth(++width);
        } else {
            RawCommit(rawEvent, block, static_cast<BYTE>(++width));
        }
        SetEvent(done);
    }
    orvoFree();
    return 0;
}

HANDLE gArrived;
volatile LONG64 gArrivedAt;

void __cdecl OnNotify(void*, uint32_t code, uint32_t) {
    if (code != ORVO_NOTIFY_WIDTH) return;
    gArrivedAt = Now();
    SetEvent(gArrived);
}

int Listener(int commits) {
    if (orvoInit() != 0 || orvoRegisterNotificationCallback(&OnNotify, nullptr, 0) != 0) {
        std::printf("orvoInit failed\n");
        return 3;
    }
    gArrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Shared* shared = MapShared();
    HANDLE goLibrary = CreateEventW(nullptr, FALSE, FALSE, kGoLibrary);
    HANDLE goRaw = CreateEventW(nullptr, FALSE, FALSE, kGoRaw);
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, kDone);
    HANDLE rawEvent = CreateEventW(nullptr, TRUE, FALSE, kRawEvent);
    if (!shared || !goLibrary || !goRaw || !done || !rawEvent) return 4;
    shared->quit = 0;

    // The raw waiting side, with the shape of the monitor thread.
    RawMonitor rawWaiter(rawEvent, nullptr);

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --committer";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 5;

    std::vector<double> library, raw, rawOwnPass;
    int lost = 0;
    for (int i = 0; i < 3 * commits; ++i) {
        // The waiting threads are back in their waits (a pulse finds only a
        // thread that waits).
        Sleep(2);
        // Library, raw, raw with the committer's own pass, in turning order.
        const int kind = (i + i / 3) % 3;
        shared->ownPass = kind == 2;
        SetEvent(kind == 0 ? goLibrary : goRaw);
        if (WaitForSingleObject(done, 10000) != WAIT_OBJECT_0) return 6;
        HANDLE arrived = kind == 0 ? gArrived : rawWaiter.arrived;
        if (WaitForSingleObject(arrived, 2000) != WAIT_OBJECT_0) {
            ++lost;
            continue;
        }
        const double us = Micros((kind == 0 ? gArrivedAt : rawWaiter.at) - shared->before);
        (kind == 0 ? library : kind == 1 ? raw : rawOwnPass).push_back(us);
    }
    shared->quit = 1;
    SetEvent(goLibrary);
    WaitForSingleObject(pi.hProcess, 10000);
    orvoUnregisterNotificationCallback();
    orvoFree();
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRawKey);

    Table table;
    table.Add({"commit A -> code in B, median", Median(library), "us", "the platform steps in A and B, median",
               Median(raw), 1.2, lost ? std::to_string(lost) + " rounds lost" : ""});
    table.Add({"commit A -> code in B, median", Median(library), "us",
               "the platform steps and A's own monitor pass, median", Median(rawOwnPass), 1.2, ""});
    table.Add({"commit A -> code in B, p99", Percentile(library, 0.99), "us", "the platform steps, p99",
               Percentile(raw, 0.99), 0, ""});
    table.Print("OrvoComm64.dll under Wine: a commit in one process to the code in another");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int rc;
    if (argc > 1 && std::string(argv[1]) == "--committer") {
        rc = Committer();
    } else {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const std::wstring clsid = orvo::wine::GuidText(orvo::kPlaybackEffectClasses[0].clsid);
        for (const auto& e : orvo::wine::kRenderEndpoints) orvo::wine::SetEndpointEffectClsid(e.id, clsid.c_str());
        SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData");
        orvo::wine::WriteReferencePresets(10, 40);
        rc = Listener(argc > 1 ? std::max(10, std::atoi(argv[1])) : 300);
    }
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
}
