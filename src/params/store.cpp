#include "params/store.h"

#include <mutex>

#include "core/state.h"
#include "core/text.h"
#include "core/trace.h"

namespace orvo {

namespace {

template <class Text>
bool StoreSubkeyOfSelection(Text& subkey) {
    const EndpointList& list = State().lists[kPlayback];
    const uint32_t selected = list.selected.load();
    if (selected >= list.count.load()) return false;
    const EndpointId id = CopyId(kPlayback, selected);
    const std::u16string_view idText(id.data());
    return SafeIdComponent(idText) && JoinBounded(subkey, {u"Software\\Orvolan\\", idText});
}

}  // namespace

bool SelectedStoreSubkey(std::u16string& subkey) { return StoreSubkeyOfSelection(subkey); }
bool SelectedStoreSubkey(PathBuffer& subkey) { return StoreSubkeyOfSelection(subkey); }

bool OpenSelectedStoreKey(std::unique_ptr<platform::RegistryKey>& key) {
    PathBuffer subkey;
    return SelectedStoreSubkey(subkey) &&
           platform::Sys().RegOpenKey(subkey.c_str(), platform::kKeyAllAccess64, key) == platform::kErrorSuccess;
}

uint32_t ReloadParamData() {
    std::unique_ptr<platform::RegistryKey> key;
    if (!OpenSelectedStoreKey(key)) return kError;
    // Read into a local buffer first, so a value the block cannot hold changes nothing.
    uint8_t bytes[kParamBlockBytes];
    uint32_t size = sizeof bytes;
    if (key->GetValue(u"ParamData", platform::kRrfRtRegBinary, nullptr, bytes, size) != platform::kErrorSuccess)
        return kError;
    BlockFromBytes(State().block, bytes, size);
    return 0;
}

uint32_t CommitParamData() {
    LibState& g = State();
    if (!g.seedingInProgress.load() && (g.available.load() != 1 || !EffectGateOpen())) return kError;
    PathBuffer subkey;
    std::unique_ptr<platform::RegistryKey> key;
    if (!SelectedStoreSubkey(subkey) ||
        platform::Sys().RegCreateKey(subkey.c_str(), platform::kKeyAllAccess64, key) != platform::kErrorSuccess)
        return kError;
    const uint32_t now = platform::Sys().TickCount();
    key->SetValue(u"ParamDataTime", platform::kRegDword, &now, sizeof now);
    uint8_t bytes[kParamBlockBytes];
    BlockToBytes(g.block, bytes);
    // A block that did not reach the store is reported, and nobody is woken for it.
    if (key->SetValue(u"ParamData", platform::kRegBinary, bytes, sizeof bytes) != platform::kErrorSuccess)
        return kError;
    key.reset();
    std::shared_ptr<platform::Event> commit;
    {
        std::lock_guard lock(g.eventsLock);
        commit = g.commitEvent;
    }
    if (commit) commit->Pulse();
    return 0;
}

}  // namespace orvo
