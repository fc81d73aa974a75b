// Effect setters and presets against Wine's real registry and file system:
// each setter's word lands at its offset of the stored 180-byte "ParamData"
// and nothing else changes; a commit pulses the real "Global\ORVOEvent"; a
// saved user preset is the reference preset with the current region in it, and
// a reset deletes it and applies the reference preset again.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/library_support.h"
#include "support/wine_fixture.h"

namespace {

using namespace std::chrono_literals;
using orvo::wine::BlockDifferences;
using orvo::wine::FixtureEndpoint;
using orvo::wine::Narrow;
using orvo::wine::StoredBlock;
using orvo::wine::WineTest;

class EffectStore : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", L"C:\\ProgramData"));
        presets_ = orvo::wine::WriteReferencePresets(10, 40);
        ASSERT_EQ(orvoInit(), 0u);
        selected_ = orvo::wine::SelectedRenderEndpoint();
        ASSERT_NE(selected_, nullptr);
    }

    std::vector<uint8_t> Stored() const {
        auto block = StoredBlock(selected_->id);
        return block ? *block : std::vector<uint8_t>{};
    }

    std::vector<orvo::wine::PresetImage> presets_;
    const FixtureEndpoint* selected_ = nullptr;
};

struct SettingRow {
    const char* name;
    std::function<uint32_t(int32_t)> set;
    std::function<uint32_t()> get;
    size_t offset;
};

template <uint32_t (*Set)(int32_t, int32_t), uint32_t (*Get)(int32_t)>
SettingRow Band(const char* name, int32_t band, size_t firstOffset) {
    return {name, [band](int32_t v) { return Set(band, v); }, [band] { return Get(band); },
            firstOffset + 4 * static_cast<size_t>(band)};
}

std::vector<SettingRow> SettingRows() {
    return {
        {"Dynamics", orvoSetDynamics, orvoGetDynamics, 0},
        {"Brilliance", orvoSetBrilliance, orvoGetBrilliance, 4},
        {"Solo", orvoSetSolo, orvoGetSolo, 8},
        {"DeepBass", orvoSetDeepBass, orvoGetDeepBass, 12},
        {"AudioContrast", orvoSetAudioContrast, orvoGetAudioContrast, 16},
        {"Width", orvoSetWidth, orvoGetWidth, 20},
        {"Ambience", orvoSetAmbience, orvoGetAmbience, 24},
        {"Reflections", orvoSetReflections, orvoGetReflections, 28},
        {"UserEQPower", orvoSetUserEQPower, orvoGetUserEQPower, 32},
        Band<orvoSetUserEQBandFreq, orvoGetUserEQBandFreq>("UserEQBandFreq0", 0, 36),
        Band<orvoSetUserEQBandFreq, orvoGetUserEQBandFreq>("UserEQBandFreq6", 6, 36),
        Band<orvoSetUserEQBandQ, orvoGetUserEQBandQ>("UserEQBandQ0", 0, 64),
        Band<orvoSetUserEQBandQ, orvoGetUserEQBandQ>("UserEQBandQ6", 6, 64),
        Band<orvoSetUserEQBandGain, orvoGetUserEQBandGain>("UserEQBandGain0", 0, 92),
        Band<orvoSetUserEQBandGain, orvoGetUserEQBandGain>("UserEQBandGain6", 6, 92),
        {"LowCutPower", orvoSetLowCutPower, orvoGetLowCutPower, 120},
        {"LowCutFreq", orvoSetLowCutFreq, orvoGetLowCutFreq, 124},
        {"DeepBassFreq", orvoSetDeepBassFreq, orvoGetDeepBassFreq, 128},
        {"DeepBassQ", orvoSetDeepBassQ, orvoGetDeepBassQ, 132},
        {"Power", orvoSetPower, orvoGetPower, 136},
        {"SubXoverFreq", orvoSetSubXoverFreq, orvoGetSubXoverFreq, 140},
        {"RoomDepth", orvoSetRoomDepth, orvoGetRoomDepth, 148},
        {"SurroundFaderX", orvoSetSurroundFaderX, orvoGetSurroundFaderX, 152},
        {"SurroundFaderY", orvoSetSurroundFaderY, orvoGetSurroundFaderY, 156},
        {"CenterLevel", orvoSetCenterLevel, orvoGetCenterLevel, 160},
        {"CenterSubSwapState", orvoSetCenterSubSwapState, orvoGetCenterSubSwapState, 168},
        {"SpeakerTest", orvoSetSpeakerTest, orvoGetSpeakerTest, 172},
    };
}

