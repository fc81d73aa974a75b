// Names, effect kinds and states of endpoints, for both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using sim::Op;

// The two directions through the same tests.
struct Side {
    const char* name;
    platform::Flow flow;
    // Takes the row, then size and buffer for the description, size and buffer for the adapter
    // name, and last the effect kind.
    uint32_t (*info)(int32_t, int32_t*, char*, int32_t*, char*, uint32_t*);
    uint32_t (*state)(int32_t);
    std::u16string id;
};

const Side kSides[] = {
    {"playback", platform::kRender, orvoGetPlaybackDeviceInfo, orvoGetPlaybackDeviceState, u"{0.0.0.00000000}.{a}"},
    {"record", platform::kCapture, orvoGetRecordDeviceInfo, orvoGetRecordDeviceState, u"{0.0.1.00000000}.{a}"},
};

// Each test runs once per direction, with one endpoint of that direction as row 0.
class Queries : public SimTest, public ::testing::WithParamInterface<Side> {
protected:
    void SetUp() override {
        sandbox.WriteReferencePresets();
        // The record run gets a default playback endpoint as well; the endpoint under test is
        // still row 0, as each direction has its own table.
        if (GetParam().flow == platform::kCapture) machine.AddPlayback(u"{0.0.0.00000000}.{spk}").SetDefault();
        endpoint = machine.Add(GetParam().flow, GetParam().id, u"Twenty units of text!" /*21*/, u"Adapter");
        endpoint.SetDefault();
    }
    // Kept out of SetUp so that a test can change the endpoint before the first scan.
    void Init() { ASSERT_EQ(0u, orvoInit()); }
    void TearDown() override { orvoFree(); }
    sim::Endpoint endpoint{nullptr};
};

TEST_P(Queries, NameFitsOrReportsItsLength) {
    endpoint.Description(u"Speakers of twenty u");  // 20 units
    Init();
    const Side& s = GetParam();
    struct Case {
        int32_t size;
        uint32_t result;
        int32_t sizeAfter;
        const char* text;  // nullptr: the buffer is untouched
    };
    // The call fails when the name is longer than the size given, and then stores the length, 20,
    // without the terminator. Success leaves the size alone. So 20 passes the check although only
    // 19 characters and the terminator fit, while 21 holds the whole name.
    const Case cases[] = {
        {10, ORVO_ERROR, 20, nullptr}, {0, ORVO_ERROR, 20, nullptr},  {-1, ORVO_ERROR, 20, nullptr},
        {21, 0, 21, "Speakers of twenty u"},
        // A size equal to the length cannot hold the terminator: cut, still terminated.
        {20, 0, 20, "Speakers of twenty "},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // The fill shows how far a call wrote: after a success, buffer[size] is the first byte
        // that must still be '#'.
        std::memset(buffer, '#', sizeof buffer);
        int32_t size = c.size;
        uint32_t kind = 77;
        EXPECT_EQ(c.result, s.info(0, &size, buffer, nullptr, nullptr, &kind)) << c.size;
        EXPECT_EQ(c.sizeAfter, size) << c.size;
        if (c.text) {
            EXPECT_STREQ(c.text, buffer) << c.size;
            EXPECT_EQ('#', buffer[c.size]) << "written past the caller's size " << c.size;
            EXPECT_EQ(ORVO_EFFECT_NONE, kind);
        } else {
            EXPECT_EQ('#', buffer[0]) << c.size;
            EXPECT_EQ(77u, kind) << "the kind is not written when a name fails";
        }
    }
}

TEST_P(Queries, EmptyNameWithSizeZeroWritesNothing) {
    endpoint.Description(u"");
    Init();
    char buffer[4] = {'#', '#', '#', '#'};
    // A length of 0 is not more than a size of 0, so the call succeeds, but there is no room even
    // for the terminator and the buffer must stay as it is.
    int32_t size = 0;
    EXPECT_EQ(0u, GetParam().info(0, &size, buffer, nullptr, nullptr, nullptr));
    EXPECT_EQ('#', buffer[0]);
}

