// The exported calls beside their limits, on the build it is compiled for: the
// Linux shared library over the simulated machine, or OrvoComm64.dll under
// Wine (or Windows).
//
//   getters      each against an empty export of the benchmark's own shared
//                library (empty_export.c) with the same arguments
//   setter       orvoSetWidth against the platform work a commit needs, done
//                with the raw calls in this process: the two value writes and
//                the pulse, and a thread that wakes for the pulse and reads
//                the 180 bytes back (as the library's own monitor thread does)
//   allocations  heap allocations per getter and per setter (Linux: every
//                allocation of the process is counted)
//
//   orvo_bench_exports [rounds]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <ctime>

#include "orvocomm.h"
#include "rounds.h"

extern "C" {
// C linkage, so the names match the exports of empty_export.c. Run pairs each getter with the one
// that takes as many arguments: benchEmpty0 for orvoGetWidth, benchEmpty1 for the calls with one
// argument, benchEmpty2 for orvoGetPlaybackChannelVolume.
uint32_t ORVO_CALL benchEmpty0(void);
uint32_t ORVO_CALL benchEmpty1(int32_t);
uint32_t ORVO_CALL benchEmpty2(int32_t, int32_t);
}

#if defined(_WIN32)
#include <windows.h>

#include "platform/effect_classes.h"
#include "support/library_support.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <new>

// Every heap allocation of the process, the library's included: the shared
// library's operator new resolves to this one.
static std::atomic<uint64_t> gAllocations{0};
// malloc(0) may return null, so a request for 0 bytes becomes 1 and null then means only that
// memory ran out. Relaxed order is enough, because the counter is a plain total and no other data
// depends on it.
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The memory came from malloc above, so both forms of delete must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

using namespace orvo::bench;

