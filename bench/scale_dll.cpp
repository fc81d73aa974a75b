// The library as its users grow, through OrvoComm64.dll (under Wine, or on
// Windows):
//
//   fan-out  a commit in this process to the callback in the last of N
//            listening processes (N = 1, 4, 16), beside the same commit's
//            platform steps (RegCreateKeyEx, two RegSetValueEx, RegCloseKey,
//            PulseEvent) and N raw wakes and reads (in each listening process a
//            thread shaped like the monitor thread wakes, tests three events,
//            opens the key, reads the 180 bytes and closes it), in alternating
//            rounds.
//   storm    orvoSetWidth at 1 kHz for 2 s while 4 processes listen: the
//            setter's cost per call, each listener's processor time and codes
//            per second, and the time from the last commit until each
//            listener's block equals the store (the goal: always, within
//            50 ms, whatever the timing of the last pulse), beside the same
//            storm of raw steps. Then the same storm with busy clients, whose
//            callbacks take 0.8 ms each: most pulses meet a monitor thread in
//            its pass, the last one too.
//
//   orvo_bench_scale_dll [fanout|storm|all] [rounds] [storms]
//
// The processes share a section of memory and named events; times are the
// performance counter, which all processes read alike.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/effect_classes.h"
#include "rounds.h"
#include "support/library_support.h"
#include "wine_raw.h"

using namespace orvo::bench;

namespace {

constexpr wchar_t kRawEvent[] = L"Local\\OrvoBenchScaleRaw";
constexpr wchar_t kShared[] = L"Local\\OrvoBenchScaleShared";
constexpr wchar_t kReport[] = L"Local\\OrvoBenchScaleReport";
// Bounds the slots array in Shared; the largest group that FanOut starts (16) must not exceed it.
constexpr int kMaxListeners = 16;

// An event of its own for each listener: these are auto-reset events, and a single shared one
// would release just one waiting process per SetEvent.
std::wstring CommandEvent(int i) { return L"Local\\OrvoBenchScaleCommand." + std::to_wstring(i); }

// One listener's results, read by the coordinator without a lock. The order of writes carries the
// meaning: a time is stored before its value, and the window figures before windowDone, because
// the coordinator tests the latter and then reads the former.
struct Slot {
    volatile LONG64 libValue;  // the width the last code brought, and when
    volatile LONG64 libAt;
    volatile LONG64 rawValue;  // the first byte the raw thread last read, and when
    volatile LONG64 rawAt;
    volatile LONG64 started;
    volatile LONG64 windowDone;  // the number of the window whose figures follow
    volatile LONG64 windowCpu;   // 100-ns units
    volatile LONG64 windowCodes;
    volatile LONG64 windowEqual;  // counter ticks from the last commit; -1: never within a second
};

// Lies in the shared section, which Windows hands out zero-filled, so the first state is None with
// window 0. The coordinator writes everything outside the slots; the listeners write just their
// own slot.
struct Shared {
    enum Command : LONG { None, Begin, End, Quit };
    volatile LONG command;
    volatile LONG raw;
    volatile LONG callbackMicros;  // how long each callback of the window takes
    // Counts up from 1 and is not reset between groups of listeners, so a fresh slot, whose
    // windowDone is 0, cannot pass for a finished window.
    volatile LONG64 window;
    volatile LONG64 finalValue;
    volatile LONG64 lastCommit;
    Slot slots[kMaxListeners];
};

// The first caller creates the section and later callers open the same one, so both sides use this
// function. Returns null if either the section or the view cannot be had.
Shared* MapShared() {
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared), kShared);
    return m ? static_cast<Shared*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared))) : nullptr;
}

// Kernel plus user time of all threads of this process, in 100-ns units. In a listener that covers
// the raw thread and the forwarding thread as well as the library's own.
int64_t ProcessCpu() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    auto v = [](const FILETIME& f) { return (static_cast<int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return v(k) + v(u);
}

// Counter ticks in a millisecond: a frequency of 10,000,000 per second gives 10,000.
double TicksPerMs() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
}

// ---- the listening process

Shared* gShared;
Slot* gSlot;
HANDLE gReport;
// 1 between Begin and End. While it is set, the callback and the forwarding thread count or drop
// arrivals instead of reporting them one by one.
volatile LONG gWindow;
// The -1 cannot equal a width this program sets, so a listener that has had no code yet does not
// seem to be up to date.
volatile LONG64 gCodes, gLastValue = -1, gLastAt;
double gTicksPerMs;

