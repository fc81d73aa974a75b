// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetSupportedSpeakerModes() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetSpeakerMode(int32_t mode) {
    if (!ORVO_ENTER(mode)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetSpeakerMode() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetBassMgmtMode(int32_t mode) {
    if (!ORVO_ENTER(mode)) return ORVO_ERROR;
    return ORVO_ERROR;
}
