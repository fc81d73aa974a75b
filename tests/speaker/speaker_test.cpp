// Speaker configuration and bass management through the exported functions:
// which modes the jacks allow, what a mode change writes, commits, sets on the
// device topology and starts, and how the mode is read back from the format.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/param_block.h"
#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace {

namespace platform = orvo::platform;
namespace registry = orvo::sim::registry;
using orvo::sim::Bridge;
using orvo::sim::Op;
using orvo::sim::PartDesc;
using orvo::sim::Subunit;
using orvo::sim::Terminal;

// Drives the exported speaker and bass management calls on a simulated machine and judges them by
// their result, the registry store, the channel configurations set on topology parts, the ping
// starts and the commit pulses. A test builds an endpoint with chosen jacks and topology, then
// starts the library through Init, which empties the logs so that later counts belong to the call
// under test. Faults and key deletions are put in after Init, so that start-up itself succeeds.
// Value tables run as parameterized suites, while sequences and topologies have tests of their
// own.
constexpr char16_t kSpeakersId[] = u"{0.0.0.00000000}.{speakers}";
constexpr char16_t kHeadsetId[] = u"{0.0.0.00000000}.{headset}";
constexpr char16_t kPlaybackEffect[] = u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}";

std::u16string StoreKey(std::u16string_view id) { return u"Software\\Orvolan\\" + std::u16string(id); }

// Jacks differ in their channel mask alone; the other fields are the same for every jack built
// here.
platform::JackDescription Jack(uint32_t channelMapping) { return {channelMapping, 0, 1, 1, 0, 0, 1}; }

// Makes one jack per mask and does not merge them: {3, 48} gives two jacks, and joining them to 51
// is left to the library.
std::vector<platform::JackDescription> Jacks(std::initializer_list<uint32_t> masks) {
    std::vector<platform::JackDescription> jacks;
    for (uint32_t m : masks) jacks.push_back(Jack(m));
    return jacks;
}

class SpeakerTest : public orvo::test::SimTest {
protected:
    // The presets are in the registry before the test body runs, and so before any orvoInit.
    void SetUp() override { sandbox.WriteReferencePresets(); }
    // Also runs after tests that have called orvoFree themselves, so a second orvoFree has to be
    // harmless.
    void TearDown() override {
        orvoFree();
        machine.WaitIdle();
    }

    // A playback endpoint served by the effect processor, with a two-channel
    // format; its jacks and topology are the test's to choose.
    orvo::sim::Endpoint AddSpeakers(std::u16string id = kSpeakersId,
                                    std::vector<platform::JackDescription> jacks = Jacks({platform::kSpeaker7Point1})) {
        // The caller keeps the returned endpoint as a handle to the simulated device: changes made
        // through it after Init reach the library, and calls the library made can be read from it.
        orvo::sim::Endpoint ep = machine.AddPlayback(std::move(id));
        ep.PostMixEffect(kPlaybackEffect).DeviceFormat(2).Jacks(std::move(jacks));
        return ep;
    }

    // Starts the library and forgets what the start-up itself wrote and called.
    void Init() {
        ASSERT_EQ(orvoInit(), 0u);
        // Background work of the start-up has to end before the logs are cleared, or its late
        // writes would be counted against the test. The commit pulse counter is not reset here,
        // which is why tests compare it before and after.
        machine.WaitIdle();
        registry::ClearWriteLog();
        machine.ClearCalls();
        machine.ClearWaveLog();
    }

    // Counts by value name alone, whatever key was written, so with several endpoints the writes
    // of all of them would add up.
    static size_t WritesOf(std::u16string_view name) {
        size_t n = 0;
        for (const orvo::sim::RegWrite& w : registry::WriteLog())
            if (w.name == name) ++n;
        return n;
    }

    // An absent value gives nullopt, which keeps "never written" apart from a stored 0.
    static std::optional<uint32_t> StoredDword(std::u16string_view id, std::u16string_view name) {
        auto v = registry::GetValue(StoreKey(id), name);
        if (!v) return std::nullopt;
        return v->Dword();
    }

    // A word of the block as the store holds it.
    static std::optional<int32_t> StoredWord(std::u16string_view id, size_t offset) {
        // The offset comes from offsetof on ParamBlock, so the stored bytes are taken to have the
        // layout of that struct. A value too short to hold the whole word counts as absent, and
        // memcpy avoids any demand on the alignment of the byte buffer.
        auto v = registry::GetValue(StoreKey(id), u"ParamData");
        if (!v || v->data.size() < offset + 4) return std::nullopt;
        int32_t word;
        std::memcpy(&word, v->data.data() + offset, 4);
        return word;
    }
};

