// The library as its users grow, on the simulated machine (Linux build):
//
//   fan-out  a commit in this process to the callback in the last of N
//            listening processes (N = 1, 4, 16), beside the same commit's
//            platform steps done raw (a 4- and a 180-byte pwrite, one datagram
//            per listening process) and N raw wakes and reads (a thread that
//            polls its socket wakes, reads the 180 bytes and takes the time),
//            in alternating rounds.
//   storm    a setter called at 1 kHz for 2 s while 4 processes listen: the
//            setter's cost per call, each listener's processor time and codes
//            per second, and the time from the last commit until each
//            listener's block equals the store (the goal: always, within
//            50 ms); beside them the same storm of raw steps. Then the same
//            storm with busy clients, whose callbacks take 0.8 ms each: most
//            pulses meet a monitor thread in its pass, the last one too.
//   growth   orvoInit and a rebuild at 1+1, 4+4 and 16+16 endpoints, each
//            playback endpoint with two jacks, a loudness switch and a volume
//            stage, each record endpoint with automatic gain and a boost stage;
//            beside them a walk through the platform of the calls a scan of
//            that machine makes.
//
//   orvo_bench_scale [fanout|storm|growth|all] [rounds] [storms]
//
// The processes share one fresh machine directory; times are the system-wide
// monotonic clock. Nothing here is a test: the figures are printed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvocomm.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "raw_scan.h"
#include "rounds.h"
#include "whole_io.h"

extern char** environ;

namespace {

using namespace orvo;
using namespace orvo::bench;

constexpr char16_t kSpeakers[] = u"{0.0.0.00000000}.{bench-speakers}";
constexpr char16_t kEffect[] = u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}";

int64_t NowNs() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t CpuNs() {
    rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return (static_cast<int64_t>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000 + u.ru_utime.tv_usec +
            u.ru_stime.tv_usec) *
           1000;
}

std::string Dir() { return std::getenv("ORVO_SIM_DIR"); }
std::string RawFile() { return Dir() + "/../raw-value"; }

sockaddr_un RawAddress(int listener) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/../raw-%d", Dir().c_str(), listener);
    return addr;
}

// What a listening process reports; one write of it is atomic on a pipe.
struct Record {
    enum Kind : uint32_t { Ready, Library, Raw, Window } kind;
    uint32_t listener;
    int64_t value;  // the width (Library), the round (Raw, Ready)
    int64_t at;     // the time it arrived; for Window the time the block equalled the store (-1: never)
    int64_t cpu;    // Window: processor time of the window
    int64_t codes;  // Window: codes (or raw wakes) in the window
};
static_assert(sizeof(Record) <= PIPE_BUF);

// What the coordinator tells a listening process.
struct Command {
    enum Kind : uint32_t { Sync, Begin, End, Quit } kind;
    uint32_t raw;             // the window is a raw storm
    uint32_t callbackMicros;  // Begin: how long each callback of the window takes
    int64_t finalValue;       // Sync: its number
    int64_t lastCommit;
};

// ---- the listening process

struct ListenerState {
    std::mutex mutex;
    std::condition_variable cv;
    int index = 0;
    int out = 1;
    bool window = false;
    bool rawWindow = false;
    uint32_t callbackMicros = 0;
    int64_t codes = 0;
    int64_t rawWakes = 0;
    int64_t lastValue = -1;
    int64_t lastAt = 0;
};
ListenerState gL;

void Report(const Record& r) {
    std::lock_guard lock(gL.mutex);
    WriteAll(gL.out, &r, sizeof r);
}

void OnNotify(void*, uint32_t code, uint32_t) {
    if (code != ORVO_NOTIFY_WIDTH) return;
    const int64_t at = NowNs();
    const int64_t width = static_cast<int32_t>(orvoGetWidth());
    std::unique_lock lock(gL.mutex);
    gL.lastValue = width;
    gL.lastAt = at;
    if (gL.window) {
        ++gL.codes;
        const auto busy = std::chrono::microseconds(gL.callbackMicros);
        lock.unlock();
        if (busy.count() > 0) std::this_thread::sleep_for(busy);
        return;
    }
    const Record r{Record::Library, static_cast<uint32_t>(gL.index), width, at, 0, 0};
    WriteAll(gL.out, &r, sizeof r);
}

