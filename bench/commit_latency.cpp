// The time from a commit in one process to the notification callback in
// another, on the simulated machine: this program is the listening process and
// starts a copy of itself as the committing one. Both share one fresh machine
// directory. For each commit the committer takes the time just before
// orvoSetWidth and hands it over; the listener takes the time inside its
// callback for code 19. Both clocks are the system-wide monotonic clock. The
// duration of the committing call itself is printed beside it.
//
// The raw floor is measured in the same run, in alternate rounds: the
// committing process writes 180 bytes to a file and sends one datagram; a
// thread of this process that waits in poll() wakes, reads the 180 bytes and
// takes the time.
//
//   orvo_bench_commit_latency [commits]     (default 1000)
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "rounds.h"
#include "whole_io.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvo;
using orvo::bench::ReadAll;
using orvo::bench::WriteAll;

constexpr char16_t kSpeakers[] = u"{0.0.0.00000000}.{bench-speakers}";

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::string RawPath(const char* name) { return std::string(std::getenv("ORVO_SIM_DIR")) + "/" + name; }

sockaddr_un RawAddress() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", RawPath("raw-socket").c_str());
    return addr;
}

// The committing process: per byte read from standard input one commit ('g')
// or one raw write and datagram ('r'), the time before and after each written
// to standard output.
int Committer(int commits) {
    sim::Machine::Get().AddPlayback(kSpeakers).SetDefault();
    if (orvoInit() != 0) return 3;
    const int raw = ::open(RawPath("raw-value").c_str(), O_RDWR | O_CLOEXEC);
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = RawAddress();
    uint8_t block[180] = {};
    for (int i = 1; i <= 2 * commits; ++i) {
        char go;
        if (!ReadAll(0, &go, 1)) return 4;
        int64_t times[2];
        times[0] = NowNs();
        if (go == 'r') {
            block[0] = static_cast<uint8_t>(i);
            if (::pwrite(raw, block, sizeof block, 0) != sizeof block) return 5;
            const char p = 'p';
            ::sendto(sock, &p, 1, 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        } else if (orvoSetWidth(i) != 0) {
            return 5;
        }
        times[1] = NowNs();
        if (!WriteAll(1, times, sizeof times)) return 6;
    }
    orvoFree();
    return 0;
}

struct Arrival {
    std::mutex mutex;
    std::condition_variable cv;
    int width = 0;
    int64_t at = 0;
    int raw = 0;  // raw wake-ups so far
    int64_t rawAt = 0;
};
Arrival gArrival;

// The raw floor's waiting side: poll, read the 180 bytes, take the time.
void RawWaiter(int sock, int file) {
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) continue;
        char byte = 0;
        if (::recv(sock, &byte, 1, 0) != 1 || byte == 'q') return;
        uint8_t block[180];
        if (::pread(file, block, sizeof block, 0) != sizeof block) continue;
        const int64_t at = NowNs();
        std::lock_guard lock(gArrival.mutex);
        ++gArrival.raw;
        gArrival.rawAt = at;
        gArrival.cv.notify_all();
    }
}

void OnNotify(void*, uint32_t code, uint32_t) {
    if (code != ORVO_NOTIFY_WIDTH) return;
    const int64_t at = NowNs();
    const int width = static_cast<int>(orvoGetWidth());
    std::lock_guard lock(gArrival.mutex);
    gArrival.width = width;
    gArrival.at = at;
    gArrival.cv.notify_all();
}

double Percentile(const std::vector<double>& sorted, double p) {
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5));
    return sorted[i];
}

