// The ParamData block: 45 signed 32-bit words, 180 bytes, the binary format the
// effect processor reads from the store. Offsets, widths and order are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo {

struct ParamBlock {
    int32_t Dynamics;
    int32_t Brilliance;
    int32_t Solo;
    int32_t DeepBass;
    int32_t AudioContrast;
    int32_t Width;
    int32_t Ambience;
    int32_t Reflections;
    int32_t UserEQPower;
    int32_t UserEQBandFreq[7];
    int32_t UserEQBandQ[7];
    int32_t UserEQBandGain[7];
    int32_t LowCutPower;
    int32_t LowCutFreq;
    int32_t DeepBassFreq;
    int32_t DeepBassQ;
    // End of the preset region (136 bytes).
    int32_t Power;
    int32_t SubXoverFreq;
    int32_t BassMgmtMode;
    int32_t RoomDepth;
    int32_t SurroundFaderX;
    int32_t SurroundFaderY;
    int32_t CenterLevel;
    int32_t Preset;
    int32_t CenterSubSwapState;
    int32_t SpeakerTest;
    int32_t SpeakerMode0Flag;
};

constexpr size_t kParamBlockBytes = 180;
constexpr size_t kPresetRegionBytes = 136;
constexpr size_t kPresetRegionWords = kPresetRegionBytes / 4;
constexpr long kPresetFileRegionOffset = 2012;

static_assert(sizeof(ParamBlock) == kParamBlockBytes);
static_assert(offsetof(ParamBlock, Dynamics) == 0);
static_assert(offsetof(ParamBlock, Width) == 20);
static_assert(offsetof(ParamBlock, UserEQPower) == 32);
static_assert(offsetof(ParamBlock, UserEQBandFreq) == 36);
static_assert(offsetof(ParamBlock, UserEQBandQ) == 64);
static_assert(offsetof(ParamBlock, UserEQBandGain) == 92);
static_assert(offsetof(ParamBlock, LowCutPower) == 120);
static_assert(offsetof(ParamBlock, DeepBassQ) == 132);
static_assert(offsetof(ParamBlock, Power) == kPresetRegionBytes);
static_assert(offsetof(ParamBlock, BassMgmtMode) == 144);
static_assert(offsetof(ParamBlock, Preset) == 164);
static_assert(offsetof(ParamBlock, SpeakerMode0Flag) == 176);

// The block as the little-endian bytes of the store.
void BlockToBytes(const ParamBlock& block, uint8_t out[kParamBlockBytes]);
// Replaces the first `size` bytes (at most 180) of the block from store bytes.
void BlockFromBytes(ParamBlock& block, const uint8_t* bytes, size_t size);
// Word n (0..44) of the block.
int32_t BlockWord(const ParamBlock& block, size_t n);

// The whole preset region zeroed, then its non-zero defaults (band
// frequencies, quality factors, the gain of band 6, low-cut and deep-bass).
void SetPresetRegionDefaults(ParamBlock& block);
// The whole block zeroed, then Preset 1, SubXoverFreq 120, RoomDepth 20; the
// preset region is filled by the preset load that follows.
void SetFirstRunDefaults(ParamBlock& block);

}  // namespace orvo
