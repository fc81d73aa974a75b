// The COM class identifiers under which the effect processor's classes are
// installed. The processor registers one of them as an endpoint's post-mix
// effect (playback) or pre-mix effect (record); the library reports which one
// as the endpoint's effect kind. These values come with the effect processor
// and must be changed together with its registration.
#pragma once

#include <cstdint>

#include "orvocomm.h"
#include "platform/types.h"

namespace orvo {

struct EffectClass {
    platform::Guid clsid;
    uint32_t kind;
};

inline constexpr EffectClass kPlaybackEffectClasses[] = {
    {{0x4ad1b290, 0xbe8d, 0x425d, {0x85, 0xe6, 0x9b, 0x6c, 0x18, 0xc4, 0xd1, 0x98}}, ORVO_EFFECT_PLAYBACK_1},
    {{0xb294a3f9, 0x52a6, 0x47f7, {0xab, 0x1b, 0x2a, 0xd9, 0xb3, 0x5f, 0xf6, 0x9d}}, ORVO_EFFECT_PLAYBACK_2},
    {{0x9717cc65, 0xcb20, 0x430a, {0x82, 0x74, 0xec, 0x53, 0x13, 0x56, 0x3e, 0xdc}}, ORVO_EFFECT_PLAYBACK_3},
};

inline constexpr EffectClass kRecordEffectClasses[] = {
    {{0x7ab3c0e4, 0x1f62, 0x4579, {0x9d, 0x80, 0x56, 0xf5, 0x90, 0xc4, 0x59, 0x9d}}, ORVO_EFFECT_RECORD_1},
    {{0x14aa2c69, 0x6a4b, 0x4224, {0x97, 0x7f, 0xf2, 0xf0, 0x15, 0x8a, 0x21, 0x37}}, ORVO_EFFECT_RECORD_2},
};

}  // namespace orvo
