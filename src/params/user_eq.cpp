// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQType() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQNumBands() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQBandFreq(int32_t /*band*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetUserEQBandFreq(int32_t band, int32_t value) {
    if (!ORVO_ENTER(band, value)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQBandQ(int32_t /*band*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetUserEQBandQ(int32_t band, int32_t value) {
    if (!ORVO_ENTER(band, value)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQBandGain(int32_t /*band*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetUserEQBandGain(int32_t band, int32_t value) {
    if (!ORVO_ENTER(band, value)) return ORVO_ERROR;
    return ORVO_ERROR;
}
