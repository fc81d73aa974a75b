// The simulated machine behind platform::Sys() on Linux: what tests (and the
// tools) use to set it up, change it while the library runs and look at what
// the library did to it.
//
//   auto& m = sim::Machine::Get();
//   auto spk = m.AddPlayback(u"{0.0.0.00000000}.{spk}", u"Speakers", u"Sound Adapter");
//   spk.SetDefault();
//   spk.Volume(0.5f, false, {0.5f, 0.5f});
//   spk.Jacks({{kSpeaker5Point1, 0, 1, 1, 0, 0, 1}});
//   spk.Topology().Connector().Upstream({sim::Subunit(kNodeTypeLoudness, u"Loudness"),
//                                        sim::Subunit(kNodeTypeAgc, u"AGC"), sim::Terminal(u"Stream")});
//   ... orvoInit() ...
//   spk.SetMute(true);          // "in the system mixer": reported on the machine's thread
//   m.WaitIdle();               // every report queued so far has been delivered
//
// Every change made through this API while listeners are registered is
// reported to them on the machine's notification thread, never on the
// caller's thread; changes made before the library starts simply find no
// listener. A set (by the library or by a test) that leaves a value as it was
// reports nothing; the library's Set calls are recorded even when the platform
// refuses them (a scalar outside 0..1, a level outside its range). A volume
// report to a listener that still has one waiting for the same endpoint is
// merged into it (the report carries no data), so clients that never stop
// setting volumes cannot pile up reports without end. An Unregister call
// returns only once no report to that listener is running (unless it is made
// on the notification thread itself). All of it is thread safe.
//
// Shared state (registry, the commit event, the simulated drives) lives in the
// directory named by ORVO_SIM_DIR, default orvocomm-sim-<uid> in $XDG_RUNTIME_DIR
// or else ${TMPDIR:-/tmp}; a folder another user could reach is refused (see
// docs/simulated-machine.md, "The state folder").
// The trace capture keeps every OutputDebugString line; ORVO_SIM_TRACE=stderr
// also prints them, ORVO_SIM_TRACE=<path> appends them to a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_text.h"

namespace orvo::sim {

using platform::ControlInterface;
using platform::Flow;
using platform::Guid;
using platform::JackDescription;
using platform::PartType;
using platform::PropertyKey;
using platform::PropVariant;
using platform::Role;

namespace detail {
struct EndpointData;
}

// ---- failure injection -------------------------------------------------------

// One entry per operation of the platform seam. The "target" of a rule narrows
// it: an endpoint id (audio operations, case-insensitive), a part name (topology
// operations also match by the part's name), a registry subkey (open/create) or
// value name (get/set), the tail of a file path, a wave device number in
// decimal or its function instance id.
enum class Op : uint32_t {
    // enumerator, collection, device
    CreateDeviceEnumerator,
    EnumAudioEndpoints,
    CollectionGetCount,
    CollectionItem,
    DeviceGetId,
    DeviceGetState,
    GetDefaultAudioEndpoint,
    GetDevice,
    RegisterEndpointNotificationCallback,
    UnregisterEndpointNotificationCallback,
    OpenPropertyStore,
    PropertyGetValue,
    ActivateEndpointVolume,
    ActivateDeviceTopology,
    // endpoint volume
    GetMasterVolume,
    SetMasterVolume,
    GetMute,
    SetMute,
    GetVolumeChannelCount,
    GetChannelVolume,
    SetChannelVolume,
    RegisterVolumeNotify,
    UnregisterVolumeNotify,
    // topology
    GetConnectorCount,
    GetConnector,
    GetConnectedTo,
    ConnectorAsPart,
    PartAsConnector,
    EnumPartsIncoming,
    EnumPartsOutgoing,
    PartsListGetCount,
    PartsListGetPart,
    GetPartType,
    GetSubType,
    GetPartName,
    ActivateAutoGainControl,
    ActivateLoudness,
    GetEnabled,
    SetEnabled,
    ActivateVolumeLevel,
    LevelGetChannelCount,
    GetLevelRange,
    GetLevel,
    SetLevel,
    ActivateChannelConfig,
    SetChannelConfig,
    ActivateJackDescription,
    GetJackCount,
    GetJackDescription,
    RegisterControlChange,
    UnregisterControlChange,
    // system services
    RegOpenKey,
    RegCreateKey,
    RegGetValue,
    RegSetValue,
    CreateCommitEvent,
    CreateLocalEvent,
    EventSet,
    EventReset,
    EventPulse,
    OpenFile,
    FileSeek,
    FileRead,
    FileWrite,
    FileFlush,
    FileClose,
    CreateDirectory,
    CopyFile,
    DeleteFile,
    CreateTemporaryFile,
    MoveFile,
    GetEnvironmentVariable,
    WaveGetNumDevs,
    WaveQueryIdSize,  // message 0x812
    WaveQueryId,      // message 0x811
    WaveOutOpen,
    WaveOutClose,
    kCount
};

constexpr int kAlways = -1;

// ---- topology building blocks ------------------------------------------------

struct LevelRange {
    uint32_t channels = 1;
    float minDb = 0.0f;
    float maxDb = 0.0f;
    float stepDb = 0.0f;
};

// One element of a chain of parts.
struct PartDesc {
    enum class Kind { Subunit, Terminal, Bridge };
    Kind kind = Kind::Subunit;
    Guid subtype;
    std::u16string name;
    bool onOff = false;                                 // offers IAudioAutoGainControl / IAudioLoudness
    int32_t enabled = 0;                                // its value
    std::optional<LevelRange> level;                    // offers IAudioVolumeLevel
    float levelDb = 0.0f;                               // initial level of every channel
    bool channelConfig = false;                         // offers IAudioChannelConfig
    std::optional<std::vector<JackDescription>> jacks;  // offers IKsJackDescription