// Has two modes. Outside a window it reports each width code to the coordinator through the slot;
// inside a window it counts the code, remembers the last width and then plays the busy client.
void __cdecl OnNotify(void*, uint32_t code, uint32_t) {
    if (code != ORVO_NOTIFY_WIDTH) return;
    const int64_t at = Now();
    const int64_t width = static_cast<int32_t>(orvoGetWidth());
    gLastValue = width;
    gLastAt = at;
    if (gWindow) {
        // callbackMicros is turned into ticks: 800 us at 10,000 ticks per ms is 800 * 10,000 /
        // 1000 = 8000 ticks. With 0 the loop ends at its first test.
        InterlockedIncrement64(&gCodes);
        // A busy client; Sleep's steps are too coarse for it.
        const int64_t until = at + static_cast<int64_t>(gShared->callbackMicros * gTicksPerMs / 1000.0);
        while (Now() < until) Sleep(0);
        // No SetEvent in a window: waking the coordinator for each code would disturb the setter
        // calls it is timing.
        return;
    }
    // The time goes first: FanOut waits for libValue to match and then reads libAt, so the other
    // order could pair a new width with an old time.
    gSlot->libAt = at;
    gSlot->libValue = width;
    SetEvent(gReport);
}

// The life of a child process: set up, announce itself, then obey commands until Quit. The result
// becomes the process's exit code: 3 if a shared object is missing, 4 if the library refuses to
// start or to register the callback.
int Listener(int index) {
    gShared = MapShared();
    gReport = CreateEventW(nullptr, FALSE, FALSE, kReport);
    HANDLE command = CreateEventW(nullptr, FALSE, FALSE, CommandEvent(index).c_str());
    // Manual-reset, unlike the other named events: a pulse then releases all the threads waiting
    // at that moment, in whichever process, where an auto-reset event would release one.
    HANDLE rawEvent = CreateEventW(nullptr, TRUE, FALSE, kRawEvent);
    if (!gShared || !gReport || !command || !rawEvent) return 3;
    // The slot and the tick rate must be set before the callback is registered, since OnNotify
    // uses both.
    gSlot = &gShared->slots[index];
    gTicksPerMs = TicksPerMs();
    if (orvoInit() != 0 || orvoRegisterNotificationCallback(&OnNotify, nullptr, 0) != 0) return 4;
    RawMonitor raw(rawEvent, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Hands the raw thread's arrivals on.
    std::thread forward([&] {
        // If both are signalled, the lower index is returned, so stop wins over a pending arrival.
        // A result other than "arrived" ends the loop.
        HANDLE both[] = {stop, raw.arrived};
        while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            // Arrivals in a window are not forwarded; the End branch takes their number from
            // raw.wakes.
            if (gWindow) continue;
            gSlot->rawAt = raw.at;
            gSlot->rawValue = raw.value;
            SetEvent(gReport);
        }
    });
    // Set only after the callback is registered and the raw monitor built, because Started() lets
    // the coordinator begin committing on the strength of it.
    gSlot->started = 1;
    SetEvent(gReport);
    int64_t cpuAtBegin = 0, wakesAtBegin = 0;
    bool rawWindow = false;
    for (;;) {
        WaitForSingleObject(command, INFINITE);
        const LONG what = gShared->command;
        if (what == Shared::Quit) break;
        if (what == Shared::Begin) {
            rawWindow = gShared->raw != 0;
            // The counts and the processor time are taken before gWindow opens the window.
            // raw.wakes runs on for the life of the process, so a window's share of it is a
            // difference.
            gCodes = 0;
            wakesAtBegin = raw.wakes;
            cpuAtBegin = ProcessCpu();
            gWindow = 1;
            continue;
        }
        if (what != Shared::End) continue;
        gWindow = 0;
        // Read before the search for the final value below, which may poll for a whole second and
        // would otherwise be charged to the storm.
        const int64_t cpu = ProcessCpu() - cpuAtBegin;
        const int64_t codes = rawWindow ? raw.wakes - wakesAtBegin : gCodes;
        const int64_t finalValue = gShared->finalValue, lastCommit = gShared->lastCommit;
        int64_t equal = -1;
        // Raw storms keep equal at -1; Storm does not read it for them.
        if (!rawWindow) {
            // If the last code brought the final width, its arrival time is the answer. Otherwise
            // the width is polled, and the time found is when this loop first saw it, which is an
            // upper limit: the block may have been equal earlier.
            if (gLastValue == finalValue) {
                equal = gLastAt - lastCommit;
            } else {
                // No code has brought it: look at the block itself for a second.
                const double perMs = TicksPerMs();
                for (const int64_t until = Now() + static_cast<int64_t>(1000 * perMs); Now() < until;) {
                    if (static_cast<int32_t>(orvoGetWidth()) == finalValue) {
                        equal = Now() - lastCommit;
                        break;
                    }
                    Sleep(0);
                }
            }
        }
        gSlot->windowCpu = cpu;
        gSlot->windowCodes = codes;
        gSlot->windowEqual = equal;
        // Must come last: it tells Storm that the three figures above belong to this window.
        gSlot->windowDone = gShared->window;
        SetEvent(gReport);
    }
    // The thread has to be joined before it goes out of scope, as destroying a joinable
    // std::thread ends the process; it also uses raw and stop, which must outlive it.
    SetEvent(stop);
    forward.join();
    orvoUnregisterNotificationCallback();
    orvoFree();
    return 0;
}

