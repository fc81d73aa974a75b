// The effect processor's status record: taken in by the device sink when the
// processor publishes it on an endpoint, handed out by the level, meter and
// processing exports, announced by codes 40, 25 and 33.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

// The layout the tests rely on: eight 4-byte levels at 0, 136 meter bytes at 32, 296 more at 168,
// then the state at 464 and the value at 468, which ends at 472.
constexpr size_t kRecordBytes = 472;
// SetUp adds these in this order, so the exports know kSpk as playback 0, kHp as playback 1 and
// kMic as record 0.
const std::u16string kSpk = u"{0.0.0.00000000}.{spk}";
const std::u16string kHp = u"{0.0.0.00000000}.{hp}";
const std::u16string kMic = u"{0.0.1.00000000}.{mic}";

// Lowest byte first: 0x01020304 is stored as 04 03 02 01. The caller makes sure that four bytes
// fit at the offset.
void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A record whose bytes all depend on `seed`; levels are seed * 100 + level
// number, followed by the processing state and value when the blob reaches them.
std::vector<uint8_t> StatusBlob(size_t size, uint8_t seed, uint32_t processingState = 1, uint32_t processingValue = 0) {
    std::vector<uint8_t> b(size);
    // The cast wraps at 256, so the filler differs from byte to byte and a slice taken at a wrong
    // offset does not compare equal.
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
    // Levels that do not fit whole are left out, which lets the same helper build short and empty
    // blobs. Seed 3 gives 300 for level 0 and 307 for level 7.
    for (size_t level = 0; level < 8 && 4 * level + 4 <= size; ++level) PutWord(b, 4 * level, seed * 100u + level);
    if (size >= kRecordBytes) {
        PutWord(b, 464, processingState);
        PutWord(b, 468, processingValue);
    }
    return b;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t from, size_t size) {
    return std::vector<uint8_t>(b.begin() + from, b.begin() + from + size);
}

// The 0xEE filler shows whether a getter wrote to a buffer: after a refused call it must still
// equal a fresh Meters.
struct Meters {
    std::vector<uint8_t> a = std::vector<uint8_t>(136, 0xEE);
    std::vector<uint8_t> b = std::vector<uint8_t>(296, 0xEE);
};

// SetUp builds the machine but leaves the library stopped; a test calls Start itself, so it can
// choose the meter switch and prepare settings before orvoInit.
class StatusRecord : public SimTest {
protected:
    void SetUp() override {
        sandbox.WriteReferencePresets();
        machine.AddPlayback(kSpk).SetDefault();
        machine.AddPlayback(kHp);
        machine.AddRecord(kMic).SetDefault();
    }
    void TearDown() override { orvoFree(); }

    void Start(bool meters) {
        ASSERT_EQ(0u, orvoInit());
        ASSERT_EQ(0u, recorder.Register(meters));
    }
    // Publishes a blob and waits until the sink has handled it.
    void Publish(const std::u16string& id, std::vector<uint8_t> blob) {
        machine.Find(id)->Status(std::move(blob));
        // The wait lets a test read the getters straight after Publish, without waiting for a
        // notification that may rightly never come.
        ASSERT_TRUE(machine.WaitIdle());
    }

    NotificationRecorder recorder;
};

TEST_F(StatusRecord, BeforeAnyRecordLevelsAreZeroAndProcessingStateOne) {
    Start(false);
    EXPECT_EQ(0u, orvoGetLevel(0, 0));
    EXPECT_EQ(0u, orvoGetRecordLevel(0, 7));
    // Starting from 99 proves that the call wrote both values, the zero included.
    uint32_t state = 99, value = 99;
    ASSERT_EQ(0u, orvoGetProcessingInfo(1, &state, &value));
    EXPECT_EQ(1u, state);
    EXPECT_EQ(0u, value);
}

