#pragma once

#include <cstdint>

#include "core/state.h"

namespace orvo {

// Rebuilds both endpoint tables after an endpoint change, keeping each
// direction's selection by id, and tells the client whether the direction's
// selected endpoint survived (code 0 or 29). Runs on the monitor thread of the
// library life `generation`, and does nothing once that life has ended.
void Reinitialise(Direction dir, uint32_t generation);

}  // namespace orvo
