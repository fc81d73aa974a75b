// Volume units: integers 0..32767 for the platform's scalar 0.0..1.0, both
// conversions in single precision so that they are inverse over 0..32767.
#pragma once

#include <cstdint>

namespace orvo {

inline int32_t ScalarToUnits(float scalar) { return static_cast<int32_t>(scalar * 32767.0f + 0.5f); }
inline float UnitsToScalar(int32_t units) { return static_cast<float>(units) / 32767.0f; }

}  // namespace orvo
