#include "notify/monitor.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/param_block.h"
#include "core/state.h"
#include "notify/device_reports.h"
#include "notify/notify_client.h"
#include "params/store.h"

namespace orvo {

namespace {

struct Code {
    uint32_t code;
    uint32_t index;
};

// The stored value as this monitor thread last read it.
struct StoreSeen {
    uint8_t bytes[kParamBlockBytes];
    uint32_t size = 0;
};

// Store → memory, keeping the snapshot, as one step against the setters.
// The codes are collected here and sent once the block lock is released.
// `changed` tells whether the reload brought anything new, codes or not.
// A look of the thread's own (`woken` false) that finds the stored value as
// it last read it leaves the block alone: nobody has committed since, and
// what lives in memory only (the bass management mode the speakers imply)
// stays until the next commit.
std::vector<Code> ReloadAndCompare(uint32_t generation, bool woken, StoreSeen& seen, bool& changed) {
    LibState& g = State();
    std::vector<Code> codes;
    changed = false;
    std::lock_guard lock(g.blockLock);
    // A library shut down meanwhile (and maybe started again) is left alone.
    if (!LifeGoesOn(generation)) return codes;
    uint8_t bytes[kParamBlockBytes];
    uint32_t size = 0;
    if (ReadParamData(bytes, size) != 0) return codes;
    const bool moved = size != seen.size || std::memcmp(bytes, seen.bytes, size) != 0;
    std::memcpy(seen.bytes, bytes, size);
    seen.size = size;
    if (!woken && !moved) return codes;
    const ParamBlock before = g.block;
    BlockFromBytes(g.block, bytes, size);
    changed = std::memcmp(&before, &g.block, sizeof before) != 0;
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

// One side's re-init event, found set: a rebuild for an endpoint change (on
// the record side also after a playback rebuild, whatever set the event), and
// code 1 or 30 for a new default reported since the last pass, after the
// rebuild when there is one: the rebuild reads the new default, and the client
// is still owed the code. An event that stands for neither reports a default
// change. False once the life has ended.
bool AnswerSide(Direction dir, platform::Event& event, bool rebuildAnyway, const MonitorWork& work, uint32_t generation,
                bool* rebuiltOut) {
    if (!LifeGoesOn(generation)) return false;
    const SideReports reports = TakeDeviceReports(dir, event);
    const bool rebuild = reports.deviceChanged || rebuildAnyway;
    if (rebuiltOut) *rebuiltOut = rebuild;
    if (rebuild) {
        work.rebuild(dir, generation);
        if (!LifeGoesOn(generation)) return false;
    }
    if (rebuild && !reports.defaultChanged) return true;
    // The sink stored the default when it was told, maybe into a table the
    // rebuild has replaced since: the last default named is looked up again.
    if (reports.defaultChanged && reports.lastDefaultFits) SetDefaultById(dir, reports.lastDefault.data());
    return NotifyWhileLive(generation, dir == kPlayback ? ORVO_NOTIFY_DEFAULT_PLAYBACK : ORVO_NOTIFY_DEFAULT_RECORD, 0);
}

// Answers the re-init events found set, playback first. Both tests come
// before either reset; what an event stands for is decided as it is reset, so
// a report made during a rebuild is answered by the next pass.
bool AnswerDeviceReports(const MonitorEvents& ev, const MonitorWork& work, uint32_t generation) {
    const bool playback = ev.playbackReinit->IsSet();
    const bool record = ev.recordReinit->IsSet();
    bool rebuiltPlayback = false;
    if (playback && !AnswerSide(kPlayback, *ev.playbackReinit, false, work, generation, &rebuiltPlayback)) return false;
    return !record || AnswerSide(kRecord, *ev.recordReinit, rebuiltPlayback, work, generation, nullptr);
}

// The block as the store holds it now, against the block as it was: one code
// per difference. False once the life has ended.
bool CompareWithStore(uint32_t generation, bool woken, StoreSeen& seen, bool& changed) {
    for (const Code& c : ReloadAndCompare(generation, woken, seen, changed))
        if (!NotifyWhileLive(generation, c.code, c.index)) return false;
    return LifeGoesOn(generation);
}

// One pass, made of steps that each end it as soon as the library life it
// belongs to has ended (orvoFree, also in a callback of this very pass): no
// step of it touches a later library, and no code follows orvoFree. True
// when the reload changed the block.
bool RunPass(const MonitorEvents& ev, const MonitorWork& work, uint32_t generation, bool woken, StoreSeen& seen) {
    bool changed = false;
    if (AnswerDeviceReports(ev, work, generation)) CompareWithStore(generation, woken, seen, changed);
    return changed;
}

// A pulse releases only the threads that wait at that moment, so one that
// comes while this thread is in a pass (in a client's callback, say) is lost,
// and when it stood for the last commit nothing would ever bring the block up
// to date. A pass is therefore followed by a wait with a time-out, and a wait
// that runs out by one more look at the store. Each look that finds the block
// as it was doubles the time-out, and the look after the longest one goes
// back to waiting without one, so an idle process still sleeps until
// something happens. A look has a moment of its own between its read and its
// wait, where a pulse is lost too; the doubling puts the last of them long
// after the last activity, where a commit that is paced to meet an earlier
// one (a slider at 100 Hz meeting the first look) no longer lands on it.
constexpr uint32_t kFirstLookMs = 10;
constexpr uint32_t kLastLookMs = 160;

uint32_t NextTimeout(bool woken, bool changed, uint32_t timeout) {
    if (woken || changed) return kFirstLookMs;
    if (timeout >= kLastLookMs) return platform::System::kWaitForever;
    return 2 * timeout;
}

// Set on each monitor thread.
platform::ThreadWord gOnMonitorThread;

void MonitorMain(const MonitorEvents& ev, const MonitorWork& work, uint32_t generation) {
    gOnMonitorThread.Set(1);
    platform::System& sys = platform::Sys();
    sys.InitComThread();
    platform::Event* const waitOn[] = {ev.quit.get(), ev.commit.get(), ev.playbackReinit.get(), ev.recordReinit.get()};
    // The start-up read the block before this thread waited: a commit made
    // in between is looked for too, against the block as the start-up left it.
    StoreSeen seen;
    {
        std::lock_guard lock(State().blockLock);
        BlockToBytes(State().block, seen.bytes);
        seen.size = kParamBlockBytes;
    }
    uint32_t timeout = kFirstLookMs;
    for (;;) {
        const bool woken = sys.WaitAny(waitOn, 4, timeout);
        if (ev.quit->IsSet()) break;
        const bool changed = RunPass(ev, work, generation, woken, seen);
        timeout = NextTimeout(woken, changed, timeout);
    }
    // The quit event may stand for an orvoFree that a callback handed to this
    // thread; it is completed here unless it has been already.
    work.completeShutDown(generation);
}

// A thread of the library and whether it has finished its work: one that has
// can be waited for from anywhere but itself, at once.
struct LibraryThread {
    platform::Thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

bool StartLibraryThread(std::function<void()> body, LibraryThread& out) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    platform::Thread thread;
    // What the body holds (the events) goes before the thread says it has ended.
    if (!platform::Thread::Start(
            [body = std::move(body), ended]() mutable {
                body();
                body = nullptr;
                ended->store(true);
            },
            thread))
        return false;
    out.thread = std::move(thread);
    out.ended = std::move(ended);
    return true;
}

// The current monitor thread, and the earlier ones (and helpers) not yet
// waited for: each is waited for as soon as it has ended, so that any number of
// start-ups and shut-downs in callbacks leave at most the few threads still
// finishing. Never destroyed, as they are still needed while the process exits.
struct Threads {
    platform::Mutex lock;
    LibraryThread current;
    std::vector<LibraryThread> retired;
};

// Made while the module loads: no first-use guard.
Threads* const gThreads = new Threads;

Threads& MonitorThreads() { return *gThreads; }

// Takes out of the retired list every thread that has ended (all of them
// with `all`); the caller holds the lock and waits for them after leaving it.
std::vector<LibraryThread> TakeRetired(Threads& m, bool all) {
    std::vector<LibraryThread> out;
    for (auto it = m.retired.begin(); it != m.retired.end();) {
        if (all || (it->ended->load() && !it->thread.IsCurrent())) {
            out.push_back(std::move(*it));
            it = m.retired.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

void WaitFor(std::vector<LibraryThread>& threads) {
    for (LibraryThread& t : threads) {
        if (t.thread.IsCurrent())
            t.thread.Release();
        else
            t.thread.Join();
    }
}

// Waits for the retired threads that have ended.
void ReapEnded() {
    Threads& m = MonitorThreads();
    std::vector<LibraryThread> ended;
    {
        std::lock_guard lock(m.lock);
        ended = TakeRetired(m, false);
    }
    WaitFor(ended);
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
    std::vector<LibraryThread> threads;
    {
        Threads& m = MonitorThreads();
        std::lock_guard lock(m.lock);
        threads = TakeRetired(m, true);
        if (m.current.thread.Joinable()) threads.push_back(std::move(m.current));
    }
    // Inside a callback (a client that exits there) a thread still running may
    // be waiting in a platform call for that very callback.
    if (platform::kMayWaitForThreadsAtUnload && !InsideClientCallback())
        WaitFor(threads);
    else
        threads.clear();
}

}  // namespace

bool StartMonitorThread(const MonitorEvents& events, const MonitorWork& work, uint32_t generation) {
    // Registered after the state and the platform exist, so it runs before
    // either is destroyed.
    static std::atomic<bool> atExitRegistered{false};
    if (!atExitRegistered.exchange(true)) std::atexit(EndMonitorAtExit);
    ReapEnded();
    Threads& m = MonitorThreads();
    std::lock_guard lock(m.lock);
    LibraryThread thread;
    if (!StartLibraryThread([events, work, generation] { MonitorMain(events, work, generation); }, thread))
        return false;
    if (m.current.thread.Joinable()) m.retired.push_back(std::move(m.current));
    m.current = std::move(thread);
    return true;
}

void RetireMonitorThread() {
    Threads& m = MonitorThreads();
    std::lock_guard lock(m.lock);
    if (m.current.thread.Joinable()) m.retired.push_back(std::move(m.current));
    m.current = LibraryThread{};
}

void FinishMonitorThreads() {
    // Inside a callback a thread still running may be the caller, or be
    // waiting in a platform call for the very callback in progress.
    const bool waitForAll = !InsideClientCallback() && !OnMonitorThread();
    Threads& m = MonitorThreads();
    std::vector<LibraryThread> threads;
    {
        std::lock_guard lock(m.lock);
        threads = TakeRetired(m, waitForAll);
    }
    WaitFor(threads);
}

bool OnMonitorThread() { return gOnMonitorThread.Get() != 0; }

bool StartHelperThread(std::function<void()> body) {
    ReapEnded();
    Threads& m = MonitorThreads();
    std::lock_guard lock(m.lock);
    LibraryThread thread;
    if (!StartLibraryThread(std::move(body), thread)) return false;
    m.retired.push_back(std::move(thread));
    return true;
}

}  // namespace orvo
