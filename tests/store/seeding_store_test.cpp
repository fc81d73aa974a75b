// The first-run seeding and the parameter store under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using sim::Op;

// An id serves in three places here: as the endpoint's id on the machine, as the last part of its
// store key, and as the folder a user preset is written into.
const std::u16string kSpk = u"{0.0.0.00000000}.{spk}";
const std::u16string kHp = u"{0.0.0.00000000}.{hp}";
const std::u16string kSpkKey = u"Software\\Orvolan\\" + kSpk;
const std::u16string kHpKey = u"Software\\Orvolan\\" + kHp;

// Copies the bytes instead of casting the pointer, so alignment does not matter. The four bytes at
// the offset must lie inside the block, as nothing here checks it.
int32_t Word(const std::vector<uint8_t>& block, size_t offset) {
    int32_t v;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}

// A missing value comes back as an empty vector, which is why the tests read empty() as "this
// endpoint got no block".
std::vector<uint8_t> Stored(const std::u16string& key) {
    auto v = sim::registry::GetValue(key, u"ParamData");
    return v ? v->data : std::vector<uint8_t>{};
}

// Two fresh endpoints: the speakers are index 0 and the default, the headphones index 1. No preset
// is written and the library is not started, so that a test can arrange files, values and failures
// before its own orvoInit.
class Seeding : public SimTest {
protected:
    void SetUp() override {
        sim::registry::CreateKey(u"Software\\Orvolan");
        machine.AddPlayback(kSpk).SetDefault();
        machine.AddPlayback(kHp);
    }
    // A seeded block is 45 words of 4 bytes: the 34 preset words fill offsets 0 to 135, and eleven
    // more run from 136 to 179. The size is asserted first because Word would otherwise read past
    // a short block.
    void ExpectSeededFrom(const std::u16string& key, const PresetWords& words) {
        const std::vector<uint8_t> block = Stored(key);
        ASSERT_EQ(180u, block.size());
        for (size_t w = 0; w < 34; ++w) EXPECT_EQ(words[w], Word(block, 4 * w)) << "word " << w;
        EXPECT_EQ(1, Word(block, 164));    // Preset
        EXPECT_EQ(120, Word(block, 140));  // SubXoverFreq
        EXPECT_EQ(20, Word(block, 148));   // RoomDepth
        // Of the eleven words after the preset, the three checked above are skipped and the other
        // eight must be zero.
        for (size_t off = 136; off < 180; off += 4) {
            if (off != 140 && off != 148 && off != 164) {
                EXPECT_EQ(0, Word(block, off)) << "offset " << off;
            }
        }
    }
};

TEST_F(Seeding, EveryFreshEndpointGetsReferencePresetOne) {
    sandbox.WriteReferencePresets();
    ASSERT_EQ(0u, orvoInit());
    ExpectSeededFrom(kSpkKey, DistinctWords(1));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    // The store's time is written before the block, for each endpoint.
    std::vector<std::u16string> order;
    // The start-up also writes ProgramData under the library's own key, so the log is narrowed to
    // the two endpoints before the order is compared.
    for (const auto& w : sim::registry::WriteLog())
        if (w.key == kSpkKey || w.key == kHpKey) order.push_back(w.name);
    EXPECT_EQ((std::vector<std::u16string>{u"ParamDataTime", u"ParamData", u"ParamDataTime", u"ParamData"}), order);
    // The program data folder is recorded under the library's key.
    auto pd = sim::registry::GetValue(u"Software\\Orvolan", u"ProgramData");
    ASSERT_TRUE(pd);
    EXPECT_EQ(platform::kRegSz, pd->type);
    EXPECT_EQ(SimSandbox::ProgramData(), pd->String());
    // The size is in bytes and counts the terminating zero: a path of 14 UTF-16 units takes (14 +
    // 1) * 2 = 30.
    EXPECT_EQ((SimSandbox::ProgramData().size() + 1) * 2, pd->data.size());
    EXPECT_EQ(10u, orvoGetNumPresets()) << "reference preset 1 exists: not in OEM mode";
    orvoFree();
}

