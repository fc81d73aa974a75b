#include "core/reinit.h"

#include <mutex>

#include "core/lifecycle.h"
#include "endpoints/scan.h"
#include "notify/notify_client.h"

namespace orvo {

namespace {

// The id at the direction's selected row, or empty when the selection names no row.
EndpointId SelectedId(Direction dir) {
    const EndpointList& list = State().lists[dir];
    const uint32_t selected = list.selected.load();
    if (selected >= list.count.load()) return EndpointId{};
    return CopyId(dir, selected);
}

}  // namespace

void Reinitialise(Direction dir) {
    LibState& g = State();
    // Outside every library lock: the platform's unregister waits for a
    // volume callback that may be running and waiting for one of them.
    ReleaseVolumes(kPlayback);
    ReleaseVolumes(kRecord);

    bool same = false;
    {
        std::lock_guard lifecycle(g.lifecycleLock);
        // orvoFree has begun: nothing to rebuild for.
        if (!g.threadStarted.load()) return;
        const EndpointId previous = SelectedId(dir);
        const uint32_t serial = g.deviceChangeSerial.load();
        g.available.store(0);
        g.reinitRequested.store(1);
        StartUp();
        // A change reported during the rebuild keeps the request standing, so
        // its event leads to another rebuild rather than a default-change code.
        if (g.deviceChangeSerial.load() == serial) g.reinitRequested.store(0);
        const EndpointId now = SelectedId(dir);
        same = previous[0] != 0 && now[0] != 0 && IdsEqual(previous.data(), now.data());
    }
    NotifyClient(dir == kPlayback ? ORVO_NOTIFY_PLAYBACK_REINIT : ORVO_NOTIFY_RECORD_REINIT, same ? 1 : 0);
}

}  // namespace orvo
