// `orvoctl dump-machine` reads the machine through the platform seam (the
// Windows backend under Wine, on the stand-in) and writes it as a machine
// file: a file started as the machine comes back as the same machine.
#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

using sim::file::EndpointDesc;

// A machine that uses what a file can say: formats with their masks, a status
// record, every state, an endpoint without volume or topology, a part the
// library does not control.
MachineDesc RoundTripMachine() {
    MachineDesc m = BaseMachine();
    m.Find(SpeakersId())->format = sim::file::FormatDesc{8, 0x63F, 48000};
    m.Find(HeadphonesId())->format = sim::file::FormatDesc{2, 0x3, 44100};
    m.Find(HeadphonesId())->state = platform::kStateUnplugged;
    EndpointDesc* mic = m.Find(MicrophoneId());
    mic->format = sim::file::FormatDesc{1, 0x4, 16000};
    mic->volume = sim::file::VolumeDesc{0.25f, true, {0.25f}};
    sim::file::ControlDesc mixer;
    mixer.kind = sim::file::ControlDesc::Kind::Other;
    mixer.name = u"Input Mixer";
    mic->controls.insert(mic->controls.begin() + 1, mixer);
    sim::file::StatusDesc status;
    status.serial = 1;
    status.processingState = 2;
    status.processingValue = 9;
    for (int i = 0; i < 8; ++i) status.levels[i] = -100 * i;
    status.meterA.assign(136, 0x5A);
    m.Find(SpeakersId())->status = status;
    EndpointDesc line;
    line.id = u"{0.0.1.00000000}.{0d7c3b9a-1e24-4f65-a8b0-c9e2d4f61a37}";
    line.flow = platform::kCapture;
    line.description = u"Line In";
    line.adapter = u"Orvo USB Audio";
    line.state = platform::kStateDisabled;
    line.effect.clear();
    line.volume.reset();
    line.topology = false;
    line.channelConfig = false;
    m.endpoints.push_back(line);
    EndpointDesc gone = line;
    gone.id = u"{0.0.0.00000000}.{6b2e9f41-0c7d-4a58-93e1-5f0a2c8d7b46}";
    gone.flow = platform::kRender;
    gone.description = u"Old Speakers";
    gone.state = platform::kStateNotPresent;
    m.endpoints.insert(m.endpoints.begin() + 2, gone);
    m.defaults[platform::kCapture][platform::kCommunications] = line.id;
    return m;
}

// The file as a machine: what only the file itself counts, and the wave
// devices where the host keeps its own, left out.
std::string Normal(MachineDesc m) {
    m.generation = 0;
    m.source.clear();
    if (!WaveDevicesFromMachine()) m.wave = {};
    return sim::file::Write(m);
}

using Capture = MachineTest;

TEST_F(Capture, DumpedMachineIsTheMachineItWasStartedFrom) {
    if (!DumpToolBuilt()) GTEST_SKIP() << "built without orvoctl";
    const MachineDesc machine = RoundTripMachine();
    Start(machine);
    const std::optional<std::string> dumped = RunDumpMachine();
    ASSERT_TRUE(dumped.has_value()) << "orvoctl dump-machine failed";
    std::string error;
    const std::optional<MachineDesc> back = sim::file::Parse(*dumped, &error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(Normal(*back), Normal(machine));
}

// What the library changed is what the capture finds.
TEST_F(Capture, DumpedMachineHoldsTheLibrarysChanges) {
    if (!DumpToolBuilt()) GTEST_SKIP() << "built without orvoctl";
    Start(BaseMachine());
    ASSERT_EQ(orvoSetMasterPlaybackVolume(1, static_cast<int32_t>(Units(0.5f))), 0u);
    ASSERT_EQ(orvoSetRecordControlValue(0, 1, 300), 0u);
    ASSERT_EQ(orvoSetPlaybackControlValue(0, 0, 1), 0u);
    // Once the shared machine holds the changes, any process of it sees them.
    ASSERT_TRUE(ReadMachine().has_value());
    const std::optional<std::string> dumped = RunDumpMachine();
    ASSERT_TRUE(dumped.has_value()) << "orvoctl dump-machine failed";
    const std::optional<MachineDesc> back = sim::file::Parse(*dumped, nullptr);
    ASSERT_TRUE(back.has_value());
    const EndpointDesc* hp = back->Find(HeadphonesId());
    const EndpointDesc* mic = back->Find(MicrophoneId());
    const EndpointDesc* spk = back->Find(SpeakersId());
    ASSERT_TRUE(hp && mic && spk && hp->volume);
    EXPECT_NEAR(hp->volume->master, 0.5f, 1e-4f);
    ASSERT_EQ(mic->controls.size(), 2u);
    EXPECT_EQ(mic->controls[1].levelDb, 30.0f);
    ASSERT_EQ(spk->controls.size(), 1u);
    EXPECT_EQ(spk->controls[0].enabled, 1);
}

}  // namespace
}  // namespace orvo::behaviour
