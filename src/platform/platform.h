// The platform seam.
//
// The core reaches the operating system only through the interfaces below. They
// follow the platform's own object model (enumerator, device, property store,
// endpoint volume, device topology with connectors and parts, registry keys,
// events, files, wave devices) closely enough that every algorithm of the core
// still reads step by step as the platform calls it. Two backends implement
// them: src/platform/win32 (the real Windows calls, one to three per method)
// and src/platform/sim (the simulated machine).
//
// Conventions:
// - Methods return true on success. Out parameters are written only on success.
// - Objects are reference counted (ref.h); handles that are not shared
//   (registry keys, files) are owned by a std::unique_ptr whose destructor
//   closes them.
// - Strings are UTF-16 (char16_t); ids are at most what the platform gives,
//   the core applies its own limits.
// - The listener interfaces are the core's: a backend calls them on its own
//   notification threads, never on a caller's thread inside a method call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ref.h"
#include "platform/types.h"

namespace orvo::platform {

// ---- listeners implemented by the core ------------------------------------

class VolumeListener {
public:
    // IAudioEndpointVolumeCallback::OnNotify; the data of the report is not passed on.
    virtual void OnVolumeNotify() = 0;

protected:
    ~VolumeListener() = default;
};

class ControlListener {
public:
    // IControlChangeNotify::OnNotify.
    virtual void OnControlNotify() = 0;

protected:
    ~ControlListener() = default;
};

class DeviceListener {
public:
    // The id may be null where the platform passes none.
    virtual void OnDeviceStateChanged(const char16_t* id, uint32_t newState) = 0;
    virtual void OnDeviceAdded(const char16_t* id) = 0;
    virtual void OnDeviceRemoved(const char16_t* id) = 0;
    virtual void OnDefaultDeviceChanged(Flow flow, Role role, const char16_t* id) = 0;
    virtual void OnPropertyValueChanged(const char16_t* id, const PropertyKey& key) = 0;

protected:
    ~DeviceListener() = default;
};

// ---- audio objects ----------------------------------------------------------

class PropertyStore : public Object {
public:
    // IPropertyStore::GetValue. A missing property succeeds with an empty value.
    virtual bool GetValue(const PropertyKey& key, PropVariant& out) = 0;
};

class EndpointVolume : public Object {
public:
    virtual bool GetMasterVolumeLevelScalar(float& out) = 0;
    virtual bool SetMasterVolumeLevelScalar(float level) = 0;  // no event context
    virtual bool GetMute(int32_t& out) = 0;
    virtual bool SetMute(bool mute) = 0;  // no event context
    virtual bool GetChannelCount(uint32_t& out) = 0;
    virtual bool GetChannelVolumeLevelScalar(uint32_t channel, float& out) = 0;
    virtual bool SetChannelVolumeLevelScalar(uint32_t channel, float level) = 0;  // no event context
    virtual bool RegisterControlChangeNotify(VolumeListener* listener) = 0;
    virtual bool UnregisterControlChangeNotify(VolumeListener* listener) = 0;
};

// IAudioAutoGainControl and IAudioLoudness: both are an on/off switch.
class OnOffControl : public Object {
public:
    virtual bool GetEnabled(int32_t& out) = 0;
    virtual bool SetEnabled(int32_t enabled) = 0;  // the value is passed unchanged; no event context
};

// IAudioVolumeLevel (IPerChannelDbLevel), levels in decibels.
class VolumeLevel : public Object {
public:
    virtual bool GetChannelCount(uint32_t& out) = 0;
    virtual bool GetLevelRange(uint32_t channel, float& minDb, float& maxDb, float& stepDb) = 0;
    virtual bool GetLevel(uint32_t channel, float& outDb) = 0;
    virtual bool SetLevel(uint32_t channel, float levelDb) = 0;  // no event context
};

class ChannelConfig : public Object {
public:
    virtual bool SetChannelConfig(uint32_t channelMask) = 0;  // no event context
};

class JackDescriptionSource : public Object {
public:
    virtual bool GetJackCount(uint32_t& out) = 0;
    virtual bool GetJackDescription(uint32_t jack, JackDescription& out) = 0;
};

class Connector;
class PartsList;

class Part : public Object {
public:
    virtual bool EnumPartsIncoming(Ref<PartsList>& out) = 0;
    virtual bool EnumPartsOutgoing(Ref<PartsList>& out) = 0;
    virtual bool GetPartType(PartType& out) = 0;
    virtual bool GetSubType(Guid& out) = 0;
    virtual bool GetName(std::u16string& out) = 0;
    // QueryInterface for IConnector.
    virtual bool AsConnector(Ref<Connector>& out) = 0;
    // IPart::Activate with the interface named.
    virtual bool ActivateOnOff(ControlInterface which, Ref<OnOffControl>& out) = 0;  // AGC or loudness
    virtual bool ActivateVolumeLevel(Ref<VolumeLevel>& out) = 0;
    virtual bool ActivateChannelConfig(Ref<ChannelConfig>& out) = 0;
    virtual bool ActivateJackDescription(Ref<JackDescriptionSource>& out) = 0;
    virtual bool RegisterControlChangeCallback(ControlInterface which, ControlListener* listener) = 0;
    virtual bool UnregisterControlChangeCallback(ControlListener* listener) = 0;
};

class PartsList : public Object {
public:
    virtual bool GetCount(uint32_t& out) = 0;
    virtual bool GetPart(uint32_t index, Ref<Part>& out) = 0;
};

class Connector : public Object {
public:
    virtual bool GetConnectedTo(Ref<Connector>& out) = 0;
    // QueryInterface for IPart.
    virtual bool AsPart(Ref<Part>& out) = 0;
};

class DeviceTopology : public Object {
public:
    virtual bool GetConnectorCount(uint32_t& out) = 0;
    virtual bool GetConnector(uint32_t index, Ref<Connector>& out) = 0;
};

class Device : public Object {
public:
    virtual bool GetId(std::u16string& out) = 0;
    virtual bool GetState(uint32_t& out) = 0;
    virtual bool OpenPropertyStore(Ref<PropertyStore>& out) = 0;  // STGM_READ
    virtual bool ActivateEndpointVolume(Ref<EndpointVolume>& out) = 0;
    virtual bool ActivateDeviceTopology(Ref<DeviceTopology>& out) = 0;
};

class DeviceCollection : public Object {
public:
    virtual bool GetCount(uint32_t& out) = 0;
    virtual bool Item(uint32_t index, Ref<Device>& out) = 0;
};

class DeviceEnumerator : public Object {
public:
    virtual bool EnumAudioEndpoints(Flow flow, uint32_t stateMask, Ref<DeviceCollection>& out) = 0;
    virtual bool GetDefaultAudioEndpoint(Flow flow, Role role, Ref<Device>& out) = 0;
    virtual bool GetDevice(const char16_t* id, Ref<Device>& out) = 0;
    virtual bool RegisterEndpointNotificationCallback(DeviceListener* listener) = 0;
    virtual bool UnregisterEndpointNotificationCallback(DeviceListener* listener) = 0;
};

// ---- system services ----------------------------------------------------------

class RegistryKey {
public:
    virtual ~RegistryKey() = default;  // closes the key
    // RegGetValueW with no subkey: `typeRestriction` is a RRF_RT_* mask. On
    // entry `size` is the buffer size in bytes, on return the value's size
    // (also when the result is kErrorMoreData). Returns a Win32 error code.
    virtual long GetValue(const char16_t* name, uint32_t typeRestriction, uint32_t* type, void* data,
                          uint32_t& size) = 0;
    // RegSetValueExW. A value write is atomic: a reader sees the old or the new value.
    virtual long SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size) = 0;
};