// ---- supported modes --------------------------------------------------------

struct SupportedCase {
    const char* name;
    std::vector<platform::JackDescription> jacks;
    // Bit n stands for mode n, so 0x3 allows modes 0 and 1 and 0x1F allows all five; ORVO_ERROR
    // stands for no answer at all.
    uint32_t expected;
};
void PrintTo(const SupportedCase& c, std::ostream* os) { *os << c.name; }

class SupportedModes : public SpeakerTest, public ::testing::WithParamInterface<SupportedCase> {};

// Checks the query and the setter against each other: a mode may be set exactly when its bit is in
// the reported mask.
TEST_P(SupportedModes, MapsTheUnionOfTheJackMasksAndGatesEachMode) {
    AddSpeakers(kSpeakersId, GetParam().jacks);
    Init();
    const uint32_t supported = orvoGetSupportedSpeakerModes();
    EXPECT_EQ(supported, GetParam().expected);
    for (int32_t mode = 0; mode < 5; ++mode) {
        // The error value is ruled out first because its bits are no mode mask and could otherwise
        // seem to allow a mode.
        const bool allowed = supported != ORVO_ERROR && (supported & (1u << mode));
        EXPECT_EQ(orvoSetSpeakerMode(mode), allowed ? 0u : ORVO_ERROR) << "mode " << mode;
    }
}

std::vector<platform::JackDescription> SeventeenJacks() {
    // Only the 16 descriptions the table holds take part; the 17th would make it quad.
    std::vector<platform::JackDescription> jacks(16, Jack(platform::kSpeakerStereo));
    // Joined to the stereo mask 3, this 48 would give 51, the quad mask, and the answer would be
    // 0x7 where 0x3 is expected.
    jacks.push_back(Jack(48));
    return jacks;
}

