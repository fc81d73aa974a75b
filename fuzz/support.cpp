/*
 * Shared ground for the fuzz targets: it puts the simulated platform in a temporary folder, builds
 * one fixed machine, starts the library on it and then drives and checks the library from outside.
 * StartLibrary comes first, since it sets the environment, builds the machine and keeps the block
 * the start-up left, which SetBlock can later put back between inputs. The walkers call the
 * exported getters with rows, entries and buffer sizes at and past their limits and end in Fail
 * when something out of range is accepted. The wait functions follow the monitor thread by
 * counting the commit waits it has begun, so that a target checks results only after a pass has
 * ended.
 */
#include "support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/param_block.h"
#include "core/state.h"
#include "lifecycle/lifecycle.h"
#include "platform/sim/sim_memory.h"

namespace orvo::fuzz {

// Ends through abort, which the fuzzer reports as a crash of the current input. Exit handlers do
// not run on abort, so the temporary folder of SetUpSandbox stays behind after a failed check.
void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Runs its body once per process, however often it is called. StartLibrary calls it ahead of
// BuildReferenceMachine, so the variables are set before the machine is first touched.
void SetUpSandbox() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvo-fuzz-XXXXXX";
        // mkdtemp writes the folder's real name over the six X characters in place, so the pattern
        // has to be a writable string and holds the finished path afterwards.
        if (!::mkdtemp(pattern.data())) Fail("cannot create a temporary folder from " + pattern);
        const std::string dir = pattern;
        ::setenv("ORVO_SIM_DIR", (dir + "/state").c_str(), 1);
        ::unsetenv("ORVO_SIM_MACHINE");
        ::unsetenv("ORVO_SIM_TRACE");
        ::setenv("ProgramData", "C:\\ProgramData", 1);
        // The folder goes when the process ends normally (libFuzzer's -runs and
        // -max_total_time end through exit).
        static std::string keep = dir;
        // atexit takes a plain function, so the lambda cannot capture and reads the static string
        // instead. That string is built before the handler is registered, so it is destroyed only
        // after the handler has run. The error_code overload reports a failed removal there
        // instead of throwing during exit.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(keep, ec);
        });
    });
}

std::u16string PresetPath(std::u16string_view relative) {
    return std::u16string(u"C:\\ProgramData\\Orvolan\\Presets\\") + std::u16string(relative);
}

// Puts the path into one of four conditions; the bytes matter for Entry::File alone and are
// ignored for the others.
void PlacePreset(std::u16string_view path, Entry entry, const std::vector<uint8_t>& bytes) {
    switch (entry) {
    case Entry::File:
        sim::drives::PutFile(path, bytes.data(), bytes.size());
        break;
    case Entry::Missing:
        sim::drives::Remove(path);
        break;
    case Entry::Fifo:
        sim::drives::PutSpecial(path);
        break;
    case Entry::Folder:
        sim::drives::PutFolder(path);
        break;
    }
}

// A missing file and an empty one both give an empty vector; only `exists`, which may be null,
// tells them apart.
std::vector<uint8_t> ReadPresetFile(std::u16string_view path, bool* exists) {
    auto bytes = sim::drives::ReadFile(path);
    if (exists) *exists = bytes.has_value();
    return bytes ? std::move(*bytes) : std::vector<uint8_t>();
}

std::u16string StoreKey(std::u16string_view endpointId) {
    return std::u16string(u"Software\\Orvolan\\") + std::u16string(endpointId);
}

