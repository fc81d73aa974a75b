// Volume units: integers 0..32767 for the platform's scalar 0.0..1.0, both
// conversions in single precision so that they are inverse over 0..32767.
#pragma once

#include <cstdint>

namespace orvo {

// A platform scalar outside 0..1 (or not a number) would make the conversion
// undefined or give units no getter promises: it is clamped first, NaN as 0.
inline int32_t ScalarToUnits(float scalar) {
    if (!(scalar > 0.0f)) return 0;
    if (scalar > 1.0f) scalar = 1.0f;
    return static_cast<int32_t>(scalar * 32767.0f + 0.5f);
}
inline float UnitsToScalar(int32_t units) { return static_cast<float>(units) / 32767.0f; }

}  // namespace orvo
