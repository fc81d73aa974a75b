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
// Hands the thread object to orvoFree, which waits for it.
std::thread TakeMonitorThread();

}  // namespace orvo