TEST_P(Queries, OutputsAreOptional) {
    Init();
    const Side& s = GetParam();
    EXPECT_EQ(0u, s.info(0, nullptr, nullptr, nullptr, nullptr, nullptr));
    char buffer[8] = {'#'};
    int32_t size = 8;
    // A size without its buffer, or a buffer without its size, skips that name.
    EXPECT_EQ(0u, s.info(0, &size, nullptr, nullptr, buffer, nullptr));
    EXPECT_EQ('#', buffer[0]);
    char adapter[16];
    int32_t adapterSize = 16;
    EXPECT_EQ(0u, s.info(0, nullptr, nullptr, &adapterSize, adapter, nullptr));
    EXPECT_STREQ("Adapter", adapter);
}

TEST_P(Queries, NamesMustBeStringsThatAreThere) {
    Init();
    const Side& s = GetParam();
    char buffer[32];
    int32_t size = 32;
    platform::PropVariant nullString;
    nullString.type = platform::VarType::LpWStr;
    // Set after Init and still seen by the next call: names are read from the endpoint's
    // properties at query time. A string type without text, a number and an absent property each
    // fail the call.
    endpoint.Property(platform::kPkeyDeviceDesc, nullString);
    EXPECT_EQ(ORVO_ERROR, s.info(0, &size, buffer, nullptr, nullptr, nullptr));
    endpoint.Property(platform::kPkeyDeviceDesc, sim::UI4(5));
    EXPECT_EQ(ORVO_ERROR, s.info(0, &size, buffer, nullptr, nullptr, nullptr));
    endpoint.ClearProperty(platform::kPkeyDeviceDesc);
    EXPECT_EQ(ORVO_ERROR, s.info(0, &size, buffer, nullptr, nullptr, nullptr));
}

TEST_P(Queries, ConvertsToTheAnsiCodePage) {
    // The first character outside ASCII exists in the code page and becomes the single byte e9;
    // the second has no counterpart there and becomes a question mark.
    endpoint.Description(u"Lautsprecher \u00e9\u4e2d");
    Init();
    char buffer[32];
    int32_t size = 32;
    ASSERT_EQ(0u, GetParam().info(0, &size, buffer, nullptr, nullptr, nullptr));
    EXPECT_STREQ("Lautsprecher \xe9?", buffer);
}

TEST_P(Queries, IndexMustNameARow) {
    Init();
    const Side& s = GetParam();
    // One row is listed, so 1 is the first index past the end; the negative index and the largest
    // int32_t must be refused too.
    for (int32_t index : {1, -1, 16, 0x7fffffff}) {
        EXPECT_EQ(ORVO_ERROR, s.info(index, nullptr, nullptr, nullptr, nullptr, nullptr)) << index;
        EXPECT_EQ(ORVO_ERROR, s.state(index)) << index;
    }
}

