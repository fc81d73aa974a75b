// What the library reads of a machine's endpoints through the platform's
// device interfaces: names, adapters, effect kinds, states, jacks, the
// speaker modes the format and jacks allow, and the speaker walk.
#include <cstring>
#include <string>

#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

using sim::file::EndpointDesc;

struct Side {
    const char* name;
    bool record;
    uint32_t (*count)();
    uint32_t (*info)(int32_t, int32_t*, char*, int32_t*, char*, uint32_t*);
    uint32_t (*state)(int32_t);
    uint32_t (*jacks)(int32_t);
    uint32_t (*jack)(int32_t, int32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*);
};

const Side kPlayback{"playback",
                     false,
                     orvoGetNumPlaybackDevices,
                     orvoGetPlaybackDeviceInfo,
                     orvoGetPlaybackDeviceState,
                     orvoGetNumPlaybackJacks,
                     orvoGetPlaybackJackInfo};
const Side kRecord{"record",
                   true,
                   orvoGetNumRecordDevices,
                   orvoGetRecordDeviceInfo,
                   orvoGetRecordDeviceState,
                   orvoGetNumRecordJacks,
                   orvoGetRecordJackInfo};

using Endpoints = MachineTest;

// Every endpoint of the file, in the file's order per direction, with the
// texts, effect kind, state and jacks the file gives it.
TEST_F(Endpoints, ListedAsTheMachineFileDescribesThem) {
    MachineDesc m = BaseMachine();
    m.Find(HeadphonesId())->state = platform::kStateUnplugged;
    Start(m);
    for (const Side* side : {&kPlayback, &kRecord}) {
        SCOPED_TRACE(side->name);
        std::vector<const EndpointDesc*> expected;
        for (const EndpointDesc& e : m.endpoints)
            if ((e.flow == platform::kCapture) == side->record) expected.push_back(&e);
        ASSERT_EQ(side->count(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const EndpointDesc& e = *expected[i];
            const int32_t index = static_cast<int32_t>(i);
            char name[160] = {}, adapter[160] = {};
            int32_t nameSize = sizeof name, adapterSize = sizeof adapter;
            uint32_t effect = 99;
            ASSERT_EQ(side->info(index, &nameSize, name, &adapterSize, adapter, &effect), 0u);
            EXPECT_EQ(std::string(name), sim::ToUtf8(e.description));
            EXPECT_EQ(std::string(adapter), sim::ToUtf8(e.adapter));
            EXPECT_NE(effect, static_cast<uint32_t>(ORVO_EFFECT_NONE));
            EXPECT_EQ(side->state(index), e.state == platform::kStateUnplugged ? 3u : 0u);
            ASSERT_EQ(side->jacks(index), e.jacks.size());
            for (size_t j = 0; j < e.jacks.size(); ++j) {
                uint32_t f[7] = {};
                ASSERT_EQ(side->jack(index, static_cast<int32_t>(j), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]),
                          0u);
                const platform::JackDescription& d = e.jacks[j];
                const uint32_t want[7] = {d.channelMapping, d.color,          d.connectionType, d.geoLocation,
                                          d.genLocation,    d.portConnection, d.isConnected};
                for (int k = 0; k < 7; ++k) EXPECT_EQ(f[k], want[k]) << "jack " << j << " field " << k;
            }
            EXPECT_EQ(side->jack(index, static_cast<int32_t>(e.jacks.size()), nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr),
                      ORVO_ERROR);
        }
    }
}

TEST_F(Endpoints, IdsDefaultsAndTheEffectKindFollowTheFile) {
    MachineDesc m = BaseMachine();
    for (auto& role : m.defaults[platform::kRender]) role = HeadphonesId();
    m.Find(SpeakersId())->effect.clear();
    Start(m);
    const std::u16string hp = HeadphonesId(), mic = MicrophoneId();
    EXPECT_EQ(orvoGetPlaybackDeviceIndex(reinterpret_cast<const orvo_wchar*>(hp.c_str())), 1u);
    EXPECT_EQ(orvoGetRecordDeviceIndex(reinterpret_cast<const orvo_wchar*>(mic.c_str())), 0u);
    EXPECT_EQ(orvoGetDefaultPlaybackDevice(), 1u);
    EXPECT_EQ(orvoGetDefaultRecordDevice(), 0u);
    uint32_t effect = 99;
    ASSERT_EQ(orvoGetPlaybackDeviceInfo(0, nullptr, nullptr, nullptr, nullptr, &effect), 0u);
    EXPECT_EQ(effect, static_cast<uint32_t>(ORVO_EFFECT_NONE));
    ASSERT_EQ(orvoGetPlaybackDeviceInfo(1, nullptr, nullptr, nullptr, nullptr, &effect), 0u);
    EXPECT_EQ(effect, static_cast<uint32_t>(ORVO_EFFECT_PLAYBACK_2));
}

// The modes follow the selected endpoint's format: 7.1 speakers allow every
// mode, stereo headphones the two stereo ones; a mode that is allowed is set
// through the speaker walk (which ends in the adapter's channel configuration).
TEST_F(Endpoints, SpeakerModesFollowTheSelectedEndpointsFormat) {
    Start(BaseMachine());
    const uint32_t speakers = orvoGetSupportedSpeakerModes();
    EXPECT_EQ(speakers, 0x1Fu);
    for (int32_t mode = 0; mode < 5; ++mode) EXPECT_EQ(orvoSetSpeakerMode(mode), 0u) << mode;
    ASSERT_EQ(orvoSetSelectedPlaybackDevice(1), 0u);
    EXPECT_EQ(orvoGetSupportedSpeakerModes(), 0x3u);
    EXPECT_EQ(orvoSetSpeakerMode(1), 0u);
    EXPECT_EQ(orvoSetSpeakerMode(4), ORVO_ERROR);
}

// Without a device topology there is nothing to walk: no jacks, no controls,
// and a speaker mode cannot be set.
TEST_F(Endpoints, WithoutATopologyThereAreNoJacksOrControls) {
    MachineDesc m = BaseMachine();
    for (EndpointDesc& e : m.endpoints) e.topology = false;
    Start(m);
    EXPECT_EQ(orvoGetNumPlaybackJacks(0), 0u);
    EXPECT_EQ(orvoGetNumRecordJacks(0), 0u);
    EXPECT_EQ(orvoGetNumPlaybackControls(0), 0u);
    EXPECT_EQ(orvoGetNumRecordControls(0), 0u);
    EXPECT_EQ(orvoSetSpeakerMode(3), ORVO_ERROR);
}

}  // namespace
}  // namespace orvo::behaviour
