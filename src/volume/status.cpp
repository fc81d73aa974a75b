// Levels, meters and processing status: copies of the effect processor's
// status record, taken in by the device sink and handed out here unchanged.
#include <cstring>
#include <mutex>

#include "core/exports.h"
#include "core/state.h"

namespace orvo {

namespace {

// Deliberately no availability test: the levels stay readable from the last
// tables after the library became unavailable.
uint32_t Level(Direction dir, int32_t index, int32_t level) {
    LibState& g = State();
    if (level < 0 || static_cast<uint32_t>(index) >= g.lists[dir].count.load() || level > 7) return kError;
    std::lock_guard lock(g.statusLock);
    return static_cast<uint32_t>(g.status[dir].entries[index].levels[level]);
}

// Both buffers are required: a null one would be written through otherwise.
uint32_t MeterData(Direction dir, int32_t index, unsigned char* meterA, unsigned char* meterB) {
    if (!ValidIndex(dir, index) || !meterA || !meterB) return kError;
    LibState& g = State();
    std::lock_guard lock(g.statusLock);
    const EndpointStatus& entry = g.status[dir].entries[index];
    std::memcpy(meterA, entry.meterA, kMeterABytes);
    std::memcpy(meterB, entry.meterB, kMeterBBytes);
    return 0;
}

}  // namespace

}  // namespace orvo

using namespace orvo;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetLevel(int32_t index, int32_t level) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return Level(kPlayback, index, level);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordLevel(int32_t index, int32_t level) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return Level(kRecord, index, level);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMeterData(int32_t index, unsigned char* meterA, unsigned char* meterB) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return MeterData(kPlayback, index, meterA, meterB);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordMeterData(int32_t index, unsigned char* meterA, unsigned char* meterB) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return MeterData(kRecord, index, meterA, meterB);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetProcessingInfo(int32_t index, uint32_t* processingState,
                                                        uint32_t* processingValue) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    if (!ValidIndex(kPlayback, index) || !processingState || !processingValue) return ORVO_ERROR;
    LibState& g = State();
    std::lock_guard lock(g.statusLock);
    const EndpointStatus& entry = g.status[kPlayback].entries[index];
    *processingState = entry.processingState;
    *processingValue = entry.processingValue;
    return 0;
}