// The union of the masks has to equal a known layout, not just contain one. 3 and 48 give 51,
// which is quad, and 3, 12 and 48 give 63, which is 5.1. But 3 and 4 give 7, an error although
// stereo is in it, and 255 with 1599 gives 1791, which is neither form of 7.1.
INSTANTIATE_TEST_SUITE_P(
    Table, SupportedModes,
    ::testing::Values(SupportedCase{"Stereo", Jacks({platform::kSpeakerStereo}), 0x3},
                      SupportedCase{"Quad", Jacks({platform::kSpeakerQuad}), 0x7},
                      SupportedCase{"FivePointOne", Jacks({platform::kSpeaker5Point1}), 0xF},
                      SupportedCase{"FivePointOneSurround", Jacks({platform::kSpeaker5Point1Surround}), 0xF},
                      SupportedCase{"SevenPointOne", Jacks({platform::kSpeaker7Point1}), 0x1F},
                      SupportedCase{"SevenPointOneSurround", Jacks({platform::kSpeaker7Point1Surround}), 0x1F},
                      SupportedCase{"FrontAndBackJacksMakeQuad", Jacks({3, 48}), 0x7},
                      SupportedCase{"ThreeJacksMakeFivePointOne", Jacks({3, 12, 48}), 0xF},
                      SupportedCase{"OnlyThe16StoredJacksCount", SeventeenJacks(), 0x3},
                      SupportedCase{"NoJacks", {}, ORVO_ERROR}, SupportedCase{"Mono", Jacks({4}), ORVO_ERROR},
                      SupportedCase{"StereoPlusCentre", Jacks({3, 4}), ORVO_ERROR},
                      SupportedCase{"SevenPointOneBothWays", Jacks({255, 1599}), ORVO_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeakerTest, SupportedModesFollowTheSelectedEndpoint) {
    AddSpeakers(kSpeakersId, Jacks({platform::kSpeakerStereo}));
    AddSpeakers(kHeadsetId, Jacks({platform::kSpeaker5Point1}));
    Init();
    // Indexes follow the order in which the endpoints were added, so 1 is the headset. Going back
    // to 0 afterwards shows that the headset's answer is not kept for the speakers.
    ASSERT_EQ(orvoSetSelectedPlaybackDevice(1), 0u);
    EXPECT_EQ(orvoGetSupportedSpeakerModes(), 0xFu);
    ASSERT_EQ(orvoSetSelectedPlaybackDevice(0), 0u);
    EXPECT_EQ(orvoGetSupportedSpeakerModes(), 0x3u);
}

// The same endpoint is there throughout, so the two errors come from the state of the library: not
// yet started, then freed.
TEST_F(SpeakerTest, SupportedModesNeedAnAvailableLibrary) {
    AddSpeakers();
    EXPECT_EQ(orvoGetSupportedSpeakerModes(), ORVO_ERROR);
    Init();
    orvoFree();
    EXPECT_EQ(orvoGetSupportedSpeakerModes(), ORVO_ERROR);
}

// ---- rejected modes ---------------------------------------------------------

struct RejectedCase {
    const char* name;
    std::vector<platform::JackDescription> jacks;
    int32_t mode;
};
void PrintTo(const RejectedCase& c, std::ostream* os) { *os << c.name; }

class RejectedMode : public SpeakerTest, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedMode, FailsAndChangesNothing) {
    orvo::sim::Endpoint ep = AddSpeakers(kSpeakersId, GetParam().jacks);
    // The adapter part offers a channel configuration, so an empty call list later means that the
    // walk was never begun, not that it found nothing to set.
    ep.Topology().Connector().AdapterPart().ChannelConfig();
    Init();
    // On a two-channel format the mode read back shows SpeakerMode0Flag.
    const uint32_t modeBefore = orvoGetSpeakerMode();
    // Reading the mode opens the device itself. Without this the GetDevice count below would
    // include that call.
    machine.ClearCalls();

    EXPECT_EQ(orvoSetSpeakerMode(GetParam().mode), ORVO_ERROR);

    EXPECT_TRUE(registry::WriteLog().empty());
    EXPECT_FALSE(StoredDword(kSpeakersId, u"NewSpeakerConfig"));
    EXPECT_TRUE(ep.Topology().Connector().AdapterPart().ChannelConfigCalls().empty());
    EXPECT_EQ(machine.PingStarts(), 0u);
    // A refused mode is turned away before the endpoint is even opened. This check has to stand
    // before the next orvoGetSpeakerMode, which opens it again.
    EXPECT_EQ(machine.Calls(Op::GetDevice), 0u);
    EXPECT_EQ(orvoGetSpeakerMode(), modeBefore);
}

// Mode 32 guards the range test: where a processor takes shift counts modulo 32, a bare bit test
// would look at bit 0, which these jacks do set. The case without jacks makes sure that the error
// from the supported modes query is not used as a mask.
INSTANTIATE_TEST_SUITE_P(Table, RejectedMode,
                         ::testing::Values(RejectedCase{"AboveTheRange", Jacks({platform::kSpeaker7Point1}), 5},
                                           RejectedCase{"Negative", Jacks({platform::kSpeaker7Point1}), -1},
                                           RejectedCase{"BitBeyondTheMask", Jacks({platform::kSpeaker7Point1}), 32},
                                           RejectedCase{"NotOfferedByTheJacks", Jacks({platform::kSpeakerQuad}), 3},
                                           RejectedCase{"SevenPointOneOnFivePointOne",
                                                        Jacks({platform::kSpeaker5Point1}), 4},
                                           RejectedCase{"StereoWithoutJacks", {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeakerTest, SetSpeakerModeWithoutAStoreKeyFailsAndCreatesNone) {
    orvo::sim::Endpoint ep = AddSpeakers();
    ep.Topology().Connector().AdapterPart().ChannelConfig();
    Init();
    // Deleted after Init, so the library knows the endpoint but finds no key to write to.
    ASSERT_TRUE(registry::DeleteKey(StoreKey(kSpeakersId)));

    EXPECT_EQ(orvoSetSpeakerMode(0), ORVO_ERROR);

    EXPECT_FALSE(registry::KeyExists(StoreKey(kSpeakersId)));
    EXPECT_TRUE(registry::WriteLog().empty());
    // Mode 0 was asked for, yet the two-channel format still reads as 1: SpeakerMode0Flag was not
    // raised by the failed call.
    EXPECT_EQ(orvoGetSpeakerMode(), 1u);
    EXPECT_TRUE(ep.Topology().Connector().AdapterPart().ChannelConfigCalls().empty());
    EXPECT_EQ(machine.PingStarts(), 0u);
}

// ---- a successful mode change -----------------------------------------------

TEST_F(SpeakerTest, FivePointOneWritesTheMaskSetsTheTopologyAndPings) {
    orvo::sim::Endpoint ep = AddSpeakers(kSpeakersId, Jacks({3, 12, 48}));
    ep.Topology().Connector().AdapterPart().ChannelConfig();
    Init();
    EXPECT_EQ(orvoGetSupportedSpeakerModes(), 0xFu);
    // This refused call comes before the good one on purpose: the single channel configuration and
    // the single ping expected below also show that it added none.
    EXPECT_EQ(orvoSetSpeakerMode(4), ORVO_ERROR);

    EXPECT_EQ(orvoSetSpeakerMode(3), 0u);

    EXPECT_EQ(StoredDword(kSpeakersId, u"NewSpeakerConfig"), platform::kSpeaker5Point1);
    auto value = registry::GetValue(StoreKey(kSpeakersId), u"NewSpeakerConfig");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, platform::kRegDword);
    EXPECT_EQ(value->data.size(), 4u);
    EXPECT_EQ(ep.Topology().Connector().AdapterPart().ChannelConfigCalls(),
              std::vector<uint32_t>{platform::kSpeaker5Point1});
    EXPECT_EQ(machine.PingStarts(), 1u);
}

TEST_F(SpeakerTest, EachModeWritesItsChannelMask) {
    orvo::sim::Endpoint ep = AddSpeakers(kSpeakersId, Jacks({platform::kSpeaker7Point1Surround}));
    ep.Topology().Connector().AdapterPart().ChannelConfig();
    Init();
    // Indexed by mode. Modes 0 and 1 share the stereo mask 3, so this value cannot tell them
    // apart; SpeakerMode0Flag does that.
    const uint32_t masks[] = {3, 3, 51, 63, 1599};
    for (int32_t mode = 0; mode < 5; ++mode) {
        ASSERT_EQ(orvoSetSpeakerMode(mode), 0u) << mode;
        EXPECT_EQ(StoredDword(kSpeakersId, u"NewSpeakerConfig"), masks[mode]) << mode;
    }
    // Five entries with 3 twice: the configuration is set again, and the ping sent again, even
    // when the mask is the one set just before.
    EXPECT_EQ(ep.Topology().Connector().AdapterPart().ChannelConfigCalls(),
              std::vector<uint32_t>(std::begin(masks), std::end(masks)));
    EXPECT_EQ(machine.PingStarts(), 5u);
}

TEST_F(SpeakerTest, TraceShowsTheSupportedModesQuery) {
    // Set before Init, so that tracing is already on when the library starts.
    registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
    AddSpeakers();
    Init();
    orvo::test::TraceRecorder trace;
    trace.Clear();
    ASSERT_EQ(orvoSetSpeakerMode(2), 0u);
    // The setter asks for the supported modes through the exported function, which traces a line
    // of its own, so one call gives two lines in this order.
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"orvoSetSpeakerMode(2)\n", "orvoGetSupportedSpeakerModes()\n"}));
}

