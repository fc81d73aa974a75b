#include "presets/seeding.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/text.h"
#include "params/store.h"
#include "platform/platform.h"
#include "presets/preset_files.h"

namespace orvo {

namespace {

void DecideOemMode() {
    LibState& g = State();
    platform::System& sys = platform::Sys();
    std::u16string value, refPreset1;
    if (!ProgramDataFolder(80, value)) return;
    if (!JoinBounded(refPreset1, {value, u"\\Orvolan\\Presets\\RefPreset1.OVP"}) ||
        !sys.OpenFile(refPreset1.c_str(), "rb"))
        g.oemMode.store(1);
    std::unique_ptr<platform::RegistryKey> key;
    if (sys.RegOpenKey(u"Software\\Orvolan", platform::kKeyAllAccess64, key) == platform::kErrorSuccess)
        key->SetValue(u"ProgramData", platform::kRegSz, value.c_str(),
                      static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t)));
}

// Closes the commit gate on every way out, so a failed seeding leaves it shut.
struct SeedingScope {
    LibState& g;
    ~SeedingScope() { g.seedingInProgress.store(0); }
};

}  // namespace

namespace {

// What a fresh block of each endpoint would start from: its user preset 1,
// else reference preset 1 (in OEM mode the OEM or base preset). Read outside
// the block lock, so a preset file that is slow to open holds up no getter,
// setter or monitor pass; the lifecycle lock keeps the table still.
struct FirstPresets {
    std::optional<PresetRegion> user[kMaxEndpoints];
    std::optional<PresetRegion> reference;
};

void ReadFirstPresets(const std::vector<uint32_t>& rows, FirstPresets& presets) {
    bool needReference = false;
    for (const uint32_t i : rows) {
        PresetRegion region;
        if (i < kMaxEndpoints && ReadPreset(1, true, CopyId(kPlayback, i).data(), region) == 0)
            presets.user[i] = region;
        else
            needReference = true;
    }
    PresetRegion region;
    if (needReference && ReadPreset(1, false, std::u16string(), region) == 0) presets.reference = region;
}

// Each endpoint's block from its store, under the block lock (held by the
// caller); the rows whose store holds none are left in `unseeded`. Each
// endpoint is visited by its row: the selection the client sees (and the
// effect gate) never names an endpoint on the way. The kind answers only on an
// available library; during a start-up it stays what the last endpoint
// visited (or, first, the selection) gave.
void ReloadRows(std::vector<uint32_t>& unseeded) {
    LibState& g = State();
    uint32_t kind = g.selectedEffectKind.load();
    for (uint32_t i = 0; i < g.lists[kPlayback].count.load(); ++i) {
        // An id that cannot name a store key (too long for it, or holding a
        // separator or "..") gets no block; the start-up goes on, and only
        // the store and preset operations fail while it is selected.
        std::u16string subkey;
        if (!StoreSubkeyOfRow(i, subkey)) continue;
        orvoGetPlaybackDeviceInfo(static_cast<int32_t>(i), nullptr, nullptr, nullptr, nullptr, &kind);
        if (kind == ORVO_EFFECT_NONE) continue;
        if (ReloadParamDataOf(i) != 0) unseeded.push_back(i);
    }
}

// Seeds the rows from their first presets, under the block lock (held by the
// caller). A store that another process filled meanwhile keeps its block.
uint32_t SeedRows(const std::vector<uint32_t>& rows, const FirstPresets& presets) {
    LibState& g = State();
    SeedingScope scope{g};
    for (const uint32_t i : rows) {
        if (ReloadParamDataOf(i) == 0) continue;
        SetFirstRunDefaults(g.block);
        const std::optional<PresetRegion>& first =
            i < kMaxEndpoints && presets.user[i] ? presets.user[i] : presets.reference;
        if (!first) return kError;
        ApplyPreset(g.block, *first);
        // A store that takes no block (a damaged value, a full disk) costs
        // this endpoint its block, not the library its start-up: the
        // endpoint is passed over as one whose id names no store key, and
        // its store operations fail while it is selected.
        g.seedingInProgress.store(1);
        CommitParamDataOf(i);
        g.seedingInProgress.store(0);
    }
    return 0;
}

}  // namespace

uint32_t SeedParamData() {
    LibState& g = State();
    g.oemMode.store(0);
    DecideOemMode();
    // Mostly every store holds its block already: the presets (a file or two
    // per endpoint) are read only for the endpoints whose store holds none.
    std::vector<uint32_t> unseeded;
    {
        std::lock_guard lock(g.blockLock);
        ReloadRows(unseeded);
        if (unseeded.empty()) {
            ReloadParamData();
            return 0;
        }
    }
    FirstPresets presets;
    ReadFirstPresets(unseeded, presets);
    std::lock_guard lock(g.blockLock);
    if (SeedRows(unseeded, presets) != 0) return kError;
    ReloadParamData();
    return 0;
}

}  // namespace orvo