// ---- the coordinating (committing) process

class Listeners {
public:
    // Starts n copies of this executable, each told its index. If one cannot be started the
    // constructor stops there, so callers must compare Count() with the n they asked for.
    Listeners(Shared* shared, int n) : shared_(shared), report_(CreateEventW(nullptr, FALSE, FALSE, kReport)) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        for (int i = 0; i < n; ++i) {
            // Cleared before the process exists, so that a started flag or a width left by the
            // previous group is not taken for the new one's.
            shared_->slots[i] = Slot{};
            // Created before the child runs: an auto-reset event stays signalled until a wait
            // takes it, so a command sent early is still found.
            commands_.push_back(CreateEventW(nullptr, FALSE, FALSE, CommandEvent(i).c_str()));
            std::wstring line = L"\"" + std::wstring(self) + L"\" --listener " + std::to_wstring(i);
            STARTUPINFOW si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            // line.data() is passed because CreateProcessW may write to the command line, so it
            // must not be a constant string. The null environment lets the child inherit this
            // process's, including the ProgramData that main sets.
            if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
            CloseHandle(pi.hThread);
            processes_.push_back(pi.hProcess);
        }
    }
    // Waits for the processes to exit, up to 20 s for each, because the next group uses the same
    // slots and event names. Early returns in the callers pass through here too.
    ~Listeners() {
        Tell(Shared::Quit);
        for (HANDLE p : processes_) {
            WaitForSingleObject(p, 20000);
            CloseHandle(p);
        }
        for (HANDLE c : commands_) CloseHandle(c);
        CloseHandle(report_);
    }
    // Allows 60 s for all to report. False also if no process was started, as an empty group would
    // otherwise count as complete.
    bool Started() {
        for (const DWORD until = GetTickCount() + 60000; GetTickCount() < until;) {
            int started = 0;
            for (size_t i = 0; i < processes_.size(); ++i) started += shared_->slots[i].started ? 1 : 0;
            if (started == static_cast<int>(processes_.size()) && !processes_.empty()) return true;
            // All listeners signal one auto-reset event, so several signals can merge into one
            // wake. The slots are the truth; the event and the 100 ms limit merely say when to
            // look again.
            WaitForSingleObject(report_, 100);
        }
        return false;
    }
    // The command is stored before the events are set, as a listener reads it on waking. There is
    // no queue: a second command sent too soon replaces the first.
    void Tell(LONG command) {
        shared_->command = command;
        for (HANDLE c : commands_) SetEvent(c);
    }
    // Waits until `done(i)` holds for every listener; false after the time-out.
    template <class Done>
    bool Await(Done&& done, DWORD timeoutMs) {
        // All slots are tested before each wait and again after it, so merged signals do no harm:
        // 16 reports may give one wake, and that one look sees them all. A report that comes
        // between the test and the wait leaves the event set, and the wait returns at once.
        for (const DWORD until = GetTickCount() + timeoutMs;;) {
            bool all = true;
            for (size_t i = 0; i < processes_.size() && all; ++i) all = done(shared_->slots[i]);
            if (all) return true;
            const DWORD now = GetTickCount();
            if (now >= until) return false;
            WaitForSingleObject(report_, until - now);
        }
    }
    // The processes actually started, which can be fewer than were asked for.
    int Count() const { return static_cast<int>(processes_.size()); }