// ---- SpeakerMode0Flag and its commit ----------------------------------------

struct FlagCase {
    int32_t from;
    int32_t to;
    bool commits;
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.from << " to " << c.to; }

class FlagCommit : public SpeakerTest, public ::testing::WithParamInterface<FlagCase> {};

// The first mode brings the flag to a known state, and the second is the one measured. The flag is
// 1 for mode 0 and 0 for every other mode, so going from 1 to 2 has nothing to commit while going
// from 0 to 3 does.
TEST_P(FlagCommit, CommitsOnlyWhenTheFlagChanges) {
    AddSpeakers(kSpeakersId, Jacks({platform::kSpeaker7Point1}));
    Init();
    ASSERT_EQ(orvoSetSpeakerMode(GetParam().from), 0u);
    // Drops the writes of the first mode, which would otherwise be counted with those of the
    // second.
    registry::ClearWriteLog();
    const uint32_t pulsesBefore = orvo::sim::CommitPulses();

    ASSERT_EQ(orvoSetSpeakerMode(GetParam().to), 0u);

    const int32_t flag = GetParam().to == 0 ? 1 : 0;
    // No part here offers a channel configuration, so the format keeps its two channels and even
    // mode 3 or 4 reads back as 1.
    EXPECT_EQ(orvoGetSpeakerMode(), GetParam().to == 0 ? 0u : 1u);  // two channels
    EXPECT_EQ(WritesOf(u"ParamData"), GetParam().commits ? 1u : 0u);
    EXPECT_EQ(orvo::sim::CommitPulses() - pulsesBefore, GetParam().commits ? 1u : 0u);
    // Checked without a commit too: the block already in the store must then hold the right flag.
    EXPECT_EQ(StoredWord(kSpeakersId, offsetof(orvo::ParamBlock, SpeakerMode0Flag)), flag);
    // The mask is written on each change, commit or not, even from mode 0 to mode 0.
    EXPECT_EQ(WritesOf(u"NewSpeakerConfig"), 1u);
}

