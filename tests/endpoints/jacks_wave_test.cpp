// Jack descriptions and legacy wave device numbers as the scan recorded them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using sim::Op;

const std::u16string kSpk = u"{0.0.0.00000000}.{spk}";
const std::u16string kHp = u"{0.0.0.00000000}.{hp}";
const std::u16string kMic = u"{0.0.1.00000000}.{mic}";

// The scan inside orvoInit fills the jack tables, so each test sets up its endpoints first, then
// starts the library and queries by row and jack number.
class Jacks : public SimTest {
protected:
    void SetUp() override { sandbox.WriteReferencePresets(); }
};

// Six consecutive values and the parity of n, so that two swapped outputs would show: Jack(20) is
// 20, 21, 22, 23, 24, 25, 0.
platform::JackDescription Jack(uint32_t n) { return {n, n + 1, n + 2, n + 3, n + 4, n + 5, n % 2}; }

TEST_F(Jacks, ReportsEachFieldThroughOptionalPointers) {
    machine.AddPlayback(kSpk).SetDefault().Jacks({Jack(10), Jack(20)});
    machine.AddRecord(kMic).Jacks({Jack(30)});
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(2u, orvoGetNumPlaybackJacks(0));
    EXPECT_EQ(1u, orvoGetNumRecordJacks(0));
    uint32_t f[7];
    ASSERT_EQ(0u, orvoGetPlaybackJackInfo(0, 1, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]));
    EXPECT_EQ((std::vector<uint32_t>{20, 21, 22, 23, 24, 25, 0}), std::vector<uint32_t>(f, f + 7));
    ASSERT_EQ(0u, orvoGetRecordJackInfo(0, 0, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]));
    EXPECT_EQ((std::vector<uint32_t>{30, 31, 32, 33, 34, 35, 0}), std::vector<uint32_t>(f, f + 7));

    uint32_t color = 0;
    // Each output is skipped on its own: with the color pointer alone, jack 0 gives the second
    // field of Jack(10), 10 + 1 = 11.
    EXPECT_EQ(0u, orvoGetPlaybackJackInfo(0, 0, nullptr, &color, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(11u, color);
    EXPECT_EQ(0u, orvoGetPlaybackJackInfo(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    orvoFree();
}

TEST_F(Jacks, JackNumberMustBeBelowTheCount) {
    machine.AddPlayback(kSpk).SetDefault().Jacks({Jack(1), Jack(2)});
    machine.AddPlayback(kHp).NoTopology();
    ASSERT_EQ(0u, orvoInit());
    uint32_t v = 99;
    // With two jacks, 2 is the first number past the end, -1 must not pass a signed comparison,
    // and 16 is past the table itself. v keeps its 99 because a refused call writes no output.
    for (int32_t jack : {2, -1, 16}) {
        EXPECT_EQ(ORVO_ERROR, orvoGetPlaybackJackInfo(0, jack, &v, &v, &v, &v, &v, &v, &v)) << jack;
        EXPECT_EQ(99u, v);
    }
    EXPECT_EQ(0u, orvoGetNumPlaybackJacks(1)) << "no topology, no jacks";
    // Row 1 is listed with a count of 0, so even jack 0 is refused; row 2 does not exist, so its
    // count is ORVO_ERROR and not 0.
    EXPECT_EQ(ORVO_ERROR, orvoGetPlaybackJackInfo(1, 0, &v, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPlaybackJacks(2));
    orvoFree();
}

TEST_F(Jacks, MoreThanSixteenJacksAreCutToTheTable) {
    std::vector<platform::JackDescription> many;
    for (uint32_t n = 0; n < 20; ++n) many.push_back(Jack(n * 10));
    machine.AddPlayback(kSpk).SetDefault().Jacks(many);
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(16u, orvoGetNumPlaybackJacks(0));
    uint32_t mapping = 0;
    // Jack 15 is the last one kept. Its mapping of 15 * 10 = 150 shows that the first sixteen
    // stay; keeping the last sixteen would give 190.
    EXPECT_EQ(0u, orvoGetPlaybackJackInfo(0, 15, &mapping, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(150u, mapping);
    orvoFree();
}

TEST_F(Jacks, FailingTopologyCallsLeaveNoJacksButKeepTheEndpoint) {
    machine.AddPlayback(kSpk).SetDefault().Jacks({Jack(1)});
    // One step of the jack lookup fails per round. ClearFailures drops the previous round's
    // failure, and orvoInit scans again without an orvoFree in between.
    for (Op op : {Op::ActivateDeviceTopology, Op::GetConnectorCount, Op::GetConnectedTo, Op::ActivateJackDescription}) {
        machine.ClearFailures();
        machine.Fail(op);
        ASSERT_EQ(0u, orvoInit());
        EXPECT_EQ(1u, orvoGetNumPlaybackDevices());
        EXPECT_EQ(0u, orvoGetNumPlaybackJacks(0)) << static_cast<int>(op);
    }
    orvoFree();
}

// Playback row 0 is kSpk, row 1 is kHp, and record row 0 is kMic. Wave devices are numbered from 0
// per direction in the order a test adds them.
class Wave : public SimTest {
protected:
    void SetUp() override {
        sandbox.WriteReferencePresets();
        machine.AddPlayback(kSpk).SetDefault();
        machine.AddPlayback(kHp);
        machine.AddRecord(kMic);
    }
};

TEST_F(Wave, WithoutWaveDevicesEveryEndpointIsUnmatched) {
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(ORVO_ERROR, orvoGetWaveOutDeviceIndex(0));
    EXPECT_EQ(ORVO_ERROR, orvoGetWaveOutDeviceIndex(1));
    EXPECT_EQ(ORVO_ERROR, orvoGetWaveInDeviceIndex(0));
    orvoFree();
}

TEST_F(Wave, MatchesFunctionInstanceIdsWithoutRegardToCase) {
    // This device matches no endpoint and pushes the others up by one, so wave number and row
    // differ: row 0 gets 1, row 1 gets 2.
    machine.AddWaveOut(u"{0.0.0.00000000}.{other}");
    machine.AddWaveOut(u"{0.0.0.00000000}.{SPK}");
    machine.AddWaveOut(u"{0.0.0.00000000}.{hp}");
    machine.AddWaveIn(u"{0.0.1.00000000}.{mic}");
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, orvoGetWaveOutDeviceIndex(0));
    EXPECT_EQ(2u, orvoGetWaveOutDeviceIndex(1));
    EXPECT_EQ(0u, orvoGetWaveInDeviceIndex(0));
    EXPECT_EQ(ORVO_ERROR, orvoGetWaveOutDeviceIndex(2));
    EXPECT_EQ(ORVO_ERROR, orvoGetWaveInDeviceIndex(-1));
    orvoFree();
}

TEST_F(Wave, FailingOrOversizedDevicesArePassedOver) {
    machine.AddWaveOut(kSpk);
    machine.AddWaveOut(kSpk);                      // a second match: the higher number stays
    machine.AddWaveOut(std::u16string(200, u'z'));  // larger than an id slot
    machine.AddWaveOut(kHp);
    // Device 3 is the one with kHp's id. As that id cannot be read, row 1 stays unmatched.
    machine.Fail(Op::WaveQueryId, u"3");
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, orvoGetWaveOutDeviceIndex(0));
    EXPECT_EQ(ORVO_ERROR, orvoGetWaveOutDeviceIndex(1));
    orvoFree();
}

TEST_F(Wave, EveryScanForgetsOldMatchesOnBothSides) {
    auto out = machine.AddWaveOut(kSpk);
    auto in = machine.AddWaveIn(kMic);
    ASSERT_EQ(0u, orvoInit());
    ASSERT_EQ(0u, orvoGetWaveOutDeviceIndex(0));
    ASSERT_EQ(0u, orvoGetWaveInDeviceIndex(0));
    // The ids change after the first scan. The second scan has to reset each row before matching,
    // otherwise the 0 found earlier would still be reported.
    out.InstanceId(u"gone");
    in.InstanceId(u"gone");
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(ORVO_ERROR, orvoGetWaveOutDeviceIndex(0));
    EXPECT_EQ(ORVO_ERROR, orvoGetWaveInDeviceIndex(0)) << "a record endpoint no device serves reports no number";
    orvoFree();
}

}  // namespace
}  // namespace orvo::test
