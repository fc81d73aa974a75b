// Listing, reading and setting the topology controls that discovery found.
// The list and the ranges come from the ControlTable; values always go to the
// device, found by walking the endpoint's topology again.
#include <mutex>
#include <string>
#include <string_view>

#include "controls/control_walk.h"
#include "endpoints/topology.h"
#include "core/exports.h"
#include "core/names.h"
#include "core/state.h"
#include "endpoints/scan.h"

namespace orvo {

using platform::Ref;

namespace {

// Copies the table row of a valid endpoint index and control number.
bool CopyEntry(Direction dir, int32_t index, int32_t control, ControlEntry& out) {
    // Refusing negative numbers here keeps the casts below from wrapping -1 into a huge unsigned
    // value.
    if (!ValidIndex(dir, index) || control < 0) return false;
    const uint32_t endpoint = static_cast<uint32_t>(index);
    // An index the platform list accepts can still lie past the table's rows, so it has to be
    // checked before it is used as a subscript.
    if (endpoint >= kMaxEndpoints) return false;
    LibState& g = State();
    // Count and row are read under one shared lock, so they belong together. The caller gets its
    // own copy and works on it after the lock is gone.
    std::shared_lock lock(g.tablesLock);
    const ControlTable& table = g.controls[dir];
    // With a count of 3, controls 0 to 2 pass and 3 is refused.
    if (static_cast<uint32_t>(control) >= table.count[endpoint]) return false;
    out = table.entries[endpoint][control];
    return true;
}

// An endpoint without controls gives 0, while an index outside the list or the table gives kError,
// so callers must tell the two apart.
uint32_t ControlCount(Direction dir, int32_t index) {
    if (!ValidIndex(dir, index) || static_cast<uint32_t>(index) >= kMaxEndpoints) return kError;
    LibState& g = State();
    std::shared_lock lock(g.tablesLock);
    return g.controls[dir].count[index];
}

// The name is delivered when both nameSize and name are given; if either is null it is skipped
// without an error and the type can still be fetched.
uint32_t ControlInfo(Direction dir, int32_t index, int32_t control, int32_t* nameSize, char* name, uint32_t* type) {
    ControlEntry entry;
    if (!CopyEntry(dir, index, control, entry)) return kError;
    if (nameSize && name) {
        const std::u16string_view text(entry.name, IdLength(entry.name));
        // A failed copy returns before the type is stored, so after an error the caller's type is
        // unchanged.
        if (!CopyName(text, nameSize, name, NameEncoding::Multibyte)) return kError;
    }
    if (type) *type = entry.type;
    return 0;
}

// Answers from the copied table row without touching the device. Each output pointer may be null,
// and on an error none of them is written.
uint32_t ControlRange(Direction dir, int32_t index, int32_t control, int32_t* minimum, int32_t* maximum,
                      int32_t* step) {
    ControlEntry entry;
    if (!CopyEntry(dir, index, control, entry)) return kError;
    if (minimum) *minimum = entry.minimum;
    if (maximum) *maximum = entry.maximum;
    if (step) *step = entry.step;
    return 0;
}

// A control has no identity beyond its position in the walk: number 2 is the third part
// ControlWalk yields. Changing which parts the walk accepts, or their order, therefore renumbers
// the controls and must stay in step with the table.
uint32_t ReadControl(const Ref<platform::Part>& start, Direction dir, int32_t control) {
    ControlWalk walk(dir, start);
    FoundControl found;
    for (int32_t number = 0; walk.Next(found); ++number) {
        if (number != control) continue;
        if (found.type == kVolumeStage) {
            float db = 0;
            int32_t tenths = 0;
            // Channel 0 is enough, because the walk accepts a volume stage only when it has
            // exactly one channel.
            if (!found.level->GetLevel(0, db) || !DbToTenths(db, tenths)) return kError;
            // Levels are often negative and travel as raw 32-bit patterns: -12.5 dB is -125 tenths
            // and returns as 4294967171, which the caller must cast back to int32_t.
            return static_cast<uint32_t>(tenths);
        }
        Ref<platform::OnOffControl> onOff;
        int32_t enabled = 0;
        // The other types the walk yields are switches, and found.iface says which on/off
        // interface to activate on the part.
        if (!found.part->ActivateOnOff(found.iface, onOff) || !onOff->GetEnabled(enabled)) return kError;
        return static_cast<uint32_t>(enabled);
    }
    // The path ended before reaching the wanted number, for instance because the topology now has
    // fewer controls than the table.
    return kError;
}

// Counts parts exactly as ReadControl does, so a number reads and writes the same control. The
// value means tenths of a decibel for a volume stage and an on/off flag for the rest.
uint32_t WriteControl(const Ref<platform::Part>& start, Direction dir, int32_t control, int32_t value) {
    ControlWalk walk(dir, start);
    FoundControl found;
    for (int32_t number = 0; walk.Next(found); ++number) {
        if (number != control) continue;
        // The value goes to the platform as given, not limited to the range,
        // and a call the platform refuses still counts as done.
        if (found.type == kVolumeStage) {
            found.level->SetLevel(0, TenthsToDb(value));
            return 0;
        }
        Ref<platform::OnOffControl> onOff;
        if (found.part->ActivateOnOff(found.iface, onOff)) onOff->SetEnabled(value);
        return 0;
    }
    // The one failure reported here is that the walk never reached this control number.
    return kError;
}

// Enumerates the direction afresh, takes the endpoint at the index and runs
// `run` on each connector's adapter-side part; the last connector's result
// counts. The endpoint must still be the one the table row was built from, so
// that a changed platform list never switches a control on another device.
template <class Run>
uint32_t OnEndpointPaths(Direction dir, int32_t index, Run&& run) {
    Ref<platform::DeviceEnumerator> enumerator = GetEnumerator();
    Ref<platform::DeviceCollection> collection;
    Ref<platform::Device> device;
    std::u16string id;
    // The order matters: each call fills the object the next one uses, and the chain stops at the
    // first failure.
    if (!enumerator || !enumerator->EnumAudioEndpoints(FlowOf(dir), platform::kScanStateMask, collection) ||
        !collection->Item(static_cast<uint32_t>(index), device) || !device->GetId(id))
        return kError;
    // If the list was A, B, C and A has gone, index 1 now names C while the table still holds B,
    // so the call fails here.
    if (!IdsEqual(id.c_str(), CopyId(dir, static_cast<uint32_t>(index)).data())) return kError;
    // The result of the last connector walked counts; none at all is a failure.
    uint32_t result = kError;
    // A write reaches every part handed over here, although just one result is returned.
    ForEachAdapterPart(device, [&](const Ref<platform::Part>& part) { result = run(part); });
    return result;
}

// The row's contents go unused; fetching it rejects bad index and control numbers before any
// device work. Its lock is already released when the slower platform calls start.
uint32_t ControlValue(Direction dir, int32_t index, int32_t control) {
    ControlEntry entry;
    if (!CopyEntry(dir, index, control, entry)) return kError;
    return OnEndpointPaths(dir, index,
                           [&](const Ref<platform::Part>& part) { return ReadControl(part, dir, control); });
}

// The callback captures the arguments by reference, so OnEndpointPaths must finish running it
// before returning.
uint32_t SetControlValue(Direction dir, int32_t index, int32_t control, int32_t value) {
    ControlEntry entry;
    if (!CopyEntry(dir, index, control, entry)) return kError;
    return OnEndpointPaths(dir, index,
                           [&](const Ref<platform::Part>& part) { return WriteControl(part, dir, control, value); });
}

}  // namespace

}  // namespace orvo

