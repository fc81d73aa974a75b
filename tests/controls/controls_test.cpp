// Topology controls through the exported functions: what discovery lists, how
// the list is read, and how values reach the parts of the simulated machine.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "lifecycle/lifecycle.h"
#include "notify/sinks.h"
#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace {

using orvo::platform::kNodeTypeAgc;
using orvo::platform::kNodeTypeLoudness;
using orvo::platform::kNodeTypeVolume;
using orvo::sim::Bridge;
using orvo::sim::Machine;
using orvo::sim::Op;
using orvo::sim::PartDesc;
using orvo::sim::Subunit;
using orvo::sim::Terminal;
using orvo::sim::VolumeNode;
using ControlInterface = orvo::platform::ControlInterface;

// Control types as the info functions report them through their type output; they are the
// library's own numbers, not the platform's kNodeType values that the chains are built from.
constexpr uint32_t kAgc = 1;
constexpr uint32_t kLoudness = 2;
constexpr uint32_t kStage = 3;

// One set of entry points per direction, so every case runs on both sides.
struct Side {
    const char* name;
    orvo::Direction dir;
    // Gives 0 for an endpoint without controls and ORVO_ERROR for an endpoint number that is not
    // listed.
    uint32_t (*count)(int32_t);
    // The arguments are endpoint, control, name size, name buffer and type. The size is the
    // buffer's capacity on entry and is overwritten with the name's length when the name is
    // refused as too long.
    uint32_t (*info)(int32_t, int32_t, int32_t*, char*, uint32_t*);
    uint32_t (*range)(int32_t, int32_t, int32_t*, int32_t*, int32_t*);
    // The value comes back unsigned, so a negative stage level has to be cast to int32_t before it
    // is compared: -12.5 dB is read as the bit pattern of -125.
    uint32_t (*get)(int32_t, int32_t);
    uint32_t (*set)(int32_t, int32_t, int32_t);
};

// The initialisers are matched by position. The five function types differ, so the compiler
// rejects a wrong order, but it cannot notice an export of the other direction in this list.
const Side kPlaybackSide{"Playback",
                         orvo::kPlayback,
                         orvoGetNumPlaybackControls,
                         orvoGetPlaybackControlInfo,
                         orvoGetPlaybackControlRange,
                         orvoGetPlaybackControlValue,
                         orvoSetPlaybackControlValue};
const Side kRecordSide{"Record",
                       orvo::kRecord,
                       orvoGetNumRecordControls,
                       orvoGetRecordControlInfo,
                       orvoGetRecordControlRange,
                       orvoGetRecordControlValue,
                       orvoSetRecordControlValue};

// Registrations are compared by address. The cast to the listener base comes first because a base
// subobject may lie at another address than the sink object itself.
const void* SinkOf(orvo::Direction dir) {
    return static_cast<const orvo::platform::ControlListener*>(&orvo::ControlSinkOf(dir));
}

std::string NameOf(const Side& side, int32_t endpoint, int32_t control) {
    char buffer[400];
    // The fill is not zero, so a name that came back without its terminator would not look right
    // by accident. The 400 bytes are well above the 159 units a table row can hold.
    std::memset(buffer, 0x7F, sizeof buffer);
    int32_t size = sizeof buffer;
    if (side.info(endpoint, control, &size, buffer, nullptr) != 0) return "<error>";
    return buffer;
}

struct Range {
    int32_t minimum, maximum, step;
    bool operator==(const Range&) const = default;
};

void PrintTo(const Range& r, std::ostream* os) {
    *os << "{" << r.minimum << ", " << r.maximum << ", " << r.step << "}";
}

Range RangeOf(const Side& side, int32_t endpoint, int32_t control) {
    // No case expects -1, so an output that the call left unwritten shows up as a mismatch.
    Range r{-1, -1, -1};
    EXPECT_EQ(side.range(endpoint, control, &r.minimum, &r.maximum, &r.step), 0u);
    return r;
}

uint32_t TypeOf(const Side& side, int32_t endpoint, int32_t control) {
    uint32_t type = 0xDEAD;
    // Null for both size and buffer skips the name, so the type can be asked for on its own.
    EXPECT_EQ(side.info(endpoint, control, nullptr, nullptr, &type), 0u);
    return type;
}

class ControlsTest : public orvo::test::SimTest {
protected:
    void SetUp() override { sandbox.WriteReferencePresets(); }
    void TearDown() override {
        // The result is ignored because some tests have already freed the library. The wait comes
        // after it, so that notifications still under way are finished before the next test
        // starts.
        orvoFree();
        machine.WaitIdle();
    }

    // An endpoint of the side with the chain behind connector 0's adapter part,
    // in the direction that side's walk follows.
    orvo::sim::Endpoint AddEndpoint(const Side& side, std::u16string id, const std::vector<PartDesc>& chain) {
        Machine& m = machine;
        // The first element of the chain lies next to the adapter part, so the order of the vector
        // is also the order in which the walk meets the parts and numbers the controls.
        orvo::sim::Endpoint ep = side.dir == orvo::kPlayback ? m.AddPlayback(id) : m.AddRecord(id);
        if (side.dir == orvo::kPlayback)
            ep.Topology().Connector().Upstream(chain);
        else
            ep.Topology().Connector().Downstream(chain);
        return ep;
    }

    // The part is returned by value but works as a handle on the machine: a SetEnabled on the
    // returned copy is seen by the next get through the exports.
    orvo::sim::Part PartNamed(const orvo::sim::Endpoint& ep, std::u16string_view name) {
        auto part = ep.FindPart(name);
        EXPECT_TRUE(part.has_value()) << orvo::sim::ToUtf8(name);
        return *part;
    }

