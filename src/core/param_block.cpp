/*
 * Converts the parameter block to and from its stored bytes and fills in its defaults. Both
 * conversions go through Words, which views the struct as a plain array of 32-bit words, so the
 * stored order is the field order.
 */
#include "core/param_block.h"

#include <cstring>

namespace orvo {

namespace {

int32_t* Words(ParamBlock& b) { return reinterpret_cast<int32_t*>(&b); }
const int32_t* Words(const ParamBlock& b) { return reinterpret_cast<const int32_t*>(&b); }

}  // namespace

void BlockToBytes(const ParamBlock& block, uint8_t out[kParamBlockBytes]) {
    const int32_t* w = Words(block);
    for (size_t i = 0; i < kParamBlockBytes / 4; ++i) {
        const uint32_t v = static_cast<uint32_t>(w[i]);
        out[4 * i + 0] = static_cast<uint8_t>(v);
        // Shifting fixes the byte order whatever the host's own: -6 becomes FA FF FF FF.
        out[4 * i + 1] = static_cast<uint8_t>(v >> 8);
        out[4 * i + 2] = static_cast<uint8_t>(v >> 16);
        out[4 * i + 3] = static_cast<uint8_t>(v >> 24);
    }
}

void BlockFromBytes(ParamBlock& block, const uint8_t* bytes, size_t size) {
    if (size > kParamBlockBytes) size = kParamBlockBytes;
    uint8_t current[kParamBlockBytes];
    // Starting from the present bytes lets a short input keep the rest: 136 bytes replace the
    // preset region and leave Power onward as it was.
    BlockToBytes(block, current);
    std::memcpy(current, bytes, size);
    int32_t* w = Words(block);
    for (size_t i = 0; i < kParamBlockBytes / 4; ++i) {
        const uint32_t v = uint32_t(current[4 * i]) | uint32_t(current[4 * i + 1]) << 8 |
                           uint32_t(current[4 * i + 2]) << 16 | uint32_t(current[4 * i + 3]) << 24;
        w[i] = static_cast<int32_t>(v);
    }
}

// The index is not checked; n must be below 45.
int32_t BlockWord(const ParamBlock& block, size_t n) { return Words(block)[n]; }

void SetPresetRegionDefaults(ParamBlock& block) {
    // Stops just before Power, so the settings outside the preset region survive.
    std::memset(&block, 0, kPresetRegionBytes);
    static constexpr int32_t kFreqs[7] = {60, 120, 250, 750, 2500, 7500, 12000};
    for (int b = 0; b < 7; ++b) {
        block.UserEQBandFreq[b] = kFreqs[b];
        block.UserEQBandQ[b] = 10;
    }
    block.UserEQBandGain[6] = -6;
    block.LowCutFreq = 40;
    block.DeepBassFreq = 62;
    block.DeepBassQ = 12;
}

void SetFirstRunDefaults(ParamBlock& block) {
    std::memset(&block, 0, sizeof block);
    block.Preset = 1;
    block.SubXoverFreq = 120;
    block.RoomDepth = 20;
}

}  // namespace orvo