int Listener(const char* self, int commits) {
    char dirTemplate[] = "/tmp/orvo-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 3;
    const std::string dir = dirTemplate;
    ::setenv("ORVO_SIM_DIR", (dir + "/state").c_str(), 1);
    ::unsetenv("ProgramData");

    // A block in the store already, so the start-up needs no preset files.
    sim::registry::SetBinary(u"Software\\Orvolan\\" + std::u16string(kSpeakers), u"ParamData",
                             std::vector<uint8_t>(180, 0));
    sim::Machine::Get().AddPlayback(kSpeakers).SetDefault();
    if (orvoInit() != 0 || orvoRegisterNotificationCallback(&OnNotify, nullptr, 0) != 0) return 4;

    const int rawFile = ::open(RawPath("raw-value").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int rawSock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_un rawAddr = RawAddress();
    if (rawFile < 0 || rawSock < 0 || ::bind(rawSock, reinterpret_cast<const sockaddr*>(&rawAddr), sizeof rawAddr) != 0)
        return 4;
    uint8_t zeros[180] = {};
    if (::pwrite(rawFile, zeros, sizeof zeros, 0) != sizeof zeros) return 4;
    std::thread rawWaiter(RawWaiter, rawSock, rawFile);

    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return 5;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string count = std::to_string(commits);
    char* const argv[] = {const_cast<char*>(self), const_cast<char*>("--committer"), const_cast<char*>(count.c_str()),
                          nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) return 6;

    std::vector<double> micros, commitCalls, rawMicros;
    micros.reserve(static_cast<size_t>(commits));
    commitCalls.reserve(static_cast<size_t>(commits));
    int lost = 0;
    for (int i = 1; i <= commits; ++i) {
        // A library round and a raw round, in alternating order.
        for (int half = 0; half < 2; ++half) {
            const bool raw = (half == 0) == (i % 2 == 0);
            int64_t times[2] = {};
            if (raw) {
                int seen;
                {
                    std::lock_guard lock(gArrival.mutex);
                    seen = gArrival.raw;
                }
                const char go = 'r';
                if (!WriteAll(toChild[1], &go, 1) || !ReadAll(fromChild[0], times, sizeof times)) return 8;
                std::unique_lock lock(gArrival.mutex);
                if (gArrival.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gArrival.raw > seen; }))
                    rawMicros.push_back(static_cast<double>(gArrival.rawAt - times[0]) / 1000.0);
                continue;
            }
            // Measure the wake-up of a waiting monitor thread, not a pulse that
            // found it still busy with the previous pass.
            if (!sim::WaitForCommitWaiters(1)) return 7;
            const char go = 'g';
            if (!WriteAll(toChild[1], &go, 1) || !ReadAll(fromChild[0], times, sizeof times)) return 8;
            const int64_t before = times[0];
            commitCalls.push_back(static_cast<double>(times[1] - times[0]) / 1000.0);
            std::unique_lock lock(gArrival.mutex);
            if (!gArrival.cv.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return gArrival.width == 2 * i - 1 + half; })) {
                ++lost;
                continue;
            }
            micros.push_back(static_cast<double>(gArrival.at - before) / 1000.0);
        }
    }
    ::close(toChild[1]);
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    {
        const int q = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const char quit = 'q';
        ::sendto(q, &quit, 1, 0, reinterpret_cast<const sockaddr*>(&rawAddr), sizeof rawAddr);
        ::close(q);
    }
    rawWaiter.join();
    ::close(rawSock);
    ::close(rawFile);
    orvoUnregisterNotificationCallback();
    orvoFree();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    if (micros.empty()) {
        std::printf("no commit arrived\n");
        return 9;
    }
    std::sort(micros.begin(), micros.end());
    std::printf("commit in one process -> callback in another (simulated machine), %zu commits%s\n", micros.size(),
                lost ? (", " + std::to_string(lost) + " lost").c_str() : "");
    std::printf("  median %8.1f us   p10 %8.1f us   p90 %8.1f us   p99 %8.1f us   max %8.1f us\n",
                Percentile(micros, 0.5), Percentile(micros, 0.1), Percentile(micros, 0.9), Percentile(micros, 0.99),
                micros.back());
    std::printf("raw floor (180-byte pwrite + datagram -> poll wake + 180-byte pread), %zu rounds\n", rawMicros.size());
    std::printf("  median %8.1f us   p10 %8.1f us   p90 %8.1f us   p99 %8.1f us\n", bench::Median(rawMicros),
                bench::Percentile(rawMicros, 0.1), bench::Percentile(rawMicros, 0.9),
                bench::Percentile(rawMicros, 0.99));
    std::sort(commitCalls.begin(), commitCalls.end());
    bench::Table table;
    table.Add({"commit A -> code in B, median", Percentile(micros, 0.5), "us", "raw floor, median",
               bench::Median(rawMicros), 1.5, ""});
    table.Add({"commit A -> code in B, p99", Percentile(micros, 0.99), "us", "the limit, 1 ms", 1000, 1, ""});
    table.Add({"the committing call itself (orvoSetWidth), median", Percentile(commitCalls, 0.5), "us", "", 0, 0, ""});
    table.Print("Linux build: a commit in one process to the code in another");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 10;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--committer") return Committer(std::atoi(argv[2]));
    const int commits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    return Listener(argv[0], commits);
}
