// Listing endpoints, their names, effect kinds and states, and selecting one of each direction.
#include <mutex>
#include <string>

#include "core/exports.h"
#include "core/names.h"
#include "core/state.h"
#include "params/store.h"
#include "platform/effect_classes.h"

namespace orvo {

using platform::Ref;

namespace {

// Builds the braced lower-case text of a GUID, in groups of 8-4-4-4-12 digits, so that a class id
// can be compared with the string an endpoint's property holds.
std::u16string GuidText(const platform::Guid& g) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::u16string s = u"{";
    auto put = [&](uint64_t v, int digits) {
        // Takes the highest digit first and keeps leading zeros: put(0x1A, 4) shifts by 12, 8, 4
        // and 0 bits and appends "001a".
        for (int d = digits - 1; d >= 0; --d) s.push_back(static_cast<char16_t>(kHex[(v >> (4 * d)) & 0xF]));
    };
    put(g.data1, 8);
    s.push_back(u'-');
    put(g.data2, 4);
    s.push_back(u'-');
    put(g.data3, 4);
    s.push_back(u'-');
    // The first two bytes of data4 form the fourth group and the other six the fifth; they are
    // taken byte by byte, so the machine's byte order plays no part.
    put(g.data4[0], 2);
    put(g.data4[1], 2);
    s.push_back(u'-');
    for (int i = 2; i < 8; ++i) put(g.data4[i], 2);
    s.push_back(u'}');
    return s;
}

// Goes from a row to a live device by way of its id, since the platform is asked by id and not by
// position. The callers check the index with ValidIndex first, as the cast would turn a negative
// one into a huge row number. Fails when there is no enumerator, which is the case once a
// shut-down has taken it.
bool OpenDevice(Direction dir, int32_t index, Ref<platform::Device>& device) {
    const EndpointId id = CopyId(dir, static_cast<uint32_t>(index));
    Ref<platform::DeviceEnumerator> enumerator = GetEnumerator();
    return enumerator && enumerator->GetDevice(id.data(), device);
}

// A name property must be a string that is really there.
bool ReadName(const Ref<platform::PropertyStore>& store, const platform::PropertyKey& key, std::u16string& out) {
    // The type is tested before the string is taken, and out keeps its earlier content on failure.
    platform::PropVariant value;
    if (!store->GetValue(key, value) || value.type != platform::VarType::LpWStr || !value.hasPayload) return false;
    out = std::move(value.str);
    return true;
}

// Finds which known effect class is installed on an endpoint. Playback looks at the post-mix
// property and record at the pre-mix one, each against its own class table. A missing property,
// one that is not a string, and a class the table does not hold all give ORVO_EFFECT_NONE, so the
// caller cannot tell them apart and does not treat them as errors.
uint32_t EffectKindOf(Direction dir, const Ref<platform::PropertyStore>& store) {
    platform::PropVariant value;
    const platform::PropertyKey& key =
        dir == kPlayback ? platform::kPkeyFxPostMixEffectClsid : platform::kPkeyFxPreMixEffectClsid;
    if (!store->GetValue(key, value) || value.type != platform::VarType::LpWStr || !value.hasPayload)
        return ORVO_EFFECT_NONE;
    // Generic, so that one loop serves both tables even if their array types differ.
    auto match = [&](const auto& classes) -> uint32_t {
        for (const EffectClass& c : classes)
            if (IdsEqual(GuidText(c.clsid).c_str(), value.str.c_str())) return c.kind;
        return ORVO_EFFECT_NONE;
    };
    return dir == kPlayback ? match(kPlaybackEffectClasses) : match(kRecordEffectClasses);
}

// Each output is optional: a text is fetched only when both its size pointer and its buffer are
// given, so passing null for one of them skips it without an error. The outputs are filled in
// order and the first failure ends the call, so after kError the name may already be written while
// effectKind is untouched.
uint32_t DeviceInfo(Direction dir, int32_t index, int32_t* nameSize, char* name, int32_t* adapterSize, char* adapter,
                    uint32_t* effectKind) {
    if (!ValidIndex(dir, index)) return kError;
    Ref<platform::Device> device;
    Ref<platform::PropertyStore> store;
    if (!OpenDevice(dir, index, device) || !device->OpenPropertyStore(store)) return kError;
    std::u16string text;
    if (nameSize && name) {
        if (!ReadName(store, platform::kPkeyDeviceDesc, text) ||
            !CopyName(text, nameSize, name, NameEncoding::Ansi))
            return kError;
    }
    if (adapterSize && adapter) {
        if (!ReadName(store, platform::kPkeyDeviceInterfaceFriendlyName, text) ||
            !CopyName(text, adapterSize, adapter, NameEncoding::Ansi))
            return kError;
    }
    if (effectKind) *effectKind = EffectKindOf(dir, store);
    return 0;
}

// An empty list is answered here with kError, as a null id is, before any search.
uint32_t DeviceIndex(Direction dir, const orvo_wchar* id) {
    if (!id || State().lists[dir].count.load() == 0) return kError;
    return FindId(dir, reinterpret_cast<const char16_t*>(id));
}

// Asks the platform at the time of the call instead of using anything the scan stored, so a device
// unplugged since then is reported as such. The platform's state constants become the export's own
// numbers 0 to 3.
uint32_t DeviceState(Direction dir, int32_t index) {
    if (!ValidIndex(dir, index)) return kError;
    Ref<platform::Device> device;
    uint32_t state = 0;
    if (!OpenDevice(dir, index, device) || !device->GetState(state)) return kError;
    switch (state) {
    case platform::kStateActive:
        return 0;
    case platform::kStateDisabled:
        return 1;
    case platform::kStateNotPresent:
        return 2;
    case platform::kStateUnplugged:
        return 3;
    // A value that is none of the four states is passed on unchanged.
    default:
        return state;
    }
}

}  // namespace

}  // namespace orvo

