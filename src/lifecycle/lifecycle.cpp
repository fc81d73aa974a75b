// orvoInit and orvoFree: bringing the library up and down.
#include "lifecycle/lifecycle.h"

#include <mutex>

#include "controls/discovery.h"
#include "core/exports.h"
#include "core/state.h"
#include "core/trace.h"
#include "endpoints/scan.h"
#include "endpoints/topology.h"
#include "endpoints/wave_map.h"
#include "lifecycle/reinit.h"
#include "notify/monitor.h"
#include "notify/notify_client.h"
#include "notify/sinks.h"
#include "presets/seeding.h"

namespace orvo {

using platform::Ref;

namespace {

// Creates the commit event and the three local events and starts the monitor
// thread; false when the start-up must end.
bool StartMonitor() {
    LibState& g = State();
    platform::System& sys = platform::Sys();
    std::shared_ptr<platform::Event> commit = sys.CreateCommitEvent();
    if (!commit) return false;
    TraceText("orvoInit() 4a\n");
    std::shared_ptr<platform::Event> quit = sys.CreateLocalEvent();
    if (!quit) return false;
    std::shared_ptr<platform::Event> playbackReinit = sys.CreateLocalEvent();
    if (!playbackReinit) return false;
    std::shared_ptr<platform::Event> recordReinit = sys.CreateLocalEvent();
    if (!recordReinit) return false;
    MonitorEvents events{commit, quit, playbackReinit, recordReinit};
    g.shutDownRequested.store(0);
    {
        std::lock_guard lock(g.eventsLock);
        g.commitEvent = commit;
        g.quitEvent = quit;
        g.playbackReinitEvent = playbackReinit;
        g.recordReinitEvent = recordReinit;
    }
    if (!StartMonitorThread(events)) {
        std::lock_guard lock(g.eventsLock);
        g.commitEvent.reset();
        g.quitEvent.reset();
        g.playbackReinitEvent.reset();
        g.recordReinitEvent.reset();
        return false;
    }
    g.threadStarted.store(1);
    ResumeReinitRequests(*playbackReinit, *recordReinit);
    return true;
}

// The walk that removes the control sinks: every endpoint below the count,
// every connector's adapter-side part, with registering off. A direction that
// cannot be listed, or an endpoint that cannot be taken, is passed over and the
// walk goes on, so that no sink it can still reach stays registered.
void UnregisterControlSinks() {
    Ref<platform::DeviceEnumerator> enumerator = GetEnumerator();
    if (!enumerator) return;
    for (Direction dir : {kPlayback, kRecord}) {
        Ref<platform::DeviceCollection> collection;
        if (!enumerator->EnumAudioEndpoints(FlowOf(dir), platform::kScanStateMask, collection)) continue;
        const uint32_t count = State().lists[dir].count.load();
        for (uint32_t i = 0; i < count; ++i) {
            Ref<platform::Device> device;
            if (!collection->Item(i, device)) continue;
            ForEachAdapterPart(device, [&](const Ref<platform::Part>& part) { DiscoverControls(dir, i, part, false); });
        }
    }
}

// Ends the monitor thread, the device sink registration and the enumerator.
// Returns the thread so the caller can wait for it outside the lifecycle lock
// (the thread may itself be waiting for that lock).
platform::Thread StopMonitorAndSinks() {
    LibState& g = State();
    platform::Thread thread;
    if (g.threadStarted.load()) {
        std::shared_ptr<platform::Event> quit;
        {
            std::lock_guard lock(g.eventsLock);
            quit = g.quitEvent;
        }
        if (quit) quit->Set();
        g.threadStarted.store(0);
        thread = TakeMonitorThread();
    }
    Ref<platform::DeviceEnumerator> enumerator;
    {
        std::lock_guard lock(g.enumeratorLock);
        enumerator = std::move(g.enumerator);
    }
    if (enumerator && g.deviceSinkRegistered.load()) {
        enumerator->UnregisterEndpointNotificationCallback(&TheDeviceSink());
        g.deviceSinkRegistered.store(0);
    }
    return thread;
}

// The four events go with the library's references; the monitor thread's own
// references go with the thread.
void CloseEvents() {
    LibState& g = State();
    std::lock_guard lock(g.eventsLock);
    g.commitEvent.reset();
    g.quitEvent.reset();
    g.playbackReinitEvent.reset();
    g.recordReinitEvent.reset();
}

// orvoFree inside a callback that cannot shut the library down itself: the
// monitor thread does it after its pass (or a thread of its own when there is
// none). The result is the one for the state found; the library is
// unavailable from here on.
uint32_t HandOffShutDown() {
    LibState& g = State();
    const uint32_t result = g.available.exchange(0) == 1 ? 0 : kError;
    g.shutDownRequested.store(1);
    std::shared_ptr<platform::Event> quit;
    {
        std::lock_guard lock(g.eventsLock);
        quit = g.quitEvent;
    }
    if (g.threadStarted.load() && quit) {
        quit->Set();
        return result;
    }
    if (!StartHelperThread([] {
            if (State().shutDownRequested.load()) ShutDown();
        }))
        g.shutDownRequested.store(0);
    return result;
}

}  // namespace

uint32_t StartUp() {
    LibState& g = State();
    std::lock_guard lifecycle(g.lifecycleLock);
    platform::System& sys = platform::Sys();
    sys.InitComThread();
    {
        std::lock_guard lock(g.enumeratorLock);
        if (!g.enumerator && !sys.CreateDeviceEnumerator(g.enumerator)) return kError;
    }
    TraceText("orvoInit() 1\n");

    if (!g.threadStarted.load()) TakeOverReinitRequests();
    Ref<platform::DeviceCollection> playback;
    if (!ScanEndpoints(kPlayback, playback)) return kError;
    TraceText("orvoInit() 2\n");

    if (SeedParamData() != 0) {
        g.available.store(0);
        return kError;
    }
    g.available.store(1);
    TraceText("orvoInit() 3\n");

    if (!g.deviceSinkRegistered.load()) {
        Ref<platform::DeviceEnumerator> enumerator = GetEnumerator();
        if (enumerator && enumerator->RegisterEndpointNotificationCallback(&TheDeviceSink()))
            g.deviceSinkRegistered.store(1);
        else
            g.available.store(0);
    }
    TraceText("orvoInit() 4\n");

    if (g.available.load() == 1 && !g.threadStarted.load() && !StartMonitor()) return kError;
    TraceText("orvoInit() 5\n");

    if (g.available.load() == 1 && !ScanVolumes(kPlayback, playback)) return kError;
    TraceText("orvoInit() 6\n");
    MapWaveDevices(kPlayback);

    Ref<platform::DeviceCollection> record;
    if (!ScanEndpoints(kRecord, record)) return kError;
    TraceText("orvoInit() 7\n");

    if (g.available.load() == 1 && !ScanVolumes(kRecord, record)) return kError;
    TraceText("orvoInit() 8\n");
    MapWaveDevices(kRecord);

    return g.available.load() == 1 ? 0 : kError;
}

}  // namespace orvo