    PartDesc& Enabled(int32_t v) {
        enabled = v;
        return *this;
    }
    PartDesc& WithChannelConfig(bool on = true) {
        channelConfig = on;
        return *this;
    }
    PartDesc& WithLevel(LevelRange r, float initialDb = 0.0f) {
        level = r;
        levelDb = initialDb;
        return *this;
    }
    PartDesc& WithJacks(std::vector<JackDescription> j) {
        jacks = std::move(j);
        return *this;
    }
};

// A processing node. AGC and loudness nodes get their on/off control.
PartDesc Subunit(const Guid& subtype, std::u16string name);
// A volume node with an IAudioVolumeLevel of the given range.
PartDesc VolumeNode(std::u16string name, uint32_t channels, float minDb, float maxDb, float stepDb);
// A connector that ends the chain (the walk stops on it; it is connected to nothing).
PartDesc Terminal(std::u16string name);
// A pair of connectors linked to each other: the chain goes on behind the second
// one, so a walk must cross the link (GetConnectedTo) to follow it.
PartDesc Bridge(std::u16string name);

struct ControlRegistration {
    const void* listener;
    ControlInterface which;
};

struct LevelCall {
    uint32_t channel;
    float db;
};

// A part of an endpoint's topology.
class Part {
public:
    std::u16string Name() const;
    PartType Type() const;
    // The switch of an AGC or loudness node, "in the system" (reported).
    int32_t Enabled() const;
    void SetEnabled(int32_t value);
    float Level(uint32_t channel) const;
    void SetLevel(uint32_t channel, float db);  // reported
    Part& Jacks(std::vector<JackDescription> jacks);
    Part& ChannelConfig(bool offered = true);
    // What the library did here.
    std::vector<ControlRegistration> Registrations() const;
    std::vector<int32_t> EnabledCalls() const;
    std::vector<LevelCall> LevelCalls() const;
    std::vector<uint32_t> ChannelConfigCalls() const;
    // A further part linked to this one (a branch): incoming = upstream.
    Part AddIncoming(const PartDesc& desc);
    Part AddOutgoing(const PartDesc& desc);

    Part(std::shared_ptr<detail::EndpointData> ep, int index) : ep_(std::move(ep)), index_(index) {}

private:
    friend class Connection;
    std::shared_ptr<detail::EndpointData> ep_;
    int index_;
};

// One connector of an endpoint's own topology and the adapter part on its
// other side.
class Connection {
public:
    Part AdapterPart() const;
    // A chain of parts from the adapter part: Upstream links them by the
    // incoming lists (the playback walk), Downstream by the outgoing lists (the
    // record walk). Returns the parts in chain order (a bridge adds two).
    std::vector<Part> Upstream(const std::vector<PartDesc>& chain);
    std::vector<Part> Downstream(const std::vector<PartDesc>& chain);
    // Detaches the adapter part: GetConnectedTo fails on this connector.
    void Disconnect();

