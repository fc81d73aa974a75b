// A speaker mode set on the 7.1 speakers becomes the endpoint's format once
// the ping has opened the audio path again: the format change is reported
// (code 4), the mode reads back from it, and the machine every process shares
// holds the new format and channel count.
#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

using SpeakerLayout = MachineTest;

TEST_F(SpeakerLayout, AModeSetIsReportedAndReadBackFromTheFormat) {
    Start(BaseMachine());
    ASSERT_EQ(orvoGetSpeakerMode(), 4u) << "the speakers start with an eight-channel format";
    struct Case {
        int32_t mode;
        uint16_t channels;
        uint32_t mask;
    };
    for (const Case c : {Case{3, 6, 0x3F}, Case{2, 4, 0x33}, Case{4, 8, 0x63F}}) {
        SCOPED_TRACE(c.mode);
        recorder.Clear();
        ASSERT_EQ(orvoSetSpeakerMode(c.mode), 0u);
        ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0u)) << recorder.Describe();
        EXPECT_EQ(orvoGetSpeakerMode(), static_cast<uint32_t>(c.mode));
        const sim::file::EndpointDesc speakers = Endpoint(SpeakersId());
        ASSERT_TRUE(speakers.format);
        EXPECT_EQ(speakers.format->channels, c.channels);
        EXPECT_EQ(speakers.format->channelMask, c.mask);
        ASSERT_TRUE(speakers.volume);
        EXPECT_EQ(speakers.volume->channels.size(), c.channels);
    }
}

}  // namespace
}  // namespace orvo::behaviour
