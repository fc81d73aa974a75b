// The simulated machine beside the platform calls it stands for, and the
// start-up by number of endpoints:
//
//   store write   a 180-byte value write on an open key against a bare 180-byte
//                 pwrite to an open file in the same folder
//   store read    the same value read back against a bare pread
//   pulse         a commit event pulse with 1, 2 and 4 listening event objects
//                 (threads that wait on them, as monitor threads do) against one
//                 raw datagram per listening socket (threads that poll them)
//   orvoInit      with 4+4, 8+8 and 16+16 endpoints (blocks stored already),
//                 and per endpoint, so that its growth shows
//
//   orvo_bench_sim [rounds]
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvocomm.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "rounds.h"

using namespace orvo;
using namespace orvo::bench;

namespace {

// Number of rounds handed to Alternate and to the orvoInit loop. main sets it before any figures
// run and keeps it at 3 or more, because StartUpFigures throws its first round away.
int gRounds = 21;
std::string gDir;

// Adds the two store rows, or none when the key cannot be created; the other figures still run
// then. The write pass has to come first, since the read pass reads back the value and the file it
// leaves.
void StoreFigures(Table& table) {
    std::unique_ptr<platform::RegistryKey> key;
    if (platform::Sys().RegCreateKey(u"Software\\OrvoBench", platform::kKeyAllAccess64, key) != platform::kErrorSuccess)
        return;
    uint8_t block[180] = {};
    const int fd = ::open((gDir + "/bare-value").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    uint32_t n = 0;
    const Pair write = Alternate(
        [&] {
            // Both lambdas share n and block, so the first byte changes with every write on either
            // side and no write repeats the bytes of the one before. The cast wraps, so 255 is
            // followed by 0.
            block[0] = static_cast<uint8_t>(++n);
            key->SetValue(u"ParamData", platform::kRegBinary, block, sizeof block);
        },
        [&] {
            block[0] = static_cast<uint8_t>(++n);
            gSink = static_cast<uint32_t>(::pwrite(fd, block, sizeof block, 0));
        },
        gRounds, 20000);
    table.Add({"store write, 180-byte value on an open key", write.subject, "ns", "bare 180-byte pwrite", write.baseline,
               3, ""});
    const Pair read = Alternate(
        [&] {
            uint32_t size = sizeof block;
            gSink = static_cast<uint32_t>(key->GetValue(u"ParamData", platform::kRrfRtRegBinary, nullptr, block, size));
        },
        [&] { gSink = static_cast<uint32_t>(::pread(fd, block, sizeof block, 0)); }, gRounds, 20000);
    table.Add({"store read, 180-byte value on an open key", read.subject, "ns", "bare 180-byte pread", read.baseline, 0,
               ""});
    ::close(fd);
}

// Threads that wait on commit events of their own, as monitor threads do.
class EventListeners {
public:
    explicit EventListeners(int count) : quit_(platform::Sys().CreateLocalEvent()) {
        for (int i = 0; i < count; ++i) {
            events_.push_back(platform::Sys().CreateCommitEvent());
            // The thread takes the raw pointer e by value, since events_ may reallocate as it
            // grows while the event objects stay where they are. It also captures this to reach
            // quit_, so the object must stay at its address until the threads are joined.
            threads_.emplace_back([this, e = events_.back().get()] {
                platform::Event* const waitOn[] = {quit_.get(), e};
                // The result of WaitAny is not needed: whichever event woke the thread, quit_ is
                // tested next, and after a mere pulse the thread waits again.
                do platform::Sys().WaitAny(waitOn, 2);
                while (!quit_->IsSet());
            });
        }
        // Holds the constructor back until the threads are waiting, so that their start-up does
        // not fall into the timed pulses.
        sim::WaitForCommitWaiters(static_cast<uint32_t>(count));
    }
    ~EventListeners() {
        // Must come before the joins, as a set quit_ is the only way out of the thread loop.
        quit_->Set();
        for (auto& t : threads_) t.join();
    }
    // Pulses the first event object alone, whatever the count, whereas RawListeners::Send makes
    // one call per socket. It needs a count of at least 1, because front() on an empty vector is
    // undefined.
    void Pulse() { events_.front()->Pulse(); }

private:
    std::shared_ptr<platform::Event> quit_;
    std::vector<std::shared_ptr<platform::Event>> events_;
    std::vector<std::thread> threads_;
};

// Raw datagram sockets with a thread each that polls and drains its socket.
class RawListeners {
public:
    explicit RawListeners(int count) : send_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        for (int i = 0; i < count; ++i) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The names repeat for each listener count and the destructor leaves the socket files
            // behind, so raw-0 from the run with one listener still exists in the run with two.
            // bind fails on an existing path, hence the unlink.
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/raw-%d", gDir.c_str(), i);
            ::unlink(addr.sun_path);
            const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            (void)!::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            addrs_.push_back(addr);
            socks_.push_back(s);
            threads_.emplace_back([s] {
                for (;;) {
                    pollfd p{s, POLLIN, 0};
                    ::poll(&p, 1, -1);
                    char buffer[64];
                    bool quit = false;
                    ssize_t n;
                    // Drains all queued datagrams before polling again, so one wake can cover
                    // several sends. A 'q' is only noted here, and the thread returns once the
                    // queue is empty.
                    while ((n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                        if (buffer[0] == 'q') quit = true;
                    if (quit) return;
                }
            });
        }
    }
    ~RawListeners() {
        Send('q');
        for (auto& t : threads_) t.join();
        // Closed after the joins, because until then the threads still poll these descriptors.
        for (int s : socks_) ::close(s);
        ::close(send_);
    }
    void Send(char byte) {
        // One sendto per listener, so the baseline grows with the count: 4 listeners cost 4 system
        // calls.
        for (const auto& a : addrs_)
            ::sendto(send_, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }

private:
    int send_;
    std::vector<sockaddr_un> addrs_;
    std::vector<int> socks_;
    std::vector<std::thread> threads_;
};

void PulseFigures(Table& table) {
    for (int listeners : {1, 2, 4}) {
        // Both sets live for one pass of the loop, so their threads are joined before the next
        // count starts.
        EventListeners events(listeners);
        RawListeners raw(listeners);
        const Pair p = Alternate([&] { events.Pulse(); }, [&] { raw.Send('p'); }, gRounds, 5000);
        table.Add({"pulse, " + std::to_string(listeners) + " listening", p.subject, "ns",
                   std::to_string(listeners) + " raw datagram(s)", p.baseline, 2, ""});
    }
}

void StartUpFigures(Table& table) {
    for (int n : {4, 8, 16}) {
        sim::Machine& machine = sim::Machine::Get();
        machine.Reset();
        for (int i = 0; i < n; ++i) {
            const std::u16string text = u"{0.0.0.00000000}.{bench-playback-" + sim::ToUtf16(std::to_string(i)) + u"}";
            machine.AddPlayback(text).PostMixEffect(u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}");
            sim::registry::SetBinary(u"Software\\Orvolan\\" + text, u"ParamData", std::vector<uint8_t>(180, 0));
            machine.AddRecord(u"{0.0.1.00000000}.{bench-record-" + sim::ToUtf16(std::to_string(i)) + u"}");
        }
        machine.Find(u"{0.0.0.00000000}.{bench-playback-0}")->SetDefault();
        machine.Find(u"{0.0.1.00000000}.{bench-record-0}")->SetDefault();
        std::vector<double> times;
        for (int r = 0; r < gRounds; ++r) {
            const auto t0 = Clock::now();
            const uint32_t rc = orvoInit();
            const auto t1 = Clock::now();
            // Freeing and settling come after t1 and so stay out of the timing. They also come
            // before rc is tested, so a failed start is freed too.
            orvoFree();
            machine.WaitIdle();
            if (rc != 0) {
                std::printf("orvoInit failed with %d+%d endpoints\n", n, n);
                return;
            }
            // Round 0 is left out as a warm-up: 21 rounds give 20 times.
            if (r) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        const double median = Median(times);
        // The times are in microseconds, so dividing by 1000 gives the ms shown. Only the 16+16
        // row carries a figure to compare with, 2.0 ms.
        table.Add({"orvoInit, " + std::to_string(n) + "+" + std::to_string(n) + " endpoints", median / 1000, "ms",
                   n == 16 ? "the limit" : "", n == 16 ? 2.0 : 0, n == 16 ? 1.0 : 0.0, ""});
        // n counts one direction, so the divisor is 2 * n: with 16+16 endpoints, a median of 3200
        // us would show as 100 us each.
        table.Add({"orvoInit per endpoint, " + std::to_string(n) + "+" + std::to_string(n), median / (2 * n), "us",
                   "(flat when linear)", 0, 0, ""});
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which max raises to 3.
    if (argc > 1) gRounds = std::max(3, std::atoi(argv[1]));
    // A writable array, because mkdtemp replaces the X characters in place.
    char dirTemplate[] = "/tmp/orvo-bench-XXXXXX";
    if (!::mkdtemp(dirTemplate)) return 2;
    // gDir and the environment are set before StoreFigures makes the first platform call.
    gDir = dirTemplate;
    ::setenv("ORVO_SIM_DIR", (gDir + "/state").c_str(), 1);
    ::unsetenv("ORVO_SIM_MACHINE");
    ::unsetenv("ProgramData");
    Table table;
    StoreFigures(table);
    PulseFigures(table);
    StartUpFigures(table);
    table.Print("Linux build: the simulated machine and the start-up");
    // With an error code remove_all does not throw, so a folder that cannot be removed leaves the
    // exit status at 0.
    std::error_code ec;
    std::filesystem::remove_all(gDir, ec);
    return 0;
}
