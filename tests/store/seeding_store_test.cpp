// The first-run seeding and the parameter store under it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

using sim::Op;

const std::u16string kSpk = u"{0.0.0.00000000}.{spk}";
const std::u16string kHp = u"{0.0.0.00000000}.{hp}";
const std::u16string kSpkKey = u"Software\\Orvolan\\" + kSpk;
const std::u16string kHpKey = u"Software\\Orvolan\\" + kHp;

int32_t Word(const std::vector<uint8_t>& block, size_t offset) {
    int32_t v;
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}

std::vector<uint8_t> Stored(const std::u16string& key) {
    auto v = sim::registry::GetValue(key, u"ParamData");
    return v ? v->data : std::vector<uint8_t>{};
}

class Seeding : public SimTest {
protected:
    void SetUp() override {
        sim::registry::CreateKey(u"Software\\Orvolan");
        machine.AddPlayback(kSpk).SetDefault();
        machine.AddPlayback(kHp);
    }
    void ExpectSeededFrom(const std::u16string& key, const PresetWords& words) {
        const std::vector<uint8_t> block = Stored(key);
        ASSERT_EQ(180u, block.size());
        for (size_t w = 0; w < 34; ++w) EXPECT_EQ(words[w], Word(block, 4 * w)) << "word " << w;
        EXPECT_EQ(1, Word(block, 164));    // Preset
        EXPECT_EQ(120, Word(block, 140));  // SubXoverFreq
        EXPECT_EQ(20, Word(block, 148));   // RoomDepth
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
    for (const auto& w : sim::registry::WriteLog())
        if (w.key == kSpkKey || w.key == kHpKey) order.push_back(w.name);
    EXPECT_EQ((std::vector<std::u16string>{u"ParamDataTime", u"ParamData", u"ParamDataTime", u"ParamData"}), order);
    // The program data folder is recorded under the library's key.
    auto pd = sim::registry::GetValue(u"Software\\Orvolan", u"ProgramData");
    ASSERT_TRUE(pd);
    EXPECT_EQ(platform::kRegSz, pd->type);
    EXPECT_EQ(SimSandbox::ProgramData(), pd->String());
    EXPECT_EQ((SimSandbox::ProgramData().size() + 1) * 2, pd->data.size());
    EXPECT_EQ(10u, orvoGetNumPresets()) << "reference preset 1 exists: not in OEM mode";
    orvoFree();
}

TEST_F(Seeding, AStoredBlockIsKeptAcrossStartUps) {
    sandbox.WriteReferencePresets();
    std::vector<uint8_t> mine(180, 0);
    mine[20] = 42;
    sim::registry::SetBinary(kSpkKey, u"ParamData", mine);
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(mine, Stored(kSpkKey));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    orvoFree();
    sim::registry::ClearWriteLog();
    ASSERT_EQ(0u, orvoInit());
    for (const auto& w : sim::registry::WriteLog()) EXPECT_NE(u"ParamData", w.name) << "seeded twice";
    EXPECT_EQ(mine, Stored(kSpkKey));
    orvoFree();
}

TEST_F(Seeding, ABlockThatCannotBeReloadedCountsAsMissing) {
    sandbox.WriteReferencePresets();
    sim::registry::SetBinary(kSpkKey, u"ParamData", std::vector<uint8_t>(200, 1));
    sim::registry::SetDword(kHpKey, u"ParamData", 5);
    ASSERT_EQ(0u, orvoInit());
    ExpectSeededFrom(kSpkKey, DistinctWords(1));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    orvoFree();
}

TEST_F(Seeding, UserPresetOneComesFirst) {
    sandbox.WriteReferencePresets();
    sandbox.WritePreset(kSpk + u"\\Preset1.OVP", DistinctWords(7));
    ASSERT_EQ(0u, orvoInit());
    ExpectSeededFrom(kSpkKey, DistinctWords(7));
    ExpectSeededFrom(kHpKey, DistinctWords(1));
    orvoFree();
}

TEST_F(Seeding, OemModeUsesTheOemOrTheBasePreset) {
    sandbox.WritePreset(u"OEMPreset.OVP", DistinctWords(60));
    sandbox.WritePreset(u"BasePreset.OVP", DistinctWords(50));
    ASSERT_EQ(0u, orvoInit());
    ExpectSeededFrom(kSpkKey, DistinctWords(60));
    EXPECT_EQ(ORVO_ERROR, orvoGetNumPresets());
    orvoFree();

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
    for (size_t w = 0; w < 10; ++w) EXPECT_EQ(DistinctWords(1)[w], Word(block, 4 * w));
    const int32_t freqs[7] = {60, 120, 250, 750, 2500, 7500, 12000};
    for (int b = 1; b < 7; ++b) EXPECT_EQ(freqs[b], Word(block, 36 + 4 * b));
    for (int b = 0; b < 7; ++b) EXPECT_EQ(10, Word(block, 64 + 4 * b));
    EXPECT_EQ(-6, Word(block, 116));
    EXPECT_EQ(40, Word(block, 124));
    EXPECT_EQ(62, Word(block, 128));
    EXPECT_EQ(12, Word(block, 132));
    orvoFree();
}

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
    EXPECT_TRUE(Stored(kSpkKey).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SeedingFails,
                         ::testing::Values(SeedFailure{"no_program_data", nullptr, true},
                                           SeedFailure{"empty_program_data", "", true},
                                           SeedFailure{"no_preset_files_at_all", "C:\\ProgramData", false},
                                           SeedFailure{"program_data_too_long_for_its_buffer",
                                                       "C:\\ProgramData\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                                       true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Seeding, AFailedCommitRestoresSelectionAndClosesTheGate) {
    sandbox.WriteReferencePresets();
    machine.Fail(Op::RegSetValue, u"ParamData");
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    machine.ClearFailures();
    sim::registry::ClearWriteLog();
    // The seeding gate must not stay open: a setter on the unavailable library writes nothing.
    EXPECT_EQ(ORVO_ERROR, orvoSetWidth(3));
    EXPECT_TRUE(sim::registry::WriteLog().empty());
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice());
    orvoFree();
}

TEST_F(Seeding, UnsafeEndpointIdsNeverNameAKeyOrFolder) {
    sandbox.WriteReferencePresets();
    machine.Reset();
    machine.AddPlayback(u"..\\..\\Evil").SetDefault();
    EXPECT_EQ(ORVO_ERROR, orvoInit());
    EXPECT_FALSE(sim::registry::KeyExists(u"Software\\Evil"));
    for (const auto& w : sim::registry::WriteLog()) EXPECT_NE(u"ParamData", w.name);
}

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
    const uint32_t pulses = sim::CommitPulses();
    sim::registry::ClearWriteLog();
    sim::SetTickCount(12345);
    ASSERT_EQ(0u, orvoSetPower(1));
    const auto log = sim::registry::WriteLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(u"ParamDataTime", log[0].name);
    EXPECT_EQ(platform::kRegDword, log[0].type);
    EXPECT_EQ((std::vector<uint8_t>{0x39, 0x30, 0, 0}), log[0].data);
    EXPECT_EQ(u"ParamData", log[1].name);
    EXPECT_EQ(platform::kRegBinary, log[1].type);
    ASSERT_EQ(180u, log[1].data.size());
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0}), std::vector<uint8_t>(log[1].data.begin() + 136, log[1].data.begin() + 140));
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
    std::vector<uint8_t> shortValue(100, 0);
    shortValue[20] = 7;
    sim::registry::SetBinary(kSpkKey, u"ParamData", shortValue);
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
