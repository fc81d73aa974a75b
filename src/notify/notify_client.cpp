#include "notify/notify_client.h"

#include <mutex>

#include "core/state.h"
#include "platform/platform.h"

namespace orvo {

void NotifyClient(uint32_t code, uint32_t index) {
    LibState& g = State();
    NotifyTarget target;
    {
        // The pair is read together, so a new callback is never called with an
        // old context (nor a new window posted with an old message number).
        std::lock_guard lock(g.notifyLock);
        target = g.target;
    }
    if (target.callback) {
        target.callback(target.context, code, index);
        return;
    }
    if (target.window) platform::Sys().PostMessage(target.window, target.message, code, index);
}

bool ClientRegistered() {
    LibState& g = State();
    std::lock_guard lock(g.notifyLock);
    return g.target.callback != nullptr || g.target.window != nullptr;
}

}  // namespace orvo