    Connection(std::shared_ptr<detail::EndpointData> ep, int connector) : ep_(std::move(ep)), connector_(connector) {}

private:
    std::shared_ptr<detail::EndpointData> ep_;
    int connector_;
};

class Topology {
public:
    // Connector 0, created with its adapter part when missing.
    Connection Connector();
    // A further connector with its own adapter part.
    Connection AddConnector(std::u16string adapterPartName = u"Output");
    uint32_t ConnectorCount() const;

    explicit Topology(std::shared_ptr<detail::EndpointData> ep) : ep_(std::move(ep)) {}

private:
    std::shared_ptr<detail::EndpointData> ep_;
};

struct VolumeCall {
    enum Kind { Master, Channel, Mute } kind;
    uint32_t channel;  // Channel only
    float scalar;      // Master and Channel
    bool mute;         // Mute only
};

// One endpoint of the machine. The handle stays valid after the endpoint is
// removed (its calls then change nothing).
class Endpoint {
public:
    std::u16string Id() const;
    Flow GetFlow() const;

    // Default for all three roles (one report per role), or for one role.
    Endpoint& SetDefault();
    Endpoint& SetDefault(Role role);
    // DEVICE_STATE_*: plug, unplug, disable (reported as a state change).
    Endpoint& SetState(uint32_t state);
    uint32_t State() const;
    // Removes the endpoint from the machine (reported as removed).
    void Remove();
    // Puts the endpoint at this place among the endpoints of its flow (0: first),
    // as the platform lists them; not reported.
    Endpoint& MoveTo(size_t position);

    // Properties (each reported as a property change).
    Endpoint& Property(const PropertyKey& key, const PropVariant& value);
    Endpoint& ClearProperty(const PropertyKey& key);
    Endpoint& Description(std::u16string text);     // PKEY_Device_DeviceDesc
    Endpoint& AdapterName(std::u16string text);     // PKEY_DeviceInterface_FriendlyName
    Endpoint& PostMixEffect(std::u16string clsid);  // PKEY_FX_PostMixEffectClsid, VT_LPWSTR
    Endpoint& PreMixEffect(std::u16string clsid);   // PKEY_FX_PreMixEffectClsid, VT_LPWSTR
    // PKEY_AudioEngine_DeviceFormat as a 40-byte WAVEFORMATEXTENSIBLE blob; a
    // channel mask of 0 picks the usual one for the channel count.
    Endpoint& DeviceFormat(uint16_t channels, uint32_t channelMask = 0, uint32_t sampleRate = 48000);
    Endpoint& FullRangeSpeakers(uint32_t mask);  // VT_UI4
    // PKEY_ORVO_Status as a VT_BLOB of any size: "the processor publishes a status record".
    Endpoint& Status(std::vector<uint8_t> blob);
    std::optional<PropVariant> GetProperty(const PropertyKey& key) const;

    // Endpoint volume. Every change here is a change "in the system mixer".
    Endpoint& Volume(float master, bool mute, std::vector<float> channels);
    Endpoint& SetMaster(float scalar);
    Endpoint& SetMute(bool mute);
    Endpoint& SetChannel(uint32_t channel, float scalar);
    Endpoint& NoVolume();  // activating IAudioEndpointVolume fails
    float Master() const;
    bool Muted() const;
    std::vector<float> Channels() const;
    std::vector<VolumeCall> VolumeCalls() const;  // every Set call of the library, in order
    size_t VolumeListenerCount() const;

    // Device topology (present by default: one connector and its adapter part).
    sim::Topology Topology();
    Endpoint& NoTopology();
    // Jack descriptions on the adapter part of connector 0.
    Endpoint& Jacks(std::vector<JackDescription> jacks);
    // The first part of the topology with this name.
    std::optional<Part> FindPart(std::u16string_view name) const;

    explicit Endpoint(std::shared_ptr<detail::EndpointData> ep) : ep_(std::move(ep)) {}

private:
    std::shared_ptr<detail::EndpointData> ep_;
};

// ---- legacy wave devices -----------------------------------------------------

struct WaveEvent {
    enum Kind { Open, OpenRejected, Close } kind;
    uint32_t device;
    platform::WaveFormat format;  // Open and OpenRejected
};

class WaveDevice {
public:
    // Makes waveOutOpen reject the format (WAVERR_BADFORMAT).
    WaveDevice& RejectFormat(bool reject = true);
    WaveDevice& InstanceId(std::u16string id);
    uint32_t Number() const { return number_; }

