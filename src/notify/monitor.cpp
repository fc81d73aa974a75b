#include "notify/monitor.h"

#include <cstdlib>
#include <mutex>
#include <system_error>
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

void MonitorMain(MonitorEvents ev) {
    platform::System& sys = platform::Sys();
    sys.InitComThread();
    platform::Event* const waitOn[] = {ev.quit.get(), ev.commit.get(), ev.playbackReinit.get(), ev.recordReinit.get()};
    LibState& g = State();
    for (;;) {
        sys.WaitAny(waitOn, 4);
        if (ev.quit->IsSet()) break;
        RunPass(ev);
        // An orvoFree that a callback could not complete during this pass.
        if (g.shutDownRequested.exchange(0)) ShutDown();
    }
    if (g.shutDownRequested.exchange(0)) ShutDown();
    // The thread's own references to the four events go with it.
}

// Monitor threads that an orvoFree could not wait for (it ran inside a client
// callback), kept so that they are waited for later and never outlive the
// library's state. Guarded by threadLock; never destroyed, as it is still
// needed while the process exits.
std::vector<std::thread>& RetiredThreads() {
    static auto* threads = new std::vector<std::thread>;
    return *threads;
}

void WaitFor(std::vector<std::thread>& threads) {
    for (std::thread& t : threads) {
        if (!t.joinable()) continue;
        if (t.get_id() == std::this_thread::get_id() || InsideClientCallback())
            t.detach();
        else
            t.join();
    }
}

// A process that ends without orvoFree still has a monitor thread waiting;
// it is told to end and waited for before the library's state is destroyed
// (a joinable thread object would end the process on its destruction).
void EndMonitorAtExit() {
    LibState& g = State();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(g.threadLock);
        threads.swap(RetiredThreads());
        if (g.monitorThread.joinable()) threads.push_back(std::move(g.monitorThread));
    }
    {
        std::lock_guard lock(g.eventsLock);
        if (g.quitEvent) g.quitEvent->Set();
    }
    WaitFor(threads);
}

}  // namespace

bool StartMonitorThread(const MonitorEvents& events) {
    LibState& g = State();
    // Registered after the state and the platform exist, so it runs before
    // either is destroyed.
    static const bool atExitRegistered = std::atexit(EndMonitorAtExit) == 0;
    (void)atExitRegistered;
    std::lock_guard lock(g.threadLock);
    try {
        std::thread thread(MonitorMain, events);
        g.monitorThreadId.store(thread.get_id());
        if (g.monitorThread.joinable()) RetiredThreads().push_back(std::move(g.monitorThread));
        g.monitorThread = std::move(thread);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::thread TakeMonitorThread() {
    LibState& g = State();
    std::lock_guard lock(g.threadLock);
    return std::move(g.monitorThread);
}

void FinishMonitorThread(std::thread thread) {
    LibState& g = State();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(g.threadLock);
        if (InsideClientCallback()) {
            if (thread.joinable()) RetiredThreads().push_back(std::move(thread));
            return;
        }
        threads.swap(RetiredThreads());
    }
    threads.push_back(std::move(thread));
    WaitFor(threads);
}

}  // namespace orvo
