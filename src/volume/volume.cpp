// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetMasterPlaybackVolume(int32_t index, int32_t volume) {
    if (!ORVO_ENTER(index, volume)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMasterPlaybackVolume(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetMasterPlaybackMute(int32_t index, int32_t mute) {
    if (!ORVO_ENTER(index, mute)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMasterPlaybackMute(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackVolumeChannelCount(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetPlaybackChannelVolume(int32_t index, int32_t channel, int32_t volume) {
    if (!ORVO_ENTER(index, channel, volume)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackChannelVolume(int32_t /*index*/, int32_t /*channel*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetMasterRecordVolume(int32_t index, int32_t volume) {
    if (!ORVO_ENTER(index, volume)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMasterRecordVolume(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetMasterRecordMute(int32_t index, int32_t mute) {
    if (!ORVO_ENTER(index, mute)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMasterRecordMute(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordVolumeChannelCount(int32_t /*index*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetRecordChannelVolume(int32_t index, int32_t channel, int32_t volume) {
    if (!ORVO_ENTER(index, channel, volume)) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordChannelVolume(int32_t /*index*/, int32_t /*channel*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}