// One after the other, each setter changes exactly its own word of the stored
// value (negative values as their two's-complement bytes) and refreshes
// "ParamDataTime"; the getter answers the same word.
TEST_F(EffectStore, EachSetterWritesItsWordAtItsOffsetOfTheStoredBlock) {
    std::vector<uint8_t> expected = Stored();
    ASSERT_EQ(expected.size(), orvo::wine::kParamDataBytes);
    const std::wstring key = orvo::wine::EndpointStoreKey(selected_->id);
    int32_t n = 0;
    for (const SettingRow& row : SettingRows()) {
        SCOPED_TRACE(row.name);
        ++n;
        const int32_t value = (n % 2 ? -1 : 1) * (1000 * n + static_cast<int32_t>(row.offset));
        ASSERT_NE(orvo::wine::WordAt(expected, row.offset), value);
        const DWORD before = timeGetTime();
        ASSERT_EQ(row.set(value), 0u);
        const DWORD after = timeGetTime();
        orvo::wine::PutWord(expected, row.offset, value);
        EXPECT_EQ(BlockDifferences(Stored(), expected), "");
        EXPECT_EQ(row.get(), static_cast<uint32_t>(value));
        const auto time = orvo::wine::ReadHklmDword(key.c_str(), L"ParamDataTime");
        ASSERT_TRUE(time);
        EXPECT_LE(*time - before, after - before);
    }
    // Only the selected endpoint's store was written.
    for (const FixtureEndpoint& e : orvo::wine::kRenderEndpoints) {
        if (&e == selected_) continue;
        const auto other = StoredBlock(e.id);
        ASSERT_TRUE(other);
        EXPECT_EQ(BlockDifferences(*other, orvo::wine::FirstRunBlock(presets_[0])), "") << Narrow(e.id);
    }
}