using orvo::kPlayback;
using orvo::kRecord;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumPlaybackControls(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::ControlCount(kPlayback, index);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackControlInfo(int32_t index, int32_t control, int32_t* nameSize,
                                                             char* name, uint32_t* type) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::ControlInfo(kPlayback, index, control, nameSize, name, type);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackControlRange(int32_t index, int32_t control, int32_t* minimum,
                                                              int32_t* maximum, int32_t* step) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::ControlRange(kPlayback, index, control, minimum, maximum, step);
}

// The result must be read as signed for a volume stage and as a flag for a switch.
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackControlValue(int32_t index, int32_t control) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::ControlValue(kPlayback, index, control);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetPlaybackControlValue(int32_t index, int32_t control, int32_t value) {
    if (!ORVO_ENTER(index, control, value)) return ORVO_ERROR;
    return orvo::SetControlValue(kPlayback, index, control, value);
}

// Record endpoints can list volume stages besides the switches, since the walk accepts those for
// kRecord alone.
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumRecordControls(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::ControlCount(kRecord, index);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordControlInfo(int32_t index, int32_t control, int32_t* nameSize,
                                                           char* name, uint32_t* type) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::ControlInfo(kRecord, index, control, nameSize, name, type);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordControlRange(int32_t index, int32_t control, int32_t* minimum,
                                                            int32_t* maximum, int32_t* step) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::ControlRange(kRecord, index, control, minimum, maximum, step);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordControlValue(int32_t index, int32_t control) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::ControlValue(kRecord, index, control);
}

// For a volume stage, -125 asks for -12.5 dB.
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetRecordControlValue(int32_t index, int32_t control, int32_t value) {
    if (!ORVO_ENTER(index, control, value)) return ORVO_ERROR;
    return orvo::SetControlValue(kRecord, index, control, value);
}
