// Preset files below "<ProgramData>\Orvolan\Presets\": numbered reference
// presets, the base and OEM presets, and per-endpoint user presets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// Loads reference preset n, or with `fromUser` the selected endpoint's user
// preset n (in OEM mode: the OEM preset, failing that the base preset) into the
// preset region over its defaults. The caller holds State().blockLock.
uint32_t LoadPreset(int32_t n, bool fromUser);

}  // namespace orvo
