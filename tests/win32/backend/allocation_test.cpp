// The library's own paths of a getter and of a setter allocate nothing from
// the heap: the whole library (core and Windows backend) is linked into this
// program, so its allocations are the ones counted here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "orvocomm.h"
#include "platform/effect_classes.h"
#include "support/library_support.h"
#include "support/wine_fixture.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

// The replacement pair takes its blocks from malloc and gives them back to
// free; gcc, inlining the pair into its callers, may take that for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class Allocations : public orvo::wine::WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        const std::wstring clsid = orvo::wine::GuidText(orvo::kPlaybackEffectClasses[0].clsid);
        for (const auto& e : orvo::wine::kRenderEndpoints)
            ASSERT_EQ(orvo::wine::SetEndpointEffectClsid(e.id, clsid.c_str()), S_OK);
        ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData"));
        orvo::wine::WriteReferencePresets(10, 40);
        ASSERT_EQ(orvoInit(), 0u);
    }
    void TearDown() override { orvoFree(); }
};

TEST_F(Allocations, GettersAndTheSettersCommitTakeNothingFromTheHeap) {
    ASSERT_NE(orvoGetWidth(), ORVO_ERROR);
    ASSERT_NE(orvoGetMasterPlaybackVolume(0), ORVO_ERROR);
    ASSERT_EQ(orvoSetWidth(1), 0u);  // the first commit may set up what the others reuse

    const uint64_t before = gAllocations.load();
    uint32_t sum = 0;
    for (int i = 0; i < 100; ++i)
        sum += orvoGetWidth() + orvoGetUserEQBandGain(3) + orvoGetMasterPlaybackVolume(0) +
               orvoGetPlaybackChannelVolume(0, 1) + orvoGetMasterPlaybackMute(0);
    EXPECT_EQ(gAllocations.load() - before, 0u) << sum;

    const uint64_t beforeSetters = gAllocations.load();
    for (int i = 0; i < 50; ++i) ASSERT_EQ(orvoSetWidth(i), 0u);
    EXPECT_EQ(gAllocations.load() - beforeSetters, 0u);
    EXPECT_EQ(orvoGetWidth(), 49u);
}

}  // namespace