TEST_F(Seeding, AStoredBlockIsKeptAcrossStartUps) {
    sandbox.WriteReferencePresets();
    // This block has 0 at offset 164, where a seeded one has 1, so a block that was seeded over
    // could not compare equal to it.
    std::vector<uint8_t> mine(180, 0);
    mine[20] = 42;
    sim::registry::SetBinary(kSpkKey, u"ParamData", mine);
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(mine, Stored(kSpkKey));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    orvoFree();
    // Cleared between the two runs, so that the log holds only what the second start-up writes.
    // Both endpoints have a block by then.
    sim::registry::ClearWriteLog();
    ASSERT_EQ(0u, orvoInit());
    for (const auto& w : sim::registry::WriteLog()) EXPECT_NE(u"ParamData", w.name) << "seeded twice";
    EXPECT_EQ(mine, Stored(kSpkKey));
    orvoFree();
}

TEST_F(Seeding, ABlockThatCannotBeReloadedCountsAsMissing) {
    sandbox.WriteReferencePresets();
    // Two ways to be unusable: 200 bytes do not fit the 180-byte block, and a DWORD is not binary
    // data. The seeding must replace both.
    sim::registry::SetBinary(kSpkKey, u"ParamData", std::vector<uint8_t>(200, 1));
    sim::registry::SetDword(kHpKey, u"ParamData", 5);
    ASSERT_EQ(0u, orvoInit());
    ExpectSeededFrom(kSpkKey, DistinctWords(1));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    orvoFree();
}

TEST_F(Seeding, UserPresetOneComesFirst) {
    sandbox.WriteReferencePresets();
    // Only the speakers' folder gets a user preset, so the headphones show the fallback to the
    // reference preset in the same run.
    sandbox.WritePreset(kSpk + u"\\Preset1.OVP", DistinctWords(7));
    ASSERT_EQ(0u, orvoInit());
    ExpectSeededFrom(kSpkKey, DistinctWords(7));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    orvoFree();
}

TEST_F(Seeding, OemModeUsesTheOemOrTheBasePreset) {
    // No reference preset is written here, which puts the library in OEM mode; orvoGetNumPresets
    // reports an error in it. With both files present the OEM preset wins.
    sandbox.WritePreset(u"OEMPreset.OVP", DistinctWords(60));
    sandbox.WritePreset(u"BasePreset.OVP", DistinctWords(50));
    ASSERT_EQ(0u, orvoInit());
    ExpectSeededFrom(kSpkKey, DistinctWords(60));
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPresets());
    orvoFree();

    // The stored block has to go as well as the OEM file. A start-up keeps a block it finds, so
    // BasePreset.OVP would otherwise not show in the result.
    sim::registry::DeleteKey(kSpkKey);
    std::remove(SimSandbox::PresetHostPath(u"OEMPreset.OVP").c_str());
    ASSERT_EQ(0u, orvoInit());
    ExpectSeededFrom(kSpkKey, DistinctWords(50));
    orvoFree();
}

TEST_F(Seeding, AShortPresetFileLeavesTheRegionDefaults) {
    // A file that ends 40 bytes into the region.
    sandbox.WritePreset(u"RefPreset1.OVP", DistinctWords(1), 2012 + 40);
    ASSERT_EQ(0u, orvoInit());
    const std::vector<uint8_t> block = Stored(kSpkKey);
    ASSERT_EQ(180u, block.size());
    // Forty bytes are ten words, so words 0 to 9 come from the file and the defaults begin at
    // offset 40.
    for (size_t w = 0; w < 10; ++w) EXPECT_EQ(DistinctWords(1)[w], Word(block, 4 * w));
    // The loop starts at 1 because the first frequency sits at offset 36, which is word 9 and
    // still inside the file's part. The default of 60 is replaced there; 120 at offset 40 is the
    // first to survive.
    const int32_t freqs[7] = {60, 120, 250, 750, 2500, 7500, 12000};
    for (int b = 1; b < 7; ++b) EXPECT_EQ(freqs[b], Word(block, 36 + 4 * b));
    for (int b = 0; b < 7; ++b) EXPECT_EQ(10, Word(block, 64 + 4 * b));
    EXPECT_EQ(-6, Word(block, 116));
    EXPECT_EQ(40, Word(block, 124));
    EXPECT_EQ(62, Word(block, 128));
    EXPECT_EQ(12, Word(block, 132));
    orvoFree();
}

