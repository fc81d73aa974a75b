#include "shared_machine.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "machine_channel.h"
#include "platform/sim/sim_build.h"
#include "platform/sim/sim_file.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_shared.h"

namespace orvo {

namespace {

using sim::file::MachineDesc;

// What this process knows of the prefix's machine. Never destroyed: the
// watcher thread and the library's calls may still run while the process ends.
struct SharedState {
    std::mutex mutex;   // guards everything below; taken before the model's lock, never after
    MachineDesc known;  // the file as this process last applied it
    sim::file::Builder builder;
};

std::atomic<bool> gRefused{false};
std::atomic<bool> gStarted{false};

SharedState& S() {
    static SharedState* s = new SharedState;
    return *s;
}

std::optional<MachineDesc> ReadLive(std::string* error = nullptr) {
    std::optional<std::string> text = standin::channel::ReadMachine();
    if (!text) {
        if (error) *error = "cannot read the machine file";
        return std::nullopt;
    }
    return sim::file::Parse(*text, error);
}

void SyncFromFile() {
    SharedState& s = S();
    std::lock_guard hold(s.mutex);
    std::optional<MachineDesc> live;
    {
        standin::channel::Lock lock;
        live = ReadLive();
    }
    if (!live || live->generation == s.known.generation) return;
    s.builder.Apply(s.known, *live);
    s.known = std::move(*live);
}

// Waits for the other processes' changes of the machine, and for a process
// of the prefix opening the audio path again (the ping, through WinMM), which
// makes this process's channel configurations the endpoints' formats.
void Watch(HANDLE changed, HANDLE reopened) {
    const HANDLE events[2] = {changed, reopened};
    const DWORD count = reopened ? 2 : 1;
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(count, events, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0)
            SyncFromFile();
        else if (woken == WAIT_OBJECT_0 + 1)
            sim::detail::ReopenAudioPaths();
        else
            return;
    }
}

void Start() {
    SharedState& s = S();
    std::lock_guard hold(s.mutex);
    HANDLE event = standin::channel::Listen();
    HANDLE reopened = event ? standin::channel::ListenForReopen() : nullptr;
    std::string error;
    std::optional<MachineDesc> live;
    {
        standin::channel::Lock lock;
        live = ReadLive(&error);
    }
    if (!live) {
        // As on Linux, a machine file that cannot be read is refused, never
        // replaced by an empty machine: the enumerator cannot be created.
        std::fwprintf(stderr, L"audio stand-in: %ls: %hs\n", standin::channel::MachinePath().c_str(), error.c_str());
        gRefused.store(true);
        return;
    }
    // A machine with the effect processor installed has its reference
    // presets; the shared simulated machine writes the same ones where missing.
    char programData[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("ProgramData", programData, MAX_PATH);
    sim::file::WriteGeneratedPresets(std::string(n > 0 && n < MAX_PATH ? programData : "C:\\ProgramData") +
                                     "\\Orvolan\\Presets");
    // The tests read the counts of the machine's calls (OrvoStandinCalls).
    sim::Machine::Get().CountCalls(true);
    s.builder.Build(*live);
    s.known = std::move(*live);
    gStarted.store(true);
    if (event) std::thread(Watch, event, reopened).detach();
}

}  // namespace

namespace sim::detail {

void StartMachine() {
    static std::once_flag once;
    std::call_once(once, Start);
}

bool MachineRefused() { return gRefused.load(); }

bool OnSharedMachine() { return gStarted.load(); }

bool DefaultEnvironment(std::u16string_view, std::u16string&) { return false; }

bool ChangeSharedMachine(const std::function<void(sim::file::MachineDesc&)>& change) {
    {
        standin::channel::Lock lock;
        std::optional<MachineDesc> live = ReadLive();
        if (!live) return false;
        change(*live);
        ++live->generation;
        if (!standin::channel::WriteMachine(sim::file::Write(*live))) return false;
    }
    standin::channel::Announce();
    return true;
}

}  // namespace sim::detail

// The stand-in has no simulated registry, commit event, debugger channel or
// clock: the prefix's real ones serve the library. The model's reset still
// names their clearing calls.
namespace sim {
void ClearDebugLines() {}
void SetStrictPulse(bool) {}
void SetTickCount(std::optional<uint32_t>) {}
namespace registry {
void ClearWriteLog() {}
}  // namespace registry
}  // namespace sim

namespace standin {

void PublishLocalChange(const std::u16string& id) {
    SharedState& s = S();
    std::lock_guard hold(s.mutex);
    const sim::file::EndpointDesc* known = s.known.Find(id);
    if (!known) return;
    sim::file::EndpointDesc now = *known;
    s.builder.Capture(now);
    if (now.volume == known->volume && now.controls == known->controls) return;
    std::optional<MachineDesc> live;
    {
        channel::Lock lock;
        live = ReadLive();
        if (!live) return;
        if (sim::file::EndpointDesc* target = live->Find(id)) {
            // Only what this process changed: the rest of the file may hold
            // changes of other processes that this one has yet to apply.
            if (now.volume != known->volume) target->volume = now.volume;
            if (target->controls.size() == now.controls.size()) {
                for (size_t i = 0; i < now.controls.size(); ++i)
                    if (!(now.controls[i] == known->controls[i])) target->controls[i] = now.controls[i];
            }
        }
        ++live->generation;
        if (!channel::WriteMachine(sim::file::Write(*live))) return;
    }
    s.builder.Apply(s.known, *live);
    s.known = std::move(*live);
    channel::Announce();
}

}  // namespace standin

}  // namespace orvo
