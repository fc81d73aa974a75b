#include "params/store.h"

#include <mutex>

#include "core/state.h"
#include "core/text.h"
#include "core/trace.h"

namespace orvo {

namespace {

template <class Text>
bool StoreSubkeyOf(uint32_t row, Text& subkey) {
    if (row >= State().lists[kPlayback].count.load()) return false;
    const EndpointId id = CopyId(kPlayback, row);
    const std::u16string_view idText(id.data());
    return SafeIdComponent(idText) && JoinBounded(subkey, {u"Software\\Orvolan\\", idText});
}

uint32_t SelectedRow() { return State().lists[kPlayback].selected.load(); }

bool OpenStoreKeyOf(uint32_t row, std::unique_ptr<platform::RegistryKey>& key) {
    PathBuffer subkey;
    return StoreSubkeyOf(row, subkey) &&
           platform::Sys().RegOpenKey(subkey.c_str(), platform::kKeyAllAccess64, key) == platform::kErrorSuccess;
}

uint32_t ReadParamDataOf(uint32_t row, uint8_t (&bytes)[kParamBlockBytes], uint32_t& size) {
    std::unique_ptr<platform::RegistryKey> key;
    if (!OpenStoreKeyOf(row, key)) return kError;
    size = sizeof bytes;
    return key->GetValue(u"ParamData", platform::kRrfRtRegBinary, nullptr, bytes, size) == platform::kErrorSuccess
               ? 0
               : kError;
}

}  // namespace

bool StoreSubkeyOfRow(uint32_t row, std::u16string& subkey) { return StoreSubkeyOf(row, subkey); }
bool StoreSubkeyOfRow(uint32_t row, PathBuffer& subkey) { return StoreSubkeyOf(row, subkey); }
bool SelectedStoreSubkey(std::u16string& subkey) { return StoreSubkeyOf(SelectedRow(), subkey); }
bool SelectedStoreSubkey(PathBuffer& subkey) { return StoreSubkeyOf(SelectedRow(), subkey); }

bool OpenSelectedStoreKey(std::unique_ptr<platform::RegistryKey>& key) { return OpenStoreKeyOf(SelectedRow(), key); }

uint32_t ReloadParamData() { return ReloadParamDataOf(SelectedRow()); }

uint32_t ReadParamData(uint8_t (&bytes)[kParamBlockBytes], uint32_t& size) {
    return ReadParamDataOf(SelectedRow(), bytes, size);
}

uint32_t ReloadParamDataOf(uint32_t row) {
    // Read into a local buffer first, so a value the block cannot hold changes nothing.
    uint8_t bytes[kParamBlockBytes];
    uint32_t size = 0;
    if (ReadParamDataOf(row, bytes, size) != 0) return kError;
    BlockFromBytes(State().block, bytes, size);
    return 0;
}

uint32_t CommitParamData() { return CommitParamDataOf(SelectedRow()); }

uint32_t CommitParamDataOf(uint32_t row) {
    LibState& g = State();
    if (!g.seedingInProgress.load() && (g.available.load() != 1 || !EffectGateOpen())) return kError;
    PathBuffer subkey;
    std::unique_ptr<platform::RegistryKey> key;
    if (!StoreSubkeyOf(row, subkey) ||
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