// One reason for a failed start-up. Each case spoils one thing: either the program data setting is
// unusable while the presets exist, or the setting is usable and no preset was written.
struct SeedFailure {
    const char* what;
    const char* programData;  // nullptr: not set
    bool writePresets;
};

class SeedingFails : public Seeding, public ::testing::WithParamInterface<SeedFailure> {};

TEST_P(SeedingFails, StartUpFails) {
    const SeedFailure& f = GetParam();
    if (f.writePresets) sandbox.WriteReferencePresets();
    sandbox.SetProgramData(f.programData);
    EXPECT_EQ(ORVO_ERROR, orvoInit()) << f.what;
    // A failed start-up must not leave a block behind, since the next one would take it for a
    // stored block and keep it.
    EXPECT_TRUE(Stored(kSpkKey).empty());
}

// The text in "what" becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedingFails,
    ::testing::Values(
        SeedFailure{"no_program_data", nullptr, true}, SeedFailure{"empty_program_data", "", true},
        SeedFailure{"no_preset_files_at_all", "C:\\ProgramData", false},
        SeedFailure{"program_data_too_long_for_its_buffer",
                    "C:\\ProgramData\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true}),
    [](const auto& info) { return std::string(info.param.what); });

// A store that takes no block costs the endpoint its block, not the library
// its start-up (as an id that names no store key); the seeding still puts the
// selection back and closes its commit gate.
TEST_F(Seeding, AFailedCommitPassesTheEndpointOverAndClosesTheGate) {
    sandbox.WriteReferencePresets();
    // The failure is tied to the value name, so it hits both endpoints' blocks but no other value.
    machine.Fail(Op::RegSetValue, u"ParamData");
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice());
    EXPECT_TRUE(Stored(kSpkKey).empty());
    EXPECT_TRUE(Stored(kHpKey).empty());
    EXPECT_EQ(ORVO_ERROR, orvoSetWidth(3)) << "the block cannot reach the store";
    ASSERT_EQ(0u, orvoFree());
    // The failure is lifted before the next setter call, so that its error and the empty log can
    // be put down to the closed gate and not to a store that refuses the write.
    machine.ClearFailures();
    sim::registry::ClearWriteLog();
    // The seeding gate must not stay open: a setter on the unavailable library writes nothing.
    EXPECT_EQ(ORVO_ERROR, orvoSetWidth(3));
    EXPECT_TRUE(sim::registry::WriteLog().empty());
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice());
    ExpectSeededFrom(kSpkKey, DistinctWords(1));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    orvoFree();
}

// One endpoint's store value that is unusable: its file damaged in a way a
// write repairs, or a folder in its place that nothing may remove.
struct BadValue {
    const char* what;
    bool repaired;  // the seeding's commit puts a good value in its place
    // A plain function pointer is enough because the lambdas in the table capture nothing. It
    // receives the host path of the value's file.
    void (*damage)(const std::string& valueFile);
};

// Changes bytes in place: the file must exist already, and what lies outside the written range
// stays. It returns void because the ASSERT macros need that.
void Overwrite(const std::string& path, size_t offset, std::vector<uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)));
    ::close(fd);
}

const BadValue kBadValues[] = {
    {"two_bytes_long", true, [](const std::string& f) { ASSERT_EQ(0, ::truncate(f.c_str(), 2)); }},
    {"marked_gone", true,
     [](const std::string& f) {
         Overwrite(f, 8, {1, 0, 0, 0});
     }},
    {"current_slot_word_above_one", true,
     [](const std::string& f) {
         // The bytes are a little-endian 7, where the case's name allows 0 or 1.
         Overwrite(f, 12, {7, 0, 0, 0});
     }},
    {"damaged_lock", true, [](const std::string& f) { Overwrite(f, 16, std::vector<uint8_t>(40, 0xFF)); }},
    {"a_folder", false,
     [](const std::string& f) {
         // The file must go before a folder can take its name. The inner folder keeps that folder
         // from being empty, so a plain remove of it fails.
         std::filesystem::remove(f);
         std::filesystem::create_directories(f + "/inside");
     }},
};