// A thread of this test waits on the system-wide event as every monitor thread
// does; a pulse that comes before it waits is lost, so the commit is repeated
// until it has woken.
TEST_F(EffectStore, CommitPulsesTheSystemWideEvent) {
    HANDLE commit = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\ORVOEvent");
    ASSERT_NE(commit, nullptr);
    auto waiter = std::async(std::launch::async, [commit] { return WaitForSingleObject(commit, 20000); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int32_t width = 100;
    while (waiter.wait_for(20ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
        ASSERT_EQ(orvoSetWidth(++width), 0u);
    EXPECT_EQ(waiter.get(), static_cast<DWORD>(WAIT_OBJECT_0));
    // A pulse leaves the event clear.
    EXPECT_EQ(WaitForSingleObject(commit, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(commit);
}

std::vector<uint8_t> Region(const std::vector<uint8_t>& block) {
    return std::vector<uint8_t>(block.begin(), block.begin() + orvo::wine::kPresetRegionBytes);
}

std::vector<uint8_t> PresetRegion(const orvo::wine::PresetImage& preset) {
    return std::vector<uint8_t>(preset.bytes.begin() + orvo::wine::kPresetHeaderBytes,
                                preset.bytes.begin() + orvo::wine::kPresetHeaderBytes + orvo::wine::kPresetRegionBytes);
}

TEST_F(EffectStore, SavedPresetIsTheReferenceWithTheCurrentRegionAndResetRemovesIt) {
    ASSERT_EQ(orvoSetPreset(4), 0u);
    std::vector<uint8_t> stored = Stored();
    EXPECT_EQ(Region(stored), PresetRegion(presets_[3]));
    EXPECT_EQ(orvo::wine::WordAt(stored, orvo::wine::kPresetOffset), 4);

    ASSERT_EQ(orvoSetWidth(4321), 0u);
    ASSERT_EQ(orvoSetUserEQBandGain(2, -9), 0u);
    const std::vector<uint8_t> region = Region(Stored());
    ASSERT_EQ(orvoSavePreset(), 0u);

    const std::wstring user = orvo::wine::PresetFolder() + selected_->id + L"\\Preset4.OVP";
    const auto saved = orvo::wine::ReadWholeFile(user);
    ASSERT_TRUE(saved) << Narrow(user);
    const std::vector<uint8_t>& reference = presets_[3].bytes;
    ASSERT_EQ(saved->size(), reference.size());
    const size_t regionEnd = orvo::wine::kPresetHeaderBytes + orvo::wine::kPresetRegionBytes;
    EXPECT_TRUE(std::equal(saved->begin(), saved->begin() + orvo::wine::kPresetHeaderBytes, reference.begin()));
    EXPECT_EQ(std::vector<uint8_t>(saved->begin() + orvo::wine::kPresetHeaderBytes, saved->begin() + regionEnd),
              region);
    EXPECT_TRUE(std::equal(saved->begin() + regionEnd, saved->end(), reference.begin() + regionEnd));

    // Another preset and back: the endpoint's own preset 4 comes before the reference.
    ASSERT_EQ(orvoSetPreset(1), 0u);
    EXPECT_EQ(Region(Stored()), PresetRegion(presets_[0]));
    ASSERT_EQ(orvoSetPreset(4), 0u);
    EXPECT_EQ(Region(Stored()), region);
    EXPECT_EQ(orvoGetWidth(), 4321u);

    // A preset with neither file fails and changes nothing.
    stored = Stored();
    EXPECT_EQ(orvoSetPreset(12), ORVO_ERROR);
    EXPECT_EQ(BlockDifferences(Stored(), stored), "");

    ASSERT_EQ(orvoResetPreset(), 0u);
    EXPECT_FALSE(orvo::wine::ReadWholeFile(user));
    stored = Stored();
    EXPECT_EQ(Region(stored), PresetRegion(presets_[3]));
    EXPECT_EQ(orvo::wine::WordAt(stored, orvo::wine::kPresetOffset), 4);
    EXPECT_EQ(orvoGetWidth(), static_cast<uint32_t>(presets_[3].words[5]));
    // The reference presets themselves are never written.
    EXPECT_EQ(orvo::wine::ReadWholeFile(orvo::wine::PresetFolder() + L"RefPreset4.OVP"), reference);
}

// The names in a folder but "." and "..".
std::vector<std::wstring> FolderNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring n = found.cFileName;
        if (n != L"." && n != L"..") names.push_back(n);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

uint64_t FileIndex(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// A save builds the new user preset beside the earlier one and moves it over
// it in one step: the file at the name is a new one, never the earlier one
// written over. A save whose move is refused (a reader holds the earlier save
// open) fails, leaves the earlier save byte for byte, and leaves no temporary
// file behind.
TEST_F(EffectStore, ASaveReplacesTheEarlierOneByAMoveAndAFailedSaveLeavesIt) {
    const size_t widthAt = orvo::wine::kPresetHeaderBytes + 20;
    const std::wstring folder = orvo::wine::PresetFolder() + selected_->id;
    const std::wstring user = folder + L"\\Preset4.OVP";
    ASSERT_EQ(orvoSetPreset(4), 0u);
    ASSERT_EQ(orvoSetWidth(1111), 0u);
    ASSERT_EQ(orvoSavePreset(), 0u);
    const auto first = orvo::wine::ReadWholeFile(user);
    ASSERT_TRUE(first);
    EXPECT_EQ(orvo::wine::WordAt(*first, widthAt), 1111);
    const uint64_t firstFile = FileIndex(user);

    ASSERT_EQ(orvoSetWidth(2222), 0u);
    EXPECT_EQ(orvoSavePreset(), 0u);
    const auto second = orvo::wine::ReadWholeFile(user);
    ASSERT_TRUE(second);
    EXPECT_EQ(orvo::wine::WordAt(*second, widthAt), 2222);
    EXPECT_EQ(second->size(), first->size());
    EXPECT_NE(FileIndex(user), firstFile) << "the earlier save was written in place";
    EXPECT_EQ(FolderNames(folder), std::vector<std::wstring>{L"Preset4.OVP"});

    HANDLE holder = CreateFileW(user.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ASSERT_EQ(orvoSetWidth(3333), 0u);
    EXPECT_EQ(orvoSavePreset(), ORVO_ERROR);
    CloseHandle(holder);
    EXPECT_EQ(orvo::wine::ReadWholeFile(user), second);
    EXPECT_EQ(FolderNames(folder), std::vector<std::wstring>{L"Preset4.OVP"}) << "a temporary file was left";
    EXPECT_EQ(orvoSavePreset(), 0u);
    EXPECT_EQ(orvo::wine::WordAt(*orvo::wine::ReadWholeFile(user), widthAt), 3333);
}

}  // namespace