    WaveDevice(int direction, uint32_t number) : direction_(direction), number_(number) {}

private:
    int direction_;
    uint32_t number_;
};

// ---- the machine --------------------------------------------------------------

class Machine {
public:
    static Machine& Get();

    // An empty machine: no endpoints, no wave devices, no failure rules, logs
    // and listener registrations cleared. Waits for reports in flight first.
    void Reset();

    Endpoint AddPlayback(std::u16string id, std::u16string description = u"Speakers",
                         std::u16string adapter = u"Sound Adapter");
    Endpoint AddRecord(std::u16string id, std::u16string description = u"Microphone",
                       std::u16string adapter = u"Sound Adapter");
    Endpoint Add(Flow flow, std::u16string id, std::u16string description, std::u16string adapter);
    std::optional<Endpoint> Find(std::u16string_view id) const;
    std::vector<Endpoint> Endpoints(Flow flow) const;

    // The default endpoint of a flow; a null id means none. Without a role:
    // all three roles, one report each (console, multimedia, communications).
    void SetDefault(Flow flow, const char16_t* id);
    void SetDefault(Flow flow, Role role, const char16_t* id);
    std::optional<std::u16string> Default(Flow flow, Role role) const;

    // Reports a property change without changing anything (a processor that
    // republishes, or a key the library does not read).
    void ReportPropertyChanged(std::u16string_view id, const PropertyKey& key);
    // A state change report with any id, also one the machine does not know.
    void ReportStateChanged(const char16_t* id, uint32_t state);

    // Legacy wave devices (direction 0 waveOut, 1 waveIn), numbered in order.
    WaveDevice AddWaveOut(std::u16string instanceId);
    WaveDevice AddWaveIn(std::u16string instanceId);
    std::vector<WaveEvent> WaveLog() const;  // waveOut opens and closes, in order
    void ClearWaveLog();

    uint32_t PingStarts() const;
    size_t DeviceListenerCount() const;
    // Unregisters of a listener made from inside that listener's own callback,
    // which on Windows wait for themselves for ever.
    uint32_t UnregistersInsideOwnCallback() const;

    // Blocks until every report queued so far has been delivered, with every
    // report those deliveries queued in turn; reports other threads queue
    // meanwhile are not waited for. Returns false after the time-out.
    bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Makes calls of one operation fail: the first `skip` matching calls pass,
    // then `times` of them fail (kAlways: every later one). `error` is the
    // result to give where the operation returns a code (0: a default one).
    void Fail(Op op, std::u16string target = {}, int times = kAlways, int skip = 0, long error = 0);
    void ClearFailures();
    // How often an operation was called (with a target: only matching calls).
    // Calls are counted only while counting is on: the test sandbox switches
    // it on; a machine nobody counts and with no failure armed spends nothing
    // on either.
    void CountCalls(bool on);
    uint32_t Calls(Op op, std::u16string_view target = {}) const;
    void ClearCalls();

