#include "notify/sinks.h"

namespace orvo {

namespace {
VolumeSink gPlaybackVolumeSink{kPlayback};
VolumeSink gRecordVolumeSink{kRecord};
ControlSink gPlaybackControlSink{kPlayback};
ControlSink gRecordControlSink{kRecord};
DeviceSink gDeviceSink;
}  // namespace

VolumeSink& VolumeSinkOf(Direction dir) { return dir == kPlayback ? gPlaybackVolumeSink : gRecordVolumeSink; }
ControlSink& ControlSinkOf(Direction dir) { return dir == kPlayback ? gPlaybackControlSink : gRecordControlSink; }
DeviceSink& TheDeviceSink() { return gDeviceSink; }

// The reports are handled in the device-change subsystem; until it is in
// place they change nothing.
void VolumeSink::OnVolumeNotify() {}
void ControlSink::OnControlNotify() {}
void DeviceSink::OnDeviceStateChanged(const char16_t*, uint32_t) {}
void DeviceSink::OnDeviceAdded(const char16_t*) {}
void DeviceSink::OnDeviceRemoved(const char16_t*) {}
void DeviceSink::OnDefaultDeviceChanged(platform::Flow, platform::Role, const char16_t*) {}
void DeviceSink::OnPropertyValueChanged(const char16_t*, const platform::PropertyKey&) {}

}  // namespace orvo
