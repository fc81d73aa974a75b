// The parameter block is a binary format shared with the effect processor:
// its offsets, byte order and defaults must not move.
#include "core/param_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvo {
namespace {

// Sets one field at a time in a zeroed block, so a field at a wrong offset or overlapping another
// shows up as a nonzero byte outside its four.
TEST(ParamBlock, FieldsSitAtTheirOffsetsLittleEndian) {
    struct Case {
        int32_t ParamBlock::*field;
        size_t offset;
    };
    const Case cases[] = {
        {&ParamBlock::Dynamics, 0},        {&ParamBlock::Brilliance, 4},      {&ParamBlock::Solo, 8},
        {&ParamBlock::DeepBass, 12},       {&ParamBlock::AudioContrast, 16},  {&ParamBlock::Width, 20},
        {&ParamBlock::Ambience, 24},       {&ParamBlock::Reflections, 28},    {&ParamBlock::UserEQPower, 32},
        {&ParamBlock::LowCutPower, 120},   {&ParamBlock::LowCutFreq, 124},    {&ParamBlock::DeepBassFreq, 128},
        {&ParamBlock::DeepBassQ, 132},     {&ParamBlock::Power, 136},         {&ParamBlock::SubXoverFreq, 140},
        {&ParamBlock::BassMgmtMode, 144},  {&ParamBlock::RoomDepth, 148},     {&ParamBlock::SurroundFaderX, 152},
        {&ParamBlock::SurroundFaderY, 156}, {&ParamBlock::CenterLevel, 160},  {&ParamBlock::Preset, 164},
        {&ParamBlock::CenterSubSwapState, 168}, {&ParamBlock::SpeakerTest, 172}, {&ParamBlock::SpeakerMode0Flag, 176},
    };
    for (const Case& c : cases) {
        ParamBlock block{};
        // Four different bytes make the order visible: 0x01020304 must come out as 04 03 02 01,
        // lowest byte first.
        block.*c.field = 0x01020304;
        uint8_t bytes[kParamBlockBytes];
        BlockToBytes(block, bytes);
        const uint8_t expected[4] = {0x04, 0x03, 0x02, 0x01};
        EXPECT_EQ(0, std::memcmp(bytes + c.offset, expected, 4)) << "offset " << c.offset;
        for (size_t i = 0; i < kParamBlockBytes; ++i) {
            if (i < c.offset || i >= c.offset + 4) {
                ASSERT_EQ(0, bytes[i]) << "offset " << c.offset << " byte " << i;
            }
        }
    }
}

// The three band arrays hold seven 4-byte values each and follow one another from offset 36:
// frequencies at 36, Q at 64, gains at 92. Band 6's frequency is therefore at 36 + 6 * 4 = 60, and
// band 3's gain at 92 + 3 * 4 = 104.
TEST(ParamBlock, BandArraysRunBandZeroFirst) {
    ParamBlock block{};
    block.UserEQBandFreq[6] = 1;
    block.UserEQBandQ[0] = 2;
    block.UserEQBandGain[3] = -4;
    uint8_t bytes[kParamBlockBytes];
    BlockToBytes(block, bytes);
    EXPECT_EQ(1, bytes[60]);
    EXPECT_EQ(2, bytes[64]);
    // -4 in two's complement is 0xFFFFFFFC, stored low byte first.
    const uint8_t minusFour[4] = {0xFC, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(bytes + 104, minusFour, 4));
}

// A value of 22 bytes replaces words 0 to 4 and the low two bytes of Width
// (offset 20) and nothing else; every byte it carries differs from the block's.
TEST(ParamBlock, ShortStoreValueReplacesOnlyItsBytes) {
    ParamBlock block;
    std::memset(&block, 0x5A, sizeof block);
    uint8_t bytes[kParamBlockBytes];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    BlockFromBytes(block, bytes, 22);
    EXPECT_EQ(0x04030201, block.Dynamics);
    EXPECT_EQ(0x14131211, block.AudioContrast);  // offset 16
    // Bytes 20 and 21 carry 0x15 and 0x16 into the low half; the high half keeps the 0x5A fill.
    EXPECT_EQ(static_cast<int32_t>(0x5A5A1615), block.Width) << std::hex << block.Width;
    uint8_t after[kParamBlockBytes];
    BlockToBytes(block, after);
    for (size_t i = 0; i < sizeof after; ++i)
        EXPECT_EQ(i < 22 ? bytes[i] : 0x5A, after[i]) << "byte " << i;
}

// The fill pattern differs from the defaults checked here, so a field the function skips fails its
// check, and a field past the region that it writes loses 0x5A5A5A5A.
TEST(ParamBlock, PresetRegionDefaultsLeaveTheRestAlone) {
    ParamBlock block;
    std::memset(&block, 0x5A, sizeof block);
    SetPresetRegionDefaults(block);
    const int32_t freqs[7] = {60, 120, 250, 750, 2500, 7500, 12000};
    for (int b = 0; b < 7; ++b) {
        EXPECT_EQ(freqs[b], block.UserEQBandFreq[b]);
        EXPECT_EQ(10, block.UserEQBandQ[b]);
        EXPECT_EQ(b == 6 ? -6 : 0, block.UserEQBandGain[b]);
    }
    EXPECT_EQ(0, block.Dynamics);
    EXPECT_EQ(0, block.LowCutPower);
    EXPECT_EQ(40, block.LowCutFreq);
    EXPECT_EQ(62, block.DeepBassFreq);
    EXPECT_EQ(12, block.DeepBassQ);
    // Power, at offset 136, is the first field after the region and SpeakerMode0Flag, at 176, the
    // last in the offset table; both must keep the fill.
    EXPECT_EQ(0x5A5A5A5A, block.Power);
    EXPECT_EQ(0x5A5A5A5A, block.SpeakerMode0Flag);
}

TEST(ParamBlock, FirstRunDefaults) {
    ParamBlock block;
    std::memset(&block, 0x5A, sizeof block);
    SetFirstRunDefaults(block);
    EXPECT_EQ(1, block.Preset);
    EXPECT_EQ(120, block.SubXoverFreq);
    EXPECT_EQ(20, block.RoomDepth);
    for (size_t w = 0; w < kParamBlockBytes / 4; ++w) {
        const int32_t v = BlockWord(block, w);
        // Words are offsets divided by four: 41 is Preset (164), 35 SubXoverFreq (140) and 37
        // RoomDepth (148). The rest must be zero, so the function has to overwrite the whole fill.
        if (w != 41 && w != 35 && w != 37) {
            EXPECT_EQ(0, v) << "word " << w;
        }
    }
}

}  // namespace
}  // namespace orvo
