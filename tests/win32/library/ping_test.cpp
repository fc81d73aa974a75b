// The ping against Wine's real wave devices: run through the system's rundll32
// it opens and closes every waveOut device once, and the bass management
// setter starts it as a process of its own by full paths. A debugger with
// breakpoints on WinMM's waveOutOpen and waveOutClose sees every call, in
// whichever process makes it.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/debug_channel.h"
#include "support/library_support.h"
#include "support/scenario.h"
#include "support/wine_fixture.h"

namespace {

using orvo::wine::DebuggeeOptions;
using orvo::wine::DebuggeeRecord;
using orvo::wine::Narrow;
using orvo::wine::WineTest;

std::wstring SystemFolder() {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, n);
}

std::wstring Rundll32() { return SystemFolder() + L"\\rundll32.exe"; }

std::wstring LibraryPath() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(GetModuleHandleW(L"OrvoComm64.dll"), path, MAX_PATH);
    return std::wstring(path, n);
}

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

// waveOutOpen(phwo, device, format, callback, instance, flags): the format at
// entry, the handle written through phwo on return. waveOutClose(hwo).
DebuggeeOptions WatchingWaveOut(bool debugChildren) {
    DebuggeeOptions options;
    options.debugChildren = debugChildren;
    orvo::wine::WatchedFunction open;
    open.module = "winmm.dll";
    open.function = "waveOutOpen";
    open.entryPointerArg = 2;
    open.entryBytes = sizeof(WAVEFORMATEX);
    open.returnPointerArg = 0;
    open.returnBytes = sizeof(HWAVEOUT);
    orvo::wine::WatchedFunction close;
    close.module = "winmm.dll";
    close.function = "waveOutClose";
    options.watch = {open, close};
    return options;
}

std::vector<DebuggeeRecord::Call> CallsOf(const DebuggeeRecord& record, DWORD processId) {
    std::vector<DebuggeeRecord::Call> calls;
    for (const DebuggeeRecord::Call& c : record.calls)
        if (c.processId == processId) calls.push_back(c);
    return calls;
}

uint64_t HandleWritten(const DebuggeeRecord::Call& open) {
    uint64_t h = 0;
    if (open.returnBytes.size() == sizeof h) std::memcpy(&h, open.returnBytes.data(), sizeof h);
    return h;
}

std::string Describe(const std::vector<DebuggeeRecord::Call>& calls) {
    std::string s;
    for (const auto& c : calls)
        s += c.function + "(" + std::to_string(c.args[0]) + ", " + std::to_string(c.args[1]) +
             ") = " + (c.returned ? std::to_string(c.result) : std::string("<no return>")) + "\n";
    return s;
}

// Every device from 0 up is opened once with the ping's format and closed at
// once through the handle its open returned, and every call succeeds.
void ExpectEveryDeviceOpenedAndClosed(const std::vector<DebuggeeRecord::Call>& calls) {
    const UINT devices = waveOutGetNumDevs();
    ASSERT_EQ(devices, std::size(orvo::wine::kRenderEndpoints));
    ASSERT_EQ(calls.size(), 2u * devices) << Describe(calls);
    for (UINT d = 0; d < devices; ++d) {
        SCOPED_TRACE("device " + std::to_string(d));
        const DebuggeeRecord::Call& open = calls[2 * d];
        const DebuggeeRecord::Call& close = calls[2 * d + 1];
        ASSERT_EQ(open.function, "waveOutOpen");
        EXPECT_EQ(open.args[1], d);
        ASSERT_EQ(open.entryBytes.size(), sizeof(WAVEFORMATEX));
        WAVEFORMATEX format;
        std::memcpy(&format, open.entryBytes.data(), sizeof format);
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nChannels, 2);
        EXPECT_EQ(format.nSamplesPerSec, 48000u);
        EXPECT_EQ(format.nAvgBytesPerSec, 192000u);
        EXPECT_EQ(format.nBlockAlign, 4);
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.cbSize, 0);
        ASSERT_TRUE(open.returned);
        EXPECT_EQ(static_cast<MMRESULT>(open.result), MMSYSERR_NOERROR);
        ASSERT_EQ(close.function, "waveOutClose");
        EXPECT_NE(HandleWritten(open), 0u);
        EXPECT_EQ(close.args[0], HandleWritten(open));
        ASSERT_TRUE(close.returned);
        EXPECT_EQ(static_cast<MMRESULT>(close.result), MMSYSERR_NOERROR);
    }
}

class Ping : public WineTest {};

TEST_F(Ping, ThroughRundll32OpensAndClosesEveryWaveOutDevice) {
    const std::wstring host = Rundll32();
    const DebuggeeRecord run =
        orvo::wine::RunDebuggee(host, L"\"" + host + L"\" \"" + LibraryPath() + L"\",orvoPing", WatchingWaveOut(false));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.unhandledExceptions.empty()) << std::hex << run.unhandledExceptions.front();
    ExpectEveryDeviceOpenedAndClosed(run.calls);
}

ORVO_SCENARIO(InitThenSetBassMgmtMode) {
    orvo::wine::Note("init=" + std::to_string(orvoInit()));
    orvo::wine::Note("set=" + std::to_string(orvoSetBassMgmtMode(2)));
    return 0;
}

// The setter stores the mode and starts the system folder's rundll32 on this
// library, both named by full paths, without waiting for it: the child runs
// the ping and ends on its own.
TEST_F(Ping, BassMgmtSetterStartsThePingByFullPaths) {
    orvo::wine::WriteReferencePresets();
    const orvo::wine::ScenarioRun run = orvo::wine::RunScenario("InitThenSetBassMgmtMode", WatchingWaveOut(true));
    ASSERT_TRUE(run.record.finished);
    EXPECT_EQ(run.notes, (std::vector<std::string>{"init=0", "set=0"}));

    ASSERT_EQ(run.record.children.size(), 1u);
    const DebuggeeRecord::Child& child = run.record.children[0];
    EXPECT_EQ(Lower(child.imagePath), Lower(Rundll32()));
    EXPECT_EQ(child.commandLine, L"\"" + Rundll32() + L"\" \"" + LibraryPath() + L"\",orvoPing")
        << Narrow(child.commandLine);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0u);
    // The client itself opens no wave device; the child opens them all.
    EXPECT_EQ(CallsOf(run.record, child.processId).size(), run.record.calls.size()) << Describe(run.record.calls);
    ExpectEveryDeviceOpenedAndClosed(CallsOf(run.record, child.processId));

    // The selected endpoint's store holds the mode, in "NewBassMgmt" and in the block.
    int stores = 0;
    for (const orvo::wine::FixtureEndpoint& e : orvo::wine::kRenderEndpoints) {
        const std::wstring key = orvo::wine::EndpointStoreKey(e.id);
        if (!orvo::wine::ReadHklmDword(key.c_str(), L"NewBassMgmt")) continue;
        ++stores;
        EXPECT_EQ(orvo::wine::ReadHklmDword(key.c_str(), L"NewBassMgmt"), 2u);
        const auto block = orvo::wine::StoredBlock(e.id);
        ASSERT_TRUE(block);
        EXPECT_EQ(orvo::wine::WordAt(*block, orvo::wine::kBassMgmtModeOffset), 2);
    }
    EXPECT_EQ(stores, 1);
}

}  // namespace