class UnusableStoreValue : public Seeding, public ::testing::WithParamInterface<BadValue> {
protected:
    // Done here and not at the end of the body, so the library is freed even when an ASSERT leaves
    // the test early.
    void TearDown() override { orvoFree(); }
};

INSTANTIATE_TEST_SUITE_P(Values, UnusableStoreValue, ::testing::ValuesIn(kBadValues),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_P(UnusableStoreValue, CostsOnlyItsEndpointItsBlock) {
    const BadValue& bad = GetParam();
    sandbox.WriteReferencePresets();
    // This first run exists only to create good value files; the library is freed again before one
    // of them is damaged.
    ASSERT_EQ(0u, orvoInit());
    ASSERT_EQ(0u, orvoFree());
    const std::vector<uint8_t> speakers = Stored(kSpkKey);
    // The simulated registry keeps a key as a folder in lower case and a value as a file named "="
    // plus the value's name.
    const std::string file = sim::StateDir() + "/registry/HKLM/software/orvolan/{0.0.0.00000000}.{hp}/=paramdata";
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    bad.damage(file);

    testing::internal::CaptureStderr();
    ASSERT_EQ(0u, orvoInit()) << "one bad value took the library down";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(speakers, Stored(kSpkKey)) << "the other endpoint keeps its block";
    // The speakers are selected, so 31 goes into their block. It is read back at the end to show
    // that the write of 32 for the headphones did not touch it.
    EXPECT_EQ(0u, orvoSetWidth(31));
    if (bad.repaired) {
        ExpectSeededFrom(kHpKey, DistinctWords(1));
    } else {
        EXPECT_NE(std::string::npos, said.find("=paramdata")) << "the error names the value: " << said;
        EXPECT_TRUE(std::filesystem::is_directory(file + "/inside")) << "nothing in its place is removed";
    }
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(1));
    // Index 1 is the damaged endpoint. Once repaired it takes a write like any other; with a
    // folder in the value's place the commit has nowhere to go and the setter reports it.
    EXPECT_EQ(bad.repaired ? 0u : ORVO_ERROR, orvoSetWidth(32));
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(0));
    EXPECT_EQ(31u, orvoGetWidth());
}

// An id that cannot name a store key or a preset folder: one with a
// separator, a drive colon or "..", and one that fits the table (159 units)
// but not the 160-unit subkey "Software\Orvolan\<id>".
struct OddId {
    const char* what;
    std::u16string id;
};

// In the last id the prefix has 17 units and the filler 130, so it is 147 long and fits the table.
// With the 17 units of "Software\Orvolan\" the subkey comes to 164, over the 160.
const OddId kOddIds[] = {
    {"dot_dot_and_backslash", u"..\\..\\Evil"},
    {"slash", u"{0.0.0.00000000}.{a/b}"},
    {"colon", u"{0.0.0.00000000}.{c:d}"},
    {"too_long_for_the_subkey", u"{0.0.0.00000000}." + std::u16string(130, u'x')},
};

class OddEndpointId : public Seeding, public ::testing::WithParamInterface<OddId> {
protected:
    void SetUp() override {
        Seeding::SetUp();
        sandbox.WriteReferencePresets();
    }
    void TearDown() override { orvoFree(); }
    // Nothing under "Software" but the two safe endpoints' keys, and no value written for the odd one.
    void ExpectNothingNamedByTheOddId() {
        EXPECT_FALSE(sim::registry::KeyExists(u"Software\\Evil"));
        std::vector<std::u16string> keys = sim::registry::SubkeyNames(u"Software\\Orvolan");
        // The two safe ids have 22 and 21 units and the overlong one 147, so a limit of 40 tells
        // them apart.
        for (const auto& k : keys) EXPECT_TRUE(k.size() < 40) << sim::ToUtf8(k);
        for (const auto& w : sim::registry::WriteLog())
            EXPECT_TRUE(w.key == u"Software\\Orvolan" || w.key == kSpkKey || w.key == kHpKey) << sim::ToUtf8(w.key);
    }
};

INSTANTIATE_TEST_SUITE_P(Ids, OddEndpointId, ::testing::ValuesIn(kOddIds),
                         [](const auto& info) { return std::string(info.param.what); });

