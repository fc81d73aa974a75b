#include "platform/sim/sim_shared.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/sim/sim_build.h"
#include "platform/sim/sim_internal.h"

namespace orvo::sim::detail {

namespace {

std::atomic<bool> gShared{false};

// The files of the machine, named in the state folder and reached through a
// descriptor of it, never through a link.
class StateFolder {
public:
    StateFolder() : fd_(OpenStateFolder({}, false)) {}
    ~StateFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

constexpr char kMachineFile[] = "machine.json";

std::string MachinePath() {
    const std::string state = StateDirectory();
    return state.empty() ? std::string() : state + "/" + kMachineFile;
}

// An flock of machine.lock held for the lifetime of the object.
class FileLock {
public:
    FileLock() {
        StateFolder state;
        fd_ =
            state.Fd() < 0 ? -1 : ::openat(state.Fd(), "machine.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

// Reads a file of the state folder; false when it is missing, is no regular file, or cannot be read.
bool ReadStateFile(const char* name, std::string& out) {
    StateFolder state;
    const int fd = state.Fd() < 0 ? -1 : ::openat(state.Fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    out.clear();
    char buffer[8192];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool StateFileExists(const char* name) {
    StateFolder state;
    struct stat st;
    return state.Fd() >= 0 && ::fstatat(state.Fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ReadText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::optional<file::MachineDesc> ReadLive(std::string* error = nullptr) {
    std::string text;
    if (!ReadStateFile(kMachineFile, text)) return std::nullopt;
    return file::Parse(text, error);
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes the machine file beside the old one and renames it over it (the
// machine's lock held); a file that cannot be written whole (a full disk) is
// removed again and the old one stays.
bool WriteLiveText(std::string_view text) {
    StateFolder state;
    if (state.Fd() < 0) return false;
    const std::string tmp = std::string(kMachineFile) + ".~" + std::to_string(::getpid());
    const int fd = ::openat(state.Fd(), tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text);
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::renameat(state.Fd(), tmp.c_str(), state.Fd(), kMachineFile) == 0;
    if (!ok) ::unlinkat(state.Fd(), tmp.c_str(), 0);
    return ok;
}

bool WriteLive(const file::MachineDesc& m) { return WriteLiveText(file::Write(m)); }

// Files "machine.json.~<pid>" that writers which died or met a full disk left
// behind. Every writer holds the machine's lock while its file exists, so
// under the lock any such file is a leftover.
void RemoveLeftoverMachineFiles() {
    StateFolder state;
    const int listFd = state.Fd() < 0 ? -1 : ::openat(state.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!d) {
        if (listFd >= 0) ::close(listFd);
        return;
    }
    const std::string prefix = std::string(kMachineFile) + ".~";
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        struct stat st;
        if (name.rfind(prefix, 0) == 0 && ::fstatat(state.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ::unlinkat(state.Fd(), name.c_str(), 0);
    }
    ::closedir(d);
}

// One datagram to every process of the machine.
void Announce() {
    const int dirFd = OpenStateFolder("machine.d", false);
    if (dirFd < 0) return;
    SendToEverySocket(dirFd, StateDirectory() + "/machine.d", 'm');
    ::close(dirFd);
}

void OnEndpointAdded(const std::u16string& id);

// What this process knows of the shared machine. Never destroyed: the
// listeners below may still be called while the process exits.
struct SharedState {
    std::mutex mutex;         // guards everything below; taken before ModelMutex, never after
    file::MachineDesc known;  // the file as this process last applied it
    file::Builder builder{OnEndpointAdded};
    int sock = -1;
};

SharedState& S() {
    static SharedState* s = new SharedState;
    return *s;
}

// Makes this process's machine follow the file: whatever differs between the
// last generation applied and the one on disk.
void SyncLocked(SharedState& s, const file::MachineDesc& live) {
    s.builder.Apply(s.known, live);
    s.known = live;
}

void SyncFromFile() {
    SharedState& s = S();
    std::lock_guard lock(s.mutex);
    std::optional<file::MachineDesc> live = ReadLive();
    if (!live || live->generation == s.known.generation) return;
    SyncLocked(s, *live);
}

// The library changed a volume or a control of this endpoint (or a change
// from the file was applied, which then matches what is known already).
// False when the change could not reach the file.
bool PublishLocalChange(const std::u16string& id) {
    SharedState& s = S();
    std::lock_guard lock(s.mutex);
    const file::EndpointDesc* known = s.known.Find(id);
    if (!known) return true;
    file::EndpointDesc now = *known;
    s.builder.Capture(now);
    if (now.volume == known->volume && now.controls == known->controls) return true;
    std::optional<file::MachineDesc> live;
    {
        FileLock fileLock;
        live = ReadLive();
        if (!live) return false;
        if (file::EndpointDesc* target = live->Find(id)) {
            // Only what this process changed: the rest of the file may hold
            // changes of other processes that this one has yet to apply.
            if (now.volume != known->volume) target->volume = now.volume;
            if (target->controls.size() == now.controls.size()) {
                for (size_t i = 0; i < now.controls.size(); ++i)
                    if (!(now.controls[i] == known->controls[i])) target->controls[i] = now.controls[i];
            }
        }
        ++live->generation;
        if (!WriteLive(*live)) return false;
    }
    SyncLocked(s, *live);
    Announce();
    return true;
}

// Hears of every change of one endpoint's volume and controls.
class EndpointWatch final : public platform::VolumeListener, public platform::ControlListener {
public:
    explicit EndpointWatch(std::u16string id) : id_(std::move(id)) {}
    void OnVolumeNotify() override { PublishLocalChange(id_); }
    void OnControlNotify() override { PublishLocalChange(id_); }

private:
    std::u16string id_;
};

std::vector<std::unique_ptr<EndpointWatch>>& Watches() {
    static auto* w = new std::vector<std::unique_ptr<EndpointWatch>>;
    return *w;
}

// Called by the builder (SharedState::mutex held) for every endpoint it adds.
void OnEndpointAdded(const std::u16string& id) {
    Watches().push_back(std::make_unique<EndpointWatch>(id));
    EndpointWatch* w = Watches().back().get();
    std::lock_guard lock(ModelMutex());
    std::shared_ptr<EndpointData> ep = FindLocked(id);
    if (!ep) return;
    ep->volume.listeners.push_back(w);
    const void* control = static_cast<platform::ControlListener*>(w);
    for (PartData& p : ep->parts) {
        if (p.onOff)
            p.registrations.push_back({control, p.subtype == platform::kNodeTypeLoudness
                                                    ? ControlInterface::Loudness
                                                    : ControlInterface::AutoGainControl});
        if (p.hasLevel) p.registrations.push_back({control, ControlInterface::VolumeLevel});
    }
}

bool BindSocket(int& out) {
    const int dirFd = OpenStateFolder("machine.d", true);
    if (dirFd < 0) return false;
    // A name no other process ever had: removing a stale socket can never hit it.
    const std::string name = NewSocketName();
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr;
    bool ok = sock >= 0 && SocketAddress(StateDirectory() + "/machine.d", dirFd, name, addr) &&
              ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok) {
        RemoveSocketAtExit(dirFd, name);
        // The sockets of processes that were killed go now, not at the next change.
        RemoveStaleSockets(dirFd);
    }
    ::close(dirFd);
    if (!ok) {
        if (sock >= 0) ::close(sock);
        return false;
    }
    out = sock;
    return true;
}

// The machine thread: waits for announcements and applies them. It lives as
// long as the process.
void Listen(int sock) {
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        char buffer[64];
        while (::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT) >= 0 || errno == EINTR) {
        }
        SyncFromFile();
    }
}

enum class Mode { Private, Shared };

Mode DecideMode(const char* source) {
    if (source && (std::string_view(source) == "empty" || std::string_view(source) == "none")) return Mode::Private;
    if (source && *source) return Mode::Shared;
    if (StateFileExists(kMachineFile)) return Mode::Shared;
    const char* dir = std::getenv("ORVO_SIM_DIR");
    return dir && *dir ? Mode::Private : Mode::Shared;
}

// The description a shared machine starts from. A file that cannot be read,
// does not parse or does not validate is refused: its error goes to stderr
// once, and nothing takes its place.
std::optional<file::MachineDesc> LoadSource(const std::string& source) {
    std::string text, error;
    if (source == "default") {
        text = DefaultMachineText();
    } else if (!ReadText(source, text)) {
        std::fprintf(stderr, "simulated machine: cannot read the machine file %s\n", source.c_str());
        return std::nullopt;
    }
    std::optional<file::MachineDesc> m = file::Parse(text, &error);
    if (!m) std::fprintf(stderr, "simulated machine: %s: %s\n", source.c_str(), error.c_str());
    return m;
}

// Set when this process was given a machine it refused: it then has no
// machine at all (its enumerator cannot be created), rather than an empty one.
std::atomic<bool> gRefused{false};

void Start() {
    // A state folder that another user could reach holds no machine of ours.
    if (StateDirectory().empty()) {
        gRefused.store(true);
        return;
    }
    const char* env = std::getenv("ORVO_SIM_MACHINE");
    if (DecideMode(env) == Mode::Private) return;
    const std::string source = env && *env ? std::string(env) : std::string();
    SharedState& s = S();
    std::lock_guard lock(s.mutex);
    file::MachineDesc machine;
    bool replaced = false;
    {
        FileLock fileLock;
        std::string error;
        RemoveLeftoverMachineFiles();
        std::optional<file::MachineDesc> live = ReadLive(&error);
        if (!live && StateFileExists(kMachineFile)) {
            // The running machine's own file is never reset behind anybody's
            // back: only a machine named in ORVO_SIM_MACHINE starts it again.
            if (source.empty()) {
                std::fprintf(stderr,
                             "simulated machine: %s cannot be read (%s); not started (name a machine file or "
                             "default in ORVO_SIM_MACHINE to start it again)\n",
                             MachinePath().c_str(), error.empty() ? "unreadable" : error.c_str());
                gRefused.store(true);
                return;
            }
            std::fprintf(stderr, "simulated machine: %s cannot be read (%s); starting it again from %s\n",
                         MachinePath().c_str(), error.empty() ? "unreadable" : error.c_str(), source.c_str());
        }
        if (live && (source.empty() || live->source == source)) {
            machine = *live;
        } else {
            std::optional<file::MachineDesc> loaded = LoadSource(source.empty() ? "default" : source);
            if (!loaded) {
                // A running shared machine stays as it is.
                gRefused.store(true);
                return;
            }
            machine = *loaded;
            machine.source = source.empty() ? "default" : source;
            machine.generation = live ? live->generation + 1 : 1;
            WriteLive(machine);
            replaced = live.has_value();
        }
        if (!std::getenv("ProgramData")) {
            // The folders 0700, as every folder of the state folder.
            if (const int fd = OpenStateFolder("drives/c/ProgramData/Orvolan/Presets", true); fd >= 0) ::close(fd);
            file::WriteGeneratedPresets(MapPath(u"C:\\ProgramData\\Orvolan\\Presets"));
        }
        registry::CreateKey(u"Software\\Orvolan");
    }
    if (!BindSocket(s.sock))
        std::fprintf(stderr, "simulated machine: cannot listen in %s/machine.d\n", StateDirectory().c_str());
    gShared.store(true);
    SetLocalChangePublisher(PublishLocalChange);
    s.builder.Build(machine);
    s.known = machine;
    if (s.sock >= 0) {
        KeepModuleLoaded();
        std::thread(Listen, s.sock).detach();
    }
    if (replaced) Announce();
    // A change the library made just before the process ends must still reach
    // the file: the notification thread publishes it, so let it finish.
    std::atexit([] { Machine::Get().WaitIdle(std::chrono::seconds(5)); });
}

}  // namespace

void StartMachine() {
    static std::once_flag once;
    std::call_once(once, Start);
}

bool MachineRefused() { return gRefused.load(); }

bool OnSharedMachine() { return gShared.load(); }

bool ChangeSharedMachine(const std::function<void(file::MachineDesc&)>& change) {
    {
        FileLock fileLock;
        std::optional<file::MachineDesc> live = ReadLive();
        if (!live) return false;
        change(*live);
        ++live->generation;
        if (!WriteLive(*live)) return false;
    }
    Announce();
    return true;
}

bool DefaultEnvironment(std::u16string_view name, std::u16string& out) {
    if (!gShared.load() || !EqualsIgnoreCase(name, u"ProgramData")) return false;
    out = u"C:\\ProgramData";
    return true;
}

}  // namespace orvo::sim::detail

namespace orvo::sim {

bool WriteMachineFile(std::string_view text) { return detail::WriteLiveText(text); }
void AnnounceMachineChange() { detail::Announce(); }

}  // namespace orvo::sim