// Each file is 2148 bytes: a filler pattern that differs by preset, then 34 little-endian words
// from byte 2012 to the end (2012 + 4 * 34 = 2148). The vector is never freed, so the returned
// reference stays good for the whole process.
const std::vector<uint8_t>& ReferencePresetFile(int n) {
    // Made once: the targets put them back after most inputs.
    static const auto* files = [] {
        auto* made = new std::vector<std::vector<uint8_t>>;
        for (int k = 1; k <= 10; ++k) {
            std::vector<uint8_t> bytes(2148);
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + k * 13 + 1);
            for (size_t w = 0; w < 34; ++w) {
                // Word w of preset k is k * 100 + w, so a value read back tells its preset and
                // position: preset 1 begins with 100, and word 5 of preset 3 is 305, stored as the
                // bytes 0x31 0x01 0 0. The start-up target relies on the 100 when it checks the
                // first byte of a seeded block.
                const uint32_t v = static_cast<uint32_t>(k * 100 + static_cast<int>(w));
                for (size_t b = 0; b < 4; ++b) bytes[2012 + 4 * w + b] = static_cast<uint8_t>(v >> (8 * b));
            }
            made->push_back(std::move(bytes));
        }
        return made;
    }();
    // Checked before the index is formed, because n = 0 would turn into a huge size_t.
    FUZZ_CHECK(n >= 1 && n <= 10, "reference preset " + std::to_string(n));
    return (*files)[static_cast<size_t>(n - 1)];
}

// Resets the machine and adds the endpoints in a fixed order: speakers, then headphones for
// playback, and the microphone alone for recording. Targets that walk fixed rows or compare with
// the seeded block depend on these values, so a change here changes what they expect.
void BuildReferenceMachine() {
    sim::Machine& m = sim::Machine::Get();
    m.Reset();
    sim::registry::CreateKey(u"Software\\Orvolan");
    auto spk = m.AddPlayback(kSpeakers, u"Speakers", u"Orvo HD Audio");
    spk.PostMixEffect(kPlaybackEffect).DeviceFormat(6).FullRangeSpeakers(3);
    spk.Volume(0.5f, false, {0.5f, 0.5f, 0.25f, 0.25f, 1.0f, 0.0f});
    spk.Jacks({{63, 0x00ff00, 1, 2, 0, 0, 1}, {3, 0xff0000, 1, 1, 0, 0, 0}});
    spk.Topology().Connector().Upstream({sim::Subunit(platform::kNodeTypeLoudness, u"Loudness"),
                                         sim::VolumeNode(u"Front Volume", 2, -40.0f, 0.0f, 0.5f),
                                         sim::Terminal(u"Stream")});
    spk.SetDefault();
    auto hp = m.AddPlayback(kHeadphones, u"Headphones", u"USB Audio");
    hp.Volume(1.0f, true, {1.0f, 1.0f});
    auto mic = m.AddRecord(kMicrophone, u"Microphone", u"Orvo HD Audio");
    mic.PreMixEffect(u"{7ab3c0e4-1f62-4579-9d80-56f590c4599d}");
    mic.Volume(0.75f, false, {0.75f});
    mic.Topology().Connector().Downstream({sim::Subunit(platform::kNodeTypeAgc, u"Automatic Gain Control").Enabled(1),
                                           sim::VolumeNode(u"Microphone Boost", 1, 0.0f, 30.0f, 10.0f),
                                           sim::Terminal(u"Capture")});
    mic.SetDefault();
    m.AddWaveOut(kSpeakers);
    m.AddWaveOut(kHeadphones);
    m.AddWaveIn(kMicrophone);
    static bool presetsWritten = false;
    // From the second call on, only the machine is rebuilt. The preset files are left as they are,
    // so a target that alters one has to put it back itself.
    if (presetsWritten) return;
    presetsWritten = true;
    for (int n = 1; n <= 10; ++n) {
        PlacePreset(PresetPath(u"RefPreset" + sim::ToUtf16(std::to_string(n)) + u".OVP"), Entry::File,
                    ReferencePresetFile(n));
    }
}

// The low three bits of the shape decide presence, so one shape in eight means a missing value;
// the top bit asks for an arbitrary type, otherwise bits 3 to 6 pick from the table. Shape 0x09 is
// present (9 % 8 = 1) and a REG_DWORD (9 >> 3 = 1). A missing value still draws its type, length
// and data from the input.
StoredInput Consume(FuzzedDataProvider& in) {
    StoredInput v;
    const uint8_t shape = in.ConsumeIntegral<uint8_t>();
    v.present = shape % 8 != 0;
    static constexpr uint32_t kTypes[] = {platform::kRegBinary, platform::kRegDword,  1 /* REG_SZ */,
                                          0 /* REG_NONE */,     7 /* REG_MULTI_SZ */, 11 /* REG_QWORD */};
    v.type = shape & 0x80 ? in.ConsumeIntegral<uint32_t>() : kTypes[(shape >> 3) % 6];
    const uint8_t length = in.ConsumeIntegral<uint8_t>();
    static constexpr size_t kSizes[] = {0, 1, 3, 4, 5, 8, 136, 179, 180, 181, 184, 360, 1024};
    // Lengths below 13 pick a size from the table, which brings in the edges of the 180-byte
    // block: 8 gives 180 and 9 gives 181. From 13 on the length is the size itself.
    const size_t n = length < 13 ? kSizes[length] : length;
    v.data = in.ConsumeBytes<uint8_t>(n);
    // ConsumeBytes returns fewer bytes when the input runs out; the padding keeps the size at n
    // all the same.
    v.data.resize(n, 0x5a);
    return v;
}

