// The simulated machine applies a speaker layout as the platform does: a
// channel configuration set on the device topology becomes the endpoint's
// device format once the audio path is opened again (the ping), which the
// library then reports (code 4) and reads back as the speaker mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "orvocomm.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace {

namespace platform = orvo::platform;

constexpr char16_t kSpeakersId[] = u"{0.0.0.00000000}.{speakers}";
constexpr char16_t kPlaybackEffect[] = u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}";

struct Format {
    uint16_t channels = 0;
    uint32_t mask = 0;
    uint32_t rate = 0;
};

Format FormatOf(const orvo::sim::Endpoint& ep) {
    Format f;
    const auto v = ep.GetProperty(platform::kPkeyAudioEngineDeviceFormat);
    if (!v || v->blob.size() < 24) return f;
    const std::vector<uint8_t>& b = v->blob;
    f.channels = static_cast<uint16_t>(b[2] | b[3] << 8);
    f.rate = static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24);
    f.mask = static_cast<uint32_t>(b[20] | b[21] << 8 | b[22] << 16 | b[23] << 24);
    return f;
}

class SpeakerLayout : public orvo::test::SimTest {
protected:
    void SetUp() override { sandbox.WriteReferencePresets(); }
    void TearDown() override {
        orvoFree();
        machine.WaitIdle();
    }

    // 7.1 speakers with an eight-channel format at 44.1 kHz and eight channel
    // volumes; the adapter part takes a channel configuration unless told not to.
    orvo::sim::Endpoint AddSpeakers(bool channelConfig = true) {
        orvo::sim::Endpoint ep = machine.AddPlayback(kSpeakersId);
        ep.PostMixEffect(kPlaybackEffect)
            .DeviceFormat(8, platform::kSpeaker7Point1Surround, 44100)
            .Volume(0.5f, false, std::vector<float>(8, 0.25f))
            .Jacks({{platform::kSpeaker7Point1Surround, 0, 1, 1, 0, 0, 1}});
        ep.Topology().Connector().AdapterPart().ChannelConfig(channelConfig);
        return ep;
    }

    void Init() {
        ASSERT_EQ(orvoInit(), 0u);
        ASSERT_EQ(recorder.Register(), 0u);
        machine.WaitIdle();
        recorder.Clear();
    }

    orvo::test::NotificationRecorder recorder;
};

struct LayoutCase {
    int32_t mode;
    uint16_t channels;
    uint32_t mask;
};

class SpeakerLayoutByMode : public SpeakerLayout, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SpeakerLayoutByMode, BecomesTheFormatAndIsReadBack) {
    orvo::sim::Endpoint ep = AddSpeakers();
    Init();
    ASSERT_EQ(orvoSetSpeakerMode(GetParam().mode), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0u)) << "no format report";
    const Format f = FormatOf(ep);
    EXPECT_EQ(f.channels, GetParam().channels);
    EXPECT_EQ(f.mask, GetParam().mask);
    EXPECT_EQ(f.rate, 44100u) << "the rate stays";
    EXPECT_EQ(orvoGetSpeakerMode(), static_cast<uint32_t>(GetParam().mode));
    // The endpoint volume has the new layout's channels; the old ones keep their levels.
    const std::vector<float> channels = ep.Channels();
    ASSERT_EQ(channels.size(), GetParam().channels);
    for (float c : channels) EXPECT_EQ(c, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeakerLayoutByMode,
                         ::testing::Values(LayoutCase{3, 6, platform::kSpeaker5Point1},
                                           LayoutCase{2, 4, platform::kSpeakerQuad},
                                           LayoutCase{1, 2, platform::kSpeakerStereo},
                                           LayoutCase{0, 2, platform::kSpeakerStereo}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

TEST_F(SpeakerLayout, ANewChannelGetsTheMasterLevel) {
    orvo::sim::Endpoint ep = AddSpeakers();
    Init();
    ASSERT_EQ(orvoSetSpeakerMode(1), 0u);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0u));
    ASSERT_EQ(orvoSetSpeakerMode(2), 0u);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0u));
    EXPECT_EQ(ep.Channels(), (std::vector<float>{0.25f, 0.25f, 0.5f, 0.5f}));
    EXPECT_EQ(orvoGetSpeakerMode(), 2u);
}

// The channel configuration waits for the path to be opened again: set on the
// topology alone, it changes nothing; a later ping (here by the bass
// management setting) or an opened wave device makes it the format.
TEST_F(SpeakerLayout, TheFormatFollowsWhenThePathIsOpenedAgain) {
    orvo::sim::Endpoint ep = AddSpeakers();
    machine.AddWaveOut(kSpeakersId);
    Init();
    struct Step {
        const char* what;
        void (*reopen)();
    };
    const Step steps[] = {{"the ping", [] { ASSERT_EQ(orvoSetBassMgmtMode(1), 0u); }},
                          {"a wave device opened", [] { orvoPing(); }}};
    uint32_t mask = platform::kSpeaker5Point1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // What the library's speaker walk does, without its ping.
        platform::Ref<platform::DeviceEnumerator> enumerator;
        ASSERT_TRUE(platform::Sys().CreateDeviceEnumerator(enumerator));
        platform::Ref<platform::Device> device;
        ASSERT_TRUE(enumerator->GetDevice(kSpeakersId, device));
        platform::Ref<platform::DeviceTopology> topology;
        platform::Ref<platform::Connector> own, other;
        platform::Ref<platform::Part> part;
        platform::Ref<platform::ChannelConfig> config;
        ASSERT_TRUE(device->ActivateDeviceTopology(topology) && topology->GetConnector(0, own) &&
                    own->GetConnectedTo(other) && other->AsPart(part) && part->ActivateChannelConfig(config));
        ASSERT_TRUE(config->SetChannelConfig(mask));
        machine.WaitIdle();
        EXPECT_EQ(FormatOf(ep).channels, mask == platform::kSpeaker5Point1 ? 8 : 6) << "not before the path opens";
        s.reopen();
        machine.WaitIdle();
        EXPECT_EQ(FormatOf(ep).mask, mask);
        EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEVICE_FORMAT, 0u));
        mask = platform::kSpeakerQuad;
    }
}

// A ping with nothing set since, a layout the format has already, and a path
// without a channel configuration leave the format and report nothing.
struct UnchangedCase {
    const char* name;
    bool channelConfig;
    int32_t mode;  // -1: none set
};

class SpeakerLayoutUnchanged : public SpeakerLayout, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(SpeakerLayoutUnchanged, KeepsTheFormatAndReportsNothing) {
    orvo::sim::Endpoint ep = AddSpeakers(GetParam().channelConfig);
    Init();
    if (GetParam().mode >= 0) {
        ASSERT_EQ(orvoSetSpeakerMode(GetParam().mode), 0u);
    }
    ASSERT_EQ(orvoSetBassMgmtMode(2), 0u);
    EXPECT_TRUE(recorder.QuietAfterIdle()) << "a report came";
    EXPECT_EQ(recorder.Count(ORVO_NOTIFY_DEVICE_FORMAT), 0u);
    EXPECT_EQ(FormatOf(ep).channels, 8);
    EXPECT_EQ(FormatOf(ep).mask, platform::kSpeaker7Point1Surround);
    EXPECT_EQ(ep.Channels().size(), 8u);
    EXPECT_EQ(orvoGetSpeakerMode(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeakerLayoutUnchanged,
                         ::testing::Values(UnchangedCase{"NothingSet", true, -1},
                                           UnchangedCase{"TheSameLayout", true, 4},
                                           UnchangedCase{"NoChannelConfiguration", false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
