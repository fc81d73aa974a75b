/*
 * Answers questions about an endpoint's jacks from the tables the last scan filled, without
 * calling the platform. The exports pass the entry gate and hand their direction to two shared
 * helpers, which check the endpoint index and read under the shared tables lock. The scan writes
 * those rows under the same lock held exclusively, so a description is not read while it is being
 * replaced.
 */
#include <shared_mutex>

#include "core/exports.h"
#include "core/state.h"

namespace orvo {

namespace {

uint32_t NumJacks(Direction dir, int32_t index) {
    if (!ValidIndex(dir, index)) return kError;
    LibState& g = State();
    std::shared_lock lock(g.tablesLock);
    return g.lists[dir].jackCount[index];
}

uint32_t JackInfo(Direction dir, int32_t index, int32_t jack, uint32_t* const fields[7]) {
    if (!ValidIndex(dir, index)) return kError;
    LibState& g = State();
    platform::JackDescription d;
    {
        std::shared_lock lock(g.tablesLock);
        // The cast folds the negative case into the upper bound: -1 becomes 4294967295 and fails
        // the count test.
        const uint32_t n = static_cast<uint32_t>(jack);
        if (n >= g.lists[dir].jackCount[index] || n >= kMaxJacks) return kError;
        // Copied whole, so that all seven values belong to one description and the caller's memory
        // is written after the lock is released.
        d = g.lists[dir].jacks[index][n];
    }
    // The order must match the fields arrays built in both exports, because values and pointers
    // are paired by position alone.
    const uint32_t values[7] = {d.channelMapping, d.color,          d.connectionType, d.geoLocation,
                                d.genLocation,    d.portConnection, d.isConnected};
    // A null pointer means the caller does not want that value.
    for (int f = 0; f < 7; ++f)
        if (fields[f]) *fields[f] = values[f];
    return 0;
}

}  // namespace

}  // namespace orvo

using namespace orvo;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumPlaybackJacks(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return NumJacks(kPlayback, index);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackJackInfo(int32_t index, int32_t jack, uint32_t* channelMapping,
                                                          uint32_t* color, uint32_t* connectionType,
                                                          uint32_t* geoLocation, uint32_t* genLocation,
                                                          uint32_t* portConnection, uint32_t* isConnected) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    uint32_t* const fields[7] = {channelMapping, color, connectionType, geoLocation,
                                 genLocation,    portConnection, isConnected};
    return JackInfo(kPlayback, index, jack, fields);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumRecordJacks(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return NumJacks(kRecord, index);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordJackInfo(int32_t index, int32_t jack, uint32_t* channelMapping,
                                                        uint32_t* color, uint32_t* connectionType,
                                                        uint32_t* geoLocation, uint32_t* genLocation,
                                                        uint32_t* portConnection, uint32_t* isConnected) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    uint32_t* const fields[7] = {channelMapping, color, connectionType, geoLocation,
                                 genLocation,    portConnection, isConnected};
    return JackInfo(kRecord, index, jack, fields);
}
