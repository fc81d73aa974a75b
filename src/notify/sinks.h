// The five sink objects the library hands to the platform. They are static and
// live as long as the library is loaded; the platform calls them on its own
// notification threads.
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
    void OnDeviceStateChanged(const char16_t* id, uint32_t newState) override;
    void OnDeviceAdded(const char16_t* id) override;
    void OnDeviceRemoved(const char16_t* id) override;
    void OnDefaultDeviceChanged(platform::Flow flow, platform::Role role, const char16_t* id) override;
    void OnPropertyValueChanged(const char16_t* id, const platform::PropertyKey& key) override;
};

VolumeSink& VolumeSinkOf(Direction dir);
ControlSink& ControlSinkOf(Direction dir);
DeviceSink& TheDeviceSink();

}  // namespace orvo
