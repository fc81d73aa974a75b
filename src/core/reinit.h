#pragma once

#include "core/state.h"

namespace orvo {

// Rebuilds both endpoint tables after a device change, keeping each
// direction's selection by id, and tells the client whether the direction's
// selected endpoint survived (code 0 or 29). Runs on the monitor thread.
void Reinitialise(Direction dir);

}  // namespace orvo
