// The COM objects the platform calls back. The core's listeners are plain C++
// objects; each distinct listener gets exactly one COM wrapper, made on first
// use and never freed, because the platform may still hold (and call) a
// callback after it was unregistered, and the core's listeners are static.
#pragma once

#include "platform/win32/win_handles.h"
// The platform headers come first (see win_handles.h).
#include "platform/platform.h"

namespace orvo::platform::win32 {

IAudioEndpointVolumeCallback* VolumeCallbackFor(VolumeListener* listener);
IControlChangeNotify* ControlCallbackFor(ControlListener* listener);
IMMNotificationClient* NotificationClientFor(DeviceListener* listener);

}  // namespace orvo::platform::win32
