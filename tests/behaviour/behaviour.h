// Behaviour tests written once against the public header and a machine file,
// run on both builds: on Linux over the shared simulated machine, under Wine
// through OrvoComm64.dll over the stand-in audio platform
// (tests/win32/standin). Each build supplies the host functions below.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/sim/sim_file.h"
#include "platform/sim/sim_text.h"

namespace orvo::behaviour {

using sim::file::MachineDesc;

// ---- supplied by each build -------------------------------------------------

// A clean machine for one test: no library state left from an earlier one.
void PrepareHost();
void CleanUpHost();
// Makes `machine` the machine the library finds when it comes up.
void WriteMachine(const MachineDesc& machine);
// A change made by another process (the system mixer, a device plugged in):
// written to the shared machine and announced. False when that failed.
bool ChangeMachine(const std::function<void(MachineDesc&)>& change);
// Runs `orvoctl dump-machine` in a process of its own on this test's machine;
// the file it wrote, or nothing when it failed.
std::optional<std::string> RunDumpMachine();
bool DumpToolBuilt();  // false in a build without the tools
// Whether the legacy wave devices are the machine file's (Linux) or the
// host's own (Wine's WinMM keeps Wine's devices).
bool WaveDevicesFromMachine();
// The shared machine as it is now, with every change this process's library
// made so far written to it.
std::optional<MachineDesc> ReadMachine();

// ---- shared -------------------------------------------------------------------

// The machine the tests start from: the Linux build's default machine (7.1
// speakers with loudness and four jacks, stereo headphones, a microphone with
// automatic gain control and a stepped boost).
MachineDesc BaseMachine();
// The stand-in's example machine as it ships
// (tests/win32/standin/example-machine.json): what the Wine kit and
// orvoctl.exe panel start on.
MachineDesc ExampleMachine();
std::u16string SpeakersId();
std::u16string HeadphonesId();
std::u16string MicrophoneId();

struct Code {
    uint32_t code;
    uint32_t index;
};

class Recorder {
public:
    static void ORVO_CALL Callback(void* context, uint32_t code, uint32_t index);
    // Waits for a notification with `code` (and `index` when given) that
    // arrived after the last Clear().
    bool WaitFor(uint32_t code, std::optional<uint32_t> index = std::nullopt,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    size_t Count(uint32_t code);
    void Clear();
    std::string Describe();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Code> seen_;
};

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareHost(); }
    void TearDown() override {
        orvoFree();
        CleanUpHost();
    }
    // Starts the library on `machine` with the recorder registered.
    void Start(const MachineDesc& machine, int32_t meterNotify = 0);
    void Change(const std::function<void(MachineDesc&)>& change) { ASSERT_TRUE(ChangeMachine(change)); }
    // The endpoint of the shared machine with this id (fails the test when missing).
    sim::file::EndpointDesc Endpoint(const std::u16string& id);

    Recorder recorder;
};

// orvoGet*Volume units for a scalar, as the library rounds.
uint32_t Units(float scalar);

}  // namespace orvo::behaviour