    // Tests add their endpoints and arm the failures meant for the scan before this call, since
    // the scan inside orvoInit fills the control table.
    void Init() { ASSERT_EQ(orvoInit(), 0u); }
};

// The parameter is a pointer to one of the two constant sides, which live as long as the program,
// so the case bodies need no branch except where they build or break the topology.
class BothSides : public ControlsTest, public ::testing::WithParamInterface<const Side*> {
protected:
    const Side& S() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Controls, BothSides, ::testing::Values(&kPlaybackSide, &kRecordSide),
                         [](const auto& info) { return std::string(info.param->name); });

// ---- discovery ----------------------------------------------------------------------

TEST_P(BothSides, LoudnessThenAgcAreNumberedInPathOrderWithSwitchRange) {
    // The terminal closes the path and is not a control itself, so three parts give a count of 2,
    // with the part nearest the adapter as number 0.
    auto ep = AddEndpoint(S(), u"{ep}",
                          {Subunit(kNodeTypeLoudness, u"Loudness"), Subunit(kNodeTypeAgc, u"AGC"), Terminal(u"Jack")});
    Init();

    ASSERT_EQ(S().count(0), 2u);
    EXPECT_EQ(TypeOf(S(), 0, 0), kLoudness);
    EXPECT_EQ(TypeOf(S(), 0, 1), kAgc);
    EXPECT_EQ(NameOf(S(), 0, 0), "Loudness");
    EXPECT_EQ(NameOf(S(), 0, 1), "AGC");
    EXPECT_EQ(RangeOf(S(), 0, 0), (Range{0, 1, 1}));
    EXPECT_EQ(RangeOf(S(), 0, 1), (Range{0, 1, 1}));

    // Each control carries the direction's sink once, for its own interface.
    const auto loudness = PartNamed(ep, u"Loudness").Registrations();
    const auto agc = PartNamed(ep, u"AGC").Registrations();
    ASSERT_EQ(loudness.size(), 1u);
    ASSERT_EQ(agc.size(), 1u);
    EXPECT_EQ(loudness[0].listener, SinkOf(S().dir));
    EXPECT_EQ(loudness[0].which, ControlInterface::Loudness);
    EXPECT_EQ(agc[0].listener, SinkOf(S().dir));
    EXPECT_EQ(agc[0].which, ControlInterface::AutoGainControl);
}

TEST_F(ControlsTest, RecordVolumeStageIsListedInTenthsOfDecibel) {
    auto ep = AddEndpoint(kRecordSide, u"{mic}", {VolumeNode(u"Boost", 1, 0.0f, 30.0f, 10.0f), Terminal(u"Jack")});
    Init();

    ASSERT_EQ(orvoGetNumRecordControls(0), 1u);
    EXPECT_EQ(TypeOf(kRecordSide, 0, 0), kStage);
    // The range is given in tenths: 0 dB, 30 dB and a step of 10 dB become 0, 300 and 100.
    EXPECT_EQ(RangeOf(kRecordSide, 0, 0), (Range{0, 300, 100}));
    const auto regs = PartNamed(ep, u"Boost").Registrations();
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].listener, SinkOf(orvo::kRecord));
    EXPECT_EQ(regs[0].which, ControlInterface::VolumeLevel);
}

TEST_F(ControlsTest, StageRangeIsTruncatedTowardZero) {
    AddEndpoint(kRecordSide, u"{mic}", {VolumeNode(u"Boost", 1, -12.55f, 12.55f, 6.25f)});
    Init();

    ASSERT_EQ(orvoGetNumRecordControls(0), 1u);
    // Worked through: -12.55 dB is -125.5 tenths and becomes -125, where rounding down would give
    // -126; 12.55 dB becomes 125, and the step of 6.25 dB, or 62.5 tenths, becomes 62.
    EXPECT_EQ(RangeOf(kRecordSide, 0, 0), (Range{-125, 125, 62}));
}

struct RejectedStage {
    // Also used as the suffix of the test's name, where gtest accepts no spaces or punctuation.
    const char* what;
    uint32_t channels;
    float stepDb;
    Op failing;  // Op::kCount: nothing fails
    // The two range members come last and have defaults, so a row that is only about channels,
    // step or a failing call can leave them out.
    float minDb = 0.0f;
    float maxDb = 30.0f;
};

void PrintTo(const RejectedStage& c, std::ostream* os) { *os << c.what; }

class RejectedStages : public ControlsTest, public ::testing::WithParamInterface<RejectedStage> {};

TEST_P(RejectedStages, AreNotListedAndCarryNoSink) {
    const RejectedStage& c = GetParam();
    // The AGC behind the stage is there to reveal the numbering: it is control 0 only if the stage
    // was passed over, and it would be control 1 if the stage had been listed.
    auto ep =
        AddEndpoint(kRecordSide, u"{mic}",
                    {VolumeNode(u"Stage", c.channels, c.minDb, c.maxDb, c.stepDb), Subunit(kNodeTypeAgc, u"AGC")});
    // Armed before Init, so that the scan itself runs into the failure. It is bound to the stage's
    // name and leaves the AGC readable.
    if (c.failing != Op::kCount) machine.Fail(c.failing, u"Stage");
    Init();

    // The walk goes on past the rejected node, and get and set number past it too.
    ASSERT_EQ(orvoGetNumRecordControls(0), 1u);
    EXPECT_EQ(TypeOf(kRecordSide, 0, 0), kAgc);
    EXPECT_TRUE(PartNamed(ep, u"Stage").Registrations().empty());
    // An empty registration list alone could also mean that the sink was added and taken off
    // again. No unregister call shows that the stage was rejected before any registration.
    EXPECT_EQ(machine.Calls(Op::UnregisterControlChange, u"Stage"), 0u);
    EXPECT_EQ(orvoSetRecordControlValue(0, 0, 1), 0u);
    EXPECT_EQ(PartNamed(ep, u"AGC").EnabledCalls(), std::vector<int32_t>{1});
    EXPECT_TRUE(PartNamed(ep, u"Stage").LevelCalls().empty());
}