TEST_P(Queries, EndpointThatWentAwayFails) {
    Init();
    // The row is still in the table; both calls fail because they open the endpoint by its id each
    // time.
    machine.Fail(Op::GetDevice, GetParam().id);
    EXPECT_EQ(ORVO_ERROR, GetParam().info(0, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ORVO_ERROR, GetParam().state(0));
    machine.ClearFailures();
    // GetDevice works again here, so the property store alone fails. That is enough to fail the
    // call even though no output is asked for.
    machine.Fail(Op::OpenPropertyStore, GetParam().id);
    EXPECT_EQ(ORVO_ERROR, GetParam().info(0, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_P(Queries, StateIsRenumberedAndAskedEveryTime) {
    Init();
    const Side& s = GetParam();
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    const uint32_t rebuilt = s.flow == platform::kRender ? ORVO_NOTIFY_PLAYBACK_REINIT : ORVO_NOTIFY_RECORD_REINIT;
    // The results are the library's own numbers: active is 0, disabled 1 and unplugged 3.
    EXPECT_EQ(0u, s.state(0));
    // Each change is reported and rebuilds the table; the endpoint stays listed in these states.
    for (auto [platformState, result] : {std::pair{platform::kStateDisabled, 1u}, std::pair{platform::kStateUnplugged, 3u},
                                         std::pair{platform::kStateActive, 0u}}) {
        endpoint.SetState(platformState);
        // The query waits for the rebuild's code, since client calls return ORVO_ERROR while the
        // tables are rebuilt.
        ASSERT_TRUE(recorder.WaitFor(rebuilt)) << platformState;
        EXPECT_EQ(result, s.state(0)) << platformState;
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, Queries, ::testing::ValuesIn(kSides),
                         [](const auto& info) { return std::string(info.param.name); });

// The effect kind from the endpoint's effect-class property: playback endpoints
// know only the playback classes, record endpoints only the record ones.
TEST_F(SimTest, EffectKindFromTheRegisteredClass) {
    sandbox.WriteReferencePresets();
    // The position in these two arrays gives the expected kind: playback classes are 0, 1 and 2,
    // record classes 4 and 5. A row without a class known for its direction reports 3.
    const std::u16string playback[] = {u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}",
                                       u"{B294A3F9-52A6-47F7-AB1B-2AD9B35FF69D}",  // upper case
                                       u"{9717cc65-cb20-430a-8274-ec5313563edc}"};
    const std::u16string record[] = {u"{7ab3c0e4-1f62-4579-9d80-56f590c4599d}",
                                     u"{14aa2c69-6a4b-4224-977f-f2f0158a2137}"};
    int n = 0;
    // n goes on counting across both directions, so each endpoint has an id of its own.
    auto add = [&](platform::Flow flow) {
        return machine.Add(flow, u"{0.0." + sim::ToUtf16(std::to_string(flow)) + u".0}.{" +
                                     sim::ToUtf16(std::to_string(n++)) + u"}",
                           u"E", u"A");
    };
    // Playback rows: classes 1..3, a record class, nothing, a null string.
    for (const auto& c : playback) add(platform::kRender).PostMixEffect(c);
    add(platform::kRender).PostMixEffect(record[0]);
    add(platform::kRender);
    platform::PropVariant nullString;
    nullString.type = platform::VarType::LpWStr;
    // Unlike a null name, a null class string does not fail the query; the row reports 3.
    add(platform::kRender).Property(platform::kPkeyFxPostMixEffectClsid, nullString);
    // Record rows: classes 1, 2, a playback class, and a record class put on the wrong key.
    for (const auto& c : record) add(platform::kCapture).PreMixEffect(c);
    add(platform::kCapture).PreMixEffect(playback[0]);
    add(platform::kCapture).PostMixEffect(record[0]);
    ASSERT_EQ(0u, orvoInit());

    const uint32_t expectedPlayback[] = {0, 1, 2, 3, 3, 3};
    for (int i = 0; i < 6; ++i) {
        // 99 is none of the expected kinds, so a call that succeeds without writing the output is
        // caught.
        uint32_t kind = 99;
        EXPECT_EQ(0u, orvoGetPlaybackDeviceInfo(i, nullptr, nullptr, nullptr, nullptr, &kind));
        EXPECT_EQ(expectedPlayback[i], kind) << "playback row " << i;
    }
    const uint32_t expectedRecord[] = {4, 5, 3, 3};
    for (int i = 0; i < 4; ++i) {
        uint32_t kind = 99;
        EXPECT_EQ(0u, orvoGetRecordDeviceInfo(i, nullptr, nullptr, nullptr, nullptr, &kind));
        EXPECT_EQ(expectedRecord[i], kind) << "record row " << i;
    }
    orvoFree();
}

TEST_F(SimTest, SelectionOfAnEndpointWithoutStoredBlockSucceeds) {
    sandbox.WriteReferencePresets();
    machine.AddPlayback(u"{0.0.0.00000000}.{a}").SetDefault();
    machine.AddPlayback(u"{0.0.0.00000000}.{b}");
    ASSERT_EQ(0u, orvoInit());
    // Deleted after orvoInit, because the first-run seeding writes a block for an endpoint that
    // has none. Selecting the row must succeed without it.
    sim::registry::DeleteKey(u"Software\\Orvolan\\{0.0.0.00000000}.{b}");
    EXPECT_EQ(0u, orvoSetSelectedPlaybackDevice(1));
    EXPECT_EQ(1u, orvoGetSelectedPlaybackDevice());
    EXPECT_EQ(ORVO_ERROR, orvoSetSelectedPlaybackDevice(2));
    EXPECT_EQ(1u, orvoGetSelectedPlaybackDevice());
    orvoFree();
}

}  // namespace
}  // namespace orvo::test
