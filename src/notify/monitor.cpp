#include "notify/monitor.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/param_block.h"
#include "core/state.h"
#include "lifecycle/lifecycle.h"
#include "lifecycle/reinit.h"
#include "notify/notify_client.h"
#include "params/store.h"

namespace orvo {

namespace {

struct Code {
    uint32_t code;
    uint32_t index;
};

// Store → memory, keeping the snapshot, as one step against the setters.
// The codes are collected here and sent once the block lock is released.
std::vector<Code> ReloadAndCompare() {
    LibState& g = State();
    std::vector<Code> codes;
    std::lock_guard lock(g.blockLock);
    const ParamBlock before = g.block;
    if (ReloadParamData() != 0) return codes;
    // Nobody to tell: the block still follows the store, so a client that
    // registers later is compared against current values.
    if (!ClientRegistered()) return codes;
    const ParamBlock& after = g.block;

    struct Outside {
        int32_t ParamBlock::*field;
        uint32_t code;
    };
    static constexpr Outside kOutside[] = {
        {&ParamBlock::Power, ORVO_NOTIFY_POWER},
        {&ParamBlock::SubXoverFreq, ORVO_NOTIFY_SUB_XOVER_FREQ},
        {&ParamBlock::RoomDepth, ORVO_NOTIFY_ROOM_DEPTH},
        {&ParamBlock::SurroundFaderX, ORVO_NOTIFY_SURROUND_FADER_X},
        {&ParamBlock::SurroundFaderY, ORVO_NOTIFY_SURROUND_FADER_Y},
        {&ParamBlock::CenterLevel, ORVO_NOTIFY_CENTER_LEVEL},
        {&ParamBlock::BassMgmtMode, ORVO_NOTIFY_BASS_MGMT_MODE},
    };
    for (const Outside& o : kOutside)
        if (before.*o.field != after.*o.field) codes.push_back({o.code, 0});

    if (before.Preset != after.Preset) {
        codes.push_back({ORVO_NOTIFY_PRESET, 0});
        return codes;
    }
    size_t differing = 0;
    for (size_t w = 0; w < kPresetRegionWords; ++w)
        if (BlockWord(before, w) != BlockWord(after, w)) ++differing;
    if (differing >= 2) {
        codes.push_back({ORVO_NOTIFY_PRESET, 0});
        return codes;
    }
    if (differing == 0) return codes;

    // Exactly one preset-region word differs: name it.
    struct Single {
        int32_t ParamBlock::*field;
        uint32_t code;
    };
    static constexpr Single kSingles[] = {
        {&ParamBlock::Dynamics, ORVO_NOTIFY_DYNAMICS},
        {&ParamBlock::Brilliance, ORVO_NOTIFY_BRILLIANCE},
        {&ParamBlock::Solo, ORVO_NOTIFY_SOLO},
        {&ParamBlock::DeepBass, ORVO_NOTIFY_DEEP_BASS},
        {&ParamBlock::AudioContrast, ORVO_NOTIFY_AUDIO_CONTRAST},
        {&ParamBlock::Width, ORVO_NOTIFY_WIDTH},
        {&ParamBlock::Ambience, ORVO_NOTIFY_AMBIENCE},
        {&ParamBlock::Reflections, ORVO_NOTIFY_REFLECTIONS},
        {&ParamBlock::UserEQPower, ORVO_NOTIFY_USER_EQ_POWER},
    };
    for (const Single& s : kSingles)
        if (before.*s.field != after.*s.field) {
            codes.push_back({s.code, 0});
            return codes;
        }
    for (uint32_t b = 0; b < 7; ++b) {
        if (before.UserEQBandFreq[b] != after.UserEQBandFreq[b])
            codes.push_back({ORVO_NOTIFY_USER_EQ_BAND_FREQ, b});
        else if (before.UserEQBandQ[b] != after.UserEQBandQ[b])
            codes.push_back({ORVO_NOTIFY_USER_EQ_BAND_Q, b});
        else if (before.UserEQBandGain[b] != after.UserEQBandGain[b])
            codes.push_back({ORVO_NOTIFY_USER_EQ_BAND_GAIN, b});
        else
            continue;
        return codes;
    }
    static constexpr Single kTail[] = {
        {&ParamBlock::DeepBassFreq, ORVO_NOTIFY_DEEP_BASS_FREQ},
        {&ParamBlock::DeepBassQ, ORVO_NOTIFY_DEEP_BASS_Q},
        {&ParamBlock::LowCutPower, ORVO_NOTIFY_LOW_CUT_POWER},
        {&ParamBlock::LowCutFreq, ORVO_NOTIFY_LOW_CUT_FREQ},
    };
    for (const Single& s : kTail)
        if (before.*s.field != after.*s.field) {
            codes.push_back({s.code, 0});
            break;
        }
    return codes;
}

void RunPass(const MonitorEvents& ev) {
    // Both tests come before either reset. Whether an event stands for a
    // device change or a default change is decided as it is reset, so a
    // change reported during a rebuild asks for the next one.
    const bool playback = ev.playbackReinit->IsSet();
    const bool record = ev.recordReinit->IsSet();
    bool rebuiltPlayback = false;
    if (playback) {
        if (TakeReinitEvent(kPlayback, *ev.playbackReinit)) {
            Reinitialise(kPlayback);
            rebuiltPlayback = true;
        } else {
            NotifyClient(ORVO_NOTIFY_DEFAULT_PLAYBACK, 0);
        }
    }
    if (record) {
        // After a playback rebuild a set record event is answered by a record
        // rebuild as well, whatever set it.
        if (TakeReinitEvent(kRecord, *ev.recordReinit) || rebuiltPlayback)
            Reinitialise(kRecord);
        else
            NotifyClient(ORVO_NOTIFY_DEFAULT_RECORD, 0);
    }
    for (const Code& c : ReloadAndCompare()) NotifyClient(c.code, c.index);
}

// Set on each monitor thread.
platform::ThreadWord gOnMonitorThread;

void MonitorMain(MonitorEvents ev) {
    gOnMonitorThread.Set(1);
    platform::System& sys = platform::Sys();
    sys.InitComThread();
    platform::Event* const waitOn[] = {ev.quit.get(), ev.commit.get(), ev.playbackReinit.get(), ev.recordReinit.get()};
    LibState& g = State();
    for (;;) {
        sys.WaitAny(waitOn, 4);
        if (ev.quit->IsSet()) break;
        RunPass(ev);
        // An orvoFree that a callback could not complete during this pass.
        if (g.shutDownRequested.load()) ShutDown();
    }
    if (g.shutDownRequested.load()) ShutDown();
    // The thread's own references to the four events go with it.
}

// The monitor thread's object, and the threads an orvoFree could not wait for
// (it ran inside a client callback): kept so that they are waited for later.
// Never destroyed, as they are still needed while the process exits.
struct Threads {
    platform::Mutex lock;
    platform::Thread current;
    std::vector<platform::Thread> retired;
};

// Made while the module loads: no first-use guard.
Threads* const gThreads = new Threads;

Threads& MonitorThreads() { return *gThreads; }

void WaitFor(std::vector<platform::Thread>& threads) {
    for (platform::Thread& t : threads) {
        if (t.IsCurrent() || InsideClientCallback())
            t.Release();
        else
            t.Join();
    }
}

// The library goes (the host unloads it or the process exits) while a monitor
// thread may still wait: it is told to end. On Windows this runs under the
// loader lock, where no thread can finish ending, so it never waits there; a
// thread still running holds its own reference to the module, so an unload
// that reaches this point has no monitor thread left in it, and process exit
// has ended every other thread already. Elsewhere it waits, so that no thread
// meets the library's state while that is destroyed.
void EndMonitorAtExit() {
    LibState& g = State();
    {
        std::lock_guard lock(g.eventsLock);
        if (g.quitEvent) g.quitEvent->Set();
    }
    std::vector<platform::Thread> threads;
    {
        Threads& m = MonitorThreads();
        std::lock_guard lock(m.lock);
        threads.swap(m.retired);
        if (m.current.Joinable()) threads.push_back(std::move(m.current));
    }
    if (platform::kMayWaitForThreadsAtUnload)
        WaitFor(threads);
    else
        threads.clear();
}

}  // namespace

bool StartMonitorThread(const MonitorEvents& events) {
    // Registered after the state and the platform exist, so it runs before
    // either is destroyed.
    static std::atomic<bool> atExitRegistered{false};
    if (!atExitRegistered.exchange(true)) std::atexit(EndMonitorAtExit);
    Threads& m = MonitorThreads();
    std::lock_guard lock(m.lock);
    platform::Thread thread;
    if (!platform::Thread::Start([events] { MonitorMain(events); }, thread)) return false;
    if (m.current.Joinable()) m.retired.push_back(std::move(m.current));
    m.current = std::move(thread);
    return true;
}

platform::Thread TakeMonitorThread() {
    Threads& m = MonitorThreads();
    std::lock_guard lock(m.lock);
    return std::move(m.current);
}

void FinishMonitorThread(platform::Thread thread) {
    Threads& m = MonitorThreads();
    std::vector<platform::Thread> threads;
    {
        std::lock_guard lock(m.lock);
        if (InsideClientCallback() || thread.IsCurrent()) {
            if (thread.Joinable()) m.retired.push_back(std::move(thread));
            return;
        }
        threads.swap(m.retired);
    }
    threads.push_back(std::move(thread));
    WaitFor(threads);
}

bool OnMonitorThread() { return gOnMonitorThread.Get() != 0; }

bool StartHelperThread(std::function<void()> body) {
    Threads& m = MonitorThreads();
    std::lock_guard lock(m.lock);
    platform::Thread thread;
    if (!platform::Thread::Start(std::move(body), thread)) return false;
    m.retired.push_back(std::move(thread));
    return true;
}

}  // namespace orvo