    // Makes the next call of an operation that matches `target` (as for Fail)
    // wait, on whatever thread makes it, until ReleaseHold(): a test can look
    // at the library while it is inside that call. WaitHeld returns once such
    // a call is waiting (false after the time-out).
    void Hold(Op op, std::u16string target = {});
    bool WaitHeld(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void ReleaseHold();

private:
    Machine() = default;
};

// ---- registry (HKEY_LOCAL_MACHINE, by subkey such as u"Software\\Orvolan") ----

struct RegValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    uint32_t Dword() const;
    std::u16string String() const;  // REG_SZ without its terminator
};

struct RegWrite {
    std::u16string key;  // the subkey as the library named it
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

namespace registry {
void SetValue(std::u16string_view key, std::u16string_view name, uint32_t type, const void* data, size_t size);
void SetDword(std::u16string_view key, std::u16string_view name, uint32_t value);
void SetBinary(std::u16string_view key, std::u16string_view name, const std::vector<uint8_t>& data);
void SetString(std::u16string_view key, std::u16string_view name, std::u16string_view text);  // with terminator
std::optional<RegValue> GetValue(std::u16string_view key, std::u16string_view name);
bool DeleteValue(std::u16string_view key, std::u16string_view name);
bool DeleteKey(std::u16string_view key);  // with everything below it
bool KeyExists(std::u16string_view key);
// Names as stored: folded to lower case.
std::vector<std::u16string> ValueNames(std::u16string_view key);
std::vector<std::u16string> SubkeyNames(std::u16string_view key);
void CreateKey(std::u16string_view key);
// Ends this process in the middle of writing the value (its file locked, the
// new bytes half written), as a process killed there would.
[[noreturn]] void ExitDuringWrite(std::u16string_view key, std::u16string_view name, const std::vector<uint8_t>& data);
// Every value write of the library in this process, in order (the latest
// 65536 of them).
std::vector<RegWrite> WriteLog();
void ClearWriteLog();
}  // namespace registry

// ---- events -------------------------------------------------------------------

// Pulses the commit event as another process would.
void PulseCommitEvent();
// Commit-event pulses sent by this process (the library's and PulseCommitEvent's).
uint32_t CommitPulses();
// Threads of this process inside WaitAny right now, and those of them whose
// wait includes a commit event. A test that needs a thread to be waiting (a
// monitor thread, before another process pulses) waits for the count first.
uint32_t WaitingThreads();
uint32_t CommitWaiters();
bool WaitForWaitingThreads(uint32_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
bool WaitForCommitWaiters(uint32_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same for waits without a time-out: a monitor thread whose looks after
// its last pass are over, so that only a pulse (or a device report) wakes it.
bool WaitForUntimedCommitWaiters(uint32_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits on a commit event that threads of this process have begun so far. A
// monitor thread begins one after each pass, so a test that knows the count
// before a pulse learns when the pass the pulse caused is over.
uint32_t CommitWaitsBegun();
bool WaitForCommitWaitsBegun(uint32_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits on a commit event in this process that ran out of time before anything
// woke them.
uint32_t CommitWaitTimeouts();
bool WaitForCommitWaitTimeouts(uint32_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs `action` once, on the next thread of this process that begins a wait on
// a commit event, just before a pulse that came earlier is lost for it: a
// pulse sent by `action` meets that thread at the end of whatever it did
// before (a monitor thread's pass), as another process's pulse can.
void BeforeNextCommitWait(std::function<void()> action);
// By default a pulse that reaches a process while none of its threads waits is
// lost, as on Windows; SetStrictPulse(false) keeps it for the next wait there.
void SetStrictPulse(bool strict);

// ---- debugger channel, clock -------------------------------------------------------

std::vector<std::u16string> DebugLines();  // OutputDebugString lines, as written (the latest 10,000)
void ClearDebugLines();
// Makes TickCount return this value (nullopt: the real millisecond clock).
void SetTickCount(std::optional<uint32_t> value);

// ---- windows that receive posted messages ---------------------------------------

struct Message {
    uint32_t message;
    uintptr_t wparam;
    uintptr_t lparam;
};

class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    platform::WindowHandle Handle() const { return handle_; }
    // The next message not yet taken, or nothing after the time-out.
    std::optional<Message> WaitMessage(std::chrono::milliseconds timeout);
    // Every message posted so far (taken or not).
    std::vector<Message> Messages() const;

private:
    platform::WindowHandle handle_;
};

// ---- paths and text ---------------------------------------------------------------

// The directory of the machine's shared state (created on demand, checked
// as docs/simulated-machine.md says); empty when it is refused.
std::string StateDir();
// The shared machine as `orvoctl sim` changes it, with the machine's lock held
// (an exclusive flock of machine.lock in the state folder): the new machine
// file, written beside the old one and renamed over it (false, with nothing
// left behind, when it cannot be written whole), then the announcement to
// every process of the machine.
bool WriteMachineFile(std::string_view text);
void AnnounceMachineChange();
// Where a Windows-style path lives on this file system.
std::string HostPath(std::u16string_view windowsPath);

// A property key as failure rules name it: "{F19F064D-082C-4E27-BC73-6882A1BB8E4C},0".
// Op::PropertyGetValue matches the endpoint id or this text.
std::u16string KeyText(const PropertyKey& key);

// PropVariant helpers.
PropVariant LpWStr(std::u16string text);
PropVariant UI4(uint32_t value);
PropVariant Blob(std::vector<uint8_t> bytes);

}  // namespace orvo::sim