// A NaN compares false with every number, so a plain check such as step <= 5 does not catch it;
// the last three rows below hold the scan to refusing it in each of the three range values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Together the rows state what a listed stage needs: one channel, a step above 5 dB and a readable
// range made of numbers. The limit itself is excluded: 5.0 is refused here, while the 6.0 in the
// WideStages table is accepted.
INSTANTIATE_TEST_SUITE_P(Controls, RejectedStages,
                         ::testing::Values(RejectedStage{"FineSteps", 1, 1.5f, Op::kCount},
                                           RejectedStage{"FineStepsFromANegativeMinimum", 1, 1.5f, Op::kCount, -12.0f,
                                                         24.0f},
                                           RejectedStage{"TwoChannels", 2, 10.0f, Op::kCount},
                                           RejectedStage{"ExactlyFiveDb", 1, 5.0f, Op::kCount},
                                           RejectedStage{"NoLevelInterface", 1, 10.0f, Op::ActivateVolumeLevel},
                                           RejectedStage{"RangeUnreadable", 1, 10.0f, Op::GetLevelRange},
                                           RejectedStage{"ChannelsUnreadable", 1, 10.0f, Op::LevelGetChannelCount},
                                           // Ranges that are no numbers.
                                           RejectedStage{"StepNotANumber", 1, kNaN, Op::kCount},
                                           RejectedStage{"MinimumNotANumber", 1, 10.0f, Op::kCount, kNaN},
                                           RejectedStage{"MaximumNotANumber", 1, 10.0f, Op::kCount, 0.0f, kNaN}),
                         [](const auto& info) { return std::string(info.param.what); });

// Tenths beyond 32 bits are the nearest end, also for infinite decibels; the
// largest and smallest that fit (in single precision) stay as they are.
struct WideStage {
    const char* what;
    float minDb, maxDb, stepDb;
    Range tenths;
};

void PrintTo(const WideStage& c, std::ostream* os) { *os << c.what; }

class WideStages : public ControlsTest, public ::testing::WithParamInterface<WideStage> {};

// Infinity is treated differently from NaN: the stage stays listed, keeps its sink and only has
// its range limited. The limiting has to happen before the conversion, because turning a float
// that does not fit into an int32_t is undefined in C++.
TEST_P(WideStages, AreListedWithTheNearestEndsOf32Bits) {
    const WideStage& c = GetParam();
    auto ep = AddEndpoint(kRecordSide, u"{mic}", {VolumeNode(u"Stage", 1, c.minDb, c.maxDb, c.stepDb)});
    Init();

    ASSERT_EQ(orvoGetNumRecordControls(0), 1u);
    EXPECT_EQ(TypeOf(kRecordSide, 0, 0), kStage);
    EXPECT_EQ(RangeOf(kRecordSide, 0, 0), c.tenths);
    EXPECT_EQ(PartNamed(ep, u"Stage").Registrations().size(), 1u);
}

// In each row only the value that does not fit is replaced. For example, 2.2e8 dB is 2.2e9 tenths,
// above 2147483647, so the maximum reads INT32_MAX while the minimum 0 and the step of 100 stay
// exact.
INSTANTIATE_TEST_SUITE_P(
    Controls, WideStages,
    ::testing::Values(WideStage{"MinimumMinusInfinity", -kInf, 30.0f, 10.0f, {INT32_MIN, 300, 100}},
                      WideStage{"MinimumBelow32Bits", -1e20f, 30.0f, 10.0f, {INT32_MIN, 300, 100}},
                      WideStage{"MaximumInfinite", 0.0f, kInf, 10.0f, {0, INT32_MAX, 100}},
                      WideStage{"MaximumBeyond32Bits", 0.0f, 2.2e8f, 10.0f, {0, INT32_MAX, 100}},
                      WideStage{"StepInfinite", 0.0f, 30.0f, kInf, {0, 300, INT32_MAX}},
                      WideStage{"StepBeyond32Bits", 0.0f, 30.0f, 3e8f, {0, 300, INT32_MAX}},
                      // -214748368 dB times 10 rounds to -2^31 in single precision;
                      // 214748352 dB is the largest whose tenths stay below 2^31,
                      // and the next float up is not.
                      WideStage{"TheEdgesOf32Bits", -214748368.0f, 214748352.0f, 6.0f, {INT32_MIN, 2147483520, 60}},
                      WideStage{"MaximumJustBeyond32Bits", 0.0f, 214748368.0f, 10.0f, {0, INT32_MAX, 100}}),
    [](const auto& info) { return std::string(info.param.what); });