TEST_F(StatusRecord, OnlyBlobsOfTheWholeRecordAreTaken) {
    Start(true);
    struct Case {
        size_t size;
        bool taken;
    };
    // The short blobs at the end come after good ones, so they must leave the 600-byte record in
    // place: with seed 3, level 0 stays 300, the state 13 and the value 23 through the last two
    // cases.
    const Case cases[] = {{471, false}, {472, true}, {600, true}, {0, false}, {471, false}};
    uint8_t seed = 0;
    uint8_t lastTaken = 0;
    std::vector<uint8_t> lastBlob;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ++seed;
        recorder.Clear();
        const std::vector<uint8_t> blob = StatusBlob(c.size, seed, 10u + seed, 20u + seed);
        Publish(kHp, blob);
        // Counting waits for quiet, as a count of zero proves nothing while a notification may
        // still be on its way.
        EXPECT_TRUE(recorder.QuietAfterIdle());
        EXPECT_EQ(c.taken ? 1u : 0u, recorder.Count(ORVO_NOTIFY_PLAYBACK_METERS, 1));
        EXPECT_EQ(c.taken ? 1u : 0u, recorder.Count(ORVO_NOTIFY_PROCESSING_STATE, 1));
        if (c.taken) {
            lastTaken = seed;
            lastBlob = blob;
        }
        // Before the first good blob there is no record to compare with, so the level must still
        // be zero.
        if (lastTaken == 0) {
            EXPECT_EQ(0u, orvoGetLevel(1, 0));
            continue;
        }
        EXPECT_EQ(lastTaken * 100u, orvoGetLevel(1, 0));
        EXPECT_EQ(lastTaken * 100u + 7, orvoGetLevel(1, 7));
        Meters m;
        ASSERT_EQ(0u, orvoGetMeterData(1, m.a.data(), m.b.data()));
        EXPECT_EQ(Slice(lastBlob, 32, 136), m.a);
        EXPECT_EQ(Slice(lastBlob, 168, 296), m.b);
        uint32_t state = 0, value = 0;
        ASSERT_EQ(0u, orvoGetProcessingInfo(1, &state, &value));
        EXPECT_EQ(10u + lastTaken, state);
        EXPECT_EQ(20u + lastTaken, value);
    }
    EXPECT_EQ(0u, orvoGetLevel(0, 0)) << "the other endpoint's entry is untouched";
}

TEST_F(StatusRecord, ValuesThatAreNoUsableBlobAreIgnored) {
    Start(true);
    platform::PropVariant noBuffer;
    noBuffer.type = platform::VarType::Blob;
    noBuffer.hasPayload = false;
    // As long as a record and not zero: if these bytes were taken in, level 0 would no longer read
    // 0.
    noBuffer.blob.assign(600, 0x11);
    machine.Find(kSpk)->Property(platform::kPkeyOrvoStatus, noBuffer);
    machine.Find(kSpk)->Property(platform::kPkeyOrvoStatus, sim::UI4(5));
    // 300 UTF-16 characters fill 600 bytes, so length alone would let this through; the type has
    // to rule it out.
    machine.Find(kSpk)->Property(platform::kPkeyOrvoStatus, sim::LpWStr(std::u16string(300, u'x')));
    // A record under another key of the same format identifier is not the status.
    platform::PropertyKey otherPid = platform::kPkeyOrvoStatus;
    otherPid.pid = 1;
    // State 5 differs from the initial 1, so taking this record in would raise code 40 as well as
    // the meter code.
    machine.Find(kSpk)->Property(otherPid, sim::Blob(StatusBlob(600, 9, 5)));
    machine.ReportPropertyChanged(u"{0.0.0.00000000}.{unknown}", platform::kPkeyOrvoStatus);
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_TRUE(recorder.All().empty());
    EXPECT_EQ(0u, orvoGetLevel(0, 0));
    uint32_t state = 0, value = 0;
    ASSERT_EQ(0u, orvoGetProcessingInfo(0, &state, &value));
    EXPECT_EQ(1u, state);
}