private:
    Shared* shared_;
    HANDLE report_;
    std::vector<HANDLE> commands_;
    std::vector<HANDLE> processes_;
};

// Times single commits for three group sizes. Each group lives for one pass of the loop, so its
// processes are gone before the next, larger one starts.
void FanOut(Shared* shared, Table& table, int rounds) {
    HANDLE rawEvent = CreateEventW(nullptr, TRUE, FALSE, kRawEvent);
    for (int n : {1, 4, 16}) {
        Listeners listeners(shared, n);
        if (listeners.Count() != n || !listeners.Started()) {
            std::printf("cannot start %d listening processes\n", n);
            return;
        }
        std::vector<double> library, raw, calls;
        int lost = 0;
        BYTE block[180] = {};
        int64_t width = 1000;
        for (int i = 0; i < 2 * rounds; ++i) {
            // Gives the order raw, library, library, raw and repeats it: i = 0 and 3 are raw, 1
            // and 2 are not. Each pair holds one of both, and a slow drift of the machine falls on
            // both alike.
            const bool isRaw = (i % 2 == 0) == ((i / 2) % 2 == 0);
            // The waiting threads are back in their waits (a pulse finds only
            // a thread that waits).
            Sleep(n >= 16 ? 6 : 2);
            // The raw block carries the value in one byte, so it runs from 1 to 250 and starts
            // over (i = 249 gives 250, i = 250 gives 1). It is never 0, the value the slots are
            // cleared to. Library widths just count up, so an earlier one cannot match.
            const int64_t want = isRaw ? (i % 250) + 1 : ++width;
            if (isRaw)
                for (int k = 0; k < n; ++k) shared->slots[k].rawValue = 0;
            const int64_t t0 = Now();
            if (isRaw) {
                RawCommit(rawEvent, block, static_cast<BYTE>(want));
            } else {
                orvoSetWidth(static_cast<int32_t>(want));
                // The setter's own duration, taken when it returns and before any wait for the
                // listeners.
                calls.push_back(Micros(Now() - t0));
            }
            const bool arrived =
                listeners.Await([&](const Slot& s) { return isRaw ? s.rawValue == want : s.libValue == want; }, 2000);
            // A round that not all listeners saw within 2 s has no last arrival, so it is counted
            // and left out of the latencies. Raw and library losses share the one count.
            if (!arrived) {
                ++lost;
                continue;
            }
            // The slowest listener decides the round: arrivals 40, 55 and 90 us after t0 make it
            // 90.
            int64_t last = 0;
            for (int k = 0; k < n; ++k) {
                const int64_t at = isRaw ? shared->slots[k].rawAt : shared->slots[k].libAt;
                last = std::max(last, at);
            }
            (isRaw ? raw : library).push_back(Micros(last - t0));
        }
        const std::string who = std::to_string(n) + (n == 1 ? " listening process" : " listening processes");
        table.Add({"commit -> callback in the last of " + who + ", median", Median(library), "us",
                   "commit's platform steps + " + std::to_string(n) + " raw wakes and reads, median", Median(raw), 1.2,
                   lost ? std::to_string(lost) + " rounds lost" : ""});
        table.Add({"the same, p99", Percentile(library, 0.99), "us", "raw, p99", Percentile(raw, 0.99), 0, ""});
        table.Add({"the committing call (orvoSetWidth) with " + who + ", median", Median(calls), "us", "", 0, 0, ""});
    }
    CloseHandle(rawEvent);
}

// Collected over all storms of one kind: calls gains 2000 entries per storm, the other vectors one
// per listener that answered, so 5 storms with 4 listeners give up to 20.
struct StormFigures {
    std::vector<double> calls, cpuMsPerSecond, codesPerSecond, equalMs;
};