namespace {
// Allocated once and never freed, so references from SeededBlock outlast static destruction.
std::vector<uint8_t>& Seeded() {
    static auto* seeded = new std::vector<uint8_t>;
    return *seeded;
}
}  // namespace

// The outcome is kept in a static, so later calls return it without starting again, and a failed
// start is not retried. The block is copied right after orvoInit, before any input can change it.
bool StartLibrary() {
    static const bool started = [] {
        SetUpSandbox();
        BuildReferenceMachine();
        if (orvoInit() != 0) return false;
        Seeded() = BlockBytes();
        return true;
    }();
    return started;
}

// Empty until StartLibrary has succeeded.
const std::vector<uint8_t>& SeededBlock() { return Seeded(); }

// Replaces the block in memory under its lock. With `store` the same bytes go to the speakers'
// stored value first, but no commit event is pulsed here.
void SetBlock(const std::vector<uint8_t>& bytes, bool store) {
    if (store) sim::registry::SetBinary(StoreKey(kSpeakers), u"ParamData", bytes);
    LibState& g = State();
    std::lock_guard lock(g.blockLock);
    BlockFromBytes(g.block, bytes.data(), bytes.size());
}

// Copies the block under its lock, so the bytes belong to one moment. It takes the lock itself, so
// a caller lets go of it first, as ReloadAndCheck does in the store target.
std::vector<uint8_t> BlockBytes() {
    LibState& g = State();
    std::vector<uint8_t> bytes(kParamBlockBytes);
    std::lock_guard lock(g.blockLock);
    BlockToBytes(g.block, bytes.data());
    return bytes;
}

std::optional<sim::RegValue> StoredValue(std::u16string_view key, std::u16string_view name) {
    return sim::registry::GetValue(key, name);
}

namespace {

// A buffer on the heap of exactly the size the caller claims, so that any
// write past it is an ASan report; the name must end inside it.
void CheckName(const char* what, int32_t given, const std::vector<char>& buffer) {
    // For a claimed size of 0 the caller still passes one byte to have a real pointer, and no
    // terminator can be expected in it. Otherwise the buffers come filled with 0x7f, so a zero
    // found here was written by the library.
    if (given <= 0) return;
    FUZZ_CHECK(std::memchr(buffer.data(), 0, buffer.size()) != nullptr, std::string(what) + " not terminated");
}

}  // namespace