// Code 40 follows a change of ProcessingState whatever the meter switch says;
// code 25 follows every record while the switch is on, always after 40.
TEST_F(StatusRecord, ProcessingStateCodeComesBeforeTheMeterCode) {
    struct Step {
        uint32_t state;
        uint32_t value;
        std::vector<uint32_t> codes;
    };
    for (bool meters : {true, false}) {
        SCOPED_TRACE(meters ? "meters on" : "meters off");
        const std::vector<uint32_t> meterCode =
            meters ? std::vector<uint32_t>{ORVO_NOTIFY_PLAYBACK_METERS} : std::vector<uint32_t>{};
        std::vector<uint32_t> changed{ORVO_NOTIFY_PROCESSING_STATE};
        if (meters) changed.push_back(ORVO_NOTIFY_PLAYBACK_METERS);
        // The steps depend on their order, since a 40 is judged against the state of the step
        // before. The last one returns to state 1, so the second pass can start with the same
        // expectation as the first.
        const Step steps[] = {
            {1, 0, meterCode},  // the state every scan starts from
            {2, 0, changed},
            {2, 7, meterCode},  // the value alone raises no 40
            {1, 7, changed},
        };
        // The second pass keeps the running library and its stored state, and registers again with
        // the meter switch off.
        if (meters)
            Start(true);
        else
            ASSERT_EQ(0u, recorder.Register(false));
        uint8_t seed = meters ? 1 : 50;
        for (const Step& s : steps) {
            // State 2 with value 7 shows as 27 in a failure message.
            SCOPED_TRACE(s.state * 10 + s.value);
            recorder.Clear();
            Publish(kSpk, StatusBlob(kRecordBytes, seed++, s.state, s.value));
            EXPECT_TRUE(recorder.QuietAfterIdle());
            EXPECT_EQ(s.codes, recorder.Codes());
            for (const Notification& n : recorder.All()) EXPECT_EQ(0u, n.index);
        }
    }
}

TEST_F(StatusRecord, RecordEndpointRaisesItsMeterCodeOnly) {
    Start(true);
    // State 77 would raise code 40 on a playback endpoint; here it must neither do so nor reach
    // the processing info of playback 0.
    const std::vector<uint8_t> blob = StatusBlob(600, 3, 77, 88);
    Publish(kMic, blob);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_METERS, 0));
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_EQ(std::vector<uint32_t>{ORVO_NOTIFY_RECORD_METERS}, recorder.Codes());
    EXPECT_EQ(300u, orvoGetRecordLevel(0, 0));
    EXPECT_EQ(307u, orvoGetRecordLevel(0, 7));
    Meters m;
    ASSERT_EQ(0u, orvoGetRecordMeterData(0, m.a.data(), m.b.data()));
    EXPECT_EQ(Slice(blob, 32, 136), m.a);
    EXPECT_EQ(Slice(blob, 168, 296), m.b);
    EXPECT_EQ(0u, orvoGetLevel(0, 0)) << "the playback entry of the same index is untouched";
    uint32_t state = 0, value = 0;
    ASSERT_EQ(0u, orvoGetProcessingInfo(0, &state, &value));
    EXPECT_EQ(1u, state);
    EXPECT_EQ(0u, value);

    // With the switch off the record is still taken in: level 0 moves from 300 to 400 although no
    // code is raised.
    ASSERT_EQ(0u, recorder.Register(false));
    recorder.Clear();
    Publish(kMic, StatusBlob(kRecordBytes, 4));
    EXPECT_TRUE(recorder.QuietAfterIdle());
    EXPECT_TRUE(recorder.All().empty());
    EXPECT_EQ(400u, orvoGetRecordLevel(0, 0));
}

