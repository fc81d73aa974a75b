// The monitor thread: wakes on a commit pulse from any process, on a
// re-initialisation request or on the quit event, rebuilds the endpoint tables
// when asked, reloads the selected endpoint's block and reports what changed.
#pragma once

#include <memory>
#include <thread>

#include "platform/platform.h"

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
std::thread TakeMonitorThread();
// Waits for a monitor thread told to end, and for any kept from before. Inside
// a client callback it waits for none (the thread may be the caller, or be
// waiting for the callback in a platform call); the thread is kept and waited
// for by the next orvoFree that can wait, or when the process exits.
void FinishMonitorThread(std::thread thread);

}  // namespace orvo