// Runs one storm and adds its figures to f. value is a reference and keeps counting from storm to
// storm, so a final value left over from an earlier storm cannot pass for this one's.
void Storm(Shared* shared, Listeners& listeners, HANDLE rawEvent, bool isRaw, int64_t& value, StormFigures& f) {
    constexpr int kCommits = 2000;  // 1 kHz for 2 s
    // Set before Begin, when the listeners read it to choose which count they will return.
    shared->raw = isRaw ? 1 : 0;
    listeners.Tell(Shared::Begin);
    // Gives the listeners time to take Begin and note their starting figures before the first
    // commit.
    Sleep(20);
    BYTE block[180] = {};
    const double perMs = TicksPerMs();
    const int64_t begin = Now();
    int64_t lastCommit = 0;
    for (int i = 0; i < kCommits; ++i) {
        // Due times are reckoned from begin, not from the previous commit, so delays do not add
        // up: at 10,000 ticks per ms the fifth commit is due at begin + 50,000 however late the
        // fourth was. Late commits follow one another at once until the schedule is met again.
        const int64_t due = begin + static_cast<int64_t>((i + 1) * perMs);
        while (Now() < due) {
            // Gives up the processor while more than half a millisecond remains, then spins so as
            // not to miss the moment.
            if (due - Now() > static_cast<int64_t>(perMs / 2)) Sleep(0);
        }
        ++value;
        // Taken before the call, so after the loop it holds the start of the last commit, and the
        // time to equality includes that commit's own cost.
        lastCommit = Now();
        if (isRaw)
            RawCommit(rawEvent, block, static_cast<BYTE>(value));
        else
            orvoSetWidth(static_cast<int32_t>(value));
        f.calls.push_back(Micros(Now() - lastCommit));
    }
    const double seconds = Micros(Now() - begin) / 1e6;
    // The window number, final value and commit time must all be in place before End, on which the
    // listeners read them.
    const int64_t window = InterlockedIncrement64(&shared->window);
    shared->finalValue = value;
    shared->lastCommit = lastCommit;
    listeners.Tell(Shared::End);
    // Longer than the second a listener may spend looking for the final value, so that "never
    // equal" can still be reported.
    listeners.Await([&](const Slot& s) { return s.windowDone == window; }, 5000);
    for (int k = 0; k < listeners.Count(); ++k) {
        const Slot& s = shared->slots[k];
        if (s.windowDone != window) continue;
        // Units of 100 ns become milliseconds and then a rate: 300,000 units are 30 ms, over 2 s
        // that is 15 ms per second.
        f.cpuMsPerSecond.push_back(static_cast<double>(s.windowCpu) / 1e4 / seconds);
        f.codesPerSecond.push_back(static_cast<double>(s.windowCodes) / seconds);
        // The -1 is passed on unconverted as a mark for StormTable, which counts it apart.
        if (!isRaw) f.equalMs.push_back(s.windowEqual < 0 ? -1 : Micros(s.windowEqual) / 1000.0);
    }
}