// The same node, with one channel and 10 dB steps, is listed on a record endpoint, so the
// direction is the only reason for leaving it out here.
TEST_F(ControlsTest, VolumeNodesOnPlaybackAreNeverListed) {
    auto ep = AddEndpoint(kPlaybackSide, u"{spk}",
                          {VolumeNode(u"Stage", 1, 0.0f, 30.0f, 10.0f), Subunit(kNodeTypeAgc, u"AGC")});
    Init();

    ASSERT_EQ(orvoGetNumPlaybackControls(0), 1u);
    EXPECT_EQ(TypeOf(kPlaybackSide, 0, 0), kAgc);
    EXPECT_TRUE(PartNamed(ep, u"Stage").Registrations().empty());
    // Nor counted by get and set.
    EXPECT_EQ(orvoSetPlaybackControlValue(0, 0, 1), 0u);
    // The value sent to control 0 has to land on the AGC. If the set counted the volume node, it
    // would stop one part too early, at the stage.
    EXPECT_EQ(PartNamed(ep, u"AGC").EnabledCalls(), std::vector<int32_t>{1});
    EXPECT_TRUE(PartNamed(ep, u"Stage").LevelCalls().empty());
}

TEST_P(BothSides, OnlyTheFirstBranchIsFollowed) {
    Machine& m = machine;
    auto ep = S().dir == orvo::kPlayback ? m.AddPlayback(u"{ep}") : m.AddRecord(u"{ep}");
    auto adapter = ep.Topology().Connector().AdapterPart();
    // Both parts are attached to the adapter side by side rather than in a chain, on the end that
    // the direction's walk follows: incoming for playback, outgoing for record.
    auto branch = [&](const PartDesc& desc) {
        return S().dir == orvo::kPlayback ? adapter.AddIncoming(desc) : adapter.AddOutgoing(desc);
    };
    // The order of these two calls decides the result. Both types would qualify as controls, so
    // the Loudness is missing only because it is the second branch.
    branch(Subunit(kNodeTypeAgc, u"AGC"));
    branch(Subunit(kNodeTypeLoudness, u"Loudness"));
    Init();

    ASSERT_EQ(S().count(0), 1u);
    EXPECT_EQ(TypeOf(S(), 0, 0), kAgc);
    EXPECT_TRUE(PartNamed(ep, u"Loudness").Registrations().empty());
}

TEST_P(BothSides, PathStartingWithAConnectorListsNothing) {
    // The AGC behind the link is not on the endpoint's own path.
    auto ep = AddEndpoint(S(), u"{ep}", {Bridge(u"Link"), Subunit(kNodeTypeAgc, u"AGC")});
    Init();

    EXPECT_EQ(S().count(0), 0u);
    EXPECT_TRUE(PartNamed(ep, u"AGC").Registrations().empty());
}

TEST_P(BothSides, WalkEndsWhereNoFurtherPartIsListed) {
    auto ep = AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeAgc, u"AGC"), Subunit(kNodeTypeLoudness, u"Loudness")});
    // The failure hits the step from the AGC to its neighbour, after the AGC itself was found. A
    // walk that breaks off there keeps what it has listed so far instead of dropping the
    // endpoint's controls. The operation has to match the walk's direction or it would never be
    // called.
    machine.Fail(S().dir == orvo::kPlayback ? Op::EnumPartsIncoming : Op::EnumPartsOutgoing, u"AGC");
    Init();

    ASSERT_EQ(S().count(0), 1u);
    EXPECT_EQ(TypeOf(S(), 0, 0), kAgc);
    EXPECT_TRUE(PartNamed(ep, u"Loudness").Registrations().empty());
}

TEST_P(BothSides, EndpointWithoutTopologyHasNoControls) {
    Machine& m = machine;
    (S().dir == orvo::kPlayback ? m.AddPlayback(u"{ep}") : m.AddRecord(u"{ep}")).NoTopology();
    Init();
    // Having no controls is a valid answer, 0, and not the ORVO_ERROR given for an endpoint that
    // does not exist.
    EXPECT_EQ(S().count(0), 0u);
}

TEST_P(BothSides, RescanDoesNotRegisterTheSinkTwice) {
    auto ep = AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeAgc, u"AGC")});
    Init();
    // A second orvoInit without an orvoFree between them scans again over the existing
    // registrations. The sink has to be on the part exactly once afterwards, neither doubled nor
    // lost.
    Init();

    EXPECT_EQ(S().count(0), 1u);
    EXPECT_EQ(PartNamed(ep, u"AGC").Registrations().size(), 1u);
}

TEST_F(ControlsTest, ShutDownUnregistersEverySinkAndLeavesTheTable) {
    auto spk = AddEndpoint(kPlaybackSide, u"{spk}",
                           {Subunit(kNodeTypeLoudness, u"Loudness"), Subunit(kNodeTypeAgc, u"Play AGC")});
    auto mic = AddEndpoint(kRecordSide, u"{mic}",
                           {Subunit(kNodeTypeAgc, u"Mic AGC"), VolumeNode(u"Boost", 1, 0.0f, 30.0f, 10.0f)});
    Init();
    // Shows that each of the four sinks was in place, so that the empty lists after orvoFree are
    // its doing and not a scan that never registered anything.
    for (auto name : {u"Loudness", u"Play AGC"}) ASSERT_EQ(PartNamed(spk, name).Registrations().size(), 1u);
    for (auto name : {u"Mic AGC", u"Boost"}) ASSERT_EQ(PartNamed(mic, name).Registrations().size(), 1u);

    ASSERT_EQ(orvoFree(), 0u);

    for (auto name : {u"Loudness", u"Play AGC"}) EXPECT_TRUE(PartNamed(spk, name).Registrations().empty());
    for (auto name : {u"Mic AGC", u"Boost"}) EXPECT_TRUE(PartNamed(mic, name).Registrations().empty());
    // The exports are closed now; the table itself keeps the last scan.
    const orvo::LibState& g = orvo::State();
    EXPECT_EQ(g.controls[orvo::kPlayback].count[0], 2u);
    EXPECT_EQ(g.controls[orvo::kRecord].count[0], 2u);
    // Entry 1 of the record endpoint is the Boost stage, behind the Mic AGC; its 30 dB maximum is
    // kept as 300 tenths.
    EXPECT_EQ(g.controls[orvo::kRecord].entries[0][1].type, kStage);
    EXPECT_EQ(g.controls[orvo::kRecord].entries[0][1].maximum, 300);
    EXPECT_EQ(std::u16string(g.controls[orvo::kPlayback].entries[0][1].name), u"Play AGC");
}

