#pragma once

#include <cstdint>

namespace orvo {

// The body of orvoInit without its trace line; also what the re-initialisation runs.
uint32_t StartUp();

}  // namespace orvo
