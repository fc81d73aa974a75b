// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoInit() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoFree() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}
