// Shared pieces of the tests that drive OrvoComm64.dll through its exports:
// the store as the registry holds it, endpoint indices by fixture id and the
// effect classes as text.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/types.h"
#include "support/wine_fixture.h"

namespace orvo::wine {

inline constexpr size_t kParamDataBytes = 180;
inline constexpr size_t kPresetRegionBytes = kPresetWords * 4;

// Offsets of the block's words that the tests name.
inline constexpr size_t kWidthOffset = 20;
inline constexpr size_t kSubXoverFreqOffset = 140;
inline constexpr size_t kBassMgmtModeOffset = 144;
inline constexpr size_t kRoomDepthOffset = 148;
inline constexpr size_t kPresetOffset = 164;

// "ParamData" of the endpoint's store key, when it is a REG_BINARY value.
inline std::optional<std::vector<uint8_t>> StoredBlock(const wchar_t* id) {
    const auto v = ReadHklmValue(EndpointStoreKey(id).c_str(), L"ParamData");
    if (!v || v->type != REG_BINARY) return std::nullopt;
    return v->data;
}

inline int32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    int32_t v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

inline void PutWord(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// The words in which two blocks differ, as "offset: actual (expected)" lines;
// empty when they are equal.
inline std::string BlockDifferences(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    std::string s;
    if (actual.size() != expected.size())
        s += "size " + std::to_string(actual.size()) + " (" + std::to_string(expected.size()) + ")\n";
    for (size_t offset = 0; offset + 4 <= std::min(actual.size(), expected.size()); offset += 4)
        if (WordAt(actual, offset) != WordAt(expected, offset))
            s += std::to_string(offset) + ": " + std::to_string(WordAt(actual, offset)) + " (" +
                 std::to_string(WordAt(expected, offset)) + ")\n";
    return s;
}

// The block a first start-up stores for an endpoint: zeros, then Preset 1,
// SubXoverFreq 120, RoomDepth 20, and the preset region from the preset file.
inline std::vector<uint8_t> FirstRunBlock(const PresetImage& preset) {
    std::vector<uint8_t> block(kParamDataBytes, 0);
    for (size_t w = 0; w < kPresetWords; ++w) PutWord(block, 4 * w, preset.words[w]);
    PutWord(block, kSubXoverFreqOffset, 120);
    PutWord(block, kRoomDepthOffset, 20);
    PutWord(block, kPresetOffset, 1);
    return block;
}

inline uint32_t PlaybackIndex(const FixtureEndpoint& e) {
    return orvoGetPlaybackDeviceIndex(reinterpret_cast<const orvo_wchar*>(e.id));
}
inline uint32_t RecordIndex(const FixtureEndpoint& e) {
    return orvoGetRecordDeviceIndex(reinterpret_cast<const orvo_wchar*>(e.id));
}

// A class identifier as registry text, "{XXXXXXXX-XXXX-...}" in upper case.
inline std::wstring GuidText(const platform::Guid& g) {
    GUID guid;
    guid.Data1 = g.data1;
    guid.Data2 = g.data2;
    guid.Data3 = g.data3;
    for (int i = 0; i < 8; ++i) guid.Data4[i] = g.data4[i];
    wchar_t text[64];
    StringFromGUID2(guid, text, 64);
    return text;
}

// The fixture endpoint at the selected playback row.
inline const FixtureEndpoint* SelectedRenderEndpoint() {
    const uint32_t index = orvoGetSelectedPlaybackDevice();
    for (const FixtureEndpoint& e : kRenderEndpoints)
        if (PlaybackIndex(e) == index) return &e;
    return nullptr;
}

}  // namespace orvo::wine
