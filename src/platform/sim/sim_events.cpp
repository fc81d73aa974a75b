// Events. A local event is a flag with the list of threads waiting on it; each
// waiting thread sleeps in poll() on its own eventfd, which Set and Pulse write
// to. The commit event is shared by every process that uses the same state
// directory: each commit event object binds a datagram socket in
// $ORVO_SIM_DIR/events/ORVOEvent/, and a pulse is a datagram sent to every
// socket there. A waiting thread polls its eventfd and the sockets of the
// commit events it waits on, so a wait costs nothing until something happens.
//
// A pulse is one datagram per socket and nothing else: the event's shared
// state ($ORVO_SIM_DIR/events/ORVOEvent.state, mapped by every process) holds
// whether the event is set and a generation that every bind and unlink of a
// socket raises, so a process reads the folder again only when it changed.
// As on Windows, a pulse releases only the threads that wait at that moment.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <random>
#include <string_view>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace detail {

namespace {

std::atomic<bool> gStrictPulse{true};
std::atomic<uint32_t> gPulses{0};

struct WaiterCount {
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t waiters = 0;
    uint32_t commitWaiters = 0;
    uint32_t untimedCommitWaiters = 0;  // of those, the ones whose wait has no time-out
    uint32_t commitWaitsBegun = 0;      // never goes down: tells a finished pass from one not begun
    uint32_t commitWaitTimeouts = 0;    // waits on a commit event that ran out of time; never goes down
    std::function<void()> beforeNextCommitWait;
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

// The commit event's state shared by the processes of one state directory.
struct SharedEvent {
    std::string dir;  // the socket folder
    int dirFd = -1;
    uint32_t* words = nullptr;  // [0] generation of the socket folder, [1] set
    // This process's sending side.
    std::mutex sendLock;
    int sendSocket = -1;
    uint32_t seenGeneration = 0;
    bool scanned = false;
    std::vector<std::pair<std::string, sockaddr_un>> targets;  // guarded by sendLock

    ~SharedEvent() {
        if (words) ::munmap(words, 64);
        if (dirFd >= 0) ::close(dirFd);
        if (sendSocket >= 0) ::close(sendSocket);
    }
    std::atomic_ref<uint32_t> Generation() const { return std::atomic_ref<uint32_t>(words[0]); }
    std::atomic_ref<uint32_t> SetFlag() const { return std::atomic_ref<uint32_t>(words[1]); }
    void FolderChanged() const { Generation().fetch_add(1, std::memory_order_acq_rel); }
};

std::shared_ptr<SharedEvent> OpenShared(const std::string& stateDir) {
    auto e = std::make_shared<SharedEvent>();
    e->dir = stateDir + "/events/ORVOEvent";
    e->dirFd = OpenStateFolder("events/ORVOEvent", true);
    const int eventsFd = OpenStateFolder("events", false);
    const int fd =
        eventsFd < 0 ? -1 : ::openat(eventsFd, "ORVOEvent.state", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (eventsFd >= 0) ::close(eventsFd);
    if (fd < 0 || e->dirFd < 0) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    struct stat st;
    // Every process grows a new file to the same size; the words start at zero.
    // The blocks are reserved first: a word written into a hole of a full disk
    // would end the process with SIGBUS.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReserveFileBytes(fd, 64);
    void* base = ok ? ::mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (base == MAP_FAILED) return nullptr;
    e->words = static_cast<uint32_t*>(base);
    e->sendSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (e->sendSocket < 0) return nullptr;
    // Sockets of processes that were killed are cleared out once here, not only
    // by the pulses that happen to reach them.
    RemoveStaleSockets(e->dirFd);
    return e;
}

// The shared state of the state directory in use; opened again when the
// environment names another one.
std::shared_ptr<SharedEvent> Shared() {
    static std::mutex mutex;
    static std::string* key = new std::string;
    static std::shared_ptr<SharedEvent>* current = new std::shared_ptr<SharedEvent>;
    std::string now = StateFolderKey();
    std::lock_guard lock(mutex);
    if (*current && now == *key) return *current;
    *key = std::move(now);
    const std::string state = StateDirectory();
    *current = state.empty() ? nullptr : OpenShared(state);
    if (!*current) key->clear();
    return *current;
}

// Calls `f` with the name of every socket in the folder.
template <class F>
void ForEachSocket(int dirFd, F f) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        return;
    }
    while (dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)) continue;
        } else if (entry->d_type != DT_SOCK) {
            continue;  // a datagram to anything else is refused, and nothing else is ours to remove
        }
        f(name);
    }
    ::closedir(d);
}