// Walks the readers chosen by `parts` for one row, which may lie outside the table on purpose. A
// refusal of a valid row is accepted; what fails is an accepted row or entry out of range, or an
// answer that breaks a limit.
void WalkRow(bool playback, int32_t i, unsigned parts) {
    using Count = uint32_t (*)();
    const Count count = playback ? orvoGetNumPlaybackDevices : orvoGetNumRecordDevices;
    const uint32_t n = count();
    if (n == ORVO_ERROR) return;
    FUZZ_CHECK(n <= 16, "endpoint count beyond the table");
    auto part = [parts](unsigned p) { return (parts & p) != 0; };
    auto info = playback ? orvoGetPlaybackDeviceInfo : orvoGetRecordDeviceInfo;
    auto state = playback ? orvoGetPlaybackDeviceState : orvoGetRecordDeviceState;
    auto jacks = playback ? orvoGetNumPlaybackJacks : orvoGetNumRecordJacks;
    auto jack = playback ? orvoGetPlaybackJackInfo : orvoGetRecordJackInfo;
    auto wave = playback ? orvoGetWaveOutDeviceIndex : orvoGetWaveInDeviceIndex;
    auto master = playback ? orvoGetMasterPlaybackVolume : orvoGetMasterRecordVolume;
    auto mute = playback ? orvoGetMasterPlaybackMute : orvoGetMasterRecordMute;
    auto channels = playback ? orvoGetPlaybackVolumeChannelCount : orvoGetRecordVolumeChannelCount;
    auto channel = playback ? orvoGetPlaybackChannelVolume : orvoGetRecordChannelVolume;
    auto level = playback ? orvoGetLevel : orvoGetRecordLevel;
    auto meters = playback ? orvoGetMeterData : orvoGetRecordMeterData;
    auto controls = playback ? orvoGetNumPlaybackControls : orvoGetNumRecordControls;
    auto controlInfo = playback ? orvoGetPlaybackControlInfo : orvoGetRecordControlInfo;
    auto controlRange = playback ? orvoGetPlaybackControlRange : orvoGetRecordControlRange;
    auto controlValue = playback ? orvoGetPlaybackControlValue : orvoGetRecordControlValue;

    // A row at the end of the table (a jack or control at the end of its row)
    // must be refused, unless a rebuild on the monitor thread changed the
    // table meanwhile; a row outside every table is refused always.
    auto rowBeyond = [&](int32_t i, uint32_t r, const char* what) {
        // With two rows, row 1 may answer anything. An accepted row 2 fails only if the count is
        // still 2 when asked again, while an accepted row -1 or 16 fails at once.
        if ((i >= 0 && i < static_cast<int32_t>(n)) || r == ORVO_ERROR) return;
        if (i >= 0 && i < 16 && count() != n) return;
        Fail(std::string(what) + " of row " + std::to_string(i) + " accepted");
    };
    auto entryBeyond = [&](int32_t i, int32_t k, uint32_t entries, uint32_t r, uint32_t (*recount)(int32_t),
                           const char* what) {
        if (r == ORVO_ERROR) return;
        if (k >= 0 && entries != ORVO_ERROR && k < static_cast<int32_t>(entries)) return;
        // Also covers a row whose entry count was refused: if entry 0 is then accepted, that
        // passes only when the device count or the entry count has changed since.
        if (k >= 0 && k < 16 && (count() != n || recount(i) != entries)) return;
        Fail(std::string(what) + " " + std::to_string(k) + " of row " + std::to_string(i) + " accepted");
    };

    if (part(kWalkNames)) {
        for (int32_t size : {0, 1, 4, 300}) {
            std::vector<char> name(size > 0 ? size : 1, '\x7f'), adapter(size > 0 ? size : 1, '\x7f');
            int32_t nameSize = size, adapterSize = size;
            uint32_t kind = 0;
            const uint32_t r = info(i, &nameSize, name.data(), &adapterSize, adapter.data(), &kind);
            rowBeyond(i, r, "device info");
            if (r != ORVO_ERROR) {
                // Checks against `size`, not nameSize, because nameSize was passed by address and
                // may hold something else after the call.
                CheckName("device name", size, name);
                CheckName("adapter name", size, adapter);
            }
        }
    }
    if (part(kWalkStates)) {
        rowBeyond(i, state(i), "state");
        wave(i);
    }
    if (part(kWalkJacks)) {
        const uint32_t nj = jacks(i);
        if (nj != ORVO_ERROR) FUZZ_CHECK(nj <= 16, "jack count beyond the table");
        // Goes from one before the first jack to one past the last: two jacks give -1, 0, 1 and 2.
        // When the count was refused, only -1 and 0 are tried.
        for (int32_t j = -1; j <= (nj == ORVO_ERROR ? 0 : static_cast<int32_t>(nj)); ++j) {
            uint32_t f[7];
            const uint32_t r = jack(i, j, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
            entryBeyond(i, j, nj, r, jacks, "jack");
            // Every output pointer may be null here; the call only has to survive it, and its
            // answer is not checked.
            jack(i, j, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
    if (part(kWalkVolumes)) {
        master(i);
        mute(i);
        const uint32_t nc = channels(i);
        // A fixed range rather than the reported count, so a six-channel row is also asked for
        // channels 6 to 9. No answer is checked.
        for (int32_t c = -1; c <= 9; ++c) channel(i, c);
        (void)nc;
    }
    if (part(kWalkLevels)) {
        for (int32_t l = -1; l <= 8; ++l) {
            const uint32_t r = level(i, l);
            // The record has levels 0 to 7, so -1 and 8 must be refused whatever the row.
            if (l < 0 || l > 7) FUZZ_CHECK(r == ORVO_ERROR, "level beyond the record");
            rowBeyond(i, r, "level");
        }
        // Heap buffers of exactly these sizes let the address sanitizer catch a longer write. The
        // first call's result is not checked, as the row may be refused.
        auto a = std::make_unique<unsigned char[]>(136);
        auto b = std::make_unique<unsigned char[]>(296);
        meters(i, a.get(), b.get());
        FUZZ_CHECK(meters(i, nullptr, b.get()) == ORVO_ERROR, "meter data into a null buffer");
        if (playback) {
            uint32_t ps = 0, pv = 0;
            orvoGetProcessingInfo(i, &ps, &pv);
            FUZZ_CHECK(orvoGetProcessingInfo(i, nullptr, &pv) == ORVO_ERROR, "processing info into null");
        }
    }
    if (part(kWalkControls)) {
        const uint32_t nk = controls(i);
        if (nk != ORVO_ERROR) FUZZ_CHECK(nk <= 16, "control count beyond the table");
        for (int32_t k = -1; k <= (nk == ORVO_ERROR ? 0 : static_cast<int32_t>(nk)); ++k) {
            for (int32_t size : {0, 2, 200}) {
                std::vector<char> name(size > 0 ? size : 1, '\x7f');
                int32_t nameSize = size;
                uint32_t type = 0;
                const uint32_t r = controlInfo(i, k, &nameSize, name.data(), &type);
                entryBeyond(i, k, nk, r, controls, "control info");
                if (r != ORVO_ERROR) {
                    CheckName("control name", size, name);
                    // The type starts at 0, so a call that succeeds without setting it fails here
                    // too.
                    FUZZ_CHECK(type >= 1 && type <= 3, "control type");
                }
            }
            int32_t lo = 0, hi = 0, step = 0;
            const uint32_t rr = controlRange(i, k, &lo, &hi, &step);
            entryBeyond(i, k, nk, rr, controls, "control range");
            // The value is the return itself, so anything but ORVO_ERROR counts as accepted.
            entryBeyond(i, k, nk, controlValue(i, k), controls, "control value");
        }
    }
}

namespace {

void WalkDirection(bool playback) {
    const uint32_t n = (playback ? orvoGetNumPlaybackDevices : orvoGetNumRecordDevices)();
    if (n == ORVO_ERROR) return;
    // Row n, one past the end, is walked as well. The cap of 16 keeps a wrong count from driving
    // the loop.
    for (int32_t i = -1; i <= static_cast<int32_t>(std::min<uint32_t>(n, 16)); ++i) WalkRow(playback, i, kWalkAll);
    (playback ? orvoGetDefaultPlaybackDevice : orvoGetDefaultRecordDevice)();
    (playback ? orvoGetSelectedPlaybackDevice : orvoGetSelectedRecordDevice)();
}

}  // namespace

// Each identifier is looked up in both directions, so the microphone is also sought among the
// playback devices, along with an empty and an unknown name.
void WalkReaders() {
    WalkDirection(true);
    WalkDirection(false);
    for (const char16_t* id : {kSpeakers, kHeadphones, kMicrophone, u"", u"{unknown}"}) {
        orvoGetPlaybackDeviceIndex(reinterpret_cast<const orvo_wchar*>(id));
        orvoGetRecordDeviceIndex(reinterpret_cast<const orvo_wchar*>(id));
    }
    WalkSettings();
}

void WalkSettings() {
    // The list needs one common function type, so a getter with another signature does not compile
    // here and needs its own call.
    for (auto get : {orvoGetDynamics,
                     orvoGetBrilliance,
                     orvoGetSolo,
                     orvoGetDeepBass,
                     orvoGetDeepBassFreq,
                     orvoGetDeepBassQ,
                     orvoGetAudioContrast,
                     orvoGetWidth,
                     orvoGetAmbience,
                     orvoGetReflections,
                     orvoGetLowCutPower,
                     orvoGetLowCutFreq,
                     orvoGetUserEQPower,
                     orvoGetPower,
                     orvoGetSubXoverFreq,
                     orvoGetRoomDepth,
                     orvoGetSurroundFaderX,
                     orvoGetSurroundFaderY,
                     orvoGetCenterLevel,
                     orvoGetCenterSubSwapState,
                     orvoGetSpeakerTest,
                     orvoGetBassMgmtMode,
                     orvoGetSupportedSpeakerModes,
                     orvoGetSpeakerMode,
                     orvoGetUserEQType,
                     orvoGetUserEQNumBands,
                     orvoGetNumPresets,
                     orvoGetPreset})
        get();
    // Bands 0 to 6 exist; -1 and 7 are the nearest ones outside and must be refused.
    for (int32_t band = -1; band <= 7; ++band) {
        const bool valid = band >= 0 && band <= 6;
        for (auto get : {orvoGetUserEQBandFreq, orvoGetUserEQBandQ, orvoGetUserEQBandGain}) {
            const uint32_t r = get(band);
            if (!valid) FUZZ_CHECK(r == ORVO_ERROR, "equaliser band beyond the table");
        }
    }
}

void SwapInReferenceMachine() {
    BuildReferenceMachine();
    KeepDeviceListener();
}

// Does nothing when the library holds no registration, so the machine never gets a listener the
// library did not ask for.
void KeepDeviceListener() {
    if (!State().deviceSinkRegistered.load()) return;
    platform::Ref<platform::DeviceEnumerator> enumerator;
    FUZZ_CHECK(platform::Sys().CreateDeviceEnumerator(enumerator), "no device enumerator");
    FUZZ_CHECK(enumerator->RegisterEndpointNotificationCallback(&TheDeviceSink()), "device listener");
}

// True once the machine has no reports left and the monitor thread is either not started or
// waiting with no rebuild asked for. Each wait on the thread is limited to 10 seconds and the
// rounds to 1000, so a library that never settles gives false.
bool WaitForLibraryIdle() {
    sim::Machine& m = sim::Machine::Get();
    LibState& g = State();
    for (int round = 0; round < 1000; ++round) {
        if (!m.WaitIdle()) return false;
        if (!g.threadStarted.load()) return true;
        std::shared_ptr<platform::Event> playback, record;
        {
            // The shared pointers are copied under the lock and keep the events alive after it is
            // released.
            std::lock_guard lock(g.eventsLock);
            playback = g.playbackReinitEvent;
            record = g.recordReinitEvent;
        }
        auto asked = [&] { return (playback && playback->IsSet()) || (record && record->IsSet()); };
        // Read before the events are looked at. If a pass ended between the two reads in the other
        // order, the count would already include its wait, and the code would wait for one more
        // that might never begin.
        const uint32_t waits = sim::CommitWaitsBegun();
        if (asked()) {
            // A rebuild is asked for: it is over when the thread begins its next wait.
            if (!sim::WaitForCommitWaitsBegun(waits + 1, std::chrono::seconds(10))) return false;
            continue;
        }
        if (sim::CommitWaiters() >= 1) {
            // Waiting, and nothing came in meanwhile that asks for another pass.
            if (m.WaitIdle() && !asked() && sim::CommitWaitsBegun() == waits && sim::CommitWaiters() >= 1) return true;
            continue;
        }
        // In the middle of a pass.
        if (!sim::WaitForCommitWaiters(1, std::chrono::seconds(10))) return false;
    }
    return false;
}

bool PulseAndWaitForPass() {
    // A pulse wakes only a thread that is already waiting, so one must be there first. The count
    // is taken before the pulse: if it is 7, the pass is over when the eighth wait begins.
    if (!sim::WaitForCommitWaiters(1, std::chrono::seconds(10))) return false;
    const uint32_t waits = sim::CommitWaitsBegun();
    sim::PulseCommitEvent();
    return sim::WaitForCommitWaitsBegun(waits + 1, std::chrono::seconds(10));
}

}  // namespace orvo::fuzz
