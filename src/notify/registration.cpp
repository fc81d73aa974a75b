// The client's notification channel: one callback, one window, one meter switch.
#include <mutex>

#include "core/exports.h"
#include "core/state.h"

namespace orvo {

namespace {

// Each registration is written as one step under notifyLock, the lock
// NotifyClient reads the target under: a reader sees the old pair or the new
// pair, never a new callback with an old context or a new window with an old
// message number.
template <class Change>
void ChangeTarget(Change change) {
    LibState& g = State();
    std::lock_guard lock(g.notifyLock);
    change(g.target);
}

}  // namespace

}  // namespace orvo

using namespace orvo;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoRegisterNotificationCallback(orvo_notify_callback callback, void* context,
                                                                   int32_t meterNotify) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    if (!callback) return ORVO_ERROR;
    ChangeTarget([&](NotifyTarget& t) {
        t.callback = callback;
        t.context = context;
        // One switch for both kinds: the latest registration of either sets it.
        State().meterNotify.store(static_cast<uint32_t>(meterNotify));
    });
    return 0;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoUnregisterNotificationCallback() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    // The context stays: only the callback decides whether one is registered.
    ChangeTarget([](NotifyTarget& t) { t.callback = nullptr; });
    return 0;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoRegisterNotificationWindow(orvo_window window, uint32_t message,
                                                                 int32_t meterNotify) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    if (!window) return ORVO_ERROR;
    ChangeTarget([&](NotifyTarget& t) {
        t.window = window;
        t.message = message;
        State().meterNotify.store(static_cast<uint32_t>(meterNotify));
    });
    return 0;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoUnregisterNotificationWindow() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    ChangeTarget([](NotifyTarget& t) { t.window = nullptr; });
    return 0;
}
