// The endpoint scan: builds a direction's EndpointList in the platform's order.
#pragma once

#include "core/state.h"
#include "platform/platform.h"

namespace orvo {

platform::Flow FlowOf(Direction dir);

// Lists the direction's endpoints, their ids and jacks, runs control discovery
// on each, and chooses the default and the selected endpoint (kept by id while
// a re-initialisation runs). Returns false when the start-up must end; the
// collection stays with the caller for the volume step.
bool ScanEndpoints(Direction dir, platform::Ref<platform::DeviceCollection>& collection);

// Activates each endpoint's volume interface, fills its VolumeCache and
// registers the direction's volume sink. Volume interfaces of an earlier scan
// are unregistered and released first. Returns false when the start-up must end.
bool ScanVolumes(Direction dir, const platform::Ref<platform::DeviceCollection>& collection);

// Unregisters the volume sink from every volume interface of the direction and
// releases them; the slots are emptied under the lock, the platform calls made
// outside it (a platform unregister waits for a running callback, which may be
// waiting for that lock).
void ReleaseVolumes(Direction dir);

}  // namespace orvo
