#pragma once

#include <cstdint>

#include "notify/sinks.h"

namespace orvo {

// The body of orvoFree without its trace line: everything a client's orvoInit
// brought up is taken down.
uint32_t ShutDown();

// The body of orvoInit after its trace switch and trace line. A start-up that
// fails while no monitor thread runs takes down again whatever it registered.
uint32_t StartUp();

// The device sink the start-up registers.
DeviceSink& TheDeviceSink();

}  // namespace orvo