TEST_P(BothSides, SeventeenthControlIsNeitherListedNorRegistered) {
    std::vector<PartDesc> chain;
    // Eighteen controls are numbered 0 to 17. A table row set holds 16, so 15 is the last one
    // listed, and 16 and 17 are both past the end, which also covers a scan that would go wrong
    // only on the second surplus part.
    for (int i = 0; i < 18; ++i)
        chain.push_back(Subunit(kNodeTypeAgc, u"AGC " + orvo::sim::ToUtf16(std::to_string(i))));
    auto ep = AddEndpoint(S(), u"{ep}", chain);
    Init();

    ASSERT_EQ(S().count(0), 16u);
    EXPECT_EQ(NameOf(S(), 0, 15), "AGC 15");
    EXPECT_EQ(PartNamed(ep, u"AGC 15").Registrations().size(), 1u);
    EXPECT_TRUE(PartNamed(ep, u"AGC 16").Registrations().empty());
    EXPECT_TRUE(PartNamed(ep, u"AGC 17").Registrations().empty());
    // The part exists on the machine, but get follows the table's limit and refuses the number.
    EXPECT_EQ(S().get(0, 16), ORVO_ERROR);

    // The last number that fits must still reach its own part.
    EXPECT_EQ(S().set(0, 15, 1), 0u);
    EXPECT_EQ(PartNamed(ep, u"AGC 15").EnabledCalls(), std::vector<int32_t>{1});
}

TEST_F(ControlsTest, LongNameIsCutToTheTableRow) {
    const std::u16string longName(200, u'n');
    AddEndpoint(kPlaybackSide, u"{spk}", {Subunit(kNodeTypeAgc, longName)});
    Init();

    ASSERT_EQ(orvoGetNumPlaybackControls(0), 1u);
    // A row has 160 units including the terminator, so 159 of the 200 remain.
    EXPECT_EQ(NameOf(kPlaybackSide, 0, 0), std::string(159, 'n'));
    // One less than the stored length, so the call refuses and writes back 159, the length after
    // the cut and not the original 200. The buffer can be smaller than the stated size here only
    // because a refused call does not write to it.
    int32_t size = 158;
    char buffer[8] = {};
    EXPECT_EQ(orvoGetPlaybackControlInfo(0, 0, &size, buffer, nullptr), ORVO_ERROR);
    EXPECT_EQ(size, 159);
}

TEST_F(ControlsTest, LongNameIsNotCutInsideACharacter) {
    // U+1F600 as a surrogate pair across the row's last two units.
    std::u16string name(158, u'n');
    // The pair takes units 158 and 159, counted from 0, but the row keeps only units 0 to 158. A
    // plain cut would leave the first half of the pair behind, so the whole character has to go
    // and 158 units remain.
    name += u"\U0001F600";
    name += u"tail";
    AddEndpoint(kPlaybackSide, u"{spk}", {Subunit(kNodeTypeAgc, name)});
    Init();

    ASSERT_EQ(orvoGetNumPlaybackControls(0), 1u);
    // Read from the table in UTF-16, because a stray half of a pair might be replaced or dropped
    // on the way through the narrow text of the info function.
    EXPECT_EQ(std::u16string(orvo::State().controls[orvo::kPlayback].entries[0][0].name), std::u16string(158, u'n'));
}

TEST_P(BothSides, ChangeOfAListedControlReachesTheClient) {
    // The 1.5 dB step keeps the first node off the list, so the Loudness behind it is the
    // endpoint's only control.
    auto ep =
        AddEndpoint(S(), u"{ep}", {VolumeNode(u"Fine", 1, 0.0f, 30.0f, 1.5f), Subunit(kNodeTypeLoudness, u"Loudness")});
    Init();
    orvo::test::NotificationRecorder recorder;
    ASSERT_EQ(recorder.Register(), 0u);
    const uint32_t code = S().dir == orvo::kPlayback ? ORVO_NOTIFY_PLAYBACK_CONTROL : ORVO_NOTIFY_RECORD_CONTROL;

    // A node that is not listed carries no sink.
    PartNamed(ep, u"Fine").SetLevel(0, 3.0f);
    // The count of 0 below proves something only after the machine has had time to deliver a
    // notification, hence the wait for idle first.
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_EQ(recorder.Count(code), 0u);

    PartNamed(ep, u"Loudness").SetEnabled(1);
    EXPECT_TRUE(recorder.WaitFor(code, 0u));
}

// ---- listing -------------------------------------------------------------------------

