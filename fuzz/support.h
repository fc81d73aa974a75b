// What every fuzz target shares: a private simulated machine in a temporary
// folder, a reference machine to run the library on, the bytes of the stored
// parameter block, a walk over every export that reads the tables, and a
// check that turns a broken expectation into a crash libFuzzer keeps.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/sim/sim_machine.h"

namespace orvo::fuzz {

// Breaks the run (abort) with the message: libFuzzer then saves the input.
[[noreturn]] void Fail(const std::string& what);
#define FUZZ_CHECK(cond, what)                                                          \
    do {                                                                                \
        if (!(cond)) ::orvo::fuzz::Fail(std::string(#cond) + ": " + std::string(what)); \
    } while (0)

// ORVO_SIM_DIR and ProgramData in a fresh temporary folder, no machine file,
// so the process runs on an empty machine of its own. Once per process. (The
// fuzz build keeps the machine's registry and drives in memory; the folder
// holds its event sockets.)
void SetUpSandbox();
// "C:\ProgramData\Orvolan\Presets\<relative>" on the simulated drives.
std::u16string PresetPath(std::u16string_view relative);
// What may stand where a preset is looked for.
enum class Entry { File, Missing, Fifo, Folder };
// Makes the path hold the bytes (a file), nothing, a FIFO that no writer ever
// opens, or a folder, whatever stood there before.
void PlacePreset(std::u16string_view path, Entry entry, const std::vector<uint8_t>& bytes = {});
// The bytes of the file at the path; `exists` tells whether it is a file.
std::vector<uint8_t> ReadPresetFile(std::u16string_view path, bool* exists = nullptr);

constexpr char16_t kSpeakers[] = u"{0.0.0.00000000}.{f0220000-0000-4000-8000-00000000spk}";
constexpr char16_t kHeadphones[] = u"{0.0.0.00000000}.{f0220000-0000-4000-8000-000000000hp}";
constexpr char16_t kMicrophone[] = u"{0.0.1.00000000}.{f0220000-0000-4000-8000-00000000mic}";
constexpr char16_t kPlaybackEffect[] = u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}";
std::u16string StoreKey(std::u16string_view endpointId);

// Two playback endpoints (the first with the effect processor, jacks, a loudness
// switch and a volume stage), one record endpoint with automatic gain, all
// with volumes, defaults set; reference presets 1 to 10 written on the first call.
void BuildReferenceMachine();
// RefPreset<n>.OVP of the reference machine: 2148 bytes, region words n*100+i.
const std::vector<uint8_t>& ReferencePresetFile(int n);  // n = 1..10

// A stored value as the store targets take it from the input: present or
// missing, mostly of a type that matters, mostly of a size around one that
// matters (0, 4, 179, 180, 181, larger).
struct StoredInput {
    bool present;
    uint32_t type;
    std::vector<uint8_t> data;
};
StoredInput Consume(FuzzedDataProvider& in);

// The library brought up on the reference machine, once per process; false
// when it did not start.
bool StartLibrary();
// The block that first start-up seeded.
const std::vector<uint8_t>& SeededBlock();

// The in-memory block as the store's 180 bytes.
std::vector<uint8_t> BlockBytes();
// Puts the bytes into the in-memory block (and with `store` into the selected
// endpoint's store first), as a reload of that store would: how a target that
// keeps the library running starts each input from the same block.
void SetBlock(const std::vector<uint8_t>& bytes, bool store);
// A stored value (empty optional when missing).
std::optional<sim::RegValue> StoredValue(std::u16string_view key, std::u16string_view name);

// Calls every export that reads the tables, for every index of both directions
// and one beyond, with buffers exactly as large as the sizes given, and checks
// what must hold whatever the machine: counts within the tables, names
// terminated inside the buffer, out-of-range indices refused.
void WalkReaders();
// The same for one row of one direction (-1 and the count are rows beyond the
// table), for the readers of the parts named.
enum WalkPart : unsigned {
    kWalkNames = 1,      // device info: names and effect kind
    kWalkStates = 2,     // state, wave device
    kWalkJacks = 4,      // jack count and descriptions
    kWalkVolumes = 8,    // master volume, mute, channels
    kWalkLevels = 16,    // levels, meters, processing info
    kWalkControls = 32,  // control count, info, range, value
    kWalkAll = 63,
};
void WalkRow(bool playback, int32_t row, unsigned parts);
// The getters of the effect settings, the speakers and the presets, with the
// equaliser bands and one beyond.
void WalkSettings();

// Replaces the running library's machine with the reference machine, as a
// machine swapped whole: the library's device listener goes back on the new
// machine's list (as the platform keeps it while devices change). A start-up
// of the running library then scans it anew.
void SwapInReferenceMachine();
// Puts the running library's device listener on the list of a machine just
// built whole (sim::LoadMachine, BuildReferenceMachine); nothing when the
// library has none registered.
void KeepDeviceListener();

// Waits until the machine has delivered every report and the library's monitor
// thread (when it runs) has run every rebuild they asked for and waits again.
bool WaitForLibraryIdle();

// Waits until the monitor thread has finished a pass that began after now:
// pulses the commit event once the thread waits, then waits for its next wait.
bool PulseAndWaitForPass();

}  // namespace orvo::fuzz
