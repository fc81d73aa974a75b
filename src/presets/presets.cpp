// The preset exports: apply a numbered preset to the selected playback
// endpoint, save the current settings as that endpoint's own version of its
// current preset, and drop that version again.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "core/exports.h"
#include "core/param_block.h"
#include "core/state.h"
#include "params/store.h"
#include "platform/platform.h"
#include "presets/preset_files.h"

namespace orvo {
namespace {

constexpr uint32_t kNumPresets = 10;
// The save and the reset read "ProgramData" into a larger buffer than the load.
constexpr size_t kSaveProgramDataUnits = 160;

bool OemMode() { return State().oemMode.load() != 0; }

// Writes the region over the copied reference preset. Any failed step is
// reported, so a save never claims success for a file that holds only the copy.
bool WriteRegion(const std::u16string& path, const uint8_t (&region)[kPresetRegionBytes]) {
    std::unique_ptr<platform::File> file = platform::Sys().OpenFile(path.c_str(), "rb+");
    if (!file) return false;
    if (!file->Seek(kPresetFileRegionOffset)) return false;
    const bool written = file->Write(region, sizeof region) == sizeof region;
    const bool closed = file->Close();
    return written && closed;
}

}  // namespace
}  // namespace orvo

using orvo::kError;
using orvo::State;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumPresets() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::OemMode() ? kError : orvo::kNumPresets;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetPreset(int32_t preset) {
    if (!ORVO_ENTER(preset)) return ORVO_ERROR;
    if (orvo::OemMode()) return kError;
    orvo::LibState& g = State();
    std::lock_guard lock(g.blockLock);
    // A failed load leaves the block as it was.
    if (orvo::LoadPreset(preset, true) != 0 && orvo::LoadPreset(preset, false) != 0) return kError;
    g.block.Preset = preset;
    return orvo::CommitParamData();
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPreset() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    if (orvo::OemMode()) return kError;
    orvo::LibState& g = State();
    std::lock_guard lock(g.blockLock);
    return static_cast<uint32_t>(g.block.Preset);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSavePreset() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    if (orvo::OemMode()) return kError;
    orvo::LibState& g = State();
    // The preset number, the region and the endpoint they are saved for come
    // from one moment: a selection changes the block under the same lock.
    int32_t preset;
    uint8_t region[orvo::kPresetRegionBytes];
    std::u16string folder, endpointFolder, userPath, referencePath;
    {
        std::lock_guard lock(g.blockLock);
        if (!orvo::PresetFolder(orvo::kSaveProgramDataUnits, folder) ||
            !orvo::EndpointPresetFolder(folder, endpointFolder))
            return kError;
        preset = g.block.Preset;
        uint8_t bytes[orvo::kParamBlockBytes];
        orvo::BlockToBytes(g.block, bytes);
        std::memcpy(region, bytes, sizeof region);
    }
    orvo::platform::System& sys = orvo::platform::Sys();
    if (sys.CreateDirectory(endpointFolder.c_str()) == orvo::platform::CreateDirectoryResult::Failed) return kError;
    if (!orvo::UserPresetPath(endpointFolder, preset, userPath) ||
        !orvo::ReferencePresetPath(folder, preset, referencePath))
        return kError;
    // The reference preset supplies everything around the region.
    if (!sys.CopyFile(referencePath.c_str(), userPath.c_str(), false)) return kError;
    return orvo::WriteRegion(userPath, region) ? 0 : kError;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoResetPreset() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    orvo::LibState& g = State();
    // The deletion, the load and the commit are one step for one endpoint and one preset number.
    std::lock_guard lock(g.blockLock);
    std::u16string folder, endpointFolder, userPath;
    if (!orvo::PresetFolder(orvo::kSaveProgramDataUnits, folder) || !orvo::EndpointPresetFolder(folder, endpointFolder))
        return kError;
    const int32_t preset = g.block.Preset;
    if (!orvo::UserPresetPath(endpointFolder, preset, userPath)) return kError;
    orvo::platform::Sys().DeleteFile(userPath.c_str());
    // In OEM mode this is the OEM or base preset; a failed load keeps the block and still commits.
    orvo::LoadPreset(preset, false);
    return orvo::CommitParamData();
}
