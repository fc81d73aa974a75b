// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoRegisterNotificationCallback(orvo_notify_callback /*callback*/, void* /*context*/, int32_t /*meterNotify*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoUnregisterNotificationCallback() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoRegisterNotificationWindow(orvo_window /*window*/, uint32_t /*message*/, int32_t /*meterNotify*/) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoUnregisterNotificationWindow() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return ORVO_ERROR;
}
