/*
 * Builds the paths of preset files, reads the preset region out of one, and lays that region over
 * a parameter block. Reading and applying are separate steps joined by a PresetRegion, so the slow
 * file work can run without the block lock. Path builders return false instead of a path when a
 * part is missing or does not fit.
 */
#include "presets/preset_files.h"

#include "core/param_block.h"
#include "core/state.h"
#include "core/text.h"
#include "platform/platform.h"

namespace orvo {

bool ProgramDataFolder(size_t capacity, std::u16string& value) {
    return platform::Sys().GetEnvironmentVariable(u"ProgramData", capacity, value);
}

bool PresetFolder(size_t capacity, std::u16string& folder) {
    std::u16string value;
    return ProgramDataFolder(capacity, value) && JoinBounded(folder, {value, u"\\Orvolan\\Presets\\"});
}

bool ReferencePresetPath(const std::u16string& folder, int32_t n, std::u16string& path) {
    return JoinBounded(path, {folder, u"RefPreset", Decimal(n), u".OVP"});
}

// Fails when the selected index is not below the count, so an empty list always fails. `id` may
// already be overwritten when the safety check returns false.
bool SelectedPresetEndpointId(std::u16string& id) {
    const EndpointList& list = State().lists[kPlayback];
    const uint32_t selected = list.selected.load();
    if (selected >= list.count.load()) return false;
    id = CopyId(kPlayback, selected).data();
    return SafeIdComponent(id);
}

bool EndpointPresetFolder(const std::u16string& folder, std::u16string& path) {
    std::u16string id;
    return SelectedPresetEndpointId(id) && JoinBounded(path, {folder, id});
}

// With n = 3, a folder ending in "\Presets\" and id "X", EndpointPresetFolder gives "\Presets\X"
// and this appends "\Preset3.OVP".
bool UserPresetPath(const std::u16string& endpointFolder, int32_t n, std::u16string& path) {
    return JoinBounded(path, {endpointFolder, u"\\Preset", Decimal(n), u".OVP"});
}

// Returns 0 once a file has opened, even if the seek fails or nothing is read; size is then 0. On
// kError `region` is untouched. OEM mode ignores n and refuses user presets.
uint32_t ReadPreset(int32_t n, bool fromUser, const std::u16string& endpointId, PresetRegion& region) {
    const bool oem = State().oemMode.load() != 0;
    if (oem && fromUser) return kError;
    std::u16string folder, path;
    if (!PresetFolder(80, folder)) return kError;
    if (oem) {
        if (!JoinBounded(path, {folder, u"OEMPreset.OVP"})) return kError;
    } else if (fromUser) {
        // The read form names the file with a doubled separator after the folder.
        if (!SafeIdComponent(endpointId) ||
            !JoinBounded(path, {folder, u"\\", endpointId, u"\\Preset", Decimal(n), u".OVP"}))
            return kError;
    } else if (!ReferencePresetPath(folder, n, path)) {
        return kError;
    }
    platform::System& sys = platform::Sys();
    std::unique_ptr<platform::File> file = sys.OpenFile(path.c_str(), "rb");
    if (!file && oem) {
        std::u16string base;
        if (JoinBounded(base, {folder, u"BasePreset.OVP"})) file = sys.OpenFile(base.c_str(), "rb");
    }
    if (!file) return kError;
    region = PresetRegion{};
    if (file->Seek(kPresetFileRegionOffset)) region.size = file->Read(region.bytes, sizeof region.bytes);
    file->Close();
    return 0;
}

// The defaults must go in first, or they would overwrite the bytes just read; a region of size 0
// yields the defaults alone.
void ApplyPreset(ParamBlock& block, const PresetRegion& region) {
    SetPresetRegionDefaults(block);
    // A short file fills the region as far as it reaches; the defaults stay beneath.
    BlockFromBytes(block, region.bytes, region.size);
}

}  // namespace orvo
