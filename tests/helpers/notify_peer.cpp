// Another process using the library on the same simulated machine (same
// ORVO_SIM_DIR and ProgramData), for the cross-process notification tests.
//
//   notify_peer set-width <endpoint id> <value>
//       brings the library up on a machine with that playback endpoint, calls
//       orvoSetWidth(value) and prints "set <result>"
//   notify_peer commit <endpoint id> <Field>=<value> ...
//       commits a crafted block for that endpoint as the library does it: reads
//       its stored "ParamData", changes the named words ("Width=+1" adds one,
//       "Width=7" sets 7; a band is named like "UserEQBandQ6"), writes
//       "ParamDataTime" then "ParamData", pulses the commit event, prints "committed"
//   notify_peer listen <endpoint id> [callback microseconds]
//       brings the library up on a machine with that playback endpoint, registers
//       a callback (that takes as long as asked, as a busy client's does) and
//       prints "listening" once its monitor thread waits. On each
//       SIGUSR1 it reads the Width the store holds and waits (20 s at most) until
//       its own block has it: prints "equal <width>" or "stale <own> <stored>".
//       Ends on SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/param_block.h"
#include "orvocomm.h"
#include "platform/platform.h"
#include "platform/sim/sim_machine.h"

namespace {

using namespace orvo;
using namespace orvo::platform;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The word a field name stands for, or nothing.
std::optional<size_t> WordOf(const std::string& name) {
    struct Named {
        const char* name;
        size_t offset;
    };
    static constexpr Named kFields[] = {
        {"Dynamics", offsetof(ParamBlock, Dynamics)},
        {"Brilliance", offsetof(ParamBlock, Brilliance)},
        {"Solo", offsetof(ParamBlock, Solo)},
        {"DeepBass", offsetof(ParamBlock, DeepBass)},
        {"AudioContrast", offsetof(ParamBlock, AudioContrast)},
        {"Width", offsetof(ParamBlock, Width)},
        {"Ambience", offsetof(ParamBlock, Ambience)},
        {"Reflections", offsetof(ParamBlock, Reflections)},
        {"UserEQPower", offsetof(ParamBlock, UserEQPower)},
        {"LowCutPower", offsetof(ParamBlock, LowCutPower)},
        {"LowCutFreq", offsetof(ParamBlock, LowCutFreq)},
        {"DeepBassFreq", offsetof(ParamBlock, DeepBassFreq)},
        {"DeepBassQ", offsetof(ParamBlock, DeepBassQ)},
        {"Power", offsetof(ParamBlock, Power)},
        {"SubXoverFreq", offsetof(ParamBlock, SubXoverFreq)},
        {"BassMgmtMode", offsetof(ParamBlock, BassMgmtMode)},
        {"RoomDepth", offsetof(ParamBlock, RoomDepth)},
        {"SurroundFaderX", offsetof(ParamBlock, SurroundFaderX)},
        {"SurroundFaderY", offsetof(ParamBlock, SurroundFaderY)},
        {"CenterLevel", offsetof(ParamBlock, CenterLevel)},
        {"Preset", offsetof(ParamBlock, Preset)},
        {"CenterSubSwapState", offsetof(ParamBlock, CenterSubSwapState)},
        {"SpeakerTest", offsetof(ParamBlock, SpeakerTest)},
        {"SpeakerMode0Flag", offsetof(ParamBlock, SpeakerMode0Flag)},
    };
    struct Banded {
        const char* name;
        size_t offset;
    };
    static constexpr Banded kBands[] = {
        {"UserEQBandFreq", offsetof(ParamBlock, UserEQBandFreq)},
        {"UserEQBandQ", offsetof(ParamBlock, UserEQBandQ)},
        {"UserEQBandGain", offsetof(ParamBlock, UserEQBandGain)},
    };
    for (const Named& f : kFields)
        if (name == f.name) return f.offset / 4;
    for (const Banded& b : kBands) {
        const size_t n = std::strlen(b.name);
        if (name.size() == n + 1 && name.compare(0, n, b.name) == 0 && name[n] >= '0' && name[n] <= '6')
            return b.offset / 4 + static_cast<size_t>(name[n] - '0');
    }
    return std::nullopt;
}

int32_t GetWord(const std::vector<uint8_t>& bytes, size_t word) {
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) v |= uint32_t(bytes[4 * word + b]) << (8 * b);
    return static_cast<int32_t>(v);
}

