// The endpoint scan: builds a direction's EndpointList in the platform's order.
#pragma once

#include <vector>

#include "core/state.h"
#include "platform/platform.h"

namespace orvo {

platform::Flow FlowOf(Direction dir);

// What a scan leaves for the rest of the start-up: the platform's collection,
// for the volume step, and per row the adapter-side part of each connector
// that has one, for the control discovery that follows the scan.
struct EndpointScan {
    platform::Ref<platform::DeviceCollection> collection;
    std::vector<platform::Ref<platform::Part>> adapterParts[kMaxEndpoints];
};

// Lists the direction's endpoints, their ids and jacks, and chooses the
// default and the selected endpoint (kept by id while a re-initialisation
// runs). Each row is written whole before the count that shows it is
// published. Returns false when the start-up must end.
bool ScanEndpoints(Direction dir, EndpointScan& scan);

// Activates each endpoint's volume interface, fills its VolumeCache afresh
// (a value the endpoint does not give is unknown, never the row's earlier
// one) and registers the direction's volume sink. Volume interfaces of an
// earlier scan are unregistered and released first. Returns false when the
// start-up must end.
bool ScanVolumes(Direction dir, const EndpointScan& scan);

// Unregisters the volume sink from every volume interface of the direction and
// releases them; the slots are emptied under the lock, the platform calls made
// outside it (a platform unregister waits for a running callback, which may be
// waiting for that lock).
void ReleaseVolumes(Direction dir);

}  // namespace orvo
