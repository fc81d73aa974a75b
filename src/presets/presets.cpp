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

// Writes the region over the copied reference preset and puts it on the disk.
// Any failed step is reported, so a save never claims success for a file that
// holds only the copy.
bool WriteRegion(const std::u16string& path, const uint8_t (&region)[kPresetRegionBytes]) {
    std::unique_ptr<platform::File> file = platform::Sys().OpenFile(path.c_str(), "rb+");
    if (!file) return false;
    if (!file->Seek(kPresetFileRegionOffset)) return false;
    const bool written = file->Write(region, sizeof region) == sizeof region && file->Flush();
    const bool closed = file->Close();
    return written && closed;
}

// The new user preset is built in a file of its own beside the old one and
// moved over it only once it is complete: a save that fails, or a process
// that dies or a disk that fills up part-way, leaves the earlier save as it
// was (never an empty file or a bare copy of the reference preset), and the
// unfinished file is removed.
bool SaveBeside(const std::u16string& endpointFolder, const std::u16string& referencePath,
                const std::u16string& userPath, const uint8_t (&region)[kPresetRegionBytes]) {
    platform::System& sys = platform::Sys();
    std::u16string temporary;
    if (!sys.CreateTemporaryFile(endpointFolder.c_str(), temporary)) return false;
    // The reference preset supplies everything around the region.
    const bool saved = sys.CopyFile(referencePath.c_str(), temporary.c_str(), false) &&
                       WriteRegion(temporary, region) && sys.MoveFileReplacing(temporary.c_str(), userPath.c_str());
    if (!saved) sys.DeleteFile(temporary.c_str());
    return saved;
}

// The selected playback endpoint at one moment. A preset file is read with no
// lock held; the bytes are applied only if the selection is still the one the
// file was chosen for (a selection changes the block under the block lock).
struct Selection {
    uint32_t index = 0;
    EndpointId id{};
    bool operator==(const Selection& other) const {
        return index == other.index && IdsEqual(id.data(), other.id.data());
    }
};

Selection CurrentSelection() {
    Selection s;
    s.index = State().lists[kPlayback].selected.load();
    s.id = CopyId(kPlayback, s.index);
    return s;
}

// A client that keeps changing the selection meanwhile gets a failure instead of an endless retry.
constexpr int kAttempts = 8;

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
    for (int attempt = 0; attempt < orvo::kAttempts; ++attempt) {
        const orvo::Selection selection = orvo::CurrentSelection();
        std::u16string id;
        if (!orvo::SelectedPresetEndpointId(id)) id.clear();
        orvo::PresetRegion region;
        // A failed read leaves the block as it was.
        if (orvo::ReadPreset(preset, true, id, region) != 0 && orvo::ReadPreset(preset, false, id, region) != 0)
            return kError;
        std::lock_guard lock(g.blockLock);
        if (!(orvo::CurrentSelection() == selection)) continue;
        orvo::ApplyPreset(g.block, region);
        g.block.Preset = preset;
        return orvo::CommitParamData();
    }
    return kError;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPreset() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    if (orvo::OemMode()) return kError;
    const orvo::LibState& g = State();
    return static_cast<uint32_t>(g.Published(g.block.Preset));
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
    return orvo::SaveBeside(endpointFolder, referencePath, userPath, region) ? 0 : kError;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoResetPreset() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    orvo::LibState& g = State();
    for (int attempt = 0; attempt < orvo::kAttempts; ++attempt) {
        // The endpoint and the preset number come from one moment; the file
        // work runs with no lock held, and the load is applied and committed
        // only if both are still what they were.
        orvo::Selection selection;
        int32_t preset;
        std::u16string folder, endpointFolder, userPath, id;
        {
            std::lock_guard lock(g.blockLock);
            selection = orvo::CurrentSelection();
            preset = g.block.Preset;
            if (!orvo::PresetFolder(orvo::kSaveProgramDataUnits, folder) ||
                !orvo::EndpointPresetFolder(folder, endpointFolder) ||
                !orvo::UserPresetPath(endpointFolder, preset, userPath) || !orvo::SelectedPresetEndpointId(id))
                return kError;
        }
        orvo::platform::Sys().DeleteFile(userPath.c_str());
        // In OEM mode this is the OEM or base preset; a failed load keeps the block and still commits.
        orvo::PresetRegion region;
        const bool loaded = orvo::ReadPreset(preset, false, id, region) == 0;
        std::lock_guard lock(g.blockLock);
        if (!(orvo::CurrentSelection() == selection) || g.block.Preset != preset) continue;
        if (loaded) orvo::ApplyPreset(g.block, region);
        return orvo::CommitParamData();
    }
    return kError;
}
