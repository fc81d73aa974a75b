// Events. A local event is a flag with the list of threads waiting on it; each
// waiting thread sleeps in poll() on its own eventfd, which Set and Pulse write
// to. The commit event is shared by every process that uses the same state
// directory: each commit event object binds a datagram socket in
// $ORVO_SIM_DIR/events/ORVOEvent/, and a pulse is a datagram sent to every
// socket there. A waiting thread polls its eventfd and the sockets of the
// commit events it waits on, so a wait costs nothing until something happens.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace detail {

namespace {

std::atomic<bool> gStrictPulse{false};
std::atomic<uint32_t> gPulses{0};

struct WaiterCount {
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t waiters = 0;
    uint32_t commitWaiters = 0;
    uint32_t commitWaitsBegun = 0;  // never goes down: tells a finished pass from one not begun
};

WaiterCount& Counts() {
    static WaiterCount* c = new WaiterCount;
    return *c;
}

// The eventfd a thread sleeps on while it waits.
struct Waiter {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Waiter() {
        if (fd >= 0) ::close(fd);
    }
    void Signal() const {
        const uint64_t one = 1;
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    void Drain() const {
        uint64_t v;
        while (::read(fd, &v, sizeof v) < 0 && errno == EINTR) {
        }
    }
};

Waiter& ThisThread() {
    thread_local Waiter w;
    return w;
}

std::string EventDir() { return StateDirectory() + "/events/ORVOEvent"; }
std::string SetFlagFile() { return StateDirectory() + "/events/ORVOEvent.set"; }

// A socket address for a file in `dir`; a path too long for sun_path is
// reached through the directory's descriptor instead.

// Sends one datagram to every commit event socket.
void SendPulse() {
    const std::string dir = EventDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    SendToEverySocket(dir, 'p');
    gPulses.fetch_add(1);
}

class SimEvent : public platform::Event {
public:
    // Registers the waiter; true when the event is signalled already.
    bool Register(Waiter* w) {
        std::lock_guard lock(mutex_);
        waiters_.push_back(w);
        return SignalledLocked();
    }
    void Unregister(Waiter* w) {
        std::lock_guard lock(mutex_);
        waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
    }
    virtual int SocketFd() const { return -1; }
    virtual void DrainPulses() {}
    // Passes a wake-up the socket brought on to the other threads waiting here.
    void WakeOthers(const Waiter* self) {
        std::lock_guard lock(mutex_);
        for (Waiter* w : waiters_)
            if (w != self) w->Signal();
    }

protected:
    virtual bool SignalledLocked() = 0;
    void WakeAllLocked() {
        for (Waiter* w : waiters_) w->Signal();
    }

    std::mutex mutex_;
    std::vector<Waiter*> waiters_;
};

class LocalEvent final : public SimEvent {
public:
    bool Set() override {
        if (Fails(Op::EventSet)) return false;
        std::lock_guard lock(mutex_);
        set_ = true;
        WakeAllLocked();
        return true;
    }
    bool Reset() override {
        if (Fails(Op::EventReset)) return false;
        std::lock_guard lock(mutex_);
        set_ = false;
        return true;
    }
    bool Pulse() override {
        if (Fails(Op::EventPulse)) return false;
        std::lock_guard lock(mutex_);
        set_ = false;
        WakeAllLocked();
        return true;
    }
    bool IsSet() override {
        std::lock_guard lock(mutex_);
        return set_;
    }

private:
    bool SignalledLocked() override { return set_; }
    bool set_ = false;
};

class CommitEvent final : public SimEvent {
public:
    bool Open() {
        dir_ = EventDir();
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
        static std::atomic<uint32_t> serial{0};
        name_ = std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
        sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int dirFd = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        sockaddr_un addr;
        bool ok = sock_ >= 0 && dirFd >= 0 && SocketAddress(dir_, dirFd, name_, addr);
        if (ok) {
            ::unlink((dir_ + "/" + name_).c_str());  // left by an earlier process with our pid
            ok = ::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        }
        if (dirFd >= 0) ::close(dirFd);
        bound_ = ok;
        return ok;
    }
    ~CommitEvent() override {
        if (sock_ >= 0) ::close(sock_);
        if (bound_) ::unlink((dir_ + "/" + name_).c_str());
    }

