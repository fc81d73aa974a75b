#include "lifecycle/reinit.h"

#include <mutex>

#include "endpoints/scan.h"
#include "notify/notify_client.h"
#include "orvocomm.h"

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

void Reinitialise(Direction dir, uint32_t generation) {
    LibState& g = State();
    bool same = false;
    {
        std::lock_guard lifecycle(g.lifecycleLock);
        // orvoFree has begun or is done, or was handed to this thread: the
        // tables (and the volume interfaces) may be a later start-up's.
        if (!LifeGoesOn(generation)) return;
        // The platform's unregister waits for a volume callback that may be
        // running; no export that a callback on a platform thread may call
        // waits for the lifecycle lock (orvoInit is refused there, orvoFree
        // hands its work on), so it can wait here.
        ReleaseVolumes(kPlayback);
        ReleaseVolumes(kRecord);
        const EndpointId previous = SelectedId(dir);
        g.available.store(0);
        g.reinitRequested.store(1);
        // The whole start-up, its trace line and the trace switch included.
        orvoInit();
        g.reinitRequested.store(0);
        // A direction without endpoints before and after compares two empty
        // ids, which are equal; a selection that vanished is not the same.
        const EndpointId now = SelectedId(dir);
        same = IdsEqual(previous.data(), now.data());
    }
    NotifyWhileLive(generation, dir == kPlayback ? ORVO_NOTIFY_PLAYBACK_REINIT : ORVO_NOTIFY_RECORD_REINIT,
                    same ? 1 : 0);
}

}  // namespace orvo
