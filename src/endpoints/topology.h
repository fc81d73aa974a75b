// The adapter side of an endpoint's device topology.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace orvo {

// Calls `visit(part)` with the adapter-side part of each connector of the
// device's topology (the part on the other side of the endpoint's connector),
// in connector order; a connector whose calls fail is passed over. Returns
// false when the device has no topology or no connector count.
template <class Visit>
bool ForEachAdapterPart(const platform::Ref<platform::Device>& device, Visit&& visit) {
    platform::Ref<platform::DeviceTopology> topology;
    uint32_t connectors = 0;
    if (!device->ActivateDeviceTopology(topology) || !topology->GetConnectorCount(connectors)) return false;
    for (uint32_t j = 0; j < connectors; ++j) {
        platform::Ref<platform::Connector> connector, other;
        platform::Ref<platform::Part> part;
        if (topology->GetConnector(j, connector) && connector->GetConnectedTo(other) && other->AsPart(part))
            visit(part);
    }
    return true;
}

}  // namespace orvo
