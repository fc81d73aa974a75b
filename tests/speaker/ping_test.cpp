// The ping: every waveOut device opened once with the stereo 48 kHz format and
// closed again, in a process that may never have started the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace {

using orvo::sim::WaveEvent;

// Runs orvoPing on the simulated machine and judges it by the wave log and the call counters it
// leaves behind. The last case alone starts the library first; the others call the ping cold.
class PingTest : public orvo::test::SimTest {};

// The derived fields must agree with the basic ones: 2 channels of 16 bits make a block of 4
// bytes, and 48000 blocks a second make 192000 bytes.
void ExpectPingFormat(const orvo::platform::WaveFormat& f) {
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 48000u);
    EXPECT_EQ(f.avgBytesPerSec, 192000u);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
}

TEST_F(PingTest, WithoutDevicesOpensNothing) {
    orvoPing();
    EXPECT_TRUE(machine.WaveLog().empty());
    EXPECT_EQ(machine.Calls(orvo::sim::Op::WaveGetNumDevs), 1u);
    EXPECT_EQ(machine.Calls(orvo::sim::Op::WaveOutOpen), 0u);
}

TEST_F(PingTest, OpensAndClosesEachDeviceInOrderAndPassesOverARejection) {
    machine.AddWaveOut(u"{1}.first");
    machine.AddWaveOut(u"{1}.second").RejectFormat();
    machine.AddWaveOut(u"{1}.third");

    orvoPing();

    const std::vector<WaveEvent> log = machine.WaveLog();
    ASSERT_EQ(log.size(), 5u);
    const WaveEvent::Kind kinds[] = {WaveEvent::Open, WaveEvent::Close, WaveEvent::OpenRejected, WaveEvent::Open,
                                     WaveEvent::Close};
    // Runs parallel to kinds. Device 1 has one entry, since a rejected open leaves nothing to
    // close: 2 + 1 + 2 gives the five events.
    const uint32_t devices[] = {0, 0, 1, 2, 2};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].kind, kinds[i]) << i;
        EXPECT_EQ(log[i].device, devices[i]) << i;
        if (log[i].kind != WaveEvent::Close) ExpectPingFormat(log[i].format);
    }
}

TEST_F(PingTest, WaveInDevicesAreLeftAlone) {
    machine.AddWaveIn(u"{1}.microphone");
    orvoPing();
    EXPECT_TRUE(machine.WaveLog().empty());
}

TEST_F(PingTest, WritesNoTraceLine) {
    sandbox.WriteReferencePresets();
    orvo::sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", 1);
    machine.AddPlayback(u"{0.0.0.00000000}.{speakers}");
    machine.AddWaveOut(u"{1}.first");
    ASSERT_EQ(orvoInit(), 0u);
    // Start-up may leave wave events and trace lines of its own, so both records are emptied
    // before the ping.
    machine.ClearWaveLog();
    orvo::test::TraceRecorder trace;
    trace.Clear();

    orvoPing();

    EXPECT_TRUE(trace.Lines().empty());
    // The open and close of the one device prove that the ping ran, so the empty trace means
    // silence.
    EXPECT_EQ(machine.WaveLog().size(), 2u);
    orvoFree();
    machine.WaitIdle();
}

}  // namespace