// Sends one datagram to every commit event socket of the state directory.
void SendPulse() {
    gPulses.fetch_add(1);
    const std::shared_ptr<SharedEvent> e = Shared();
    if (!e) return;
    std::lock_guard lock(e->sendLock);
    const uint32_t generation = e->Generation().load(std::memory_order_acquire);
    if (!e->scanned || generation != e->seenGeneration) {
        e->targets.clear();
        ForEachSocket(e->dirFd, [&](const std::string& name) {
            sockaddr_un addr;
            if (SocketAddress(e->dir, e->dirFd, name, addr)) e->targets.emplace_back(name, addr);
        });
        // Another process's thread is woken first; this process's own last.
        const std::string own = std::to_string(::getpid()) + "-";
        std::stable_partition(e->targets.begin(), e->targets.end(),
                              [&](const auto& t) { return t.first.rfind(own, 0) != 0; });
        e->seenGeneration = generation;
        e->scanned = true;
    }
    const char byte = 'p';
    for (size_t i = 0; i < e->targets.size();) {
        const auto& [name, addr] = e->targets[i];
        if (::sendto(e->sendSocket, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
                     sizeof addr) < 0 &&
            (errno == ECONNREFUSED || errno == ENOENT)) {
            // Its process is gone (or the entry is); only a socket of ours
            // that nobody listens on is removed.
            if (errno == ECONNREFUSED && RemoveIfStaleSocket(e->dirFd, name)) e->FolderChanged();
            e->targets.erase(e->targets.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A full queue (EAGAIN) means that process has a wake-up pending already.
        ++i;
    }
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
        shared_ = Shared();
        if (!shared_) return false;
        // A name no other process ever had: no stale socket stands in its way,
        // and removing a stale one can never hit this one.
        name_ = NewSocketName();
        sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr;
        bool ok = sock_ >= 0 && SocketAddress(shared_->dir, shared_->dirFd, name_, addr);
        if (ok) ok = ::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        bound_ = ok;
        if (ok) {
            RemoveSocketAtExit(shared_->dirFd, name_);
            shared_->FolderChanged();
        }
        return ok;
    }
    ~CommitEvent() override {
        if (sock_ >= 0) ::close(sock_);
        if (bound_) {
            ::unlinkat(shared_->dirFd, name_.c_str(), 0);
            ForgetSocketAtExit(shared_->dirFd, name_);
            shared_->FolderChanged();
        }
    }

    bool Set() override {
        if (Fails(Op::EventSet)) return false;
        shared_->SetFlag().store(1, std::memory_order_release);
        SendPulse();
        return true;
    }
    bool Reset() override {
        if (Fails(Op::EventReset)) return false;
        shared_->SetFlag().store(0, std::memory_order_release);
        return true;
    }
    bool Pulse() override {
        if (Fails(Op::EventPulse)) return false;
        shared_->SetFlag().store(0, std::memory_order_release);
        SendPulse();
        return true;
    }
    bool IsSet() override { return shared_->SetFlag().load(std::memory_order_acquire) != 0; }
    int SocketFd() const override { return sock_; }
    void DrainPulses() override {
        char buffer[64];
        while (::recv(sock_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno == EINTR) {
        }
    }

private:
    bool SignalledLocked() override { return IsSet(); }

    std::shared_ptr<SharedEvent> shared_;
    std::string name_;
    int sock_ = -1;
    bool bound_ = false;
};

// Counts the thread as waiting for as long as it is inside the wait.
class WaitingMark {
public:
    WaitingMark(bool commit, bool untimed) : commit_(commit), untimed_(untimed) { Change(1); }
    ~WaitingMark() { Change(-1); }

private:
    void Change(int by) const {
        std::lock_guard lock(Counts().mutex);
        Counts().waiters += by;
        if (commit_) Counts().commitWaiters += by;
        if (commit_ && untimed_) Counts().untimedCommitWaiters += by;
        if (commit_ && by > 0) ++Counts().commitWaitsBegun;
        Counts().changed.notify_all();
    }
    bool commit_;
    bool untimed_;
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

bool WaitAny(platform::Event* const* events, size_t count, uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == platform::System::kWaitForever;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    Waiter& self = ThisThread();
    self.Drain();
    std::vector<SimEvent*> list;
    std::vector<pollfd> fds{{self.fd, POLLIN, 0}};
    bool commit = false;
    for (size_t i = 0; i < count; ++i) {
        auto* e = dynamic_cast<SimEvent*>(events[i]);
        if (!e) continue;
        list.push_back(e);
        if (e->SocketFd() >= 0) commit = true;
    }
    if (commit) {
        // A test's pulse "from another process" at the last moment before
        // this thread waits: the latest a pass can meet one.
        std::function<void()> hook;
        {
            std::lock_guard lock(Counts().mutex);
            hook.swap(Counts().beforeNextCommitWait);
        }
        if (hook) hook();
    }
    for (SimEvent* e : list) {
        if (e->SocketFd() < 0) continue;
        // A pulse that came while no thread of this process waited is lost,
        // as on Windows (unless a test asked to keep it).
        if (gStrictPulse.load()) e->DrainPulses();
        fds.push_back({e->SocketFd(), POLLIN, 0});
    }
    bool ready = false;
    for (SimEvent* e : list)
        if (e->Register(&self)) ready = true;
    bool timedOut = false;
    bool polled = false;
    {
        WaitingMark mark(commit, forever);
        while (!ready) {
            int wait = -1;
            if (!forever) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                wait = static_cast<int>(std::clamp<decltype(left)>(left, 0, 1 << 30));
            }
            const int r = ::poll(fds.data(), fds.size(), wait);
            if (r < 0 && errno == EINTR) continue;
            polled = r > 0;
            if (r == 0) {
                if (Clock::now() < deadline) continue;
                timedOut = true;
                break;
            }
            ready = true;
        }
    }
    if (timedOut && commit) {
        std::lock_guard lock(Counts().mutex);
        ++Counts().commitWaitTimeouts;
        Counts().changed.notify_all();
    }
    // A pulse never leaves the event signalled: the other threads waiting on
    // the same event object go too, and its datagrams are taken, at the
    // latest by the next wait's start (which loses every pulse that came
    // before it anyway), so that the woken thread is on its way at once.
    const bool strict = gStrictPulse.load();
    for (size_t i = 0, at = 1; i < list.size(); ++i) {
        SimEvent* e = list[i];
        if (e->SocketFd() < 0) continue;
        pollfd& p = fds[at++];
        if (!polled) {
            p.revents = 0;
            ::poll(&p, 1, 0);
        }
        if (p.revents & POLLIN) {
            if (!strict) e->DrainPulses();
            e->WakeOthers(&self);
        }
    }
    for (SimEvent* e : list) e->Unregister(&self);
    return !timedOut;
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

bool WaitForUntimedCommitWaiters(uint32_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(detail::Counts().mutex);
    return detail::Counts().changed.wait_for(lock, timeout,
                                             [count] { return detail::Counts().untimedCommitWaiters >= count; });
}

uint32_t CommitWaitTimeouts() {
    std::lock_guard lock(detail::Counts().mutex);
    return detail::Counts().commitWaitTimeouts;
}

bool WaitForCommitWaitTimeouts(uint32_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(detail::Counts().mutex);
    return detail::Counts().changed.wait_for(lock, timeout,
                                             [count] { return detail::Counts().commitWaitTimeouts >= count; });
}

void BeforeNextCommitWait(std::function<void()> action) {
    std::lock_guard lock(detail::Counts().mutex);
    detail::Counts().beforeNextCommitWait = std::move(action);
}

void SetStrictPulse(bool strict) { detail::gStrictPulse.store(strict); }

}  // namespace orvo::sim

namespace orvo::sim::detail {

bool SocketAddress(const std::string& dir, int dirFd, const std::string& name, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    if (dir.empty() || path.size() >= sizeof addr.sun_path)
        path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::copy(path.begin(), path.end(), addr.sun_path);
    return true;
}

std::string NewSocketName() {
    // Drawn once per process; a child made by fork alone has another pid.
    static const std::string token = [] {
        std::random_device random;
        char text[17];
        std::snprintf(text, sizeof text, "%08x%08x", random(), random());
        return std::string(text);
    }();
    static std::atomic<uint32_t> serial{0};
    return std::to_string(::getpid()) + "-" + token + "-" + std::to_string(serial.fetch_add(1));
}

namespace {

bool AllOf(std::string_view text, bool hex) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "<pid>-<token>-<serial>" (NewSocketName) or the "<pid>-<serial>" of earlier versions.
bool LibrarySocketName(std::string_view name) {
    const size_t a = name.find('-');
    if (a == std::string_view::npos || !AllOf(name.substr(0, a), false)) return false;
    const std::string_view rest = name.substr(a + 1);
    const size_t b = rest.find('-');
    if (b == std::string_view::npos) return AllOf(rest, false);
    return b == 16 && AllOf(rest.substr(0, b), true) && AllOf(rest.substr(b + 1), false);
}

struct SocketsToRemove {
    std::mutex mutex;
    pid_t owner = 0;
    std::vector<std::pair<int, std::string>> sockets;  // a descriptor of the folder of its own, the name
};

SocketsToRemove& AtExit() {
    static SocketsToRemove* s = new SocketsToRemove;
    return *s;
}

void RemoveSocketsAtExit() {
    SocketsToRemove& s = AtExit();
    std::lock_guard lock(s.mutex);
    // A child made by fork alone runs this too: the sockets are its parent's.
    if (s.owner != ::getpid()) return;
    for (const auto& [dirFd, name] : s.sockets) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
            ::unlinkat(dirFd, name.c_str(), 0);
    }
}

}  // namespace

void RemoveSocketAtExit(int dirFd, const std::string& name) {
    SocketsToRemove& s = AtExit();
    std::lock_guard lock(s.mutex);
    if (s.owner != ::getpid()) {
        if (s.owner == 0) std::atexit(RemoveSocketsAtExit);
        s.owner = ::getpid();
        // Inherited through fork: the parent's sockets, not this process's.
        for (const auto& entry : s.sockets) ::close(entry.first);
        s.sockets.clear();
    }
    const int own = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) s.sockets.emplace_back(own, name);
}

void ForgetSocketAtExit(int dirFd, const std::string& name) {
    SocketsToRemove& s = AtExit();
    std::lock_guard lock(s.mutex);
    struct stat a, b;
    if (::fstat(dirFd, &a) != 0) return;
    for (auto it = s.sockets.begin(); it != s.sockets.end(); ++it) {
        if (it->second == name && ::fstat(it->first, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
            ::close(it->first);
            s.sockets.erase(it);
            return;
        }
    }
}

bool RemoveIfStaleSocket(int dirFd, const std::string& name) {
    struct stat st;
    if (!LibrarySocketName(name) || ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // Asked again, with a connection that carries nothing: a socket that was
    // bound again in the meantime answers and stays.
    sockaddr_un addr;
    if (!SocketAddress({}, dirFd, name, addr)) return false;
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool refused =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(probe);
    return refused && ::unlinkat(dirFd, name.c_str(), 0) == 0;
}

void RemoveStaleSockets(int dirFd) {
    std::vector<std::string> names;
    ForEachSocket(dirFd, [&](const std::string& name) { names.push_back(name); });
    for (const std::string& name : names) RemoveIfStaleSocket(dirFd, name);
}

void SendToEverySocket(int dirFd, const std::string& dir, char byte) {
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    ForEachSocket(dirFd, [&](const std::string& name) {
        sockaddr_un addr;
        if (!SocketAddress(dir, dirFd, name, addr)) return;
        if (::sendto(s, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 &&
            errno == ECONNREFUSED)
            RemoveIfStaleSocket(dirFd, name);
        // A full queue (EAGAIN) means that process has a wake-up pending already.
    });
    ::close(s);
}

}  // namespace orvo::sim::detail