// The first four rows cross between mode 0 and another mode and commit; the rest stay on one side,
// repeats included, and do not.
INSTANTIATE_TEST_SUITE_P(Table, FlagCommit,
                         ::testing::Values(FlagCase{0, 1, true}, FlagCase{1, 0, true}, FlagCase{0, 3, true},
                                           FlagCase{4, 0, true}, FlagCase{0, 0, false}, FlagCase{1, 1, false},
                                           FlagCase{1, 2, false}, FlagCase{2, 3, false}, FlagCase{3, 4, false},
                                           FlagCase{4, 2, false}),
                         [](const auto& info) {
                             return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

// ---- the upstream walk ------------------------------------------------------

TEST_F(SpeakerTest, WalkSetsTheMaskOnTheFirstPartUpstreamThatOffersIt) {
    orvo::sim::Endpoint ep = AddSpeakers();
    // The list runs from the endpoint outwards. Two parts offer a configuration, so the test can
    // tell a walk that stops at the first from one that sets them all.
    ep.Topology().Connector().Upstream({Subunit(platform::kNodeTypeVolume, u"Volume"),
                                        Subunit(platform::kNodeTypeLoudness, u"Mixer").WithChannelConfig(),
                                        Subunit(platform::kNodeTypeAgc, u"Further").WithChannelConfig(),
                                        Terminal(u"Stream")});
    Init();
    ASSERT_EQ(orvoSetSpeakerMode(4), 0u);
    EXPECT_EQ(ep.FindPart(u"Mixer")->ChannelConfigCalls(), std::vector<uint32_t>{platform::kSpeaker7Point1Surround});
    EXPECT_TRUE(ep.FindPart(u"Further")->ChannelConfigCalls().empty());
    EXPECT_TRUE(ep.FindPart(u"Volume")->ChannelConfigCalls().empty());
    EXPECT_EQ(machine.PingStarts(), 1u);
}

TEST_F(SpeakerTest, WalkCrossesALinkBetweenConnectors) {
    orvo::sim::Endpoint ep = AddSpeakers();
    // The one part with a configuration lies behind the link, so the mask can reach it only if the
    // walk passes from one connector of the link to the other.
    ep.Topology().Connector().Upstream({Subunit(platform::kNodeTypeVolume, u"Volume"), Bridge(u"Link"),
                                        Subunit(platform::kNodeTypeVolume, u"Behind").WithChannelConfig()});
    Init();
    ASSERT_EQ(orvoSetSpeakerMode(2), 0u);
    EXPECT_EQ(ep.FindPart(u"Behind")->ChannelConfigCalls(), std::vector<uint32_t>{platform::kSpeakerQuad});
}

TEST_F(SpeakerTest, WalkEndsAtAConnectorThatLeadsNowhere) {
    orvo::sim::Endpoint ep = AddSpeakers();
    ep.Topology().Connector().Upstream({Subunit(platform::kNodeTypeVolume, u"Volume"), Terminal(u"Stream")});
    Init();
    // Finding no part to configure is no failure: the value is stored, the ping goes out and the
    // call succeeds.
    EXPECT_EQ(orvoSetSpeakerMode(1), 0u);
    EXPECT_EQ(StoredDword(kSpeakersId, u"NewSpeakerConfig"), platform::kSpeakerStereo);
    EXPECT_EQ(machine.PingStarts(), 1u);
}

// The adapter part has nothing upstream and its connector leads back to the
// endpoint's, whose own link leads forward again: followed literally, the walk
// would go to and fro between the two for ever.
TEST_F(SpeakerTest, WalkOnALoopingTopologyEnds) {
    AddSpeakers();
    Init();
    EXPECT_EQ(orvoSetSpeakerMode(3), 0u);
    EXPECT_EQ(StoredDword(kSpeakersId, u"NewSpeakerConfig"), platform::kSpeaker5Point1);
    EXPECT_EQ(machine.PingStarts(), 1u);
    // It did not bounce until some limit either.
    EXPECT_LE(machine.Calls(Op::GetConnectedTo), 3u);
}

TEST_F(SpeakerTest, WalkOnALoopBehindALinkEnds) {
    orvo::sim::Endpoint ep = AddSpeakers();
    // Nothing follows the link and no part offers a configuration, so the walk gets no early end
    // and has to notice by itself that it is turning back.
    ep.Topology().Connector().Upstream({Subunit(platform::kNodeTypeVolume, u"Volume"), Bridge(u"Link")});
    Init();
    EXPECT_EQ(orvoSetSpeakerMode(2), 0u);
    EXPECT_EQ(machine.PingStarts(), 1u);
    EXPECT_LE(machine.Calls(Op::GetConnectedTo), 4u);
}

// The near connector of a link that leads to a dead end is examined on the way
// back, as the walk always did; only the to and fro after that is cut.
TEST_F(SpeakerTest, WalkStillReachesTheConnectorBeforeADeadEnd) {
    orvo::sim::Endpoint ep = AddSpeakers();
    std::vector<orvo::sim::Part> chain =
        ep.Topology().Connector().Upstream({Subunit(platform::kNodeTypeVolume, u"Volume"), Bridge(u"Link")});
    // Volume is one part and the link two: chain[1] is its near connector and chain[2] its far
    // one.
    ASSERT_EQ(chain.size(), 3u);
    // Only the near connector offers a configuration, so a walk that gives up at the dead end
    // without looking back would set nothing.
    chain[1].ChannelConfig(true);
    Init();
    ASSERT_EQ(orvoSetSpeakerMode(3), 0u);
    EXPECT_EQ(chain[1].ChannelConfigCalls(), std::vector<uint32_t>{platform::kSpeaker5Point1});
    EXPECT_TRUE(chain[2].ChannelConfigCalls().empty());
}

// Names one platform call to fail; shared by the topology suite and the suite that reads the mode
// back.
struct OpCase {
    const char* name;
    Op op;
};
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }
std::string OpCaseName(const ::testing::TestParamInfo<OpCase>& info) { return info.param.name; }

// Once the value is written, topology failures only shorten the walk.
class UnreachableTopology : public SpeakerTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(UnreachableTopology, StillWritesAndPings) {
    orvo::sim::Endpoint ep = AddSpeakers();
    // The part does offer a configuration, so the empty call list below is the work of the fault
    // alone.
    ep.Topology().Connector().AdapterPart().ChannelConfig();
    Init();
    machine.Fail(GetParam().op);

    EXPECT_EQ(orvoSetSpeakerMode(2), 0u);

    EXPECT_EQ(StoredDword(kSpeakersId, u"NewSpeakerConfig"), platform::kSpeakerQuad);
    EXPECT_TRUE(ep.Topology().Connector().AdapterPart().ChannelConfigCalls().empty());
    EXPECT_EQ(machine.PingStarts(), 1u);
}

// The rows follow the walk from opening the topology to activating the configuration, so each
// fault cuts it one step later.
INSTANTIATE_TEST_SUITE_P(Table, UnreachableTopology,
                         ::testing::Values(OpCase{"ActivateDeviceTopology", Op::ActivateDeviceTopology},
                                           OpCase{"GetConnector", Op::GetConnector},
                                           OpCase{"GetConnectedTo", Op::GetConnectedTo},
                                           OpCase{"ConnectorAsPart", Op::ConnectorAsPart},
                                           OpCase{"ActivateChannelConfig", Op::ActivateChannelConfig}),
                         OpCaseName);

// Unlike a topology fault, a device that cannot be opened makes the call fail and stops the ping.
// The mask is already stored by then, so an error from orvoSetSpeakerMode does not mean that the
// store is unchanged.
TEST_F(SpeakerTest, EndpointThatCannotBeOpenedFailsAfterTheValueIsWritten) {
    orvo::sim::Endpoint ep = AddSpeakers();
    ep.Topology().Connector().AdapterPart().ChannelConfig();
    Init();
    machine.Fail(Op::GetDevice);

    EXPECT_EQ(orvoSetSpeakerMode(3), ORVO_ERROR);

    EXPECT_EQ(StoredDword(kSpeakersId, u"NewSpeakerConfig"), platform::kSpeaker5Point1);
    EXPECT_TRUE(ep.Topology().Connector().AdapterPart().ChannelConfigCalls().empty());
    EXPECT_EQ(machine.PingStarts(), 0u);
}

// ---- reading the mode back --------------------------------------------------

struct FormatCase {
    uint16_t channels;
    int32_t modeSetBefore;
    uint32_t expected;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.channels << " channels after mode " << c.modeSetBefore; }

class SpeakerModeFromFormat : public SpeakerTest, public ::testing::WithParamInterface<FormatCase> {};

// The mode set first serves to leave SpeakerMode0Flag raised or lowered; the format is then
// replaced directly, as if changed from outside the library.
TEST_P(SpeakerModeFromFormat, FollowsTheChannelCount) {
    orvo::sim::Endpoint ep = AddSpeakers(kSpeakersId, Jacks({platform::kSpeaker7Point1}));
    Init();
    ASSERT_EQ(orvoSetSpeakerMode(GetParam().modeSetBefore), 0u);
    ep.DeviceFormat(GetParam().channels);
    machine.WaitIdle();
    EXPECT_EQ(orvoGetSpeakerMode(), GetParam().expected);
}

// The flag decides between modes 0 and 1 for two channels and has no say elsewhere: four channels
// after mode 0 read as 2, and eight after mode 3 read as 4. Counts without a layout, here 0, 1 and
// 3, are errors.
INSTANTIATE_TEST_SUITE_P(Table, SpeakerModeFromFormat,
                         ::testing::Values(FormatCase{2, 0, 0}, FormatCase{2, 1, 1}, FormatCase{2, 4, 1},
                                           FormatCase{4, 0, 2}, FormatCase{6, 0, 3}, FormatCase{6, 2, 3},
                                           FormatCase{8, 3, 4}, FormatCase{1, 0, ORVO_ERROR},
                                           FormatCase{3, 1, ORVO_ERROR}, FormatCase{0, 1, ORVO_ERROR}),
                         [](const auto& info) {
                             return std::to_string(info.param.channels) + "ChannelsAfterMode" +
                                    std::to_string(info.param.modeSetBefore);
                         });

// A format value that cannot hold a WAVEFORMATEX is no format at all.
struct BadFormatCase {
    const char* name;
    std::optional<platform::PropVariant> value;  // nullopt: the property is missing
};
void PrintTo(const BadFormatCase& c, std::ostream* os) { *os << c.name; }

// Fills in the channel count alone, low byte first, at bytes 2 and 3 behind the format tag: 6
// channels give 6 and 0. All other bytes stay 0, so a reader may depend on nothing but the size
// and the count.
std::vector<uint8_t> FormatBytes(size_t size, uint16_t channels) {
    std::vector<uint8_t> b(size, 0);
    if (size >= 4) {
        b[2] = static_cast<uint8_t>(channels);
        b[3] = static_cast<uint8_t>(channels >> 8);
    }
    return b;
}

// The 40 bytes would pass for a six-channel format; only the cleared payload mark says that there
// is no data, so testing the size is not enough.
platform::PropVariant NullBlob() {
    platform::PropVariant v = orvo::sim::Blob(FormatBytes(40, 6));
    v.hasPayload = false;
    return v;
}

class SpeakerModeBadFormat : public SpeakerTest, public ::testing::WithParamInterface<BadFormatCase> {};

// The endpoint starts with a good two-channel format, which is then replaced or removed, so a mode
// remembered from start-up would show up as a wrong success.
TEST_P(SpeakerModeBadFormat, IsAnError) {
    orvo::sim::Endpoint ep = AddSpeakers();
    Init();
    if (GetParam().value)
        ep.Property(platform::kPkeyAudioEngineDeviceFormat, *GetParam().value);
    else
        ep.ClearProperty(platform::kPkeyAudioEngineDeviceFormat);
    machine.WaitIdle();
    EXPECT_EQ(orvoGetSpeakerMode(), ORVO_ERROR);
}

// The 17-byte and 4-byte blobs already hold the count 6 in full, so a reader that looked only as
// far as the channels would answer 3. The last row carries a 6 as a plain number, which must not
// be taken for a count.
INSTANTIATE_TEST_SUITE_P(Table, SpeakerModeBadFormat,
                         ::testing::Values(BadFormatCase{"Missing", std::nullopt},
                                           BadFormatCase{"SeventeenBytes", orvo::sim::Blob(FormatBytes(17, 6))},
                                           BadFormatCase{"FourBytes", orvo::sim::Blob(FormatBytes(4, 6))},
                                           BadFormatCase{"Empty", orvo::sim::Blob({})},
                                           BadFormatCase{"NullPayload", NullBlob()},
                                           BadFormatCase{"NotABlob", orvo::sim::UI4(6)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other side of the 17-byte row: 18 bytes are a whole WAVEFORMATEX, and six channels read as
// mode 3.
TEST_F(SpeakerTest, SpeakerModeReadsAFormatOfExactlyEighteenBytes) {
    orvo::sim::Endpoint ep = AddSpeakers();
    Init();
    ep.Property(platform::kPkeyAudioEngineDeviceFormat, orvo::sim::Blob(FormatBytes(18, 6)));
    machine.WaitIdle();
    EXPECT_EQ(orvoGetSpeakerMode(), 3u);
}

class SpeakerModePlatformFailure : public SpeakerTest, public ::testing::WithParamInterface<OpCase> {};

// The format itself is good, so the error comes from the failing call; each row breaks a later
// step on the way to the property.
TEST_P(SpeakerModePlatformFailure, IsAnError) {
    AddSpeakers();
    Init();
    machine.Fail(GetParam().op);
    EXPECT_EQ(orvoGetSpeakerMode(), ORVO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeakerModePlatformFailure,
                         ::testing::Values(OpCase{"GetDevice", Op::GetDevice},
                                           OpCase{"OpenPropertyStore", Op::OpenPropertyStore},
                                           OpCase{"GetValue", Op::PropertyGetValue}),
                         OpCaseName);

TEST_F(SpeakerTest, SpeakerModeAnswersOnlyWhileTheLibraryHoldsAnEnumerator) {
    orvo::sim::Endpoint ep = AddSpeakers();
    // The six-channel format is in place before the library starts, so the first error is not for
    // want of a format.
    ep.DeviceFormat(6);
    EXPECT_EQ(orvoGetSpeakerMode(), ORVO_ERROR);
    Init();
    EXPECT_EQ(orvoGetSpeakerMode(), 3u);
    orvoFree();
    EXPECT_EQ(orvoGetSpeakerMode(), ORVO_ERROR);
}

// ---- bass management ----------------------------------------------------------

TEST_F(SpeakerTest, BassMgmtModeWritesPingsAndCommits) {
    AddSpeakers();
    Init();
    const uint32_t pulsesBefore = orvo::sim::CommitPulses();

    EXPECT_EQ(orvoSetBassMgmtMode(2), 0u);

    EXPECT_EQ(StoredDword(kSpeakersId, u"NewBassMgmt"), 2u);
    EXPECT_EQ(StoredWord(kSpeakersId, offsetof(orvo::ParamBlock, BassMgmtMode)), 2);
    EXPECT_EQ(machine.PingStarts(), 1u);
    EXPECT_EQ(orvo::sim::CommitPulses() - pulsesBefore, 1u);
    std::vector<std::u16string> order;
    for (const orvo::sim::RegWrite& w : registry::WriteLog()) order.push_back(w.name);
    // The log keeps the order of writing: the separate value goes first and the parameter block
    // last, after its time stamp.
    EXPECT_EQ(order, (std::vector<std::u16string>{u"NewBassMgmt", u"ParamDataTime", u"ParamData"}));
}

TEST_F(SpeakerTest, BassMgmtModeIsNotRangeTested) {
    AddSpeakers();
    Init();
    // Negative modes go through bit for bit: -7 is stored as 0xFFFFFFF9 in the DWORD and reads as
    // -7 in the signed word of the block.
    EXPECT_EQ(orvoSetBassMgmtMode(-7), 0u);
    EXPECT_EQ(StoredDword(kSpeakersId, u"NewBassMgmt"), 0xFFFFFFF9u);
    EXPECT_EQ(StoredWord(kSpeakersId, offsetof(orvo::ParamBlock, BassMgmtMode)), -7);
}

TEST_F(SpeakerTest, BassMgmtModeWithoutAStoreKeyFailsButKeepsTheWord) {
    AddSpeakers();
    Init();
    ASSERT_TRUE(registry::DeleteKey(StoreKey(kSpeakersId)));

    EXPECT_EQ(orvoSetBassMgmtMode(2), ORVO_ERROR);

    // The new mode stays in memory although the call failed, so the getter and the store can
    // differ after an error. orvoSetSpeakerMode behaves otherwise and leaves its flag alone when
    // the key is gone.
    EXPECT_EQ(orvoGetBassMgmtMode(), 2u);
    EXPECT_FALSE(registry::KeyExists(StoreKey(kSpeakersId)));
    EXPECT_TRUE(registry::WriteLog().empty());
    EXPECT_EQ(machine.PingStarts(), 0u);
}

TEST_F(SpeakerTest, BassMgmtModeReportsAFailedCommit) {
    AddSpeakers();
    Init();
    // Writing NewBassMgmt to the existing key does not need this call but the commit does, so the
    // fault strikes after the value is stored and does not hold back the ping.
    machine.Fail(Op::RegCreateKey);

    EXPECT_EQ(orvoSetBassMgmtMode(1), ORVO_ERROR);

    EXPECT_EQ(StoredDword(kSpeakersId, u"NewBassMgmt"), 1u);
    EXPECT_EQ(machine.PingStarts(), 1u);
    EXPECT_EQ(WritesOf(u"ParamData"), 0u);
}

}  // namespace
