// Inside the simulated machine: the model as plain data, its one lock, the
// notification thread and the failure rules. Only src/platform/sim includes this.
//
// The model is plain data on purpose: a file loader can fill it, and a later
// version can keep it in shared memory for several processes.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <sys/un.h>
#endif

#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_text.h"

namespace orvo::sim::detail {

struct PartData {
    PartType type = PartType::Subunit;
    Guid subtype;
    std::u16string name;
    std::vector<int> incoming;  // indices into EndpointData::parts
    std::vector<int> outgoing;
    int connectedTo = -1;  // connectors: the connector on the other side
    bool onOff = false;
    int32_t enabled = 0;
    bool hasLevel = false;
    LevelRange range;
    std::vector<float> levelDb;
    bool channelConfig = false;
    bool hasJacks = false;
    std::vector<JackDescription> jacks;
    // What the library did to the part.
    std::vector<ControlRegistration> registrations;
    std::vector<int32_t> enabledCalls;
    std::vector<LevelCall> levelCalls;
    std::vector<uint32_t> channelConfigCalls;
    // A channel configuration set since the path was last opened: the
    // endpoint's format follows it when the path is opened again (the ping).
    std::optional<uint32_t> pendingChannelConfig;
};

struct VolumeData {
    bool present = true;
    float master = 1.0f;
    bool mute = false;
    std::vector<float> channels{1.0f, 1.0f};
    std::vector<platform::VolumeListener*> listeners;
    std::vector<VolumeCall> calls;
};

struct EndpointData {
    std::u16string id;
    Flow flow = platform::kRender;
    uint32_t state = platform::kStateActive;
    std::vector<std::pair<PropertyKey, PropVariant>> properties;
    VolumeData volume;
    bool hasTopology = true;
    std::vector<int> connectors;  // the endpoint's own connectors, indices into parts
    std::vector<PartData> parts;
    bool removed = false;
};

struct WaveData {
    std::u16string instanceId;
    bool rejectFormat = false;
};

struct MachineData {
    std::vector<std::shared_ptr<EndpointData>> endpoints;  // the platform's order
    std::optional<std::u16string> defaults[2][3];
    std::vector<WaveData> wave[2];
    std::vector<WaveEvent> waveLog;
    uint32_t pingStarts = 0;
    std::vector<platform::DeviceListener*> deviceListeners;
};

// Every access to the model holds this lock; no listener is ever called with it held.
std::mutex& ModelMutex();
MachineData& Model();  // guarded by ModelMutex

// ---- reports (call with ModelMutex held; delivered later on the notification thread)

void ReportVolume(const std::shared_ptr<EndpointData>& ep);
void ReportControl(const std::shared_ptr<EndpointData>& ep, int part, ControlInterface which);
void ReportDevice(std::function<void(platform::DeviceListener*)> call);
// For Unregister*: once the listener is off its list (ModelMutex held by `lock`),
// waits until no delivery to it is running, unless called on the notification thread.
void WaitNotDelivering(std::unique_lock<std::mutex>& lock, const void* listener);

// Called before the machine starts a thread of its own: such a thread lives as
// long as the process, so the shared object it runs in is never unloaded from
// then on (a host's dlclose leaves it mapped).
void KeepModuleLoaded();

// ---- failure injection and call counting

// Counts the call and tells whether a rule makes it fail; `error` receives the
// rule's code (0 when it named none).
bool Fails(Op op, std::initializer_list<std::u16string_view> targets, long* error = nullptr);
bool Fails(Op op, std::u16string_view target = {}, long* error = nullptr);
// Whether any failure rule, hold or call count is in force: a caller that has
// to build the text of a call's targets (an id copied, a key formatted)
// builds it only then, since the platform's reads run thousands of times a
// second under the fuzzers and nothing watches them there.
bool FailuresWatched();

// ---- small helpers

#if !defined(_WIN32)
// A socket address for a file in `dir`; a path too long for sun_path is
// reached through the directory's descriptor instead.
bool SocketAddress(const std::string& dir, int dirFd, const std::string& name, sockaddr_un& addr);
// A name for a socket this process binds: "<pid>-<token>-<serial>", with a
// token drawn once per process, so that no later process ever binds the same
// name (a pid comes back; the token does not).
std::string NewSocketName();
// Removes the entry `name` of the socket folder `dirFd` when it is a socket of
// this user, named as the library names its sockets, that nobody listens on
// any longer. Anything else (a file, a folder, a link, another user's socket)
// stays. Returns true when it was removed.
bool RemoveIfStaleSocket(int dirFd, const std::string& name);
// Removes every stale socket of the folder (see RemoveIfStaleSocket), probing
// each with a connection that carries no datagram.
void RemoveStaleSockets(int dirFd);
// Sends one byte as a datagram to every socket in `dir`, without blocking;
// sockets whose process is gone are removed on the way.
void SendToEverySocket(int dirFd, const std::string& dir, char byte);
// Removes a socket this process bound when the process ends (normally; one
// killed leaves it to RemoveStaleSockets of the next process), unless it was
// removed before (ForgetSocketAtExit).
void RemoveSocketAtExit(int dirFd, const std::string& name);
void ForgetSocketAtExit(int dirFd, const std::string& name);

// The state folder of this process's machine, checked: `$ORVO_SIM_DIR`, or
// "orvocomm-sim-<uid>" in `$XDG_RUNTIME_DIR` (else in `${TMPDIR:-/tmp}`),
// created 0700 when missing. Empty when the folder is refused: it is not a
// folder (or, by default, it is a link), it belongs to another user, other
// users can write it, or (by default) it lies in a folder others can write
// that is not sticky. A refusal is reported once on standard error.
std::string StateDirectory();
// The environment that decides the state folder, as one text: what a cache of
// anything found through the state folder compares to know it is still valid.
std::string StateFolderKey();
// Opens the folder `relative` ('/'-separated) inside the state folder as an
// O_PATH descriptor, one component at a time and never through a link, and
// creates missing folders 0700 when `create`. -1 when the state folder is
// refused, a component is missing, a link or not a folder, or one is "..".
int OpenStateFolder(std::string_view relative, bool create);
// Opens the folder that holds `hostPath` as an O_PATH descriptor and gives its
// last component in `leaf`. Below the state folder no link is followed (as
// OpenStateFolder); a path outside it is opened as named. -1 on failure.
int OpenParentFolder(const std::string& hostPath, std::string& leaf, bool createFolders = false);
// Reserves the first `bytes` of a file on the disk (growing it to that size
// when it is smaller), so that writing into a mapping of it can never meet a
// full disk, which would end the process with SIGBUS. False when the disk has
// no room (errno ENOSPC).
bool ReserveFileBytes(int fd, size_t bytes);
// "~<pid>.<n>.tmp": the name of a temporary file this process makes beside the
// file it replaces, unique in the process.
std::string NewTemporaryName();
// Removes from the folder the temporary files (NewTemporaryName) that regular
// files of processes that no longer run left behind.
void RemoveStaleTemporaries(int dirFd);
#endif
std::u16string FromNullable(const char16_t* s);
std::shared_ptr<EndpointData> FindLocked(std::u16string_view id);  // ModelMutex held
int AddPartLocked(EndpointData& ep, PartData part);                // ModelMutex held
// Connector `c` of the endpoint, with an adapter part behind it; created on demand.
int EnsureConnectorLocked(EndpointData& ep, size_t c, std::u16string adapterPartName = u"Output");

// ---- the parts of the System implementation that live in other files

bool CreateEnumerator(platform::Ref<platform::DeviceEnumerator>& out);
uint32_t WaveNumDevs(int direction);
uint32_t WaveMessage(int direction, uint32_t device, uint32_t message, uintptr_t param1, uintptr_t param2);
uint32_t WaveOutOpen(uint32_t device, const platform::WaveFormat& format,
                     std::unique_ptr<platform::WaveOutHandle>& out);
void StartPing();
// The audio path of every endpoint is opened again (as the ping process does):
// an endpoint whose adapter was given a channel configuration since takes it
// as its device format (channel count and mask), reported as a property change.
void ReopenAudioPaths();
void PostToWindow(platform::WindowHandle window, uint32_t message, uintptr_t wparam, uintptr_t lparam);

long RegOpenKey(const char16_t* subkey, bool create, std::unique_ptr<platform::RegistryKey>& out);

std::shared_ptr<platform::Event> CreateCommitEvent();
std::shared_ptr<platform::Event> CreateLocalEvent();
bool WaitAny(platform::Event* const* events, size_t count, uint32_t timeoutMs);

std::unique_ptr<platform::File> OpenFile(const char16_t* path, const char* mode);
platform::CreateDirectoryResult CreateDirectory(const char16_t* path);
bool CopyFile(const char16_t* from, const char16_t* to, bool failIfExists);
bool DeleteFile(const char16_t* path);
bool CreateTemporaryFile(const char16_t* folder, std::u16string& path);
bool MoveFileReplacing(const char16_t* from, const char16_t* to);

// The host path of a Windows-style path; empty when the path names a drive and
// the state folder is refused.
std::string MapPath(std::u16string_view windowsPath);
void Capture(const char16_t* line);

// ---- the registry's values, on disk and in memory alike

inline constexpr long kErrorKeyDeleted = 1018;
inline constexpr uint32_t kRrfRtAny = 0xFFFF;

// A stored value handed to a RegGetValueW caller: refused when its type is not
// among those asked for, or when it is binary and read as a DWORD or QWORD
// with another size; with a buffer too small, only the size needed and the
// type; else the bytes, the size and the type.
long GiveValue(const RegValue& v, uint32_t typeRestriction, uint32_t* type, void* data, uint32_t& size);

// ---- the shared machine

// Set by the shared machine: writes a volume or control change the library
// made on endpoint `id` into the machine file, so that every process sees it;
// false when the file could not be written (the change is then undone).
// Unset on a machine of this process only.
using LocalChangePublisher = bool (*)(const std::u16string& id);
void SetLocalChangePublisher(LocalChangePublisher publish);
bool PublishToMachineFile(const std::u16string& id);  // true when there is no publisher

}  // namespace orvo::sim::detail
