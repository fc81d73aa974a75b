#include "lifecycle/reinit.h"

#include <memory>
#include <mutex>

#include "endpoints/scan.h"
#include "notify/notify_client.h"
#include "orvocomm.h"

namespace orvo {

namespace {

// The hand-over between the device sink and the monitor thread. A re-init
// event alone cannot tell a device change from a default-endpoint change, and
// one flag for both sides loses a change reported while a rebuild runs (the
// rebuild clears it, and the event that follows reads as a default change).
// So each side counts the changes reported and the changes a rebuild has taken
// on; the count and the event move together under one lock, so a report is
// either answered by the rebuild that resets its event or leaves its event set
// with a count that asks for another rebuild.
struct ReinitRequests {
    platform::Mutex lock;
    uint32_t reported[2] = {};
    uint32_t answered[2] = {};
};

ReinitRequests& Requests() {
    static ReinitRequests requests;
    return requests;
}

// The id at the direction's selected row, or empty when the selection names no row.
EndpointId SelectedId(Direction dir) {
    const EndpointList& list = State().lists[dir];
    const uint32_t selected = list.selected.load();
    if (selected >= list.count.load()) return EndpointId{};
    return CopyId(dir, selected);
}

}  // namespace

void RequestReinit(bool playback, bool record) {
    LibState& g = State();
    const bool wanted[2] = {playback, record};
    ReinitRequests& r = Requests();
    std::lock_guard lock(r.lock);
    // Read under the requests lock, so that a start-up publishing new events
    // either is seen here or sees this report as pending (ResumeReinitRequests).
    std::shared_ptr<platform::Event> events[2];
    {
        std::lock_guard eventsLock(g.eventsLock);
        events[kPlayback] = g.playbackReinitEvent;
        events[kRecord] = g.recordReinitEvent;
    }
    // The flag goes up before any event, as the scan and the monitor expect.
    g.reinitRequested.store(1);
    for (Direction dir : {kPlayback, kRecord}) {
        if (!wanted[dir]) continue;
        // Counted also while no monitor thread runs yet (the first start-up,
        // between the device sink's registration and the events): the thread
        // that start-up starts answers it.
        ++r.reported[dir];
        if (events[dir]) events[dir]->Set();
    }
}

void TakeOverReinitRequests() {
    ReinitRequests& r = Requests();
    std::lock_guard lock(r.lock);
    for (Direction dir : {kPlayback, kRecord}) r.answered[dir] = r.reported[dir];
}

void ResumeReinitRequests(platform::Event& playbackEvent, platform::Event& recordEvent) {
    ReinitRequests& r = Requests();
    std::lock_guard lock(r.lock);
    if (r.reported[kPlayback] != r.answered[kPlayback]) playbackEvent.Set();
    if (r.reported[kRecord] != r.answered[kRecord]) recordEvent.Set();
}

bool TakeReinitEvent(Direction dir, platform::Event& event) {
    ReinitRequests& r = Requests();
    std::lock_guard lock(r.lock);
    event.Reset();
    const bool pending = r.reported[dir] != r.answered[dir];
    r.answered[dir] = r.reported[dir];
    return pending;
}

void Reinitialise(Direction dir) {
    LibState& g = State();
    // Outside every library lock: the platform's unregister waits for a
    // volume callback that may be running and waiting for one of them.
    ReleaseVolumes(kPlayback);
    ReleaseVolumes(kRecord);

    bool same = false;
    {
        std::lock_guard lifecycle(g.lifecycleLock);
        // orvoFree has begun, or was handed to this thread: nothing to rebuild for.
        if (!g.threadStarted.load() || g.shutDownRequested.load()) return;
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
    NotifyClient(dir == kPlayback ? ORVO_NOTIFY_PLAYBACK_REINIT : ORVO_NOTIFY_RECORD_REINIT, same ? 1 : 0);
}

}  // namespace orvo
