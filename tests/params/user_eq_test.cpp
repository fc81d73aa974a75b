// The user equaliser bands through their exports: seven bands per array at
// fixed offsets, band numbers tested as unsigned, nothing committed for a bad one.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/param_store.h"
#include "support/recorders.h"

namespace orvo::test {
namespace {

// Runs the same checks over three setter/getter pairs by table, so a fault in one array shows up
// under that array's name. A band's word lies at offset + 4 * band in the 180-byte stored block,
// and the arrays sit back to back: Freq 36 to 63, Q 64 to 91, Gain 92 to 119. Tests compare whole
// stored blocks as well as return values, which exposes a write that strays into a neighbour.
struct BandArray {
    const char* name;
    uint32_t (*set)(int32_t, int32_t);
    uint32_t (*get)(int32_t);
    size_t offset;  // of band 0
};

const BandArray kArrays[] = {
    {"Freq", orvoSetUserEQBandFreq, orvoGetUserEQBandFreq, 36},
    {"Q", orvoSetUserEQBandQ, orvoGetUserEQBandQ, 64},
    {"Gain", orvoSetUserEQBandGain, orvoGetUserEQBandGain, 92},
};

using UserEq = ParamStoreTest;

TEST_F(UserEq, TypeAndBandCountAnswerBeforeInit) {
    EXPECT_EQ(2u, orvoGetUserEQType());
    EXPECT_EQ(7u, orvoGetUserEQNumBands());
}

TEST_F(UserEq, BandSetterCommitsOnlyItsBandsWord) {
    Start();
    for (const BandArray& a : kArrays) {
        for (int32_t band = 0; band < 7; ++band) {
            // Negative and different for all 21 words: Freq band 0 gets -40, Q band 0 -68, Gain
            // band 6 -156.
            const int32_t value = -4 - 10 * band - static_cast<int32_t>(a.offset);
            SCOPED_TRACE(std::string(a.name) + " band " + std::to_string(band));
            // Taken afresh each round, since earlier rounds have already changed the store.
            std::vector<uint8_t> expected = Stored();
            ASSERT_EQ(180u, expected.size());
            PutWord(expected, a.offset + 4 * band, value);
            ForgetWrites();

            EXPECT_EQ(0u, a.set(band, value));
            EXPECT_EQ(expected, OneCommit());
            EXPECT_EQ(static_cast<uint32_t>(value), a.get(band));
            const std::string name = std::string("orvoSetUserEQBand") + a.name;
            EXPECT_TRUE(
                TraceRecorder().Contains(name + "(" + std::to_string(band) + "," + std::to_string(value) + ")\n"));
            EXPECT_TRUE(TraceRecorder().Contains(std::string("orvoGetUserEQBand") + a.name + "()\n"));
        }
    }
}

TEST_F(UserEq, GettersReadTheStoredBands) {
    std::vector<uint8_t> block(180);
    // Each word encodes its own offset, so a misplaced read names its source: Freq band 2 must
    // give 9044.
    for (size_t offset = 0; offset < block.size(); offset += 4) PutWord(block, offset, 9000 + int32_t(offset));
    // Must precede orvoInit, which loads the block.
    sim::registry::SetBinary(StoreKey(), u"ParamData", block);
    ASSERT_EQ(0u, orvoInit());
    for (const BandArray& a : kArrays)
        for (int32_t band = 0; band < 7; ++band)
            EXPECT_EQ(9000u + a.offset + 4 * band, a.get(band)) << a.name << " band " << band;
}

TEST_F(UserEq, BandOutsideZeroToSixIsRejectedWithoutACommit) {
    Start();
    const std::vector<uint8_t> stored = Stored();
    for (const BandArray& a : kArrays) {
        // Unchecked, Freq band 7 would land on Q band 0 (36 + 28 = 64), and INT_MIN * 4 wraps to 0
        // in 32 bits, hitting band 0.
        for (const int32_t band : {7, -1, 100, INT_MIN}) {
            SCOPED_TRACE(std::string(a.name) + " band " + std::to_string(band));
            EXPECT_EQ(ORVO_ERROR, a.set(band, 100));
            EXPECT_EQ(ORVO_ERROR, a.get(band));
        }
    }
    ExpectNoCommit();
    EXPECT_EQ(stored, Stored());
    // The getters show that the values in use, not just the stored ones, survived the rejected
    // calls.
    for (const BandArray& a : kArrays)
        for (int32_t band = 0; band < 7; ++band)
            EXPECT_EQ(static_cast<uint32_t>(WordAt(stored, a.offset + 4 * band)), a.get(band)) << a.name << band;
}

TEST_F(UserEq, BandGettersNeedTheLibrary) {
    // Checked both before the first init and after a free.
    for (const BandArray& a : kArrays) EXPECT_EQ(ORVO_ERROR, a.get(0)) << a.name;
    ASSERT_EQ(0u, orvoInit());
    orvoFree();
    for (const BandArray& a : kArrays) EXPECT_EQ(ORVO_ERROR, a.get(0)) << a.name;
}

}  // namespace
}  // namespace orvo::test