TEST_P(BothSides, NameSizeIsTestedAgainstTheLengthInUnits) {
    AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeLoudness, u"Loudness 12u")});
    Init();

    char buffer[32];
    std::memset(buffer, 0x7F, sizeof buffer);
    // The name has 12 units. A size of 3 is refused, and of the outputs only the size changes, to
    // 12; the type and the buffer keep their marks.
    int32_t size = 3;
    uint32_t type = 0xDEAD;
    EXPECT_EQ(S().info(0, 0, &size, buffer, &type), ORVO_ERROR);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(type, 0xDEADu);
    EXPECT_EQ(buffer[0], 0x7F);

    // Thirteen is the 12 characters plus the terminator at index 12, so the mark at index 13 must
    // survive. On success the size stays as the caller passed it.
    size = 13;
    EXPECT_EQ(S().info(0, 0, &size, buffer, &type), 0u);
    EXPECT_EQ(size, 13);
    EXPECT_EQ(std::string(buffer), "Loudness 12u");
    EXPECT_EQ(buffer[13], 0x7F);
    EXPECT_EQ(type, kLoudness);
}

TEST_P(BothSides, NameSizeEqualToTheLengthGetsAShortenedTerminatedText) {
    AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeLoudness, u"Loudness 12u")});
    Init();

    char buffer[32];
    std::memset(buffer, 0x7F, sizeof buffer);
    // Only a size below the length is refused, so 12 is accepted, but it leaves room for just 11
    // characters and the terminator. A caller that wants the whole name passes the reported length
    // plus one.
    int32_t size = 12;
    EXPECT_EQ(S().info(0, 0, &size, buffer, nullptr), 0u);
    EXPECT_EQ(std::string(buffer), "Loudness 12");
    EXPECT_EQ(buffer[12], 0x7F);
    EXPECT_EQ(size, 12);
}

TEST_P(BothSides, OutputsAreOptional) {
    AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeAgc, u"AGC")});
    Init();

    uint32_t type = 0;
    EXPECT_EQ(S().info(0, 0, nullptr, nullptr, &type), 0u);
    EXPECT_EQ(type, kAgc);
    int32_t size = 1;  // a size without a buffer skips the name
    EXPECT_EQ(S().info(0, 0, &size, nullptr, nullptr), 0u);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(S().range(0, 0, nullptr, nullptr, nullptr), 0u);
    // Each range output is tested on its own, so one can be asked for between two nulls.
    int32_t maximum = -1;
    EXPECT_EQ(S().range(0, 0, nullptr, &maximum, nullptr), 0u);
    EXPECT_EQ(maximum, 1);
}

TEST_P(BothSides, InvalidEndpointOrControlNumberFails) {
    AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeAgc, u"AGC"), Subunit(kNodeTypeLoudness, u"Loudness")});
    Init();
    ASSERT_EQ(S().count(0), 2u);
    // Drops the calls that the scan made, so that the count of 0 at the end speaks only about the
    // refused requests.
    machine.ClearCalls();

    struct Case {
        int32_t endpoint, control;
    };
    // With one endpoint of two controls, these are the first numbers outside on either end:
    // control -1 and 2, endpoint 1 and -1.
    for (const Case c : {Case{0, -1}, Case{0, 2}, Case{1, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.endpoint << "," << c.control);
        uint32_t type = 0xDEAD;
        int32_t size = 64, minimum = 7;
        char name[64] = {};
        EXPECT_EQ(S().info(c.endpoint, c.control, &size, name, &type), ORVO_ERROR);
        EXPECT_EQ(type, 0xDEADu);
        EXPECT_EQ(S().range(c.endpoint, c.control, &minimum, nullptr, nullptr), ORVO_ERROR);
        EXPECT_EQ(minimum, 7);
        EXPECT_EQ(S().get(c.endpoint, c.control), ORVO_ERROR);
        EXPECT_EQ(S().set(c.endpoint, c.control, 1), ORVO_ERROR);
    }
    EXPECT_EQ(S().count(1), ORVO_ERROR);
    EXPECT_EQ(S().count(-1), ORVO_ERROR);
    // Refused before any platform call.
    EXPECT_EQ(machine.Calls(Op::EnumAudioEndpoints), 0u);
}

TEST_P(BothSides, EveryFunctionFailsWhileTheLibraryIsNotAvailable) {
    AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeAgc, u"AGC")});
    Init();
    // The table still holds the AGC after orvoFree, so the errors below come from the closed
    // library and not from an empty list.
    ASSERT_EQ(orvoFree(), 0u);

    uint32_t type = 0;
    int32_t minimum = 0;
    EXPECT_EQ(S().count(0), ORVO_ERROR);
    EXPECT_EQ(S().info(0, 0, nullptr, nullptr, &type), ORVO_ERROR);
    EXPECT_EQ(S().range(0, 0, &minimum, nullptr, nullptr), ORVO_ERROR);
    EXPECT_EQ(S().get(0, 0), ORVO_ERROR);
    EXPECT_EQ(S().set(0, 0, 1), ORVO_ERROR);
}

// ---- values ---------------------------------------------------------------------------

TEST_P(BothSides, SwitchValuesComeFromAndGoToTheDevice) {
    auto ep =
        AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeLoudness, u"Loudness").Enabled(1), Subunit(kNodeTypeAgc, u"AGC")});
    Init();

    EXPECT_EQ(S().get(0, 0), 1u);
    EXPECT_EQ(S().get(0, 1), 0u);
    // Changed on the machine, not through the library, so reading 1 afterwards shows that get asks
    // the device each time instead of returning a value kept from the scan.
    PartNamed(ep, u"AGC").SetEnabled(1);
    EXPECT_EQ(S().get(0, 1), 1u);

    // Passed on unchanged, not limited to the range.
    EXPECT_EQ(S().set(0, 1, 5), 0u);
    // EnabledCalls holds what came in through the platform interface. The SetEnabled made on the
    // part above is not among them, so the list is just the 5.
    EXPECT_EQ(PartNamed(ep, u"AGC").EnabledCalls(), std::vector<int32_t>{5});
    EXPECT_TRUE(PartNamed(ep, u"Loudness").EnabledCalls().empty());
    EXPECT_EQ(S().set(0, 0, 0), 0u);
    EXPECT_EQ(PartNamed(ep, u"Loudness").EnabledCalls(), std::vector<int32_t>{0});
}

