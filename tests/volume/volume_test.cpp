// Endpoint volume and mute through the exports, both directions: setters reach
// the platform at once, getters answer from the cache that the volume sink
// refreshes when the system mixer (the simulated machine) moves something.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"
#include "volume/volume_units.h"

namespace orvo::test {
namespace {

using sim::Op;
using sim::VolumeCall;

// One direction's exports and notification codes as a table, so that a single test body runs
// against playback and record alike.
struct Side {
    const char* name;
    platform::Flow flow;
    uint32_t (*setMaster)(int32_t, int32_t);
    uint32_t (*getMaster)(int32_t);
    uint32_t (*setMute)(int32_t, int32_t);
    uint32_t (*getMute)(int32_t);
    uint32_t (*channelCount)(int32_t);
    uint32_t (*setChannel)(int32_t, int32_t, int32_t);
    uint32_t (*getChannel)(int32_t, int32_t);
    uint32_t volumeCode;
    uint32_t muteCode;
};

// The fields are filled by position and several share a type: setMaster and setMute swapped would
// still compile. Keep the order of the struct.
const Side kPlaybackSide{"Playback",
                         platform::kRender,
                         orvoSetMasterPlaybackVolume,
                         orvoGetMasterPlaybackVolume,
                         orvoSetMasterPlaybackMute,
                         orvoGetMasterPlaybackMute,
                         orvoGetPlaybackVolumeChannelCount,
                         orvoSetPlaybackChannelVolume,
                         orvoGetPlaybackChannelVolume,
                         ORVO_NOTIFY_PLAYBACK_VOLUME,
                         ORVO_NOTIFY_PLAYBACK_MUTE};
const Side kRecordSide{"Record",
                       platform::kCapture,
                       orvoSetMasterRecordVolume,
                       orvoGetMasterRecordVolume,
                       orvoSetMasterRecordMute,
                       orvoGetMasterRecordMute,
                       orvoGetRecordVolumeChannelCount,
                       orvoSetRecordChannelVolume,
                       orvoGetRecordChannelVolume,
                       ORVO_NOTIFY_RECORD_VOLUME,
                       ORVO_NOTIFY_RECORD_MUTE};

// Two endpoints on the side under test (the first one default), plus a
// playback endpoint when the side is record, so the library has something to seed.
class EndpointVolume : public SimTest, public ::testing::WithParamInterface<Side> {
protected:
    // Bound when the fixture is constructed, before SetUp needs the flow to choose the
    // identifiers.
    const Side& side = GetParam();
    std::u16string id0, id1;

    void SetUp() override {
        sandbox.WriteReferencePresets();
        const std::u16string prefix = side.flow == platform::kRender ? u"{0.0.0.00000000}." : u"{0.0.1.00000000}.";
        id0 = prefix + u"{first}";
        id1 = prefix + u"{second}";
        // The extra playback endpoint has its own flow, so the record endpoints keep the indexes 0
        // and 1.
        if (side.flow == platform::kCapture) machine.AddPlayback(u"{0.0.0.00000000}.{speakers}").SetDefault();
        // The two endpoints start at different volumes so that a mixed-up index shows: 0.1 * 32767
        // rounds to 3277 and 0.2 * 32767 to 6553.
        Add(id0).SetDefault().Volume(0.1f, false, {0.1f, 0.1f});
        Add(id1).Volume(0.2f, false, {0.2f, 0.2f});
    }
    void TearDown() override { orvoFree(); }

    sim::Endpoint Add(const std::u16string& id) { return machine.Add(side.flow, id, u"Endpoint", u"Adapter"); }
    // Looks the endpoint up by identifier, not by the library's index: when the first endpoint is
    // removed, Ep(1) is still the second one although the library then lists it at index 0.
    sim::Endpoint Ep(int n) { return *machine.Find(n == 0 ? id0 : id1); }

    // Kept apart from SetUp so that a test can reshape the machine before the library's first
    // scan.
    void Start() {
        ASSERT_EQ(0u, orvoInit());
        ASSERT_EQ(0u, recorder.Register());
    }

