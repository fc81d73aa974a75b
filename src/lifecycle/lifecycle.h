#pragma once

#include <cstdint>

namespace orvo {

// The body of orvoFree without its trace line: everything a client's orvoInit
// brought up is taken down. Also run by the monitor thread for an orvoFree that
// a notification callback could not complete.
uint32_t ShutDown();

// The body of orvoInit after its trace switch and trace line.
uint32_t StartUp();

}  // namespace orvo