TEST_F(ControlsTest, StageLevelsAreReadAndSetInTenthsOfDecibel) {
    auto ep = AddEndpoint(kRecordSide, u"{mic}", {VolumeNode(u"Boost", 1, -20.0f, 30.0f, 10.0f)});
    Init();
    auto boost = PartNamed(ep, u"Boost");

    boost.SetLevel(0, 20.0f);
    EXPECT_EQ(orvoGetRecordControlValue(0, 0), 200u);
    boost.SetLevel(0, -12.55f);
    // -12.55 dB is -125.5 tenths, cut toward zero to -125 like the range values.
    EXPECT_EQ(static_cast<int32_t>(orvoGetRecordControlValue(0, 0)), -125);

    EXPECT_EQ(orvoSetRecordControlValue(0, 0, -125), 0u);
    // 990 tenths is 99 dB, far above the stage's 30 dB maximum, and it is passed on as it is: the
    // range is information for the client, and set does not enforce it.
    EXPECT_EQ(orvoSetRecordControlValue(0, 0, 990), 0u);
    const auto calls = boost.LevelCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].channel, 0u);
    EXPECT_FLOAT_EQ(calls[0].db, -12.5f);
    EXPECT_FLOAT_EQ(calls[1].db, 99.0f);
}

TEST_F(ControlsTest, GetAndSetNumberControlsAsTheTableDoes) {
    // The path holds three nodes but the table only two: the 1.5 dB stage is skipped, which makes
    // the AGC number 0 and Coarse number 1. Get and set walk the path again and must skip the same
    // node, or number 1 would address the AGC.
    auto ep = AddEndpoint(kRecordSide, u"{mic}",
                          {VolumeNode(u"Fine", 1, 0.0f, 30.0f, 1.5f), Subunit(kNodeTypeAgc, u"AGC").Enabled(1),
                           VolumeNode(u"Coarse", 1, 0.0f, 30.0f, 10.0f).WithLevel({1, 0.0f, 30.0f, 10.0f}, 10.0f)});
    Init();

    ASSERT_EQ(orvoGetNumRecordControls(0), 2u);
    EXPECT_EQ(TypeOf(kRecordSide, 0, 0), kAgc);
    EXPECT_EQ(TypeOf(kRecordSide, 0, 1), kStage);
    EXPECT_EQ(NameOf(kRecordSide, 0, 1), "Coarse");

    EXPECT_EQ(orvoGetRecordControlValue(0, 0), 1u);
    EXPECT_EQ(orvoGetRecordControlValue(0, 1), 100u);
    EXPECT_EQ(orvoSetRecordControlValue(0, 0, 0), 0u);
    EXPECT_EQ(orvoSetRecordControlValue(0, 1, 200), 0u);
    EXPECT_EQ(PartNamed(ep, u"AGC").EnabledCalls(), std::vector<int32_t>{0});
    ASSERT_EQ(PartNamed(ep, u"Coarse").LevelCalls().size(), 1u);
    EXPECT_FLOAT_EQ(PartNamed(ep, u"Coarse").LevelCalls()[0].db, 20.0f);
    EXPECT_TRUE(PartNamed(ep, u"Fine").LevelCalls().empty());
}

TEST_P(BothSides, GetFailsWhenTheControlCannotBeRead) {
    AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeAgc, u"AGC")});
    Init();
    Machine& m = machine;

    // The final 1 lets the failure happen once, so each get below uses up the failure armed just
    // before it and the next line starts from a working machine.
    m.Fail(Op::ActivateAutoGainControl, u"AGC", 1);
    EXPECT_EQ(S().get(0, 0), ORVO_ERROR);
    m.Fail(Op::GetEnabled, u"AGC", 1);
    EXPECT_EQ(S().get(0, 0), ORVO_ERROR);
    // The path as a whole is gone.
    m.Fail(Op::ActivateDeviceTopology, u"{ep}", 1);
    EXPECT_EQ(S().get(0, 0), ORVO_ERROR);
    m.Fail(Op::GetConnectedTo, {}, 1);
    EXPECT_EQ(S().get(0, 0), ORVO_ERROR);
    // With no failure left, the same call succeeds again; 0 is the AGC's switched-off state.
    EXPECT_EQ(S().get(0, 0), 0u);
}

TEST_P(BothSides, SetReportsDoneWhenThePlatformRefuses) {
    auto ep = AddEndpoint(S(), u"{ep}", {Subunit(kNodeTypeAgc, u"AGC")});
    Init();
    Machine& m = machine;

    // A result of 0 means that the control was found, not that the device took the value; a client
    // that needs to be sure has to read it back. The same failed activation that makes a get fail
    // is passed over here.
    m.Fail(Op::SetEnabled, u"AGC", 1);
    EXPECT_EQ(S().set(0, 0, 1), 0u);
    m.Fail(Op::ActivateAutoGainControl, u"AGC", 1);
    EXPECT_EQ(S().set(0, 0, 1), 0u);
    // The walk cannot reach the control: that is a failure.
    m.Fail(S().dir == orvo::kPlayback ? Op::EnumPartsIncoming : Op::EnumPartsOutgoing, {}, 1);
    EXPECT_EQ(S().set(0, 0, 1), ORVO_ERROR);
}