    NotificationRecorder recorder;
};

// The generator's names end up in the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothSides, EndpointVolume, ::testing::Values(kPlaybackSide, kRecordSide),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EndpointVolume, PlatformScalarsAreCachedAsUnits) {
    Start();
    struct Case {
        float scalar;
        uint32_t units;
    };
    // Units are the scalar times 32767, rounded to the nearest: 0.25 gives 8191.75 and so 8192,
    // 0.5 gives 16383.5 and so 16384, 0.75 gives 24575.25 and so 24575.
    const Case cases[] = {{0.0f, 0}, {0.25f, 8192}, {0.5f, 16384}, {0.75f, 24575}, {1.0f, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalar);
        // Each case differs from the one before, the first from the initial 0.1, because an
        // unchanged value raises no code and the wait below would fail.
        Ep(0).Volume(c.scalar, false, {0.1f, c.scalar});
        ASSERT_TRUE(recorder.WaitFor(side.volumeCode, 0));
        EXPECT_EQ(c.units, side.getMaster(0));
        EXPECT_EQ(c.units, side.getChannel(0, 1));
        EXPECT_EQ(3277u, side.getChannel(0, 0)) << "0.1 stays as it was";
    }
}

// A machine that reports a scalar outside 0..1 (the platform does not promise
// it never will) gives the nearest end of the range, both at the scan and in the refresh.
TEST_P(EndpointVolume, ScalarsOutsideTheRangeAreClamped) {
    struct Case {
        float scalar;
        uint32_t units;
    };
    const Case cases[] = {{1.5f, 32767}, {1e10f, 32767}, {-0.25f, 0}, {-1e10f, 0}};
    // Set before Start, so the first scan has to clamp as well. 3e9 * 32767 is far beyond a 32-bit
    // integer, so clamping after a conversion to int would be too late.
    Ep(0).Volume(3e9f, false, {-3e9f, 0.5f});
    Start();
    EXPECT_EQ(32767u, side.getMaster(0));
    EXPECT_EQ(0u, side.getChannel(0, 0));
    EXPECT_EQ(16384u, side.getChannel(0, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalar);
        // Going back to 0.5 makes each case a change. 1.5 and 1e10 both clamp to 32767, so without
        // this step the second would leave the cache as it was and raise no code.
        Ep(0).Volume(0.5f, false, {0.5f, 0.5f});
        ASSERT_TRUE(recorder.WaitFor(side.volumeCode, 0));
        Ep(0).Volume(c.scalar, false, {0.5f, c.scalar});
        ASSERT_TRUE(recorder.WaitFor(side.volumeCode, 0));
        EXPECT_EQ(c.units, side.getMaster(0));
        EXPECT_EQ(c.units, side.getChannel(0, 1));
    }
}

// The simulated machine refuses values that are not finite, so the conversion is tried alone.
TEST(VolumeUnits, ScalarsThatAreNotNumbersOrInfiniteStayInTheRange) {
    // A NaN fails every ordered comparison, so a plain check against both ends would let it
    // through; it has to come out as 0 whatever its sign.
    EXPECT_EQ(0, ScalarToUnits(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(0, ScalarToUnits(-std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(32767, ScalarToUnits(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(0, ScalarToUnits(-std::numeric_limits<float>::infinity()));
    EXPECT_EQ(16384, ScalarToUnits(0.5f));
}

// A value outside the range still reaches the platform, which refuses it
// (as Windows does with E_INVALIDARG): the setter reports that refusal.
TEST_P(EndpointVolume, SettersPassUnitsAsScalarsAlsoOutOfRange) {
    Start();
    struct Case {
        int32_t units;
        float scalar;
        uint32_t result;
    };
    // The scalar is units / 32767 without clamping: 16384 gives 0.500015259, 40000 gives 1.2207404
    // and -1 gives about -0.0000305.
    const Case cases[] = {
        {0, 0.0f, 0},
        {16384, 0.500015259f, 0},
        {32767, 1.0f, 0},
        {40000, 1.2207404f, ORVO_ERROR},
        {-1, -3.05185094e-05f, ORVO_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(c.result, side.setMaster(0, c.units));
        EXPECT_EQ(c.result, side.setChannel(0, 1, c.units));
        // The endpoint's call log grows over the loop and holds refused calls too, so the last two
        // entries belong to the two setters just called.
        const std::vector<VolumeCall> calls = Ep(0).VolumeCalls();
        ASSERT_GE(calls.size(), 2u);
        const VolumeCall& master = calls[calls.size() - 2];
        const VolumeCall& channel = calls.back();
        EXPECT_EQ(VolumeCall::Master, master.kind);
        EXPECT_FLOAT_EQ(c.scalar, master.scalar);
        EXPECT_EQ(VolumeCall::Channel, channel.kind);
        EXPECT_EQ(1u, channel.channel);
        EXPECT_FLOAT_EQ(c.scalar, channel.scalar);
    }
}

TEST_P(EndpointVolume, SetValueComesBackThroughTheRefresh) {
    Start();
    // Units go out as a scalar and must come back as the same number: 12345 / 32767 stored as a
    // float still rounds to 12345. The values 1 and 32766 lie right beside the ends, where a
    // rounding slip would show as 0 or 32767.
    for (int32_t units : {1, 12345, 16384, 24575, 32766}) {
        SCOPED_TRACE(units);
        ASSERT_EQ(0u, side.setMaster(1, units));
        // The getter reads the cache, so it may be asked once the notification tells that the
        // refresh is done.
        ASSERT_TRUE(recorder.WaitFor(side.volumeCode, 1));
        EXPECT_EQ(static_cast<uint32_t>(units), side.getMaster(1));
    }
    // Any non-zero argument should mute, and the getter answers 1, not the 5 that was passed.
    ASSERT_EQ(0u, side.setMute(1, 5));
    ASSERT_TRUE(recorder.WaitFor(side.muteCode, 1));
    EXPECT_TRUE(Ep(1).Muted());
    EXPECT_EQ(1u, side.getMute(1));
    ASSERT_EQ(0u, side.setMute(1, 0));
    ASSERT_TRUE(recorder.WaitFor(side.muteCode, 1));
    EXPECT_EQ(0u, side.getMute(1));
}

TEST_P(EndpointVolume, MixerMuteRaisesTheMuteCodeAlone) {
    Start();
    Ep(1).SetMute(true);
    ASSERT_TRUE(recorder.WaitFor(side.muteCode, 1));
    EXPECT_TRUE(recorder.QuietAfterIdle());
    // Without an index the count covers both endpoints, so this also rules out a volume code from
    // endpoint 0.
    EXPECT_EQ(0u, recorder.Count(side.volumeCode));
    EXPECT_EQ(1u, recorder.Count(side.muteCode)) << "the unchanged endpoint raises nothing";
    EXPECT_EQ(1u, side.getMute(1));
    EXPECT_EQ(0u, side.getMute(0));
}

TEST_P(EndpointVolume, OnlyTheEndpointThatMovedRaisesItsCode) {
    Start();
    // A channel move raises the same code as a master move, yet the master stays at 6553; 0.9 *
    // 32767 is 29490.3 and is cached as 29490.
    Ep(1).SetChannel(0, 0.9f);
    ASSERT_TRUE(recorder.WaitFor(side.volumeCode, 1));
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_EQ(1u, recorder.Count(side.volumeCode));
    EXPECT_EQ(0u, recorder.Count(side.muteCode));
    EXPECT_EQ(29490u, side.getChannel(1, 0));
    EXPECT_EQ(6553u, side.getMaster(1));
}

TEST_P(EndpointVolume, IndexAndChannelChecks) {
    Start();
    // Taken after Start, so that anything logged earlier does not count against the refused calls.
    const size_t callsBefore = Ep(0).VolumeCalls().size();
    EXPECT_EQ(2u, side.channelCount(0));
    // The setter stops at the endpoint's own two channels, so 2 is the first one refused.
    for (int32_t channel : {2, -1}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(ORVO_ERROR, side.setChannel(0, channel, 100));
    }
    // Channel 8 is past the eight slots of the cache, whatever the endpoint has.
    for (int32_t channel : {8, -1}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(ORVO_ERROR, side.getChannel(0, channel));
    }
    for (int32_t index : {2, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(ORVO_ERROR, side.setMaster(index, 100));
        EXPECT_EQ(ORVO_ERROR, side.getMaster(index));
        EXPECT_EQ(ORVO_ERROR, side.setMute(index, 1));
        EXPECT_EQ(ORVO_ERROR, side.getMute(index));
        EXPECT_EQ(ORVO_ERROR, side.channelCount(index));
        EXPECT_EQ(ORVO_ERROR, side.setChannel(index, 0, 100));
        EXPECT_EQ(ORVO_ERROR, side.getChannel(index, 0));
    }
    EXPECT_EQ(callsBefore, Ep(0).VolumeCalls().size()) << "a refused call reaches no platform";
}

TEST_P(EndpointVolume, ChannelsPastEightAreSetButNeitherCachedNorCompared) {
    std::vector<float> ten(10, 0.5f);
    // The ten channels must be there before Start, whose scan reads the channel count.
    Ep(0).Volume(0.5f, false, ten);
    Start();
    EXPECT_EQ(10u, side.channelCount(0));
    EXPECT_EQ(16384u, side.getChannel(0, 7));
    EXPECT_EQ(ORVO_ERROR, side.getChannel(0, 8));
    // Channel 9 is the last of ten: it reaches the platform although the getter cannot read it
    // back. Channel 10 below is one past the end.
    EXPECT_EQ(0u, side.setChannel(0, 9, 32767));
    const VolumeCall last = Ep(0).VolumeCalls().back();
    EXPECT_EQ(VolumeCall::Channel, last.kind);
    EXPECT_EQ(9u, last.channel);
    EXPECT_EQ(ORVO_ERROR, side.setChannel(0, 10, 32767));

    // The refresh that channel 9's move causes finds nothing it keeps changed.
    ASSERT_TRUE(machine.WaitIdle());
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_EQ(0u, recorder.Count(side.volumeCode));
    // Channel 7 is the last one cached. Its code shows that the silence before came from channel 9
    // being left out and not from a refresh that never ran.
    Ep(0).SetChannel(7, 1.0f);
    ASSERT_TRUE(recorder.WaitFor(side.volumeCode, 0));
    EXPECT_EQ(32767u, side.getChannel(0, 7));
}

// A read that fails during the refresh keeps what the cache held and raises
// nothing for that value; the other values of the same refresh still count.
TEST_P(EndpointVolume, FailedReadKeepsTheCachedValue) {
    struct Case {
        Op failing;
        uint32_t expectedCode;  // raised by the value whose read succeeds
        uint32_t silentCode;
    };
    // Each row pairs a failing read with the code of the other value, which the same refresh must
    // still raise.
    const Case cases[] = {{Op::GetMasterVolume, side.muteCode, side.volumeCode},
                          {Op::GetMute, side.volumeCode, side.muteCode}};
    Start();
    bool muted = false;
    float master = 0.2f;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failing));
        // Read before the move, as these are the values a failed read has to leave in place.
        const uint32_t cachedMaster = side.getMaster(1);
        const uint32_t cachedMute = side.getMute(1);
        // Ends the failure of the previous round, so that one read alone fails in this one.
        machine.ClearFailures();
        machine.Fail(c.failing, id1);
        recorder.Clear();
        // Both values change in each round, master from 0.2 to 0.5 to 0.8 and mute to on and then
        // off, so the failing one would have raised its code had it been read.
        muted = !muted;
        master += 0.3f;
        Ep(1).Volume(master, muted, {0.2f, 0.2f});
        ASSERT_TRUE(recorder.WaitFor(c.expectedCode, 1));
        EXPECT_TRUE(recorder.QuietAfterIdle());
        EXPECT_EQ(0u, recorder.Count(c.silentCode));
        if (c.failing == Op::GetMasterVolume) {
            EXPECT_EQ(cachedMaster, side.getMaster(1));
            EXPECT_EQ(muted ? 1u : 0u, side.getMute(1));
        } else {
            // In this round the machine is no longer muted but the cache still says 1, as the read
            // that would have told it failed.
            EXPECT_EQ(cachedMute, side.getMute(1));
            EXPECT_NE(cachedMaster, side.getMaster(1));
        }
    }
}

TEST_P(EndpointVolume, EndpointWithoutVolumeInterfaceRefusesEveryCall) {
    // Taken away before the scan. The endpoint still holds index 1, and endpoint 0 answers as
    // usual.
    Ep(1).NoVolume();
    Start();
    EXPECT_EQ(ORVO_ERROR, side.setMaster(1, 100));
    EXPECT_EQ(ORVO_ERROR, side.getMaster(1));
    EXPECT_EQ(ORVO_ERROR, side.setMute(1, 1));
    EXPECT_EQ(ORVO_ERROR, side.getMute(1));
    EXPECT_EQ(ORVO_ERROR, side.channelCount(1));
    EXPECT_EQ(ORVO_ERROR, side.setChannel(1, 0, 100));
    EXPECT_EQ(ORVO_ERROR, side.getChannel(1, 0));
    EXPECT_TRUE(Ep(1).VolumeCalls().empty());
    EXPECT_EQ(3277u, side.getMaster(0));
}

TEST_P(EndpointVolume, UnavailableLibraryRefusesEveryCall) {
    Start();
    // The arguments below are all valid, so the refusals come from the library being stopped.
    ASSERT_EQ(0u, orvoFree());
    EXPECT_EQ(ORVO_ERROR, side.setMaster(0, 100));
    EXPECT_EQ(ORVO_ERROR, side.getMaster(0));
    EXPECT_EQ(ORVO_ERROR, side.setMute(0, 1));
    EXPECT_EQ(ORVO_ERROR, side.getMute(0));
    EXPECT_EQ(ORVO_ERROR, side.channelCount(0));
    EXPECT_EQ(ORVO_ERROR, side.setChannel(0, 0, 100));
    EXPECT_EQ(ORVO_ERROR, side.getChannel(0, 0));
}

// A rebuild that gives a row to another endpoint fills the row afresh: what
// the new endpoint does not answer (here all but the master volume, as Wine's
// endpoints do) reads ORVO_ERROR, never the earlier endpoint's value, and no
// channel of it can be read or set.
TEST_P(EndpointVolume, ARowTakenByAnotherEndpointKeepsNothingOfTheEarlierOne) {
    // The first endpoint is muted and has four channels, unlike the second, so a leftover would
    // show as a mute of 1 or a readable channel 3.
    Ep(0).Volume(0.1f, true, {0.1f, 0.1f, 0.1f, 0.1f});
    Start();
    ASSERT_EQ(4u, side.channelCount(0));
    ASSERT_EQ(1u, side.getMute(0));
    // Set after Start: the first scan reads the second endpoint in full, and the failures strike
    // when the rebuild reads it again.
    for (Op op : {Op::GetMute, Op::GetVolumeChannelCount, Op::GetChannelVolume}) machine.Fail(op, id1);
    const uint32_t reinitCode =
        side.flow == platform::kRender ? ORVO_NOTIFY_PLAYBACK_REINIT : ORVO_NOTIFY_RECORD_REINIT;
    // With the first endpoint gone, the second moves from index 1 to index 0.
    Ep(0).Remove();
    ASSERT_TRUE(recorder.WaitFor(reinitCode));
    // The code may arrive while the machine still has work queued, so the row is read once that is
    // finished.
    ASSERT_TRUE(machine.WaitIdle());
    EXPECT_EQ(6553u, side.getMaster(0)) << "the new endpoint's own master volume";
    EXPECT_EQ(ORVO_ERROR, side.getMute(0));
    EXPECT_EQ(ORVO_ERROR, side.channelCount(0));
    // Channels 0 and 1 exist on both endpoints, channel 3 on the earlier one alone.
    for (int32_t channel : {0, 1, 3}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(ORVO_ERROR, side.getChannel(0, channel));
        EXPECT_EQ(ORVO_ERROR, side.setChannel(0, channel, 100));
    }
    EXPECT_EQ(0u, Ep(1).VolumeCalls().size()) << "no channel set reached the platform";
}

// The channel getter knows the endpoint's own channels, not only the eight
// slots of the cache.
TEST_P(EndpointVolume, ChannelsTheEndpointLacksReadAsErrors) {
    Start();
    ASSERT_EQ(2u, side.channelCount(0));
    EXPECT_EQ(3277u, side.getChannel(0, 1));
    // Channel 2 is the first one the endpoint lacks, and 7 is the last slot of the cache; both fit
    // the cache and must still be refused.
    for (int32_t channel : {2, 7}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(ORVO_ERROR, side.getChannel(0, channel));
    }
}

// A set the platform does not carry out is reported, whatever the reason.
TEST_P(EndpointVolume, SettersReportThePlatformsRefusal) {
    Start();
    struct Case {
        Op op;
        // A plain function pointer takes lambdas without captures, so the side is handed in as an
        // argument.
        uint32_t (*set)(const Side&);
    };
    const Case cases[] = {
        {Op::SetMasterVolume, [](const Side& s) { return s.setMaster(0, 1000); }},
        {Op::SetMute, [](const Side& s) { return s.setMute(0, 1); }},
        {Op::SetChannelVolume, [](const Side& s) { return s.setChannel(0, 1, 1000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        machine.Fail(c.op, id0);
        EXPECT_EQ(ORVO_ERROR, c.set(side));
        machine.ClearFailures();
        // The same call succeeds once the failure is lifted, which ties the error to the
        // platform's refusal and not to the arguments.
        EXPECT_EQ(0u, c.set(side));
    }
}

}  // namespace
}  // namespace orvo::test