void RawWaiter(int sock, int file) {
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) continue;
        int64_t round = 0;
        if (::recv(sock, &round, sizeof round, 0) != sizeof round || round < 0) return;
        uint8_t block[180];
        if (::pread(file, block, sizeof block, 64) != sizeof block) continue;
        const int64_t at = NowNs();
        {
            std::lock_guard lock(gL.mutex);
            if (gL.window) {
                ++gL.rawWakes;
                continue;
            }
        }
        Report({Record::Raw, static_cast<uint32_t>(gL.index), round, at, 0, 0});
    }
}

int Listener(int index) {
    gL.index = index;
    sim::Machine::Get().AddPlayback(kSpeakers).PostMixEffect(kEffect).SetDefault();
    if (orvoInit() != 0 || orvoRegisterNotificationCallback(&OnNotify, nullptr, 0) != 0) return 3;
    const int file = ::open(RawFile().c_str(), O_RDONLY | O_CLOEXEC);
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = RawAddress(index);
    ::unlink(addr.sun_path);
    if (file < 0 || sock < 0 || ::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 4;
    std::thread(RawWaiter, sock, file).detach();

    int64_t cpuAtBegin = 0;
    for (;;) {
        Command c;
        if (!ReadAll(0, &c, sizeof c) || c.kind == Command::Quit) break;
        if (c.kind == Command::Sync) {
            // Says so once the monitor thread waits: a pulse releases only
            // threads that wait at that moment.
            sim::WaitForCommitWaiters(1, std::chrono::seconds(5));
            Report({Record::Ready, static_cast<uint32_t>(index), c.finalValue, NowNs(), 0, 0});
            continue;
        }
        if (c.kind == Command::Begin) {
            std::lock_guard lock(gL.mutex);
            gL.window = true;
            gL.rawWindow = c.raw != 0;
            gL.callbackMicros = c.callbackMicros;
            gL.codes = gL.rawWakes = 0;
            cpuAtBegin = CpuNs();
            continue;
        }
        // The end of a storm: the processor time of the window, then how long
        // until the block holds the store's last value.
        int64_t cpu, codes, equalAt = -1;
        {
            std::lock_guard lock(gL.mutex);
            gL.window = false;
            cpu = CpuNs() - cpuAtBegin;
            codes = gL.rawWindow ? gL.rawWakes : gL.codes;
            if (!gL.rawWindow && gL.lastValue == c.finalValue) equalAt = gL.lastAt;
        }
        if (!c.raw && equalAt < 0) {
            // No code has brought it: look at the block itself for a second.
            for (const int64_t until = NowNs() + 1000000000; NowNs() < until;) {
                if (static_cast<int32_t>(orvoGetWidth()) == c.finalValue) {
                    equalAt = NowNs();
                    break;
                }
                ::usleep(100);
            }
        }
        Report({Record::Window, static_cast<uint32_t>(index), c.finalValue, equalAt < 0 ? -1 : equalAt - c.lastCommit,
                cpu, codes});
    }
    orvoUnregisterNotificationCallback();
    orvoFree();
    // The raw thread still waits: the process ends without unwinding it.
    std::fflush(nullptr);
    ::_exit(0);
}

// ---- the coordinating (committing) process

struct Listeners {
    std::vector<pid_t> pids;
    std::vector<int> commands;
    int results = -1;

    bool Start(const char* self, int n) {
        int results2[2];
        if (::pipe2(results2, O_CLOEXEC) != 0) return false;
        results = results2[0];
        for (int i = 0; i < n; ++i) {
            int control[2];
            if (::pipe2(control, O_CLOEXEC) != 0) return false;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, control[0], 0);
            posix_spawn_file_actions_adddup2(&actions, results2[1], 1);
            const std::string index = std::to_string(i);
            char* const argv[] = {const_cast<char*>(self), const_cast<char*>("--listener"),
                                  const_cast<char*>(index.c_str()), nullptr};
            pid_t pid = -1;
            const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(control[0]);
            if (spawned != 0) return false;
            pids.push_back(pid);
            commands.push_back(control[1]);
        }
        ::close(results2[1]);
        return true;
    }

    // The next record, or false after the time-out.
    bool Next(Record& r, int timeoutMs) {
        pollfd p{results, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        return ReadAll(results, &r, sizeof r);
    }

    void Tell(const Command& c) {
        for (int fd : commands) WriteAll(fd, &c, sizeof c);
    }

    // Every listener's monitor thread waits; false after the time-out.
    bool Sync() {
        const int64_t seq = ++sync_;
        Tell({Command::Sync, 0, 0, seq, 0});
        size_t ready = 0;
        Record r;
        while (ready < pids.size())
            if (!Next(r, 5000))
                return false;
            else if (r.kind == Record::Ready && r.value == seq)
                ++ready;
        return true;
    }
    int64_t sync_ = 0;

    ~Listeners() {
        Tell({Command::Quit, 0, 0, 0, 0});
        for (int fd : commands) ::close(fd);
        for (pid_t p : pids) {
            int status = 0;
            ::waitpid(p, &status, 0);
        }
        if (results >= 0) ::close(results);
    }
};

// The commit's platform steps done raw: the two value writes and one
// datagram per listening process.
class RawCommitter {
public:
    explicit RawCommitter(int listeners) : file_(::open(RawFile().c_str(), O_RDWR | O_CLOEXEC)) {
        sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (int i = 0; i < listeners; ++i) addrs_.push_back(RawAddress(i));
    }
    ~RawCommitter() {
        ::close(sock_);
        ::close(file_);
    }
    void Commit(int64_t round) {
        const uint32_t now = static_cast<uint32_t>(round);
        block_[0] = static_cast<uint8_t>(round);
        gSink = static_cast<uint32_t>(::pwrite(file_, &now, sizeof now, 0));
        gSink = static_cast<uint32_t>(::pwrite(file_, block_, sizeof block_, 64));
        for (const sockaddr_un& a : addrs_)
            ::sendto(sock_, &round, sizeof round, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }

private:
    int file_;
    int sock_;
    uint8_t block_[180] = {};
    std::vector<sockaddr_un> addrs_;
};

void FanOut(const char* self, Table& table, int rounds) {
    for (int n : {1, 4, 16}) {
        Listeners listeners;
        if (!listeners.Start(self, n)) {
            std::printf("cannot start %d listening processes\n", n);
            return;
        }
        if (!listeners.Sync()) {
            std::printf("the listening processes did not start\n");
            return;
        }
        RawCommitter raw(n);
        std::vector<double> library, rawTimes, setterCalls;
        int lost = 0;
        for (int i = 0; i < 2 * rounds; ++i) {
            const bool isRaw = (i % 2 == 0) == ((i / 2) % 2 == 0);
            int got = 0;
            int64_t last = 0, t0 = 0, want = 0;
            if (isRaw) {
                want = i + 1;
                t0 = NowNs();
                raw.Commit(want);
            } else {
                // Every listener's monitor thread waits (a pulse finds only those that do).
                if (!listeners.Sync()) break;
                want = 1000 + i;
                t0 = NowNs();
                orvoSetWidth(static_cast<int32_t>(want));
                setterCalls.push_back(static_cast<double>(NowNs() - t0) / 1000.0);
            }
            Record r;
            while (got < n && listeners.Next(r, 2000)) {
                if (r.kind != (isRaw ? Record::Raw : Record::Library) || r.value != want) continue;
                ++got;
                last = std::max(last, r.at);
            }
            if (got < n) {
                ++lost;
                continue;
            }
            (isRaw ? rawTimes : library).push_back(static_cast<double>(last - t0) / 1000.0);
        }
        const std::string who = std::to_string(n) + (n == 1 ? " listening process" : " listening processes");
        table.Add({"commit -> callback in the last of " + who + ", median", Median(library), "us",
                   "commit's platform steps + " + std::to_string(n) + " raw wakes and reads, median", Median(rawTimes),
                   1.2, lost ? std::to_string(lost) + " rounds lost" : ""});
        table.Add({"the same, p99", Percentile(library, 0.99), "us", "raw, p99", Percentile(rawTimes, 0.99), 0, ""});
        table.Add(
            {"the committing call (orvoSetWidth) with " + who + ", median", Median(setterCalls), "us", "", 0, 0, ""});
    }
}

// One storm: `commitsPerSecond` commits for `seconds`, raw or through the
// setter; fills the per-listener figures.
struct StormResult {
    std::vector<double> callMicros;
    std::vector<double> cpuMsPerSecond;
    std::vector<double> codesPerSecond;
    std::vector<double> equalAfterMs;  // -1: never within a second
    int commits = 0;
};

StormResult Storm(Listeners& listeners, int n, RawCommitter& raw, bool isRaw, uint32_t callbackMicros, int64_t& value) {
    constexpr int kCommits = 2000;  // 1 kHz for 2 s
    StormResult s;
    listeners.Tell({Command::Begin, isRaw ? 1u : 0u, callbackMicros, 0, 0});
    ::usleep(20000);  // every listener has begun its window
    timespec next;
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    const int64_t begin = NowNs();
    int64_t lastCommit = 0;
    for (int i = 0; i < kCommits; ++i) {
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        ++value;
        lastCommit = NowNs();
        if (isRaw)
            raw.Commit(value);
        else
            orvoSetWidth(static_cast<int32_t>(value));
        s.callMicros.push_back(static_cast<double>(NowNs() - lastCommit) / 1000.0);
    }
    const double seconds = static_cast<double>(NowNs() - begin) / 1e9;
    s.commits = kCommits;
    listeners.Tell({Command::End, isRaw ? 1u : 0u, 0, value, lastCommit});
    Record r;
    int got = 0;
    while (got < n && listeners.Next(r, 5000)) {
        if (r.kind != Record::Window) continue;
        ++got;
        s.cpuMsPerSecond.push_back(static_cast<double>(r.cpu) / 1e6 / seconds);
        s.codesPerSecond.push_back(static_cast<double>(r.codes) / seconds);
        s.equalAfterMs.push_back(r.at < 0 ? -1 : static_cast<double>(r.at) / 1e6);
    }
    return s;
}

// `callbackMicros` 0: the storms beside raw ones; else library storms alone,
// with callbacks that take that long.
void StormFigures(const char* self, Table& table, int storms, uint32_t callbackMicros) {
    constexpr int kListeners = 4;
    Listeners listeners;
    if (!listeners.Start(self, kListeners) || !listeners.Sync()) return;
    RawCommitter raw(kListeners);
    int64_t value = 100000;
    StormResult library, rawAll;
    auto append = [](StormResult& to, const StormResult& from) {
        for (auto [a, b] : {std::pair{&to.callMicros, &from.callMicros},
                            {&to.cpuMsPerSecond, &from.cpuMsPerSecond},
                            {&to.codesPerSecond, &from.codesPerSecond},
                            {&to.equalAfterMs, &from.equalAfterMs}})
            a->insert(a->end(), b->begin(), b->end());
        to.commits += from.commits;
    };
    for (int s = 0; s < storms; ++s) {
        // Raw and library storms in turning order.
        for (int half = 0; half < 2; ++half) {
            const bool isRaw = (half == 0) == (s % 2 == 0);
            if (isRaw && callbackMicros) continue;
            append(isRaw ? rawAll : library, Storm(listeners, kListeners, raw, isRaw, callbackMicros, value));
        }
    }
    int misses = 0, never = 0;
    double worst = 0;
    std::vector<double> equal;
    for (double ms : library.equalAfterMs) {
        if (ms < 0) {
            ++never;
            continue;
        }
        equal.push_back(ms);
        worst = std::max(worst, ms);
        if (ms > 50) ++misses;
    }
    const size_t listenerStorms = library.equalAfterMs.size();
    char note[160];
    std::snprintf(note, sizeof note,
                  "%zu listener-storms: %d never equal within 1 s, %d later than 50 ms; worst %.3g ms", listenerStorms,
                  never, misses, worst);
    if (callbackMicros) {
        table.Add({"codes per second per listener, median", Median(library.codesPerSecond), "per s",
                   "commits per second", 1000, 0, ""});
        table.Add({"last commit -> every listener's block equals the store, median", Median(equal), "ms", "the goal",
                   50, 1, note});
        table.Add(
            {"the same, worst (never within 1 s counts as 1 s)", never ? 1000.0 : worst, "ms", "the goal", 50, 1, ""});
        return;
    }
    table.Add({"setter during the storm (orvoSetWidth at 1 kHz, 4 listening), median", Median(library.callMicros), "us",
               "the commit's platform steps raw, median", Median(rawAll.callMicros), 0, ""});
    table.Add({"the same, p99", Percentile(library.callMicros, 0.99), "us", "raw, p99",
               Percentile(rawAll.callMicros, 0.99), 0, ""});
    table.Add({"listener's processor time, median of listeners", Median(library.cpuMsPerSecond), "ms per s",
               "a raw listener (wake and read per commit)", Median(rawAll.cpuMsPerSecond), 0, ""});
    table.Add({"listener's processor time, highest",
               *std::max_element(library.cpuMsPerSecond.begin(), library.cpuMsPerSecond.end()), "ms per s",
               "raw, highest", *std::max_element(rawAll.cpuMsPerSecond.begin(), rawAll.cpuMsPerSecond.end()), 0, ""});
    table.Add({"codes per second per listener, median", Median(library.codesPerSecond), "per s", "raw wakes per second",
               Median(rawAll.codesPerSecond), 0, "1000 commits per second"});
    table.Add({"last commit -> every listener's block equals the store, median", Median(equal), "ms", "the goal", 50, 1,
               note});
    table.Add(
        {"the same, worst (never within 1 s counts as 1 s)", never ? 1000.0 : worst, "ms", "the goal", 50, 1, ""});
}

// ---- growth

std::u16string Id(bool playback, int i) {
    return std::u16string(playback ? u"{0.0.0.00000000}.{bench-playback-" : u"{0.0.1.00000000}.{bench-record-") +
           sim::ToUtf16(std::to_string(i)) + u"}";
}

void BuildMachine(int n) {
    sim::Machine& m = sim::Machine::Get();
    m.Reset();
    for (int i = 0; i < n; ++i) {
        auto spk = m.AddPlayback(Id(true, i), u"Speakers " + sim::ToUtf16(std::to_string(i)), u"Bench Audio");
        spk.PostMixEffect(kEffect).DeviceFormat(8).FullRangeSpeakers(3);
        spk.Volume(0.5f, false, std::vector<float>(8, 0.5f));
        spk.Jacks({{3, 0x00ff00, 1, 2, 0, 0, 1}, {12, 0xff0000, 1, 2, 0, 0, 1}});
        spk.Topology().Connector().Upstream({sim::Subunit(platform::kNodeTypeLoudness, u"Loudness"),
                                             sim::VolumeNode(u"Front Volume", 2, -40.0f, 0.0f, 0.5f),
                                             sim::Terminal(u"Stream")});
        sim::registry::SetBinary(u"Software\\Orvolan\\" + Id(true, i), u"ParamData", std::vector<uint8_t>(180, 0));
        auto mic = m.AddRecord(Id(false, i), u"Microphone " + sim::ToUtf16(std::to_string(i)), u"Bench Audio");
        mic.Volume(0.75f, false, {0.75f});
        mic.Jacks({{1, 0xff00ff, 1, 1, 0, 0, 1}});
        mic.Topology().Connector().Downstream(
            {sim::Subunit(platform::kNodeTypeAgc, u"Automatic Gain Control").Enabled(1),
             sim::VolumeNode(u"Microphone Boost", 1, 0.0f, 30.0f, 10.0f), sim::Terminal(u"Capture")});
    }
    m.Find(Id(true, 0))->SetDefault();
    m.Find(Id(false, 0))->SetDefault();
}

struct Rebuilds {
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
};
Rebuilds gRebuilds;

void OnRebuild(void*, uint32_t code, uint32_t) {
    if (code != ORVO_NOTIFY_PLAYBACK_REINIT) return;
    std::lock_guard lock(gRebuilds.mutex);
    ++gRebuilds.count;
    gRebuilds.cv.notify_all();
}

void GrowthFigures(Table& table, int rounds) {
    for (int n : {1, 4, 16}) {
        BuildMachine(n);
        sim::Machine& m = sim::Machine::Get();
        const std::string size = std::to_string(n) + "+" + std::to_string(n) + " endpoints";
        std::vector<double> init, scan;
        for (int r = 0; r <= rounds; ++r) {
            const int64_t t0 = NowNs();
            const uint32_t rc = orvoInit();
            const int64_t t1 = NowNs();
            orvoFree();
            m.WaitIdle();
            const int64_t t2 = NowNs();
            RawScan();
            const int64_t t3 = NowNs();
            if (rc != 0) {
                std::printf("orvoInit failed with %s\n", size.c_str());
                return;
            }
            if (r == 0) continue;  // the first: caches, pages
            init.push_back(static_cast<double>(t1 - t0) / 1e6);
            scan.push_back(static_cast<double>(t3 - t2) / 1e6);
        }
        table.Add({"orvoInit, " + size + " with controls and jacks", Median(init), "ms",
                   "the platform calls of a scan, raw", Median(scan), 0, ""});

        // A rebuild: the last playback endpoint is unplugged or plugged in
        // again; from the change until the code of the rebuild.
        if (orvoInit() != 0 || orvoRegisterNotificationCallback(&OnRebuild, nullptr, 0) != 0) return;
        std::vector<double> rebuild;
        sim::Endpoint last = *m.Find(Id(true, n - 1));
        for (int r = 0; r <= rounds; ++r) {
            sim::WaitForCommitWaiters(1);
            int before;
            {
                std::lock_guard lock(gRebuilds.mutex);
                before = gRebuilds.count;
            }
            const int64_t t0 = NowNs();
            last.SetState(r % 2 ? platform::kStateActive : platform::kStateUnplugged);
            std::unique_lock lock(gRebuilds.mutex);
            if (!gRebuilds.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gRebuilds.count > before; })) {
                std::printf("no rebuild code with %s\n", size.c_str());
                break;
            }
            if (r) rebuild.push_back(static_cast<double>(NowNs() - t0) / 1e6);
        }
        orvoUnregisterNotificationCallback();
        orvoFree();
        m.WaitIdle();
        std::vector<double> scanAgain;
        for (int r = 0; r < rounds; ++r) {
            const int64_t t0 = NowNs();
            RawScan();
            scanAgain.push_back(static_cast<double>(NowNs() - t0) / 1e6);
        }
        table.Add({"rebuild (an endpoint unplugged or back) -> its code, " + size, Median(rebuild), "ms",
                   "the platform calls of a scan, raw", Median(scanAgain), 0, ""});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--listener") return Listener(std::atoi(argv[2]));
    const std::string what = argc > 1 ? argv[1] : "all";
    const int rounds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 200;
    const int storms = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    ::signal(SIGPIPE, SIG_IGN);
    char dirTemplate[] = "/tmp/orvo-bench-scale-XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 2;
    const std::string dir = dirTemplate;
    ::setenv("ORVO_SIM_DIR", (dir + "/state").c_str(), 1);
    ::unsetenv("ORVO_SIM_MACHINE");
    ::unsetenv("ProgramData");
    // A block in the store already, so no start-up needs preset files; the
    // raw value file the raw rounds write and read.
    sim::registry::SetBinary(u"Software\\Orvolan\\" + std::u16string(kSpeakers), u"ParamData",
                             std::vector<uint8_t>(180, 0));
    {
        const int f = ::open(RawFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        uint8_t zeros[256] = {};
        if (f < 0 || ::pwrite(f, zeros, sizeof zeros, 0) != sizeof zeros) return 2;
        ::close(f);
    }
    std::printf("machine: %d cores, load %s", static_cast<int>(std::thread::hardware_concurrency()), [] {
        static char load[64] = "?\n";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(load, sizeof load, f)) std::snprintf(load, sizeof load, "?\n");
            std::fclose(f);
        }
        return load;
    }());
    if (what == "fanout" || what == "storm" || what == "all") {
        sim::Machine::Get().AddPlayback(kSpeakers).PostMixEffect(kEffect).SetDefault();
        if (orvoInit() != 0) {
            std::printf("orvoInit failed\n");
            return 3;
        }
        if (what != "storm") {
            Table t;
            FanOut(argv[0], t, rounds);
            t.Print("Linux build: a commit to the callback in the last of N listening processes");
        }
        if (what != "fanout") {
            Table t;
            StormFigures(argv[0], t, storms, 0);
            t.Print("Linux build: a setter storm at 1 kHz for 2 s with 4 listening processes");
            Table busy;
            StormFigures(argv[0], busy, storms, 800);
            busy.Print("Linux build: the same storm, each listener's callback taking 0.8 ms (a busy client)");
        }
        orvoFree();
    }
    if (what == "growth" || what == "all") {
        Table t;
        GrowthFigures(t, std::max(5, rounds / 10));
        t.Print("Linux build: start-up and rebuild by number of endpoints");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
