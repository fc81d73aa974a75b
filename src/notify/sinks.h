// The five sink objects the library hands to the platform. They are static and
// live as long as the library is loaded; the platform calls them on its own
// notification threads. The volume and control sinks are made here; the
// device sink by the start-up that registers it (lifecycle), which gives it
// the wave mapping it runs.
#pragma once

#include "core/state.h"
#include "platform/platform.h"

namespace orvo {

class VolumeSink final : public platform::VolumeListener {
public:
    explicit constexpr VolumeSink(Direction dir) : dir_(dir) {}
    void OnVolumeNotify() override;

private:
    Direction dir_;
};

class ControlSink final : public platform::ControlListener {
public:
    explicit constexpr ControlSink(Direction dir) : dir_(dir) {}
    void OnControlNotify() override;

private:
    Direction dir_;
};

class DeviceSink final : public platform::DeviceListener {
public:
    // `mapWaveDevices` matches a side's legacy wave devices to its endpoints
    // again, as a default change asks.
    explicit constexpr DeviceSink(void (*mapWaveDevices)(Direction)) : mapWaveDevices_(mapWaveDevices) {}
    void OnDeviceStateChanged(const char16_t* id, uint32_t newState) override;
    void OnDeviceAdded(const char16_t* id) override;
    void OnDeviceRemoved(const char16_t* id) override;
    void OnDefaultDeviceChanged(platform::Flow flow, platform::Role role, const char16_t* id) override;
    void OnPropertyValueChanged(const char16_t* id, const platform::PropertyKey& key) override;

private:
    void (*mapWaveDevices_)(Direction);
};

VolumeSink& VolumeSinkOf(Direction dir);
ControlSink& ControlSinkOf(Direction dir);

}  // namespace orvo