// `callbackMicros` 0: the storms beside raw ones; else library storms alone,
// with callbacks that take that long.
void StormTable(Shared* shared, Table& table, int storms, LONG callbackMicros) {
    HANDLE rawEvent = CreateEventW(nullptr, TRUE, FALSE, kRawEvent);
    Listeners listeners(shared, 4);
    if (listeners.Count() != 4 || !listeners.Started()) {
        std::printf("cannot start the listening processes\n");
        return;
    }
    StormFigures library, raw;
    int64_t value = 100000;
    shared->callbackMicros = callbackMicros;
    for (int s = 0; s < storms; ++s)
        for (int half = 0; half < 2; ++half) {
            // The kind that goes first changes with each s: raw then library for s = 0, library
            // then raw for s = 1.
            const bool isRaw = (half == 0) == (s % 2 == 0);
            // The raw thread has no callback to slow down, so busy storms have no raw counterpart.
            if (isRaw && callbackMicros) continue;
            Storm(shared, listeners, rawEvent, isRaw, value, isRaw ? raw : library);
        }
    shared->callbackMicros = 0;
    // Listeners that never became equal are kept out of the median, which would otherwise be
    // pulled down by their -1. They show in the note, and the worst-case row then reads 1000 ms:
    // with one -1 among 20, the median is that of the other 19.
    int never = 0, late = 0;
    double worst = 0;
    std::vector<double> equal;
    for (double ms : library.equalMs) {
        if (ms < 0) {
            ++never;
            continue;
        }
        equal.push_back(ms);
        worst = std::max(worst, ms);
        if (ms > 50) ++late;
    }
    char note[160];
    std::snprintf(note, sizeof note,
                  "%zu listener-storms: %d never equal within 1 s, %d later than 50 ms; worst %.3g ms",
                  library.equalMs.size(), never, late, worst);
    // max_element on an empty vector returns end(), which must not be dereferenced; 0 stands in
    // when no listener answered.
    auto highest = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    if (callbackMicros) {
        table.Add({"codes per second per listener, median", Median(library.codesPerSecond), "per s",
                   "commits per second", 1000, 0, ""});
        table.Add({"last commit -> every listener's block equals the store, median", Median(equal), "ms", "the goal",
                   50, 1, note});
        table.Add(
            {"the same, worst (never within 1 s counts as 1 s)", never ? 1000.0 : worst, "ms", "the goal", 50, 1, ""});
        CloseHandle(rawEvent);
        return;
    }
    table.Add({"setter during the storm (orvoSetWidth at 1 kHz, 4 listening), median", Median(library.calls), "us",
               "the commit's platform steps raw, median", Median(raw.calls), 0, ""});
    table.Add({"the same, p99", Percentile(library.calls, 0.99), "us", "raw, p99", Percentile(raw.calls, 0.99), 0, ""});
    table.Add({"listener's processor time, median of listeners", Median(library.cpuMsPerSecond), "ms per s",
               "a raw listener (wake and read per commit)", Median(raw.cpuMsPerSecond), 0, ""});
    table.Add({"listener's processor time, highest", highest(library.cpuMsPerSecond), "ms per s", "raw, highest",
               highest(raw.cpuMsPerSecond), 0, ""});
    table.Add({"codes per second per listener, median", Median(library.codesPerSecond), "per s", "raw wakes per second",
               Median(raw.codesPerSecond), 0, "1000 commits per second"});
    table.Add({"last commit -> every listener's block equals the store, median", Median(equal), "ms", "the goal", 50, 1,
               note});
    table.Add(
        {"the same, worst (never within 1 s counts as 1 s)", never ? 1000.0 : worst, "ms", "the goal", 50, 1, ""});
    CloseHandle(rawEvent);
}

}  // namespace

// One executable plays both parts. The --listener branch comes first and skips the set-up, which
// the coordinator has done before it starts any child.
int main(int argc, char** argv) {
    int rc = 0;
    if (argc > 2 && std::string(argv[1]) == "--listener") {
        rc = Listener(std::atoi(argv[2]));
    } else {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const std::string what = argc > 1 ? argv[1] : "all";
        // atoi gives 0 for text that is not a number, so such an argument ends up at the minimum
        // of 5 rounds, and for storms below at 1.
        const int rounds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 100;
        const int storms = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
        const std::wstring clsid = orvo::wine::GuidText(orvo::kPlaybackEffectClasses[0].clsid);
        for (const auto& e : orvo::wine::kRenderEndpoints) orvo::wine::SetEndpointEffectClsid(e.id, clsid.c_str());
        SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData");
        orvo::wine::WriteReferencePresets(10, 40);
        Shared* shared = MapShared();
        if (!shared || orvoInit() != 0) {
            std::printf("orvoInit failed\n");
            rc = 3;
        } else {
            if (what == "fanout" || what == "all") {
                Table t;
                FanOut(shared, t, rounds);
                t.Print("OrvoComm64.dll under Wine: a commit to the callback in the last of N listening processes");
            }
            if (what == "storm" || what == "all") {
                Table t;
                StormTable(shared, t, storms, 0);
                t.Print("OrvoComm64.dll under Wine: a setter storm at 1 kHz for 2 s with 4 listening processes");
                Table busy;
                StormTable(shared, busy, storms, 800);
                busy.Print(
                    "OrvoComm64.dll under Wine: the same storm, each listener's callback taking 0.8 ms (a busy "
                    "client)");
            }
            orvoFree();
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRawKey);
        }
    }
    // TerminateProcess does not flush the C library's buffers, so without this the tables could be
    // lost when the output goes to a file or a pipe. It runs no static destructors or exit
    // handlers either, and rc reaches the caller as the exit code.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
}