// The seeding passes over the odd endpoint and the start-up goes on; only the
// store and preset operations fail, and only while it is selected.
TEST_P(OddEndpointId, SeedingSkipsItAndTheStartUpGoesOn) {
    // The fixture's endpoints are dropped so that the odd one can stand between the safe ones. The
    // seeding must get past it to reach index 2, and must then put the selection back on it, as it
    // is the default.
    machine.Reset();
    machine.AddPlayback(kSpk);
    machine.AddPlayback(GetParam().id).SetDefault();
    machine.AddPlayback(kHp);
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(3u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(1u, orvoGetSelectedPlaybackDevice());
    ExpectSeededFrom(kSpkKey, DistinctWords(1));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    ExpectNothingNamedByTheOddId();

    EXPECT_EQ(ORVO_ERROR, orvoSetWidth(5));
    EXPECT_EQ(ORVO_ERROR, orvoSetPreset(2));
    EXPECT_EQ(ORVO_ERROR, orvoSavePreset());
    EXPECT_EQ(ORVO_ERROR, orvoResetPreset());
    ExpectNothingNamedByTheOddId();

    // The same calls on a safe endpoint succeed, so the errors above belong to the selected id and
    // not to the library's state.
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(2));
    EXPECT_EQ(0u, orvoSetWidth(5));
    EXPECT_EQ(5, Word(Stored(kHpKey), 20));
    EXPECT_EQ(0u, orvoSetPreset(2));
    EXPECT_EQ(0u, orvoSavePreset());
}

// Plugged into a running machine, the odd endpoint is listed by the rebuild
// and the library stays available.
TEST_P(OddEndpointId, PluggedInWhileRunningLeavesTheLibraryAvailable) {
    ASSERT_EQ(0u, orvoInit());
    // Registered before the endpoint is added, so that neither rebuild notification can be missed.
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());
    machine.AddPlayback(GetParam().id);
    // A new id rebuilds both sides.
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1));
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT));
    EXPECT_EQ(3u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(0u, orvoSetWidth(6));
    EXPECT_EQ(6, Word(Stored(kSpkKey), 20));
    ExpectNothingNamedByTheOddId();
    orvoUnregisterNotificationCallback();
}

// A second orvoInit on an available library learns the effect kinds: an
// endpoint without the processor (kind 3) closes the gate for its turn of the
// seeding and gets no block, while the others keep theirs and the gate is open
// again afterwards.
TEST_F(Seeding, SecondStartUpPassesOverAnEndpointWithoutTheProcessor) {
    sandbox.WriteReferencePresets();
    // Only the speakers get this effect; the headphones are the endpoint without the processor.
    machine.Find(kSpk)->PostMixEffect(u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}");
    ASSERT_EQ(0u, orvoInit());
    ASSERT_FALSE(Stored(kHpKey).empty()) << "a start-up learns no kind, so both are seeded";
    ASSERT_EQ(0u, orvoSetWidth(44));
    // Without this the headphones would still have a block, and a start-up that writes nothing for
    // them would prove nothing.
    sim::registry::DeleteKey(kHpKey);
    sim::registry::ClearWriteLog();

    // There is deliberately no orvoFree before this call: the kinds are learned only when the
    // library is already available.
    ASSERT_EQ(0u, orvoInit());
    EXPECT_FALSE(sim::registry::KeyExists(kHpKey));
    for (const auto& w : sim::registry::WriteLog()) EXPECT_NE(kHpKey, w.key);
    EXPECT_EQ(44, Word(Stored(kSpkKey), 20));
    EXPECT_EQ(44u, orvoGetWidth());
    EXPECT_EQ(0u, orvoSetWidth(45));
    orvoFree();

    // Without a second start-up on an available library the endpoint is seeded as any other.
    ASSERT_EQ(0u, orvoInit());
    EXPECT_FALSE(Stored(kHpKey).empty());
    orvoFree();
}

// Adds a started library to the fixture: both endpoints are seeded and the speakers are selected,
// so a setter commits to kSpkKey until a test selects another endpoint.
class Store : public Seeding {
protected:
    void SetUp() override {
        Seeding::SetUp();
        sandbox.WriteReferencePresets();
        ASSERT_EQ(0u, orvoInit());
    }
    void TearDown() override { orvoFree(); }
};

