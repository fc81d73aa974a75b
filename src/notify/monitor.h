// The monitor thread: wakes on a commit pulse from any process, on a
// re-initialisation request or on the quit event, has the endpoint tables
// rebuilt when asked, reloads the selected endpoint's block and reports what
// changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/state.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace orvo {

struct MonitorEvents {
    std::shared_ptr<platform::Event> commit;
    std::shared_ptr<platform::Event> quit;
    std::shared_ptr<platform::Event> playbackReinit;
    std::shared_ptr<platform::Event> recordReinit;
};

// What the start-up that starts a monitor thread hands it to run. Both are
// given the life the thread was started in, and do nothing once it has ended.
struct MonitorWork {
    // Rebuilds both endpoint tables after an endpoint change on one side,
    // keeping each side's selection by id, and sends code 0 or 29.
    void (*rebuild)(Direction dir, uint32_t generation) = nullptr;
    // Completes an orvoFree that a callback handed to this thread.
    void (*completeShutDown)(uint32_t generation) = nullptr;
};

// Starts the monitor thread of the library life `generation`.
bool StartMonitorThread(const MonitorEvents& events, const MonitorWork& work, uint32_t generation);
// The shut-down has set the current monitor thread's quit event: the thread
// is waited for by FinishMonitorThreads, once the caller has left the
// lifecycle lock (the thread may itself be waiting for that lock).
void RetireMonitorThread();
// Waits for the monitor threads told to end (and helpers). Inside a client
// callback, or on a monitor thread, it waits only for those that have ended
// already: one still running may be the caller, or be waiting in a platform
// call for the callback in progress. The others are waited for as soon as they
// have ended, by the next start-up or shut-down.
void FinishMonitorThreads();
// Whether the calling thread is a monitor thread.
bool OnMonitorThread();
// Runs work on a short-lived thread of its own, waited for like a monitor
// thread that ended by itself.
bool StartHelperThread(std::function<void()> body);

}  // namespace orvo
