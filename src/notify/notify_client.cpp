#include "notify/notify_client.h"

#include <mutex>

#include "core/state.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace orvo {

namespace {

// How deep the calling thread is in client callbacks.
platform::ThreadWord gCallbackDepth;

struct CallbackScope {
    CallbackScope() { gCallbackDepth.Set(gCallbackDepth.Get() + 1); }
    ~CallbackScope() { gCallbackDepth.Set(gCallbackDepth.Get() - 1); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};

}  // namespace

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
        CallbackScope scope;
        target.callback(target.context, code, index);
        return;
    }
    if (target.window) platform::Sys().PostMessage(target.window, target.message, code, index);
}

bool NotifyWhileLive(uint32_t generation, uint32_t code, uint32_t index) {
    if (!LifeGoesOn(generation)) return false;
    NotifyClient(code, index);
    return LifeGoesOn(generation);
}

bool ClientRegistered() {
    LibState& g = State();
    std::lock_guard lock(g.notifyLock);
    return g.target.callback != nullptr || g.target.window != nullptr;
}

bool InsideClientCallback() { return gCallbackDepth.Get() > 0; }

}  // namespace orvo