    bool Set() override {
        if (Fails(Op::EventSet)) return false;
        const int fd = ::open(SetFlagFile().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
        SendPulse();
        return true;
    }
    bool Reset() override {
        if (Fails(Op::EventReset)) return false;
        ::unlink(SetFlagFile().c_str());
        return true;
    }
    bool Pulse() override {
        if (Fails(Op::EventPulse)) return false;
        ::unlink(SetFlagFile().c_str());
        SendPulse();
        return true;
    }
    bool IsSet() override {
        struct stat st;
        return ::stat(SetFlagFile().c_str(), &st) == 0;
    }
    int SocketFd() const override { return sock_; }
    void DrainPulses() override {
        char buffer[64];
        while (::recv(sock_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno == EINTR) {
        }
    }

private:
    bool SignalledLocked() override { return IsSet(); }

    std::string dir_;
    std::string name_;
    int sock_ = -1;
    bool bound_ = false;
};

// Counts the thread as waiting for as long as it is inside the wait.
class WaitingMark {
public:
    explicit WaitingMark(bool commit) : commit_(commit) { Change(1); }
    ~WaitingMark() { Change(-1); }

private:
    void Change(int by) const {
        std::lock_guard lock(Counts().mutex);
        Counts().waiters += by;
        if (commit_) Counts().commitWaiters += by;
        if (commit_ && by > 0) ++Counts().commitWaitsBegun;
        Counts().changed.notify_all();
    }
    bool commit_;
};

}  // namespace

std::shared_ptr<platform::Event> CreateCommitEvent() {
    if (Fails(Op::CreateCommitEvent)) return nullptr;
    auto e = std::make_shared<CommitEvent>();
    if (!e->Open()) return nullptr;
    return e;
}

std::shared_ptr<platform::Event> CreateLocalEvent() {
    if (Fails(Op::CreateLocalEvent)) return nullptr;
    return std::make_shared<LocalEvent>();
}

void WaitAny(platform::Event* const* events, size_t count) {
    Waiter& self = ThisThread();
    self.Drain();
    std::vector<SimEvent*> list;
    std::vector<pollfd> fds{{self.fd, POLLIN, 0}};
    bool commit = false;
    for (size_t i = 0; i < count; ++i) {
        auto* e = dynamic_cast<SimEvent*>(events[i]);
        if (!e) continue;
        list.push_back(e);
        if (e->SocketFd() >= 0) {
            commit = true;
            // Strict: a pulse that came while nobody waited is lost, as on Windows.
            if (gStrictPulse.load()) e->DrainPulses();
            fds.push_back({e->SocketFd(), POLLIN, 0});
        }
    }
    bool ready = false;
    for (SimEvent* e : list)
        if (e->Register(&self)) ready = true;
    {
        WaitingMark mark(commit);
        while (!ready) {
            const int r = ::poll(fds.data(), fds.size(), -1);
            if (r < 0 && errno == EINTR) continue;
            ready = true;
        }
    }
    // A pulse never leaves the event signalled: take the datagrams and let the
    // other threads waiting on the same event object go too.
    for (SimEvent* e : list) {
        if (e->SocketFd() < 0) continue;
        pollfd p{e->SocketFd(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            e->DrainPulses();
            e->WakeOthers(&self);
        }
    }
    for (SimEvent* e : list) e->Unregister(&self);
}

}  // namespace detail

void PulseCommitEvent() { detail::SendPulse(); }
uint32_t CommitPulses() { return detail::gPulses.load(); }

uint32_t WaitingThreads() {
    std::lock_guard lock(detail::Counts().mutex);
    return detail::Counts().waiters;
}

uint32_t CommitWaiters() {
    std::lock_guard lock(detail::Counts().mutex);
    return detail::Counts().commitWaiters;
}

bool WaitForWaitingThreads(uint32_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(detail::Counts().mutex);
    return detail::Counts().changed.wait_for(lock, timeout, [count] { return detail::Counts().waiters >= count; });
}

uint32_t CommitWaitsBegun() {
    std::lock_guard lock(detail::Counts().mutex);
    return detail::Counts().commitWaitsBegun;
}

bool WaitForCommitWaitsBegun(uint32_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(detail::Counts().mutex);
    return detail::Counts().changed.wait_for(lock, timeout,
                                             [count] { return detail::Counts().commitWaitsBegun >= count; });
}

bool WaitForCommitWaiters(uint32_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(detail::Counts().mutex);
    return detail::Counts().changed.wait_for(lock, timeout,
                                             [count] { return detail::Counts().commitWaiters >= count; });
}

void SetStrictPulse(bool strict) { detail::gStrictPulse.store(strict); }

}  // namespace orvo::sim

namespace orvo::sim::detail {

bool SocketAddress(const std::string& dir, int dirFd, const std::string& name, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    if (path.size() >= sizeof addr.sun_path) path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::copy(path.begin(), path.end(), addr.sun_path);
    return true;
}

void SendToEverySocket(const std::string& dir, char byte) {
    const int dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    DIR* d = ::opendir(dir.c_str());
    if (d && s >= 0 && dirFd >= 0) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.empty() || name[0] == '.') continue;
            sockaddr_un addr;
            if (!SocketAddress(dir, dirFd, name, addr)) continue;
            if (::sendto(s, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr) <
                    0 &&
                errno == ECONNREFUSED)
                ::unlink((dir + "/" + name).c_str());
            // A full queue (EAGAIN) means that process has a wake-up pending already.
        }
    }
    if (d) ::closedir(d);
    if (s >= 0) ::close(s);
    if (dirFd >= 0) ::close(dirFd);
}

}  // namespace orvo::sim::detail
