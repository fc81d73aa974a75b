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

std::string MachinePath() { return StateDirectory() + "/machine.json"; }
std::string LockPath() { return StateDirectory() + "/machine.lock"; }
std::string SocketDir() { return StateDirectory() + "/machine.d"; }

// An flock held for the lifetime of the object.
class FileLock {
public:
    FileLock() : fd_(::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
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
    if (!ReadText(MachinePath(), text)) return std::nullopt;
    return file::Parse(text, error);
}

bool WriteLive(const file::MachineDesc& m) {
    const std::string path = MachinePath();
    const std::string tmp = path + ".~" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << file::Write(m);
        if (!out) return false;
    }
    return ::rename(tmp.c_str(), path.c_str()) == 0;
}

// One datagram to every process of the machine.
void Announce() { SendToEverySocket(SocketDir(), 'm'); }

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
void PublishLocalChange(const std::u16string& id) {
    SharedState& s = S();
    std::lock_guard lock(s.mutex);
    const file::EndpointDesc* known = s.known.Find(id);
    if (!known) return;
    file::EndpointDesc now = *known;
    s.builder.Capture(now);
    if (now.volume == known->volume && now.controls == known->controls) return;
    std::optional<file::MachineDesc> live;
    {
        FileLock fileLock;
        live = ReadLive();
        if (!live) return;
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
        if (!WriteLive(*live)) return;
    }
    SyncLocked(s, *live);
    Announce();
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
    const std::string dir = SocketDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    static std::atomic<uint32_t> serial{0};
    const std::string name = std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int dirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    sockaddr_un addr;
    bool ok = sock >= 0 && dirFd >= 0 && SocketAddress(dir, dirFd, name, addr);
    if (ok) {
        ::unlink((dir + "/" + name).c_str());
        ok = ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (dirFd >= 0) ::close(dirFd);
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
    struct stat st;
    if (::stat(MachinePath().c_str(), &st) == 0) return Mode::Shared;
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
        std::optional<file::MachineDesc> live = ReadLive(&error);
        struct stat st;
        if (!live && ::stat(MachinePath().c_str(), &st) == 0) {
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
        if (!std::getenv("ProgramData")) file::WriteGeneratedPresets(MapPath(u"C:\\ProgramData\\Orvolan\\Presets"));
        registry::CreateKey(u"Software\\Orvolan");
    }
    if (!BindSocket(s.sock)) std::fprintf(stderr, "simulated machine: cannot listen in %s\n", SocketDir().c_str());
    gShared.store(true);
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
