// Endpoint volume through the platform's volume interface: the library's sets
// reach the endpoint and come back as codes 27/28 and 31/32 in this process,
// and a change in the system mixer (another process) raises the same codes.
#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

using Volume = MachineTest;

// Each set is followed by a wait for its code, because the change comes back from the platform on
// another thread. The wait names the endpoint's index, so a code for the other endpoint does not
// satisfy it.
TEST_F(Volume, SetsReachTheEndpointAndRaiseTheVolumeCodes) {
    Start(BaseMachine());
    ASSERT_EQ(orvoSetMasterPlaybackVolume(1, static_cast<int32_t>(Units(0.25f))), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_VOLUME, 1)) << recorder.Describe();
    EXPECT_EQ(orvoGetMasterPlaybackVolume(1), Units(0.25f));

    ASSERT_EQ(orvoSetPlaybackChannelVolume(0, 3, static_cast<int32_t>(Units(0.5f))), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_VOLUME, 0)) << recorder.Describe();
    EXPECT_EQ(orvoGetPlaybackChannelVolume(0, 3), Units(0.5f));

    ASSERT_EQ(orvoSetMasterRecordMute(0, 1), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_MUTE, 0)) << recorder.Describe();
    EXPECT_EQ(orvoGetMasterRecordMute(0), 1u);

    ASSERT_EQ(orvoSetMasterRecordVolume(0, static_cast<int32_t>(Units(1.0f))), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_VOLUME, 0)) << recorder.Describe();

    // The machine is read once, after the waits for all four sets, so these copies show the state
    // that other processes share. One unit is 1/32767, about 3e-5, so the rounding to units stays
    // inside the 1e-4 tolerance.
    const sim::file::EndpointDesc hp = Endpoint(HeadphonesId()), spk = Endpoint(SpeakersId()),
                                  mic = Endpoint(MicrophoneId());
    // Fatal, since the lines below dereference all three optionals.
    ASSERT_TRUE(hp.volume && spk.volume && mic.volume);
    EXPECT_NEAR(hp.volume->master, 0.25f, 1e-4f);
    ASSERT_EQ(spk.volume->channels.size(), 8u);
    EXPECT_NEAR(spk.volume->channels[3], 0.5f, 1e-4f);
    EXPECT_TRUE(mic.volume->mute);
    EXPECT_NEAR(mic.volume->master, 1.0f, 1e-4f);
}

TEST_F(Volume, MixerChangesRaiseTheVolumeAndMuteCodes) {
    Start(BaseMachine());
    struct Case {
        const char* what;
        std::function<void(MachineDesc&)> change;
        uint32_t code;
    };
    const Case cases[] = {
        {"playback master", [](MachineDesc& m) { m.Find(SpeakersId())->volume->master = 0.5f; },
         ORVO_NOTIFY_PLAYBACK_VOLUME},
        {"playback channel", [](MachineDesc& m) { m.Find(SpeakersId())->volume->channels[1] = 0.25f; },
         ORVO_NOTIFY_PLAYBACK_VOLUME},
        {"playback mute", [](MachineDesc& m) { m.Find(SpeakersId())->volume->mute = true; }, ORVO_NOTIFY_PLAYBACK_MUTE},
        {"record master", [](MachineDesc& m) { m.Find(MicrophoneId())->volume->master = 0.5f; },
         ORVO_NOTIFY_RECORD_VOLUME},
        {"record mute", [](MachineDesc& m) { m.Find(MicrophoneId())->volume->mute = true; }, ORVO_NOTIFY_RECORD_MUTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases wait for the same code and index, so without the clear the code from
        // the master change would also satisfy the wait for the channel change.
        recorder.Clear();
        Change(c.change);
        EXPECT_TRUE(recorder.WaitFor(c.code, 0)) << recorder.Describe();
    }
    // The changes add up on one machine, since no case undoes its own. The getters are therefore
    // read once at the end and must show all five together.
    EXPECT_EQ(orvoGetMasterPlaybackVolume(0), Units(0.5f));
    EXPECT_EQ(orvoGetPlaybackChannelVolume(0, 1), Units(0.25f));
    EXPECT_EQ(orvoGetMasterPlaybackMute(0), 1u);
    EXPECT_EQ(orvoGetMasterRecordVolume(0), Units(0.5f));
    EXPECT_EQ(orvoGetMasterRecordMute(0), 1u);
}

}  // namespace
}  // namespace orvo::behaviour
