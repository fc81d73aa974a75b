// Property changes through the platform's notification client: the device
// format of the selected playback endpoint (code 4), the full-range speakers
// that derive the bass management mode (code 3), and the effect processor's
// status records (code 40, and 25/33 with meter notifications on).
#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

using Properties = MachineTest;

TEST_F(Properties, DeviceFormatOfTheSelectedEndpointIsTakenIn) {
    Start(BaseMachine());
    Change([](MachineDesc& m) { m.Find(HeadphonesId())->format = sim::file::FormatDesc{6, 0, 48000}; });
    Change([](MachineDesc& m) { m.Find(SpeakersId())->format = sim::file::FormatDesc{6, 0, 48000}; });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT)) << recorder.Describe();
    EXPECT_EQ(recorder.Count(ORVO_NOTIFY_DEVICE_FORMAT), 1u) << recorder.Describe();
}

TEST_F(Properties, FullRangeSpeakersDeriveTheBassManagementMode) {
    MachineDesc m = BaseMachine();
    m.Find(SpeakersId())->format = sim::file::FormatDesc{6, 0, 48000};
    Start(m);
    struct Case {
        uint32_t fullRange, mode;
    };
    for (const Case c : {Case{11, 2}, Case{3, 0}, Case{8, 1}}) {
        SCOPED_TRACE(c.fullRange);
        const uint32_t before = orvoGetBassMgmtMode();
        recorder.Clear();
        Change([&](MachineDesc& d) { d.Find(SpeakersId())->fullRangeSpeakers = c.fullRange; });
        if (before != c.mode) {
            ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_BASS_MGMT_MODE, 0)) << recorder.Describe();
        }
        EXPECT_EQ(orvoGetBassMgmtMode(), c.mode);
    }
}

sim::file::StatusDesc Status(uint32_t serial, uint32_t state, int32_t firstLevel) {
    sim::file::StatusDesc s;
    s.serial = serial;
    s.processingState = state;
    s.processingValue = 7;
    for (int i = 0; i < 8; ++i) s.levels[i] = firstLevel + i;
    return s;
}

// Before any record arrives, each playback entry holds state 1 and value 0,
// and both go through the caller's pointers (in place of what they held).
TEST_F(Properties, BeforeAnyRecordTheProcessingInfoIsStateOneValueZero) {
    Start(BaseMachine());
    for (int32_t index : {0, 1}) {
        SCOPED_TRACE(index);
        uint32_t state = 0xA5A5A5A5u, value = 0x5A5A5A5Au;
        ASSERT_EQ(orvoGetProcessingInfo(index, &state, &value), 0u);
        EXPECT_EQ(state, 1u);
        EXPECT_EQ(value, 0u);
    }
}

TEST_F(Properties, StatusRecordsReachLevelsMetersAndTheProcessingState) {
    Start(BaseMachine(), 1);
    Change([](MachineDesc& m) { m.Find(SpeakersId())->status = Status(1, 2, 100); });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PROCESSING_STATE, 0)) << recorder.Describe();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_METERS, 0)) << recorder.Describe();
    uint32_t state = 0, value = 0;
    ASSERT_EQ(orvoGetProcessingInfo(0, &state, &value), 0u);
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(value, 7u);
    for (int32_t level = 0; level < 8; ++level) EXPECT_EQ(orvoGetLevel(0, level), 100u + level) << level;

    Change([](MachineDesc& m) { m.Find(MicrophoneId())->status = Status(1, 1, 300); });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_METERS, 0)) << recorder.Describe();
    EXPECT_EQ(orvoGetRecordLevel(0, 3), 303u);
}

TEST_F(Properties, WithoutMeterNotificationsOnlyTheProcessingStateIsReported) {
    Start(BaseMachine(), 0);
    Change([](MachineDesc& m) { m.Find(SpeakersId())->status = Status(1, 2, 100); });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PROCESSING_STATE, 0)) << recorder.Describe();
    Change([](MachineDesc& m) { m.Find(SpeakersId())->status = Status(2, 2, 200); });
    // The record is taken in without a code. A later change of an endpoint
    // listed after the speakers is reported after it on the same notification
    // thread (also when both changes are applied at once), so its code shows
    // that the record has been taken in.
    Change([](MachineDesc& m) { m.Find(MicrophoneId())->volume->mute = true; });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_MUTE, 0)) << recorder.Describe();
    EXPECT_EQ(orvoGetLevel(0, 0), 200u);
    EXPECT_EQ(recorder.Count(ORVO_NOTIFY_PLAYBACK_METERS), 0u);
    EXPECT_EQ(recorder.Count(ORVO_NOTIFY_PROCESSING_STATE), 1u);
}

}  // namespace
}  // namespace orvo::behaviour
