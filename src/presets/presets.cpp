// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetNumPresets() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetPreset(int32_t preset) {
    if (!ORVO_ENTER(preset)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPreset() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSavePreset() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoResetPreset() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}