namespace {

// Rounds passed to Alternate for every pair; main can replace it, with 3 as the least.
int gRounds = 21;

// The raw platform work of one commit, and the wake-up of a thread that reads
// the value back, as the library's monitor thread does.
class RawCommit {
public:
#if defined(_WIN32)
    RawCommit() {
        event_ = CreateEventW(nullptr, TRUE, FALSE, L"Local\\OrvoBenchRawEvent");
        quit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        other1_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        other2_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Started last, because the thread uses the four handles at once. other1_ and other2_ are
        // never signalled; they only give the wait and the tests after it the library monitor's
        // shape.
        waiter_ = std::thread([this] {
            HANDLE all[] = {quit_, event_, other1_, other2_};
            for (;;) {
                WaitForMultipleObjects(4, all, FALSE, INFINITE);
                // quit_ is a manual-reset event and stays signalled, so a thread that was busy
                // reading when the destructor set it still sees it on its next pass.
                if (WaitForSingleObject(quit_, 0) == WAIT_OBJECT_0) return;
                WaitForSingleObject(other1_, 0);
                WaitForSingleObject(other2_, 0);
                HKEY key;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, 0xF013F, &key) == ERROR_SUCCESS) {
                    BYTE data[180];
                    DWORD size = sizeof data, type = 0;
                    RegGetValueW(key, nullptr, L"ParamData", RRF_RT_REG_BINARY, &type, data, &size);
                    RegCloseKey(key);
                }
            }
        });
    }
    // The order matters: signal, join, then close the handles the thread waits on. The key goes
    // last, when nothing opens it any more.
    ~RawCommit() {
        SetEvent(quit_);
        waiter_.join();
        for (HANDLE h : {event_, quit_, other1_, other2_}) CloseHandle(h);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    }
    // Both values are written and the key is closed before the pulse, so the woken thread finds
    // the new block in place.
    void Commit() {
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, 0xF013F, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        const DWORD now = GetTickCount();
        RegSetValueExW(key, L"ParamDataTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&now), 4);
        RegSetValueExW(key, L"ParamData", 0, REG_BINARY, block_, sizeof block_);
        RegCloseKey(key);
        // A pulse releases the threads waiting at that moment and leaves the event unsignalled.
        // Commit doesn't wait for the thread to finish its read.
        PulseEvent(event_);
    }
    static constexpr const char* kWhat = "raw RegCreateKeyEx, 2x RegSetValueEx, close, PulseEvent + wake, 3 tests, open, RegGetValue, close";

private:
    static constexpr wchar_t kKey[] = L"Software\\OrvoBenchRaw";
    HANDLE event_, quit_, other1_, other2_;
    BYTE block_[180] = {};
    std::thread waiter_;
#else
    // The file gets its 180 bytes and the socket its address before the thread starts, so the
    // first wake-up already finds a full block to read.
    explicit RawCommit(const std::string& dir) {
        const std::string path = dir + "/raw-value";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        (void)!::pwrite(fd_, block_, sizeof block_, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string sock = dir + "/raw-socket";
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
        listen_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        (void)!::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        addr_ = addr;
        send_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        waiter_ = std::thread([this] {
            for (;;) {
                pollfd p{listen_, POLLIN, 0};
                ::poll(&p, 1, -1);
                char byte;
                // Takes one datagram per pass. A 'p' goes on to the read, a 'q' ends the thread.
                // MSG_DONTWAIT leaves poll as the only place where the thread blocks.
                if (::recv(listen_, &byte, 1, MSG_DONTWAIT) == 1 && byte == 'q') return;
                uint8_t data[180];
                (void)!::pread(fd_, data, sizeof data, 0);
            }
        });
    }
    // The 'q' is sent without MSG_DONTWAIT: with a full queue it waits for room instead of being
    // dropped, which would leave join waiting forever. The descriptors are closed only after the
    // join, since the thread still uses them.
    ~RawCommit() {
        const char q = 'q';
        ::sendto(send_, &q, 1, 0, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_);
        waiter_.join();
        ::close(fd_);
        ::close(listen_);
        ::close(send_);
    }
    void Commit() {
        // The 4 bytes go to offset 180, right behind the block, so the two writes don't overlap.
        const uint32_t now = 1;
        (void)!::pwrite(fd_, &now, 4, 180);
        (void)!::pwrite(fd_, block_, sizeof block_, 0);
        // Sent after both writes, so the woken thread reads the new block. With MSG_DONTWAIT a
        // full queue drops the datagram and Commit never waits for the reader.
        const char p = 'p';
        ::sendto(send_, &p, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_);
    }
    static constexpr const char* kWhat = "raw 4- and 180-byte pwrite + one datagram, woken thread's 180-byte pread";

private:
    int fd_ = -1, listen_ = -1, send_ = -1;
    sockaddr_un addr_{};
    uint8_t block_[180] = {};
    std::thread waiter_;
#endif
};

// Processor time of the whole process, in milliseconds.
double ProcessCpuMs() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& f) {
        // FILETIME counts units of 100 ns, 10000 to the millisecond: 25000 units are 2.5 ms. The
        // high half is widened before the shift, or its bits would be lost.
        return static_cast<double>(uint64_t{f.dwHighDateTime} << 32 | f.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
#else
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Covers all threads of the process: 1 s and 500000000 ns give 1500 ms.
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

template <class F>
double AllocationsPerCall(F&& f) {
#if defined(_WIN32)
    (void)f;
    // operator new is not replaced in this build, so there is no count to report.
    return -1;
#else
    constexpr int kCalls = 1000;
    // One call outside the count, so allocations made only on first use don't show. The counter
    // covers the whole process, so what other threads allocate during the loop is included: 2000
    // allocations over 1000 calls give 2.0.
    f();
    const uint64_t before = gAllocations.load();
    for (int i = 0; i < kCalls; ++i) f();
    return static_cast<double>(gAllocations.load() - before) / kCalls;
#endif
}

int Run() {
    if (orvoInit() != 0) {
        std::printf("orvoInit failed\n");
        return 3;
    }
    // Without this check the rows below could time the getters' error path instead of a real read.
    if (orvoGetWidth() == ORVO_ERROR || orvoGetMasterPlaybackVolume(0) == ORVO_ERROR) {
        std::printf("the selected playback endpoint has no effect processor or no volume\n");
        return 4;
    }
    Table table;
    struct Getter {
        const char* what;
        const char* empty;
        uint32_t (*call)();
        uint32_t (*baseline)();
    };
    constexpr int kCalls = 200000;
    // Each lambda arrives as its own type, so both sides are wrapped alike and differ only in the
    // exported function they call.
    auto getter = [&](const char* what, const char* empty, auto call, auto baseline) {
        const Pair p = Alternate([&] { gSink = call(); }, [&] { gSink = baseline(); }, gRounds, kCalls);
        table.Add({what, p.subject, "ns", empty, p.baseline, 1.5, ""});
    };
    getter("orvoGetWidth()", "empty export, no argument", [] { return orvoGetWidth(); }, [] { return benchEmpty0(); });
    getter("orvoGetUserEQBandGain(3)", "empty export, 1 argument", [] { return orvoGetUserEQBandGain(3); },
           [] { return benchEmpty1(3); });
    getter("orvoGetMasterPlaybackVolume(0)", "empty export, 1 argument", [] { return orvoGetMasterPlaybackVolume(0); },
           [] { return benchEmpty1(0); });
    getter("orvoGetMasterPlaybackMute(0)", "empty export, 1 argument", [] { return orvoGetMasterPlaybackMute(0); },
           [] { return benchEmpty1(0); });
    getter("orvoGetPlaybackChannelVolume(0, 1)", "empty export, 2 arguments",
           [] { return orvoGetPlaybackChannelVolume(0, 1); }, [] { return benchEmpty2(0, 1); });

    {
#if defined(_WIN32)
        // Lives only in this block: its thread has ended before the idle processor time is taken
        // below.
        RawCommit raw;
#else
        const char* dir = std::getenv("ORVO_SIM_DIR");
        RawCommit raw(dir ? dir : "/tmp");
#endif
        int32_t width = 0;
        // The mask keeps the width in 0 to 63: 62, 63, 0, 1. Two calls in a row never pass the
        // same value. Results are in nanoseconds, hence the division by 1000 for the rows in
        // microseconds.
        const Pair p = Alternate([&] { gSink = orvoSetWidth(++width & 63); }, [&] { raw.Commit(); }, gRounds, 200);
#if defined(_WIN32)
        table.Add({"orvoSetWidth (commit, pulse, own monitor's pass)", p.subject / 1000, "us", RawCommit::kWhat,
                   p.baseline / 1000, 1.2, ""});
#else
        table.Add({"orvoSetWidth (commit, pulse, own monitor's pass)", p.subject / 1000, "us", RawCommit::kWhat,
                   p.baseline / 1000, 0, ""});
#endif
    }
#if !defined(_WIN32)
    const double getterAllocs = AllocationsPerCall([] { gSink = orvoGetWidth() + orvoGetMasterPlaybackVolume(0); });
    int32_t w = 0;
    const double setterAllocs = AllocationsPerCall([&] { gSink = orvoSetWidth(++w & 63); });
    table.Add({"heap allocations per getter call", getterAllocs, "", "(none allowed)", 0, 0, ""});
    table.Add({"heap allocations per orvoSetWidth, library and simulated machine", setterAllocs, "",
               "(the library's own part: none)", 0, 0, ""});
#endif
    {
        // Two idle seconds with the library up, its monitor thread waiting.
        const double before = ProcessCpuMs();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Divided by the two seconds slept: 3 ms used give 1.5 ms per s.
        table.Add({"processor time while idle (monitor thread waiting)", (ProcessCpuMs() - before) / 2, "ms per s",
                   "(none)", 0, 0, ""});
    }
    // Only now, because the idle measurement needs the monitor thread running.
    orvoFree();
#if defined(_WIN32)
    table.Print("OrvoComm64.dll under Wine: exported calls");
#else
    table.Print("Linux build (shared library over the simulated machine): exported calls");
#endif
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and so also gives 3 rounds.
    if (argc > 1) gRounds = std::max(3, std::atoi(argv[1]));
#if defined(_WIN32)
    // The fixture's endpoints carry this system's effect processor.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::wstring clsid = orvo::wine::GuidText(orvo::kPlaybackEffectClasses[0].clsid);
    for (const auto& e : orvo::wine::kRenderEndpoints) orvo::wine::SetEndpointEffectClsid(e.id, clsid.c_str());
    SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData");
    orvo::wine::WriteReferencePresets(10, 40);
    const int rc = Run();
    // TerminateProcess doesn't flush the C streams, so without this the printed table could be
    // lost.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
#else
    // A machine of its own: the default machine in a fresh state folder.
    char dirTemplate[] = "/tmp/orvo-bench-XXXXXX";
    // mkdtemp writes the final name into the array, which from here on holds the real path.
    if (!::mkdtemp(dirTemplate)) return 2;
    ::setenv("ORVO_SIM_DIR", dirTemplate, 1);
    ::setenv("ORVO_SIM_MACHINE", "default", 1);
    const int rc = Run();
    std::error_code ec;
    // Also runs when Run failed. With the error code a failed removal doesn't throw, and the exit
    // code stays that of Run.
    std::filesystem::remove_all(dirTemplate, ec);
    return rc;
#endif
}
