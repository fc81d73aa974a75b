// The monitor thread: wakes on a commit pulse from any process, on a
// re-initialisation request or on the quit event, rebuilds the endpoint tables
// when asked, reloads the selected endpoint's block and reports what changed.
#pragma once

#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/threads.h"

namespace orvo {

struct MonitorEvents {
    std::shared_ptr<platform::Event> commit;
    std::shared_ptr<platform::Event> quit;
    std::shared_ptr<platform::Event> playbackReinit;
    std::shared_ptr<platform::Event> recordReinit;
};

bool StartMonitorThread(const MonitorEvents& events);
// Hands the thread object to orvoFree, which passes it to FinishMonitorThread
// once it has set the quit event and left the lifecycle lock.
platform::Thread TakeMonitorThread();
// Waits for a monitor thread told to end, and for any kept from before. Inside
// a client callback, or on the monitor thread itself, it waits for none (the
// thread may be the caller, or be waiting for the callback in a platform call);
// the thread is kept and waited for by the next orvoFree that can wait.
void FinishMonitorThread(platform::Thread thread);
// Whether the calling thread is a monitor thread.
bool OnMonitorThread();
// Runs work on a short-lived thread of its own, waited for like a monitor
// thread that ended by itself.
bool StartHelperThread(std::function<void()> body);

}  // namespace orvo