class Event {
public:
    virtual ~Event() = default;  // closes the handle
    virtual bool Set() = 0;
    virtual bool Reset() = 0;
    // Releases every thread, in any process, that waits on the event at this
    // moment and leaves it not signalled.
    virtual bool Pulse() = 0;
    // WaitForSingleObject(handle, 0).
    virtual bool IsSet() = 0;
};

class File {
public:
    virtual ~File() = default;  // closes without reporting; use Close() to learn the result
    virtual bool Seek(int64_t offsetFromStart) = 0;
    virtual size_t Read(void* buffer, size_t bytes) = 0;
    virtual size_t Write(const void* buffer, size_t bytes) = 0;
    // Puts what was written on the disk (fflush, then the system's flush).
    virtual bool Flush() = 0;
    virtual bool Close() = 0;
};

enum class CreateDirectoryResult { Created, AlreadyExists, Failed };

// A legacy wave device opened by WaveOutOpen.
class WaveOutHandle {
public:
    virtual ~WaveOutHandle() = default;
    virtual uint32_t Close() = 0;  // waveOutClose
};

using WindowHandle = void*;

class System {
public:
    virtual ~System() = default;

    // COM on the calling thread (CoInitialize(NULL)); never undone.
    virtual void InitComThread() = 0;
    virtual bool CreateDeviceEnumerator(Ref<DeviceEnumerator>& out) = 0;