TEST_F(ControlsTest, StageWhoseLevelCannotBeReadFails) {
    AddEndpoint(kRecordSide, u"{mic}", {VolumeNode(u"Boost", 1, 0.0f, 30.0f, 10.0f)});
    Init();
    machine.Fail(Op::GetLevel, u"Boost", 1);
    EXPECT_EQ(orvoGetRecordControlValue(0, 0), ORVO_ERROR);
}

// A level that is no number is no value: the get fails; one beyond 32 bits
// of tenths reads as the nearest end (-infinity dB as the lowest, which is
// not ORVO_ERROR). Either way the stage stays listed and can be set.
TEST_F(ControlsTest, StageLevelsThatAreNoNumberOrBeyond32BitsOfTenths) {
    struct Case {
        float db;
        uint32_t read;
    };
    const Case cases[] = {{kNaN, ORVO_ERROR},
                          {kInf, static_cast<uint32_t>(INT32_MAX)},
                          {3e8f, static_cast<uint32_t>(INT32_MAX)},
                          {-kInf, static_cast<uint32_t>(INT32_MIN)},
                          {-3e8f, static_cast<uint32_t>(INT32_MIN)}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        PartDesc boost = VolumeNode(u"Boost", 1, 0.0f, 30.0f, 10.0f);
        // The level is put into the description directly, because these values lie outside the
        // stage's own 0 to 30 dB range and have to be there when the library first looks.
        boost.levelDb = cases[i].db;
        // Every case has an endpoint of its own, added in the order of the table, so that one Init
        // serves them all and the case number is also the endpoint number.
        AddEndpoint(kRecordSide, u"{mic" + orvo::sim::ToUtf16(std::to_string(i)) + u"}", {boost});
    }
    Init();

    for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].db);
        ASSERT_EQ(orvoGetNumRecordControls(i), 1u);
        EXPECT_EQ(orvoGetRecordControlValue(i, 0), cases[i].read);
        // The odd level does not stick: 200 tenths goes out as 20 dB and reads back as 200.
        EXPECT_EQ(orvoSetRecordControlValue(i, 0, 200), 0u);
        EXPECT_EQ(orvoGetRecordControlValue(i, 0), 200u);
    }
}

TEST_P(BothSides, GetAndSetRefuseWhenTheEndpointAtTheIndexChanged) {
    auto first = AddEndpoint(S(), u"{first}", {Subunit(kNodeTypeAgc, u"First AGC")});
    auto second = AddEndpoint(S(), u"{second}", {Subunit(kNodeTypeAgc, u"Second AGC").Enabled(1)});
    Init();
    ASSERT_EQ(S().count(0), 1u);
    ASSERT_EQ(S().count(1), 1u);

    // The platform's list changes before the library hears of it: index 0 is
    // the second endpoint now, while the table still names the first.
    ASSERT_TRUE(orvo::GetEnumerator()->UnregisterEndpointNotificationCallback(&orvo::TheDeviceSink()));
    first.Remove();
    ASSERT_TRUE(machine.WaitIdle());

    // Index 0 now leads to the second endpoint, whose AGC is on. If the id were not compared with
    // the table's, get would return 1 and set would switch off a control on the wrong device; the
    // empty call list rules out the latter.
    EXPECT_EQ(S().get(0, 0), ORVO_ERROR);
    EXPECT_EQ(S().set(0, 0, 0), ORVO_ERROR);
    EXPECT_TRUE(PartNamed(second, u"Second AGC").EnabledCalls().empty());
    // The reverse case: the table still has a row for index 1, but the platform's list has become
    // too short for it.
    EXPECT_EQ(S().get(1, 0), ORVO_ERROR);
}

// ---- threads ---------------------------------------------------------------------------

TEST_F(ControlsTest, RescanWhileAClientReadsKeepsRowsAndCountInStep) {
    AddEndpoint(kRecordSide, u"{mic}", {Subunit(kNodeTypeAgc, u"AGC"), VolumeNode(u"Boost", 1, 0.0f, 30.0f, 10.0f)});
    Init();

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const uint32_t count = orvoGetNumRecordControls(0);
            // ORVO_ERROR is not a number of rows, so it must not become the limit of the loop
            // below.
            if (count == ORVO_ERROR) continue;
            for (uint32_t c = 0; c < count; ++c) {
                uint32_t type = 0;
                int32_t maximum = 0;
                char name[16] = {};
                int32_t size = sizeof name;
                // A row below a count seen a moment ago may be gone (count 0
                // during the rebuild), but never half written.
                if (orvoGetRecordControlInfo(0, static_cast<int32_t>(c), &size, name, &type) != 0) continue;
                if (orvoGetRecordControlRange(0, static_cast<int32_t>(c), nullptr, &maximum, nullptr) != 0) continue;
                const std::string text(name);
                // Type and name come from one call and therefore have to belong to the same row.
                if (!(type == kAgc && text == "AGC") && !(type == kStage && text == "Boost")) ++torn;
                // The range comes from a second call, and a rebuild may fall between the two, so
                // the maximum is checked only against the two values that exist, 1 for the switch
                // and 300 for the stage, and not against the type read before.
                if (maximum != 1 && maximum != 300) ++torn;
            }
        }
    });
    // These checks are not fatal on purpose of the thread: leaving the test early would destroy a
    // std::thread that has not been joined, which ends the program.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(orvoInit(), 0u);
    done.store(true);
    // Joined before the result is read, so that no late pass of the reader is missed.
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(orvoGetNumRecordControls(0), 2u);
}

}  // namespace
