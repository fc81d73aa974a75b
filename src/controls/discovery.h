#pragma once

#include <cstdint>

#include "core/state.h"
#include "platform/platform.h"

namespace orvo {

// Walks the signal path from `start` (the adapter-side part next to the
// endpoint) and, with `registerSinks`, rebuilds the endpoint's control list and
// registers the direction's control sink on every control; without it only
// unregisters the sink from the controls the walk would list.
void DiscoverControls(Direction dir, uint32_t endpointIndex, const platform::Ref<platform::Part>& start,
                      bool registerSinks);

}  // namespace orvo