    // Registry, HKEY_LOCAL_MACHINE, 64-bit view. Return Win32 error codes.
    virtual long RegOpenKey(const char16_t* subkey, uint32_t access, std::unique_ptr<RegistryKey>& out) = 0;
    virtual long RegCreateKey(const char16_t* subkey, uint32_t access, std::unique_ptr<RegistryKey>& out) = 0;

    // Events. The commit event is the one system-wide named event; a second
    // process that creates it opens the same event.
    virtual std::shared_ptr<Event> CreateCommitEvent() = 0;
    virtual std::shared_ptr<Event> CreateLocalEvent() = 0;  // manual reset, not signalled, unnamed
    // Waits until any of the events is set (or pulsed), for at most
    // `timeoutMs` milliseconds (WaitForMultipleObjects, wait for any);
    // kWaitForever waits without a time-out. False when the time ran out first.
    static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
    virtual bool WaitAny(Event* const* events, size_t count, uint32_t timeoutMs) = 0;
    void WaitAny(Event* const* events, size_t count) { WaitAny(events, count, kWaitForever); }

    // Files, by Windows-style path.
    virtual std::unique_ptr<File> OpenFile(const char16_t* path, const char* mode) = 0;  // "rb", "rb+"
    virtual CreateDirectoryResult CreateDirectory(const char16_t* path) = 0;
    virtual bool CopyFile(const char16_t* from, const char16_t* to, bool failIfExists) = 0;
    virtual bool DeleteFile(const char16_t* path) = 0;
    // Creates an empty file of a name no other file in `folder` has
    // (GetTempFileNameW), for a file that is built beside the one it replaces.
    virtual bool CreateTemporaryFile(const char16_t* folder, std::u16string& path) = 0;
    // Moves `from` over `to` in one step, so that `to` names the old file or
    // the new one and never anything between (MoveFileExW, replacing an
    // existing file, written through). Fails when `to` is there and is not a
    // file on a disk.
    virtual bool MoveFileReplacing(const char16_t* from, const char16_t* to) = 0;

    // GetEnvironmentVariableW into a buffer of `capacity` units, terminator
    // included: false when missing, empty or too long.
    virtual bool GetEnvironmentVariable(const char16_t* name, size_t capacity, std::u16string& out) = 0;

    // The system debugger channel.
    virtual void OutputDebugString(const char16_t* line) = 0;
    // timeGetTime.
    virtual uint32_t TickCount() = 0;

    // WinMM. `direction` 0 is waveOut, 1 waveIn.
    virtual uint32_t WaveGetNumDevs(int direction) = 0;
    virtual uint32_t WaveMessage(int direction, uint32_t device, uint32_t message, uintptr_t param1,
                                 uintptr_t param2) = 0;
    virtual uint32_t WaveOutOpen(uint32_t device, const WaveFormat& format, std::unique_ptr<WaveOutHandle>& out) = 0;

    // Starts the hidden ping process of this library (rundll32 with this
    // module's orvoPing); not awaited, result not reported.
    virtual void StartPingProcess() = 0;

    // PostMessageW(window, message, wparam, lparam).
    virtual void PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, uintptr_t lparam) = 0;

    // WideCharToMultiByte(CP_ACP, flags, src, -1, dst, dstSize, NULL, NULL).
    // Returns the bytes written (terminator included) or 0 on failure.
    virtual int WideToAnsi(const char16_t* src, uint32_t flags, char* dst, int dstSize) = 0;
    // wcstombs(dst, src, dstSize) in the process's current locale.
    virtual size_t WideToMultibyte(char* dst, const char16_t* src, size_t dstSize) = 0;
};

// The backend of this build.
System& Sys();

}  // namespace orvo::platform
