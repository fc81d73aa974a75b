// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumPlaybackJacks(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackJackInfo(int32_t /*index*/, int32_t /*jack*/, uint32_t* /*channelMapping*/, uint32_t* /*color*/, uint32_t* /*connectionType*/, uint32_t* /*geoLocation*/, uint32_t* /*genLocation*/, uint32_t* /*portConnection*/, uint32_t* /*isConnected*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumRecordJacks(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordJackInfo(int32_t /*index*/, int32_t /*jack*/, uint32_t* /*channelMapping*/, uint32_t* /*color*/, uint32_t* /*connectionType*/, uint32_t* /*geoLocation*/, uint32_t* /*genLocation*/, uint32_t* /*portConnection*/, uint32_t* /*isConnected*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}
