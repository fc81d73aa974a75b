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
#include "notify/device_reports.h"
#include "notify/monitor.h"
#include "notify/notify_client.h"
#include "notify/sinks.h"
#include "presets/seeding.h"

namespace orvo {

using platform::Ref;

namespace {

DeviceSink gDeviceSink{&MapWaveDevices};

void CompleteHandedOffShutDown(uint32_t generation);

// Creates the commit event and the three local events and starts the monitor
// thread, handing it the rebuild and the shut-down it may have to run; false
// when the start-up must end.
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
    const MonitorEvents events{commit, quit, playbackReinit, recordReinit};
    MonitorWork work;
    work.rebuild = &Reinitialise;
    work.completeShutDown = &CompleteHandedOffShutDown;
    {
        std::lock_guard lock(g.eventsLock);
        g.commitEvent = commit;
        g.quitEvent = quit;
        g.playbackReinitEvent = playbackReinit;
        g.recordReinitEvent = recordReinit;
    }
    if (!StartMonitorThread(events, work, g.generation.load())) {
        std::lock_guard lock(g.eventsLock);
        g.commitEvent.reset();
        g.quitEvent.reset();
        g.playbackReinitEvent.reset();
        g.recordReinitEvent.reset();
        return false;
    }
    g.threadStarted.store(1);
    ResumeDeviceReports(*playbackReinit, *recordReinit);
    return true;
}

// The control discovery on every endpoint the scan listed, on each
// connector's adapter-side part, registering the direction's control sink.
void DiscoverAllControls(Direction dir, const EndpointScan& scan) {
    const uint32_t count = State().lists[dir].count.load();
    for (uint32_t i = 0; i < count && i < kMaxEndpoints; ++i)
        for (const Ref<platform::Part>& part : scan.adapterParts[i]) DiscoverControls(dir, i, part, true);
}

// The same parts walked with registering off: the sinks a failed start-up
// registered go again, without asking the platform for the endpoints anew.
void UndiscoverControls(Direction dir, const EndpointScan& scan) {
    for (uint32_t i = 0; i < kMaxEndpoints; ++i)
        for (const Ref<platform::Part>& part : scan.adapterParts[i]) DiscoverControls(dir, i, part, false);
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

// Tells the monitor thread to end (it is waited for by FinishMonitorThreads,
// outside the lifecycle lock: it may itself be waiting for that lock), and
// ends the device sink registration and the enumerator.
void StopMonitorAndSinks() {
    LibState& g = State();
    if (g.threadStarted.load()) {
        std::shared_ptr<platform::Event> quit;
        {
            std::lock_guard lock(g.eventsLock);
            quit = g.quitEvent;
        }
        if (quit) quit->Set();
        g.threadStarted.store(0);
        RetireMonitorThread();
    }
    Ref<platform::DeviceEnumerator> enumerator;
    {
        std::lock_guard lock(g.enumeratorLock);
        enumerator = std::move(g.enumerator);
    }
    if (enumerator && g.deviceSinkRegistered.load()) {
        enumerator->UnregisterEndpointNotificationCallback(&gDeviceSink);
        g.deviceSinkRegistered.store(0);
    }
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

// Ends the library's life; `takeDown` removes what there is to remove. The
// generation moves on as it begins, so that a monitor pass or a sink call of
// this life sends nothing more, and again as it ends, so that one that began
// meanwhile does not count as the next life's. The caller holds the lifecycle
// lock.
template <class TakeDown>
void EndLife(TakeDown takeDown) {
    LibState& g = State();
    g.shutDownRequested.store(1);
    g.generation.fetch_add(1);
    takeDown();
    StopMonitorAndSinks();
    CloseEvents();
    g.available.store(0);
    g.generation.fetch_add(1);
    // Only now: until the shut-down is complete a start-up must not begin.
    g.shutDownRequested.store(0);
}

// orvoFree's work, under the lifecycle lock. An unavailable library (a failed
// start-up or re-initialisation) may still have sinks registered, a thread and
// events: all of it goes the same way, and only the result tells the states apart.
uint32_t ShutDownLocked() {
    const uint32_t result = State().available.load() == 1 ? 0 : kError;
    EndLife([] {
        ReleaseVolumes(kPlayback);
        ReleaseVolumes(kRecord);
        UnregisterControlSinks();
    });
    return result;
}

// An orvoFree that a callback handed to the monitor thread (or to a thread of
// its own) is completed, unless orvoInit completed it already or the library
// it was meant for is gone.
void CompleteHandedOffShutDown(uint32_t generation) {
    LibState& g = State();
    {
        std::lock_guard lifecycle(g.lifecycleLock);
        if (!g.shutDownRequested.load() || g.generation.load() != generation) return;
        ShutDownLocked();
    }
    FinishMonitorThreads();
}

// orvoFree inside a callback that cannot shut the library down itself: the
// monitor thread does it after its pass (or a thread of its own when there is
// none). The result is the one for the state found; the library is
// unavailable from here on, and no code of this life is sent any more.
uint32_t HandOffShutDown() {
    LibState& g = State();
    const uint32_t result = g.available.exchange(0) == 1 ? 0 : kError;
    const uint32_t generation = g.generation.load();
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
    if (!StartHelperThread([generation] { CompleteHandedOffShutDown(generation); })) g.shutDownRequested.store(0);
    return result;
}

// Steps 3 to 12 of the start-up. The scans are the caller's, so that a
// failed start-up can take back the control sinks their discovery registered.
uint32_t StartUpSteps(EndpointScan& playback, EndpointScan& record) {
    LibState& g = State();
    platform::System& sys = platform::Sys();
    {
        std::lock_guard lock(g.enumeratorLock);
        if (!g.enumerator && !sys.CreateDeviceEnumerator(g.enumerator)) return kError;
    }
    TraceText("orvoInit() 1\n");

    if (!g.threadStarted.load()) TakeOverDeviceReports();
    if (!ScanEndpoints(kPlayback, playback)) return kError;
    DiscoverAllControls(kPlayback, playback);
    TraceText("orvoInit() 2\n");

    if (SeedParamData() != 0) {
        g.available.store(0);
        return kError;
    }
    g.available.store(1);
    TraceText("orvoInit() 3\n");

    if (!g.deviceSinkRegistered.load()) {
        Ref<platform::DeviceEnumerator> enumerator = GetEnumerator();
        if (enumerator && enumerator->RegisterEndpointNotificationCallback(&gDeviceSink))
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

    if (!ScanEndpoints(kRecord, record)) return kError;
    DiscoverAllControls(kRecord, record);
    TraceText("orvoInit() 7\n");

    if (g.available.load() == 1 && !ScanVolumes(kRecord, record)) return kError;
    TraceText("orvoInit() 8\n");
    MapWaveDevices(kRecord);

    return g.available.load() == 1 ? 0 : kError;
}

}  // namespace

DeviceSink& TheDeviceSink() { return gDeviceSink; }

uint32_t StartUp() {
    LibState& g = State();
    std::lock_guard lifecycle(g.lifecycleLock);
    platform::Sys().InitComThread();
    EndpointScan playback, record;
    const uint32_t result = StartUpSteps(playback, record);
    // Without a monitor thread nothing holds the module: a host that unloads
    // the library after the failure (as it may, having been told of it) would
    // leave the platform calling sinks in unmapped code. So what this start-up
    // registered goes again. (While a thread runs, it keeps the module loaded,
    // and orvoFree takes everything down.)
    if (result != 0 && !g.threadStarted.load()) {
        EndLife([&] {
            ReleaseVolumes(kPlayback);
            ReleaseVolumes(kRecord);
            UndiscoverControls(kPlayback, playback);
            UndiscoverControls(kRecord, record);
        });
    }
    return result;
}

uint32_t ShutDown() {
    uint32_t result = 0;
    {
        std::lock_guard lifecycle(State().lifecycleLock);
        result = ShutDownLocked();
    }
    FinishMonitorThreads();
    return result;
}

}  // namespace orvo

using namespace orvo;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoInit() {
    ReadTraceSwitch();
    ORVO_ENTER();
    LibState& g = State();
    if (InsideClientCallback()) {
        // On a platform notification thread a start-up would unregister the
        // sink whose callback this is (the volume and control sinks are
        // registered anew, the device sink goes when a failed start-up undoes
        // itself), and the platform waits for the callback to return first.
        if (!OnMonitorThread()) return kError;
        // Another thread holding the start-up lock may be waiting, inside a
        // platform unregister, for this very callback: waiting for the lock
        // here would never end. A shut-down handed to this thread still to
        // come would undo the start-up.
        std::unique_lock lifecycle(g.lifecycleLock, std::try_to_lock);
        if (!lifecycle.owns_lock() || g.shutDownRequested.load()) return kError;
        return StartUp();
    }
    // An orvoFree handed to another thread is completed first, so that it
    // cannot undo this start-up afterwards; on the monitor thread that is to
    // complete it (a rebuild's start-up), the start-up is refused instead. The
    // monitor thread told to end is not waited for here: its pass may be held
    // up by the very callback that freed, waiting for this start-up.
    if (g.shutDownRequested.load()) {
        if (OnMonitorThread()) return kError;
        std::lock_guard lifecycle(g.lifecycleLock);
        if (g.shutDownRequested.load()) ShutDownLocked();
    }
    return StartUp();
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