TEST_F(Store, ACommitWritesTheWholeBlockAndPulses) {
    // Pulses are compared with a count taken beforehand, because the start-up may already have
    // raised it.
    const uint32_t pulses = sim::CommitPulses();
    sim::registry::ClearWriteLog();
    sim::SetTickCount(12345);
    ASSERT_EQ(0u, orvoSetPower(1));
    const auto log = sim::registry::WriteLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(u"ParamDataTime", log[0].name);
    EXPECT_EQ(platform::kRegDword, log[0].type);
    // 12345 is 0x3039, stored with the low byte first as 39 30 00 00.
    EXPECT_EQ((std::vector<uint8_t>{0x39, 0x30, 0, 0}), log[0].data);
    EXPECT_EQ(u"ParamData", log[1].name);
    EXPECT_EQ(platform::kRegBinary, log[1].type);
    ASSERT_EQ(180u, log[1].data.size());
    // Power is the word at offset 136, the first one after the 34 preset words.
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}),
              std::vector<uint8_t>(log[1].data.begin() + 136, log[1].data.begin() + 140));
    EXPECT_EQ(pulses + 1, sim::CommitPulses());
    sim::SetTickCount(std::nullopt);
}

TEST_F(Store, AFailedBlockWriteIsReportedAndWakesNobody) {
    const uint32_t pulses = sim::CommitPulses();
    machine.Fail(Op::RegSetValue, u"ParamData");
    EXPECT_EQ(ORVO_ERROR, orvoSetPower(1));
    EXPECT_EQ(pulses, sim::CommitPulses());
    // A failed time write is not reported.
    machine.ClearFailures();
    machine.Fail(Op::RegSetValue, u"ParamDataTime");
    EXPECT_EQ(0u, orvoSetPower(2));
    // One more than at the start, not two: the failed block write above sent no pulse, while this
    // commit stored its block and did.
    EXPECT_EQ(pulses + 1, sim::CommitPulses());
}

TEST_F(Store, TheSelectionAtCommitTimeNamesTheKey) {
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(1));
    ASSERT_EQ(0u, orvoSetWidth(33));
    EXPECT_EQ(33, Word(Stored(kHpKey), 20));
    EXPECT_NE(33, Word(Stored(kSpkKey), 20));
}

TEST_F(Store, ReloadTakesAShortValueAndRefusesALongOne) {
    ASSERT_EQ(0u, orvoSetWidth(9));
    ASSERT_EQ(0u, orvoSetPower(4));
    // A value of 100 bytes reaches the width at offset 20 but not the power at offset 136. The
    // reload therefore changes the width to 7 and leaves the power at 4.
    std::vector<uint8_t> shortValue(100, 0);
    shortValue[20] = 7;
    sim::registry::SetBinary(kSpkKey, u"ParamData", shortValue);
    // Selecting the endpoint that is already selected still reloads its block, which is how the
    // value written behind the library's back gets in.
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(0));
    EXPECT_EQ(7u, orvoGetWidth());
    EXPECT_EQ(4u, orvoGetPower()) << "bytes past a short value stay";

    std::vector<uint8_t> longValue(200, 0);
    longValue[20] = 99;
    sim::registry::SetBinary(kSpkKey, u"ParamData", longValue);
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(0));
    EXPECT_EQ(7u, orvoGetWidth()) << "a value the block cannot hold changes nothing";
}

TEST_F(Store, WithoutAnyPlaybackEndpointNothingIsWritten) {
    // The fixture has already started the library on two playback endpoints, so it is freed before
    // the machine is replaced by one with only a recording endpoint.
    orvoFree();
    machine.Reset();
    machine.AddRecord(u"{0.0.1.00000000}.{mic}");
    ASSERT_EQ(0u, orvoInit());
    sim::registry::ClearWriteLog();
    EXPECT_EQ(ORVO_ERROR, orvoSetWidth(1));
    EXPECT_TRUE(sim::registry::WriteLog().empty());
}

}  // namespace
}  // namespace orvo::test
