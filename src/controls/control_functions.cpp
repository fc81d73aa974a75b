// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumPlaybackControls(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackControlInfo(int32_t /*index*/, int32_t /*control*/, int32_t* /*nameSize*/, char* /*name*/, uint32_t* /*type*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackControlRange(int32_t /*index*/, int32_t /*control*/, int32_t* /*minimum*/, int32_t* /*maximum*/, int32_t* /*step*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackControlValue(int32_t /*index*/, int32_t /*control*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetPlaybackControlValue(int32_t index, int32_t control, int32_t value) {
    if (!ORVO_ENTER(index, control, value)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumRecordControls(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordControlInfo(int32_t /*index*/, int32_t /*control*/, int32_t* /*nameSize*/, char* /*name*/, uint32_t* /*type*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordControlRange(int32_t /*index*/, int32_t /*control*/, int32_t* /*minimum*/, int32_t* /*maximum*/, int32_t* /*step*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordControlValue(int32_t /*index*/, int32_t /*control*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetRecordControlValue(int32_t index, int32_t control, int32_t value) {
    if (!ORVO_ENTER(index, control, value)) return ORVO_ERROR;
    return ORVO_ERROR;
}
