// Preset files below "<ProgramData>\Orvolan\Presets\": numbered reference
// presets, the base and OEM presets, and per-endpoint user presets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/param_block.h"

namespace orvo {

// The "ProgramData" variable read into a buffer of `capacity` units; false
// when missing, empty or too long.
bool ProgramDataFolder(size_t capacity, std::u16string& value);
// "<ProgramData>\Orvolan\Presets\".
bool PresetFolder(size_t capacity, std::u16string& folder);

bool ReferencePresetPath(const std::u16string& folder, int32_t n, std::u16string& path);
// "<folder><endpoint id>" of the selected playback endpoint.
bool EndpointPresetFolder(const std::u16string& folder, std::u16string& path);
// "<endpoint folder>\Preset<n>.OVP".
bool UserPresetPath(const std::u16string& endpointFolder, int32_t n, std::u16string& path);

// The bytes a preset file holds at its preset region, as far as the file reaches.
struct PresetRegion {
    uint8_t bytes[kPresetRegionBytes] = {};
    size_t size = 0;
};

// The id of the selected playback endpoint when it can name a preset folder.
bool SelectedPresetEndpointId(std::u16string& id);

// Reads reference preset n, or with `fromUser` user preset n of the endpoint
// `endpointId` (in OEM mode: the OEM preset, failing that the base preset).
// File work only: it touches no library state beyond the OEM mode, and is
// called with no library lock held, so a file that is slow to open stalls
// nobody else.
uint32_t ReadPreset(int32_t n, bool fromUser, const std::u16string& endpointId, PresetRegion& region);

// The preset region of the block over its defaults. The caller holds State().blockLock.
void ApplyPreset(ParamBlock& block, const PresetRegion& region);

}  // namespace orvo