using namespace orvo;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoInit() {
    ReadTraceSwitch();
    ORVO_ENTER();
    // An orvoFree handed to another thread is completed first, so that it
    // cannot undo this start-up afterwards. Where it cannot be waited for (in
    // a callback, or on the monitor thread that is to complete it) the
    // start-up is refused rather than undone behind the caller's back.
    LibState& g = State();
    if (InsideClientCallback()) {
        // Another thread holding the start-up lock may be waiting, inside a
        // platform unregister, for this very callback: waiting for the lock
        // here would never end.
        std::unique_lock lifecycle(g.lifecycleLock, std::try_to_lock);
        if (!lifecycle.owns_lock() || g.shutDownRequested.load()) return kError;
        return StartUp();
    }
    if (g.shutDownRequested.load()) {
        if (OnMonitorThread()) return kError;
        ShutDown();
    }
    return StartUp();
}

uint32_t orvo::ShutDown() {
    LibState& g = State();
    platform::Thread monitor;
    uint32_t result = 0;
    {
        std::lock_guard lifecycle(g.lifecycleLock);
        // An unavailable library (a failed start-up or re-initialisation) may
        // still have sinks registered, a thread and events: all of it goes the
        // same way, and only the result tells the states apart.
        if (g.available.load() != 1) result = kError;
        ReleaseVolumes(kPlayback);
        ReleaseVolumes(kRecord);
        UnregisterControlSinks();
        monitor = StopMonitorAndSinks();
        CloseEvents();
        g.available.store(0);
        // Only now: until the shut-down is complete a start-up must not begin.
        g.shutDownRequested.store(0);
    }
    FinishMonitorThread(std::move(monitor));
    return result;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoFree() {
    ORVO_ENTER();
    LibState& g = State();
    if (InsideClientCallback()) {
        // On a platform notification thread the sink whose callback this is
        // must not be unregistered from inside it (the platform waits for the
        // callback to return).
        if (!OnMonitorThread()) return HandOffShutDown();
        std::unique_lock lifecycle(g.lifecycleLock, std::try_to_lock);
        // Another thread is starting up, shutting down or rebuilding, and may
        // be waiting inside a platform unregister for this very callback to
        // return: waiting for it here would never end.
        if (!lifecycle.owns_lock()) return HandOffShutDown();
    }
    return ShutDown();
}
