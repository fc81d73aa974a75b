// The signal-path walk shared by control discovery and the control functions,
// so that the numbers the table lists are the numbers get and set reach.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/state.h"
#include "platform/platform.h"

namespace orvo {

enum ControlType : uint32_t { kAutoGainControl = 1, kLoudness = 2, kVolumeStage = 3 };

// A part on the path that discovery lists as a control.
struct FoundControl {
    ControlType type = kAutoGainControl;
    platform::ControlInterface iface = platform::ControlInterface::AutoGainControl;
    platform::Ref<platform::Part> part;
    // Volume stages only: the interface the qualifying test read the range
    // from, and the range in tenths of a decibel.
    platform::Ref<platform::VolumeLevel> level;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 0;
};

// Follows the first part of each incoming (playback) or outgoing (record) list
// from `start`, which is not itself examined, through the subunits, and stops
// at the first part that is not one or has no further list. Lists AGC and
// loudness nodes, and on record paths the one-channel volume stages stepping
// by more than 5 dB whose range is made of numbers. Stops after kMaxControls
// controls, the room an endpoint has in the table.
class ControlWalk {
public:
    ControlWalk(Direction dir, platform::Ref<platform::Part> start) : dir_(dir), current_(std::move(start)) {}

    // The next control on the path; false when the path ends.
    bool Next(FoundControl& out);

private:
    bool Advance();
    bool QualifyVolumeStage(FoundControl& out);

    Direction dir_;
    platform::Ref<platform::Part> current_;
    uint32_t listed_ = 0;
};

// Decibels to tenths of a decibel, single precision, truncated toward zero.
// Tenths beyond 32 bits are taken as the nearest end, as the platform's own
// fixed-point scale has -infinity dB as its lowest value; false for a value
// that is no number. Converting either as it is would be undefined.
inline bool DbToTenths(float db, int32_t& tenths) {
    const float scaled = db * 10.0f;
    if (std::isnan(scaled)) return false;
    if (scaled < -2147483648.0f)
        tenths = INT32_MIN;
    else if (scaled >= 2147483648.0f)
        tenths = INT32_MAX;
    else
        tenths = static_cast<int32_t>(scaled);
    return true;
}
inline float TenthsToDb(int32_t tenths) { return static_cast<float>(tenths) / 10.0f; }

}  // namespace orvo
