#pragma once

#include <cstdint>

namespace orvo {

// Decides the OEM mode, records the program data folder, and gives every
// playback endpoint without a stored block its first one; ends by reloading
// the selected endpoint's block. Returns 0 or kError.
uint32_t SeedParamData();

}  // namespace orvo