using namespace orvo;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumPlaybackDevices() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return State().lists[kPlayback].count.load();
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumRecordDevices() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return State().lists[kRecord].count.load();
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackDeviceInfo(int32_t index, int32_t* nameSize, char* name,
                                                            int32_t* adapterSize, char* adapter,
                                                            uint32_t* effectKind) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return DeviceInfo(kPlayback, index, nameSize, name, adapterSize, adapter, effectKind);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordDeviceInfo(int32_t index, int32_t* nameSize, char* name,
                                                          int32_t* adapterSize, char* adapter, uint32_t* effectKind) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return DeviceInfo(kRecord, index, nameSize, name, adapterSize, adapter, effectKind);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackDeviceIndex(const orvo_wchar* id) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return DeviceIndex(kPlayback, id);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordDeviceIndex(const orvo_wchar* id) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return DeviceIndex(kRecord, id);
}

// The scan stores kError here when the platform names no default endpoint or when the default is
// not among the listed rows, so callers must check the result before using it as an index.
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetDefaultPlaybackDevice() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return State().lists[kPlayback].defaultIndex.load();
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetDefaultRecordDevice() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return State().lists[kRecord].defaultIndex.load();
}

// A scan that matches no row leaves the earlier selection in place, so after the list has become
// empty or shorter this index may lie outside the current count.
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetSelectedPlaybackDevice() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return State().lists[kPlayback].selected.load();
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetSelectedRecordDevice() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return State().lists[kRecord].selected.load();
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetSelectedPlaybackDevice(int32_t index) {
    if (!ORVO_ENTER(index)) return ORVO_ERROR;
    if (!ValidIndex(kPlayback, index)) return ORVO_ERROR;
    LibState& g = State();
    // The new selection and its block arrive together for the monitor thread.
    std::lock_guard lock(g.blockLock);
    // Stored before the reload, which is given no index and has to find the new selection in the
    // shared state.
    g.lists[kPlayback].selected.store(static_cast<uint32_t>(index));
    ReloadParamData();
    return 0;
}

// Stores the index alone: unlike the playback setter it takes no block lock and reloads no
// parameters.
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetSelectedRecordDevice(int32_t index) {
    if (!ORVO_ENTER(index)) return ORVO_ERROR;
    if (!ValidIndex(kRecord, index)) return ORVO_ERROR;
    State().lists[kRecord].selected.store(static_cast<uint32_t>(index));
    return 0;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackDeviceState(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return DeviceState(kPlayback, index);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordDeviceState(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return DeviceState(kRecord, index);
}