void PutWord(std::vector<uint8_t>& bytes, size_t word, int32_t value) {
    for (size_t b = 0; b < 4; ++b) bytes[4 * word + b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
}

int Commit(const std::u16string& id, int argc, char** argv) {
    System& sys = Sys();
    const std::u16string subkey = u"Software\\Orvolan\\" + id;
    std::unique_ptr<RegistryKey> key;
    if (sys.RegCreateKey(subkey.c_str(), kKeyAllAccess64, key) != kErrorSuccess) return 3;
    std::vector<uint8_t> bytes(kParamBlockBytes, 0);
    uint32_t size = kParamBlockBytes;
    // A key without a block yet starts from zeros.
    if (key->GetValue(u"ParamData", kRrfRtRegBinary, nullptr, bytes.data(), size) != kErrorSuccess)
        bytes.assign(kParamBlockBytes, 0);
    for (int i = 0; i < argc; ++i) {
        const std::string change = argv[i];
        const size_t eq = change.find('=');
        if (eq == std::string::npos) return 2;
        const std::optional<size_t> word = WordOf(change.substr(0, eq));
        if (!word) return 2;
        const std::string value = change.substr(eq + 1);
        const int32_t n = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
        PutWord(bytes, *word, value[0] == '+' || value[0] == '-' ? GetWord(bytes, *word) + n : n);
    }
    const uint32_t now = sys.TickCount();
    if (key->SetValue(u"ParamDataTime", kRegDword, &now, sizeof now) != kErrorSuccess ||
        key->SetValue(u"ParamData", kRegBinary, bytes.data(), kParamBlockBytes) != kErrorSuccess)
        return 4;
    key.reset();
    std::shared_ptr<Event> commit = sys.CreateCommitEvent();
    if (!commit || !commit->Pulse()) return 5;
    Say("committed");
    return 0;
}

struct Changes {
    std::mutex mutex;
    std::condition_variable changed;
};
Changes gChanges;
std::chrono::microseconds gCallbackTakes{0};

void OnCode(void*, uint32_t, uint32_t) {
    if (gCallbackTakes.count() > 0) std::this_thread::sleep_for(gCallbackTakes);
    std::lock_guard lock(gChanges.mutex);
    gChanges.changed.notify_all();
}

std::optional<int32_t> StoredWidth(const std::u16string& id) {
    std::unique_ptr<RegistryKey> key;
    if (Sys().RegOpenKey((u"Software\\Orvolan\\" + id).c_str(), kKeyAllAccess64, key) != kErrorSuccess)
        return std::nullopt;
    std::vector<uint8_t> bytes(kParamBlockBytes, 0);
    uint32_t size = kParamBlockBytes;
    if (key->GetValue(u"ParamData", kRrfRtRegBinary, nullptr, bytes.data(), size) != kErrorSuccess) return std::nullopt;
    return GetWord(bytes, offsetof(ParamBlock, Width) / 4);
}

int Listen(const std::u16string& id) {
    // Taken by sigwait alone: blocked before the library starts its threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return 3;
    sim::Machine::Get().AddPlayback(id).SetDefault();
    if (orvoInit() != 0 || orvoRegisterNotificationCallback(&OnCode, nullptr, 0) != 0) return 3;
    if (!sim::WaitForCommitWaiters(1)) return 4;
    Say("listening");
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) return 5;
        if (signal == SIGTERM) break;
        const std::optional<int32_t> stored = StoredWidth(id);
        if (!stored) return 6;
        // Every change of Width alone raises code 19, so a block that gets
        // there announces it.
        std::unique_lock lock(gChanges.mutex);
        gChanges.changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return static_cast<int32_t>(orvoGetWidth()) == *stored; });
        const auto own = static_cast<int32_t>(orvoGetWidth());
        lock.unlock();
        Say(own == *stored ? "equal " + std::to_string(own)
                           : "stale " + std::to_string(own) + " " + std::to_string(*stored));
    }
    orvoUnregisterNotificationCallback();
    orvoFree();
    return 0;
}

int SetWidth(const std::u16string& id, int32_t value) {
    sim::Machine::Get().AddPlayback(id).SetDefault();
    if (orvoInit() != 0) return 3;
    Say("set " + std::to_string(orvoSetWidth(value)));
    orvoFree();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const std::u16string id = sim::ToUtf16(argv[2]);
    if (mode == "commit") return Commit(id, argc - 3, argv + 3);
    if (mode == "listen" && (argc == 3 || argc == 4)) {
        if (argc == 4) gCallbackTakes = std::chrono::microseconds(std::atoi(argv[3]));
        return Listen(id);
    }
    if (mode == "set-width" && argc == 4) return SetWidth(id, static_cast<int32_t>(std::atoi(argv[3])));
    return 2;
}