TEST_F(StatusRecord, MeterDataNeedsBothBuffersAndWritesNothingOtherwise) {
    Start(false);
    Publish(kSpk, StatusBlob(kRecordBytes, 5));
    Publish(kMic, StatusBlob(kRecordBytes, 6));
    for (auto get : {orvoGetMeterData, orvoGetRecordMeterData}) {
        Meters m;
        EXPECT_EQ(ORVO_ERROR, get(0, nullptr, m.b.data()));
        EXPECT_EQ(ORVO_ERROR, get(0, m.a.data(), nullptr));
        EXPECT_EQ(ORVO_ERROR, get(0, nullptr, nullptr));
        EXPECT_EQ(Meters().a, m.a);
        EXPECT_EQ(Meters().b, m.b);
        // Index 2 is past the end on both sides, with two playback endpoints and one record
        // endpoint, so one loop serves both getters.
        EXPECT_EQ(ORVO_ERROR, get(2, m.a.data(), m.b.data()));
        EXPECT_EQ(ORVO_ERROR, get(-1, m.a.data(), m.b.data()));
        EXPECT_EQ(Meters().a, m.a);
        // The same buffers now succeed, which shows that the earlier refusals came from the
        // arguments and not from a lack of data.
        EXPECT_EQ(0u, get(0, m.a.data(), m.b.data()));
        EXPECT_NE(Meters().a, m.a);
    }
    uint32_t v = 99;
    EXPECT_EQ(ORVO_ERROR, orvoGetProcessingInfo(0, nullptr, &v));
    EXPECT_EQ(ORVO_ERROR, orvoGetProcessingInfo(0, &v, nullptr));
    EXPECT_EQ(ORVO_ERROR, orvoGetProcessingInfo(2, &v, &v));
    // The refused calls were given v as an output, so 99 shows that none of them wrote to it.
    EXPECT_EQ(99u, v);
}

TEST_F(StatusRecord, LevelsAnswerWithoutTheLibraryButCheckTheirArguments) {
    Start(false);
    Publish(kSpk, StatusBlob(kRecordBytes, 2));
    Publish(kMic, StatusBlob(kRecordBytes, 8));
    for (auto level : {orvoGetLevel, orvoGetRecordLevel}) {
        // A record holds levels 0 to 7, so 8 is the first number refused.
        EXPECT_EQ(ORVO_ERROR, level(0, 8));
        EXPECT_EQ(ORVO_ERROR, level(0, -1));
        EXPECT_EQ(ORVO_ERROR, level(-1, 0));
    }
    EXPECT_EQ(ORVO_ERROR, orvoGetLevel(2, 0)) << "two playback endpoints";
    EXPECT_EQ(ORVO_ERROR, orvoGetRecordLevel(1, 0)) << "one record endpoint";

    // Both level getters keep answering from the last records, 2 * 100 + 7 and 8 * 100, while the
    // meter and processing getters refuse the same valid indexes.
    ASSERT_EQ(0u, orvoFree());
    EXPECT_EQ(207u, orvoGetLevel(0, 7));
    EXPECT_EQ(800u, orvoGetRecordLevel(0, 0));
    Meters m;
    EXPECT_EQ(ORVO_ERROR, orvoGetMeterData(0, m.a.data(), m.b.data()));
    EXPECT_EQ(ORVO_ERROR, orvoGetRecordMeterData(0, m.a.data(), m.b.data()));
    uint32_t v = 0;
    EXPECT_EQ(ORVO_ERROR, orvoGetProcessingInfo(0, &v, &v));
}

TEST_F(StatusRecord, OnlyTheRecordLevelGetterTraces) {
    // The value is in place before orvoInit, so it holds for the library's whole run.
    sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
    Start(false);
    TraceRecorder trace;
    // Leaves just the lines of the five calls below, which the final comparison needs.
    trace.Clear();
    Meters m;
    uint32_t v = 0;
    orvoGetLevel(0, 0);
    orvoGetRecordLevel(0, 0);
    orvoGetMeterData(0, m.a.data(), m.b.data());
    orvoGetRecordMeterData(0, m.a.data(), m.b.data());
    orvoGetProcessingInfo(0, &v, &v);
    EXPECT_EQ(std::vector<std::string>{"orvoGetRecordLevel()\n"}, trace.Lines());
}

}  // namespace
}  // namespace orvo::test
