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
#include <condition_variable>
#include <filesystem>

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
    std::error_code ec;
    std::filesystem::create_directories(e->dir, ec);
    const std::string stateFile = stateDir + "/events/ORVOEvent.state";
    const int fd = ::open(stateFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat st;
    // Every process grows a new file to the same size; the words start at zero.
    bool ok = ::fstat(fd, &st) == 0 && (st.st_size >= 64 || ::ftruncate(fd, 64) == 0);
    void* base = ok ? ::mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (base == MAP_FAILED) return nullptr;
    e->words = static_cast<uint32_t*>(base);
    e->dirFd = ::open(e->dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    e->sendSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (e->dirFd < 0 || e->sendSocket < 0) return nullptr;
    return e;
}

// The shared state of the state directory in use; opened again when the
// environment names another one.
std::shared_ptr<SharedEvent> Shared() {
    static std::mutex mutex;
    static std::string key;
    static std::shared_ptr<SharedEvent>* current = new std::shared_ptr<SharedEvent>;
    const char* sim = std::getenv("ORVO_SIM_DIR");
    const char* tmp = std::getenv("TMPDIR");
    std::lock_guard lock(mutex);
    if (*current && key.compare(0, key.find('\0'), sim ? sim : "") == 0 &&
        key.compare(key.find('\0') + 1, std::string::npos, tmp ? tmp : "") == 0)
        return *current;
    key = std::string(sim ? sim : "") + '\0' + (tmp ? tmp : "");
    *current = OpenShared(StateDirectory());
    if (!*current) key.clear();
    return *current;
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
        if (DIR* d = ::opendir(e->dir.c_str())) {
            while (dirent* entry = ::readdir(d)) {
                const std::string name = entry->d_name;
                if (name.empty() || name[0] == '.') continue;
                sockaddr_un addr;
                if (SocketAddress(e->dir, e->dirFd, name, addr)) e->targets.emplace_back(name, addr);
            }
            ::closedir(d);
        }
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
            // Its process is gone.
            ::unlink((e->dir + "/" + name).c_str());
            e->FolderChanged();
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
        static std::atomic<uint32_t> serial{0};
        name_ = std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
        sock_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr;
        bool ok = sock_ >= 0 && SocketAddress(shared_->dir, shared_->dirFd, name_, addr);
        if (ok) {
            ::unlink((shared_->dir + "/" + name_).c_str());  // left by an earlier process with our pid
            ok = ::bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        }
        bound_ = ok;
        if (ok) shared_->FolderChanged();
        return ok;
    }
    ~CommitEvent() override {
        if (sock_ >= 0) ::close(sock_);
        if (bound_) {
            ::unlink((shared_->dir + "/" + name_).c_str());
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
            // A pulse that came while no thread of this process waited is lost,
            // as on Windows (unless a test asked to keep it).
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
