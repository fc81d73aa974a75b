// A multi-process stress run of the library over one shared simulated machine.
//
//   orvo_stress [--seconds S] [--clients P] [--threads T] [--rounds R] [--cycles C]
//               [--rss-slack-kb K] [--stall-seconds W] [--keep]
//
// The parent starts, in processes of their own:
// - P clients, each with T threads calling getters, setters, presets, volume
//   and control setters, selections and register/unregister, at most R rounds
//   per thread;
// - a changer that changes the machine as the system would (unplug and plug,
//   a device that comes and goes, the default moving, volumes in the mixer);
// - a committer that writes blocks into the store and pulses the commit event,
//   as the effect processor's other clients do;
// - a cycler that runs orvoInit/orvoFree cycles beside them;
// - a killer that starts library processes one after another and kills each
//   with SIGKILL at a random moment while it saves presets, commits, grows and
//   removes a store value and sets volumes; after each kill the user presets
//   and the store values must be whole, and after the last one a process that
//   starts and ends must leave nothing of the killed ones (temporary files,
//   machine files, sockets);
// - a fuller with a machine of its own on a small file system (a mount
//   namespace of its own; noted and left out where none can be mounted) that
//   fills up and empties again while its threads set, save, apply presets,
//   set volumes and create store values: no signal, whole presets and values,
//   no temporary file left.
// Every process stops after S seconds. Then, with the machine at rest, the
// committer writes one last block per playback endpoint and pulses until every
// client's block equals its store and the store holds that last block; the
// cycler runs C more cycles and checks that resident memory, open files and
// threads are where they were. A thread that makes no progress for W seconds
// is reported as a deadlock (the process ends), and so is a process that does
// not end in time. Any sanitizer report in a process's output is a failure.
// Prints one "check" line per check, the figures, and "stress: N passed, M failed".
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/param_block.h"
#include "core/state.h"
#include "orvocomm.h"
#include "params/store.h"
#include "platform/sim/sim_machine.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- options and the shared folder ---------------------------------------------------

struct Options {
    int seconds = 20;
    int clients = 3;
    int threads = 4;
    long rounds = 100000000;
    int cycles = 1000;
    // Growth of resident memory allowed over the measured cycles. The plain
    // build shows none; the sanitizers' own bookkeeping grows per thread
    // started (measured: ASan about 0.25 kB, TSan about 4 kB per cycle).
#if defined(__SANITIZE_THREAD__)
    long rssSlackKb = 16384;
#elif defined(__SANITIZE_ADDRESS__)
    long rssSlackKb = 2048;
#else
    long rssSlackKb = 512;
#endif
    int stallSeconds = 30;
    bool keep = false;
    // Children only.
    std::string role;
    int index = 0;
    std::string dir;
    int64_t untilMs = 0;  // wall clock, ms since the epoch
};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const char kSpeakers[] = "{0.0.0.00000000}.{57e55000-0000-4000-8000-0000000000a1}";
const char kHeadphones[] = "{0.0.0.00000000}.{57e55000-0000-4000-8000-0000000000a2}";
const char kUsb[] = "{0.0.0.00000000}.{57e55000-0000-4000-8000-0000000000a3}";
const char kMicrophone[] = "{0.0.1.00000000}.{57e55000-0000-4000-8000-0000000000b1}";
const char* const kPlaybackIds[] = {kSpeakers, kHeadphones};

std::string MachineText() {
    Json m = {{"orvoMachine", 1},
              {"endpoints",
               {{{"id", kSpeakers},
                 {"flow", "playback"},
                 {"description", "Speakers"},
                 {"effect", "playback-1"},
                 {"format", {{"channels", 6}}},
                 {"volume", {{"master", 0.5}, {"mute", false}, {"channels", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}}}},
                 {"jacks", {{{"channelMapping", 63}, {"color", 255}, {"isConnected", 1}}}},
                 {"controls", {{{"kind", "loudness"}, {"name", "Loudness"}, {"enabled", 0}}}}},
                {{"id", kHeadphones},
                 {"flow", "playback"},
                 {"description", "Headphones"},
                 {"adapter", "USB Audio"},
                 {"effect", "playback-2"}},
                {{"id", kMicrophone},
                 {"flow", "record"},
                 {"description", "Microphone"},
                 {"effect", "record-1"},
                 {"controls",
                  {{{"kind", "agc"}, {"name", "Automatic Gain Control"}, {"enabled", 1}},
                   {{"kind", "volume"},
                    {"name", "Microphone Boost"},
                    {"channels", 1},
                    {"minDb", 0},
                    {"maxDb", 30},
                    {"stepDb", 10},
                    {"levelDb", 10}}}}}}},
              {"defaults", {{"playback", kSpeakers}, {"record", kMicrophone}}},
              {"waveOut", {kSpeakers, kHeadphones}},
              {"waveIn", {kMicrophone}}};
    return m.dump(2);
}

std::string SyncDir(const Options& o) { return o.dir + "/sync"; }
void Touch(const std::string& path) { std::ofstream(path).put('\n'); }
size_t CountFiles(const std::string& dir, const std::string& prefix) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
}
bool WaitForFiles(const std::string& dir, const std::string& prefix, size_t count, std::chrono::seconds timeout) {
    const auto end = Clock::now() + timeout;
    while (CountFiles(dir, prefix) < count) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// One result line per check, read by the parent.
std::mutex gOutMutex;
int gChecksFailed = 0;
void Check(const Options& o, bool ok, const std::string& name, const std::string& detail = {}) {
    std::lock_guard lock(gOutMutex);
    std::printf("check %s %s%d %s%s%s\n", ok ? "ok" : "FAILED", o.role.c_str(), o.index, name.c_str(),
                detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stdout);
    if (!ok) ++gChecksFailed;
}
void Figure(const std::string& name, long long value) {
    std::lock_guard lock(gOutMutex);
    std::printf("figure %s %lld\n", name.c_str(), value);
    std::fflush(stdout);
}

// ---- progress and the deadlock watchdog --------------------------------------------

struct Progress {
    std::atomic<uint64_t> count{0};
    std::atomic<const char*> last{"start"};
};

// Ends the process when a worker made no progress for the stall time.
class Watchdog {
public:
    Watchdog(const Options& o, std::vector<Progress>& workers) : o_(o), workers_(workers), thread_([this] { Run(); }) {}
    ~Watchdog() {
        stop_.store(true);
        thread_.join();
    }

private:
    void Run() {
        std::vector<uint64_t> seen(workers_.size());
        std::vector<Clock::time_point> since(workers_.size(), Clock::now());
        while (!stop_.load()) {
            std::this_thread::sleep_for(200ms);
            for (size_t i = 0; i < workers_.size(); ++i) {
                const uint64_t c = workers_[i].count.load();
                if (c != seen[i]) {
                    seen[i] = c;
                    since[i] = Clock::now();
                } else if (Clock::now() - since[i] > std::chrono::seconds(o_.stallSeconds)) {
                    Check(o_, false, "progress",
                          "deadlock: thread " + std::to_string(i) + " made no progress for " +
                              std::to_string(o_.stallSeconds) + " s after " + std::to_string(c) + " rounds, in " +
                              workers_[i].last.load());
                    std::fflush(nullptr);
                    ::_exit(3);
                }
            }
        }
    }
    const Options& o_;
    std::vector<Progress>& workers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- the clients ---------------------------------------------------------------------

std::atomic<uint64_t> gCodes{0};
void ORVO_CALL OnNotify(void*, uint32_t code, uint32_t) {
    gCodes.fetch_add(1);
    // A callback may call back into the library.
    if (code == 19) orvoGetWidth();
}

using Set = uint32_t (*)(int32_t);
using Get = uint32_t (*)();
struct Setting {
    Set set;
    Get get;
    int32_t lo, hi;
};
const Setting kSettings[] = {
    {orvoSetDynamics, orvoGetDynamics, 0, 100},
    {orvoSetBrilliance, orvoGetBrilliance, 0, 100},
    {orvoSetSolo, orvoGetSolo, 0, 1},
    {orvoSetDeepBass, orvoGetDeepBass, 0, 100},
    {orvoSetDeepBassFreq, orvoGetDeepBassFreq, 20, 200},
    {orvoSetDeepBassQ, orvoGetDeepBassQ, 1, 100},
    {orvoSetAudioContrast, orvoGetAudioContrast, 0, 100},
    {orvoSetWidth, orvoGetWidth, 0, 100},
    {orvoSetAmbience, orvoGetAmbience, 0, 100},
    {orvoSetReflections, orvoGetReflections, 0, 100},
    {orvoSetLowCutPower, orvoGetLowCutPower, 0, 1},
    {orvoSetLowCutFreq, orvoGetLowCutFreq, 20, 300},
    {orvoSetUserEQPower, orvoGetUserEQPower, 0, 1},
    {orvoSetPower, orvoGetPower, 0, 1},
    {orvoSetSubXoverFreq, orvoGetSubXoverFreq, 40, 200},
    {orvoSetRoomDepth, orvoGetRoomDepth, 0, 100},
    {orvoSetSurroundFaderX, orvoGetSurroundFaderX, -100, 100},
    {orvoSetSurroundFaderY, orvoGetSurroundFaderY, -100, 100},
    {orvoSetCenterLevel, orvoGetCenterLevel, -20, 20},
    {orvoSetCenterSubSwapState, orvoGetCenterSubSwapState, 0, 1},
    {orvoSetSpeakerTest, orvoGetSpeakerTest, 0, 8},
    {orvoSetBassMgmtMode, orvoGetBassMgmtMode, 0, 3},
};

void ClientRound(std::mt19937& rng, Progress& p) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int what = pick(100);
    if (what < 45) {
        p.last.store("getters");
        const Setting& s = kSettings[pick(std::size(kSettings))];
        s.get();
        orvoGetUserEQBandGain(pick(7));
        orvoGetPreset();
        orvoGetNumPlaybackDevices();
        const int32_t i = pick(3);
        orvoGetMasterPlaybackVolume(i);
        orvoGetPlaybackChannelVolume(i, pick(6));
        orvoGetLevel(i, pick(8));
        int32_t size = 64;
        char name[64];
        uint32_t kind;
        orvoGetPlaybackDeviceInfo(i, &size, name, nullptr, nullptr, &kind);
        orvoGetRecordControlValue(0, pick(2));
    } else if (what < 70) {
        p.last.store("setters");
        const Setting& s = kSettings[pick(std::size(kSettings))];
        s.set(s.lo + pick(s.hi - s.lo + 1));
        if (pick(3) == 0) orvoSetUserEQBandGain(pick(7), pick(25) - 12);
    } else if (what < 76) {
        p.last.store("orvoSetPreset");
        orvoSetPreset(1 + pick(10));
    } else if (what < 78) {
        p.last.store("orvoSavePreset");
        orvoSavePreset();
    } else if (what < 80) {
        p.last.store("orvoResetPreset");
        orvoResetPreset();
    } else if (what < 86) {
        p.last.store("register/unregister");
        if (pick(2))
            orvoRegisterNotificationCallback(OnNotify, nullptr, pick(2));
        else
            orvoUnregisterNotificationCallback();
    } else if (what < 94) {
        p.last.store("volume and mute");
        const int32_t i = pick(2);
        orvoSetMasterPlaybackVolume(i, pick(32768));
        if (pick(4) == 0) orvoSetMasterPlaybackMute(i, pick(2));
        if (pick(4) == 0) orvoSetMasterRecordVolume(0, pick(32768));
    } else if (what < 98) {
        p.last.store("controls");
        orvoSetRecordControlValue(0, pick(2), pick(2) ? pick(2) : pick(301));
        orvoSetPlaybackControlValue(0, 0, pick(2));
    } else {
        p.last.store("orvoSetSelectedPlaybackDevice");
        orvoSetSelectedPlaybackDevice(pick(2));
    }
}

std::vector<uint8_t> StoredBlock(const std::u16string& subkey) {
    auto v = orvo::sim::registry::GetValue(subkey, u"ParamData");
    return v ? v->data : std::vector<uint8_t>{};
}

std::vector<uint8_t> BlockBytes() {
    orvo::LibState& g = orvo::State();
    std::vector<uint8_t> bytes(orvo::kParamBlockBytes);
    std::lock_guard lock(g.blockLock);
    orvo::BlockToBytes(g.block, bytes.data());
    return bytes;
}

// The last block the committer writes for playback endpoint n.
std::vector<uint8_t> FinalBlock(size_t n) {
    std::vector<uint8_t> b(orvo::kParamBlockBytes);
    for (size_t w = 0; w < b.size() / 4; ++w) {
        const uint32_t v = 0x51000000u + static_cast<uint32_t>(n) * 0x100 + static_cast<uint32_t>(w);
        for (size_t k = 0; k < 4; ++k) b[4 * w + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    return b;
}

std::u16string StoreKey(const char* id) { return u"Software\\Orvolan\\" + orvo::sim::ToUtf16(id); }

// With the machine at rest and the last block written: this process's block
// equals its store, and the store holds the committer's last block.
void CheckQuiescence(const Options& o) {
    const auto end = Clock::now() + 30s;
    std::string detail = "no selected endpoint with a store";
    for (;;) {
        std::u16string subkey;
        if (orvo::SelectedStoreSubkey(subkey)) {
            const std::vector<uint8_t> stored = StoredBlock(subkey), block = BlockBytes();
            size_t which = 0;
            while (which < 2 && subkey != StoreKey(kPlaybackIds[which])) ++which;
            const bool last = which < 2 && stored == FinalBlock(which);
            if (block == stored && last) {
                Check(o, true, "block equals the store");
                return;
            }
            detail = orvo::sim::ToUtf8(subkey) + (block == stored ? "" : ": block differs from the store") +
                     (last ? "" : ": store does not hold the last commit");
        }
        if (Clock::now() > end) break;
        std::this_thread::sleep_for(50ms);
    }
    Check(o, false, "block equals the store", detail);
}

int RunClient(const Options& o) {
    if (orvoInit() != 0) {
        Check(o, false, "start-up");
        return 1;
    }
    orvoRegisterNotificationCallback(OnNotify, nullptr, 1);
    std::vector<Progress> progress(static_cast<size_t>(o.threads));
    {
        Watchdog dog(o, progress);
        std::vector<std::thread> threads;
        for (int t = 0; t < o.threads; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 rng(static_cast<uint32_t>(o.index * 1000 + t + 1));
                Progress& p = progress[static_cast<size_t>(t)];
                while (NowMs() < o.untilMs && static_cast<long>(p.count.load()) < o.rounds) {
                    ClientRound(rng, p);
                    p.count.fetch_add(1);
                }
                p.last.store("done");
            });
        for (auto& t : threads) t.join();
        // The watchdog goes on watching nothing: finished threads count as progress.
        for (auto& p : progress) p.count.fetch_add(1);
    }
    uint64_t rounds = 0;
    for (auto& p : progress) rounds += p.count.load() - 1;
    Figure("rounds", static_cast<long long>(rounds));
    Figure("codes", static_cast<long long>(gCodes.load()));
    Touch(SyncDir(o) + "/stopped." + o.role + std::to_string(o.index));
    if (!WaitForFiles(SyncDir(o), "final", 1, 120s)) {
        Check(o, false, "block equals the store", "the last commit never came");
    } else {
        CheckQuiescence(o);
    }
    Touch(SyncDir(o) + "/converged." + std::to_string(o.index));
    orvoUnregisterNotificationCallback();
    orvoFree();
    return gChecksFailed ? 1 : 0;
}

// ---- the changer: the machine file, changed as orvoctl sim does ----------------------

class MachineFile {
public:
    explicit MachineFile(std::string stateDir) : dir_(std::move(stateDir)) {}
    // Changes the shared machine under its lock and tells every process.
    template <typename Change>
    bool Update(Change change) {
        {
            const int fd = ::open((dir_ + "/machine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            std::ifstream in(dir_ + "/machine.json");
            Json m = Json::parse(in, nullptr, false);
            bool ok = !m.is_discarded() && m.is_object();
            if (ok) {
                change(m);
                m["generation"] = m.value("generation", 0) + 1;
                const std::string tmp = dir_ + "/machine.json.~stress";
                std::ofstream(tmp) << m.dump(2);
                ok = ::rename(tmp.c_str(), (dir_ + "/machine.json").c_str()) == 0;
            }
            ::close(fd);
            if (!ok) return false;
        }
        Announce();
        return true;
    }

private:
    void Announce() {
        const std::string sockets = dir_ + "/machine.d";
        const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(sockets, ec)) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::string path = e.path().string();
            if (path.size() >= sizeof addr.sun_path) continue;
            std::memcpy(addr.sun_path, path.c_str(), path.size());
            const char byte = 'm';
            ::sendto(s, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        if (s >= 0) ::close(s);
    }
    std::string dir_;
};

Json* FindEndpoint(Json& m, const char* id) {
    for (Json& e : m["endpoints"])
        if (e.value("id", "") == id) return &e;
    return nullptr;
}

int RunChanger(const Options& o) {
    // The machine starts with the first process that brings the library up.
    if (orvoInit() != 0) {
        Check(o, false, "start-up");
        return 1;
    }
    MachineFile file(o.dir + "/state");
    std::ifstream in(o.dir + "/state/machine.json");
    const Json original = Json::parse(in, nullptr, false);
    std::mt19937 rng(7);
    std::vector<Progress> progress(1);
    long changes = 0, failedChanges = 0;
    {
        Watchdog dog(o, progress);
        while (NowMs() < o.untilMs && changes < o.rounds) {
            const int what = static_cast<int>(rng() % 6);
            progress[0].last.store("a machine change");
            const bool ok = file.Update([&](Json& m) {
                switch (what) {
                case 0:  // unplug or plug the headphones
                    if (Json* e = FindEndpoint(m, kHeadphones))
                        (*e)["state"] = e->value("state", "active") == "active" ? "unplugged" : "active";
                    break;
                case 1:  // a device that comes and goes
                    if (FindEndpoint(m, kUsb)) {
                        auto& eps = m["endpoints"];
                        for (size_t i = 0; i < eps.size(); ++i)
                            if (eps[i].value("id", "") == kUsb) eps.erase(i);
                    } else {
                        m["endpoints"].push_back({{"id", kUsb},
                                                  {"flow", "playback"},
                                                  {"description", "USB Headset"},
                                                  {"effect", "playback-1"}});
                    }
                    break;
                case 2:  // the default moves
                    m["defaults"]["playback"] = rng() % 2 ? kSpeakers : kHeadphones;
                    break;
                case 3:  // the mixer
                    if (Json* e = FindEndpoint(m, kSpeakers)) {
                        (*e)["volume"]["master"] = static_cast<double>(rng() % 101) / 100.0;
                        (*e)["volume"]["mute"] = rng() % 2 == 0;
                    }
                    break;
                case 4:  // the record side
                    if (Json* e = FindEndpoint(m, kMicrophone))
                        (*e)["state"] = e->value("state", "active") == "active" ? "disabled" : "active";
                    break;
                default:  // a status record from the processor
                    if (Json* e = FindEndpoint(m, kSpeakers))
                        (*e)["status"] = {{"serial", changes},
                                          {"levels", {1, 2, 3, 4, 5, 6, 7, static_cast<int>(changes)}}};
                    break;
                }
            });
            ++(ok ? changes : failedChanges);
            progress[0].count.fetch_add(1);
            // A system changes devices now and then, not in a tight loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + rng() % 40));
        }
        // Back to the machine it started as (devices present, defaults as they were).
        file.Update([&](Json& m) {
            const auto generation = m.value("generation", 0);
            m = original;
            m["generation"] = generation;
        });
        progress[0].count.fetch_add(1);
    }
    Figure("changes", changes);
    Check(o, failedChanges == 0, "machine changes", std::to_string(failedChanges) + " failed");
    orvoFree();
    Touch(SyncDir(o) + "/stopped.changer");
    return gChecksFailed ? 1 : 0;
}

// ---- the committer -------------------------------------------------------------------

int RunCommitter(const Options& o, int libraryProcesses) {
    std::mt19937 rng(11);
    std::vector<Progress> progress(1);
    long commits = 0;
    {
        Watchdog dog(o, progress);
        while (NowMs() < o.untilMs && commits < o.rounds) {
            progress[0].last.store("a commit");
            const char* id = kPlaybackIds[rng() % 2];
            std::vector<uint8_t> b = StoredBlock(StoreKey(id));
            if (b.size() == orvo::kParamBlockBytes) {
                // One word changed, as another client's setter would.
                const size_t w = rng() % 34;
                b[4 * w] = static_cast<uint8_t>(rng());
                const uint32_t now = static_cast<uint32_t>(NowMs());
                orvo::sim::registry::SetValue(StoreKey(id), u"ParamDataTime", orvo::platform::kRegDword, &now, 4);
                orvo::sim::registry::SetBinary(StoreKey(id), u"ParamData", b);
                orvo::sim::PulseCommitEvent();
                ++commits;
            }
            progress[0].count.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 8));
        }
        progress[0].count.fetch_add(1);
    }
    Figure("commits", commits);
    Touch(SyncDir(o) + "/stopped.committer");
    // Every process has stopped writing: the last block of each endpoint, then
    // pulses until every client found it (a pulse while a monitor thread is
    // between waits is lost, as on Windows, so one is not enough).
    const bool stopped = WaitForFiles(SyncDir(o), "stopped.", static_cast<size_t>(libraryProcesses), 120s);
    Check(o, stopped, "every process stopped");
    for (size_t n = 0; n < 2; ++n) {
        const uint32_t now = static_cast<uint32_t>(NowMs());
        orvo::sim::registry::SetValue(StoreKey(kPlaybackIds[n]), u"ParamDataTime", orvo::platform::kRegDword, &now, 4);
        orvo::sim::registry::SetBinary(StoreKey(kPlaybackIds[n]), u"ParamData", FinalBlock(n));
    }
    Touch(SyncDir(o) + "/final");
    const auto end = Clock::now() + 40s;
    while (CountFiles(SyncDir(o), "converged.") < static_cast<size_t>(o.clients) && Clock::now() < end) {
        orvo::sim::PulseCommitEvent();
        std::this_thread::sleep_for(100ms);
    }
    return gChecksFailed ? 1 : 0;
}

// ---- the cycler ----------------------------------------------------------------------

struct Usage {
    long rssKb = 0;
    long files = 0;
    long threads = 0;
};

long CountEntries(const char* dir) {
    long n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

Usage Measure() {
    Usage u;
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    u.rssKb = resident * (::sysconf(_SC_PAGESIZE) / 1024);
    u.files = CountEntries("/proc/self/fd");
    u.threads = CountEntries("/proc/self/task");
    return u;
}

// A cycle of the measured phase writes nothing: the quiescence checks of the
// clients run beside it.
bool Cycle(std::mt19937& rng, bool commit) {
    if (orvoInit() != 0) return false;
    orvoRegisterNotificationCallback(OnNotify, nullptr, static_cast<int32_t>(rng() % 2));
    orvoGetNumPlaybackDevices();
    orvoGetWidth();
    orvoGetMasterPlaybackVolume(0);
    if (commit && rng() % 8 == 0) orvoSetWidth(static_cast<int32_t>(rng() % 101));
    orvoUnregisterNotificationCallback();
    orvoFree();
    // What the simulated machine records for tests (every registry write, call
    // counts, trace lines) is not the library's memory.
    orvo::sim::registry::ClearWriteLog();
    orvo::sim::Machine::Get().ClearCalls();
    orvo::sim::ClearDebugLines();
    return true;
}

int RunCycler(const Options& o) {
    std::mt19937 rng(13);
    std::vector<Progress> progress(1);
    long cycles = 0, failed = 0;
    {
        Watchdog dog(o, progress);
        progress[0].last.store("orvoInit/orvoFree");
        while (NowMs() < o.untilMs && cycles < o.rounds) {
            if (!Cycle(rng, true)) ++failed;
            ++cycles;
            progress[0].count.fetch_add(1);
        }
        Touch(SyncDir(o) + "/stopped.cycler");
        // Resident memory, open files and threads over the measured cycles, with
        // the machine at rest. The first cycles fill caches that then stay.
        for (int i = 0; i < 50; ++i, progress[0].count.fetch_add(1)) Cycle(rng, false);
        // The baseline is taken once the machine's threads that deliver the last
        // reports have ended too, as the figure after the cycles is.
        Usage before = Measure();
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(20ms);
            const Usage again = Measure();
            if (again.threads == before.threads && again.files == before.files) break;
            before = again;
            progress[0].count.fetch_add(1);
        }
        for (int i = 0; i < o.cycles; ++i, progress[0].count.fetch_add(1))
            if (!Cycle(rng, false)) ++failed;
        // Threads of the machine that deliver a report may still be ending.
        Usage after = Measure();
        for (int i = 0; i < 100 && (after.files > before.files || after.threads > before.threads); ++i) {
            std::this_thread::sleep_for(20ms);
            after = Measure();
            progress[0].count.fetch_add(1);
        }
        Figure("cycles", cycles + 50 + o.cycles);
        Figure("rss_kb_before", before.rssKb);
        Figure("rss_kb_after", after.rssKb);
        Check(o, failed == 0, "orvoInit in every cycle", std::to_string(failed) + " failed");
        Check(o, after.files == before.files, "open files stable over " + std::to_string(o.cycles) + " cycles",
              std::to_string(before.files) + " -> " + std::to_string(after.files));
        Check(o, after.threads == before.threads, "threads stable over " + std::to_string(o.cycles) + " cycles",
              std::to_string(before.threads) + " -> " + std::to_string(after.threads));
        Check(o, after.rssKb - before.rssKb <= o.rssSlackKb,
              "resident memory stable over " + std::to_string(o.cycles) + " cycles",
              std::to_string(before.rssKb) + " kB -> " + std::to_string(after.rssKb) + " kB (slack " +
                  std::to_string(o.rssSlackKb) + " kB)");
    }
    return gChecksFailed ? 1 : 0;
}

// ---- processes killed with SIGKILL, and a full disk ------------------------------------

std::string PresetsHost(std::u16string_view rest = {}) {
    return orvo::sim::HostPath(u"C:\\ProgramData\\Orvolan\\Presets\\" + std::u16string(rest));
}

std::optional<std::string> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every user preset of the endpoint is whole: its reference preset with a
// region of its own, never an empty file or a part of one.
bool PresetsWhole(const char* id, std::string& detail) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(PresetsHost(orvo::sim::ToUtf16(id)), ec)) {
        const std::string name = e.path().filename().string();
        int n = 0;
        char tail = 0;
        if (std::sscanf(name.c_str(), "Preset%d.OV%c", &n, &tail) != 2) continue;
        // A reset removes a user preset: one that went since it was listed is passed over.
        const std::optional<std::string> read = ReadAll(e.path().string());
        if (!read) continue;
        const std::string& file = *read;
        const std::string reference =
            ReadAll(PresetsHost(u"RefPreset" + orvo::sim::ToUtf16(std::to_string(n)) + u".OVP")).value_or("");
        if (file.size() != reference.size() || file.compare(0, 2012, reference, 0, 2012) != 0 ||
            (file.size() > 2148 && file.compare(2148, std::string::npos, reference, 2148, std::string::npos) != 0)) {
            detail = name + " of " + id + " is " + std::to_string(file.size()) +
                     " bytes and not its reference preset around a region";
            return false;
        }
    }
    return true;
}

// A value whose every byte tells whether it is whole: its size, then a fill that depends on it.
std::vector<uint8_t> SizedValue(size_t size) {
    std::vector<uint8_t> v(size, static_cast<uint8_t>(size * 31));
    for (size_t i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(size >> (8 * i));
    return v;
}

bool SizedValueWhole(const std::vector<uint8_t>& v) { return v.size() >= 4 && SizedValue(v.size()) == v; }

// The stores of both playback endpoints hold whole blocks, and the value of
// `sized` (when there is one) is whole.
bool StoreWhole(const std::u16string& sizedKey, std::string& detail) {
    for (const char* id : kPlaybackIds) {
        const std::optional<orvo::sim::RegValue> v = orvo::sim::registry::GetValue(StoreKey(id), u"ParamData");
        if (!v || v->data.size() != orvo::kParamBlockBytes) {
            detail = std::string("the block of ") + id +
                     (v ? " is " + std::to_string(v->data.size()) + " bytes" : " cannot be read");
            return false;
        }
    }
    for (const std::u16string& name : orvo::sim::registry::ValueNames(sizedKey)) {
        const std::optional<orvo::sim::RegValue> v = orvo::sim::registry::GetValue(sizedKey, name);
        if (!v || !SizedValueWhole(v->data)) {
            detail = orvo::sim::ToUtf8(name) + (v ? " is torn" : " cannot be read");
            return false;
        }
    }
    return true;
}

bool Runs(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

// Files and sockets in `dir` that processes which no longer run left: "~<pid>.<n>.tmp",
// "machine.json.~<pid>" and sockets "<pid>-...".
std::vector<std::string> DeadLeftovers(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        long pid = 0;
        if (name[0] == '~')
            pid = std::strtol(name.c_str() + 1, nullptr, 10);
        else if (name.rfind("machine.json.~", 0) == 0)
            pid = std::strtol(name.c_str() + 14, nullptr, 10);
        else if (fs::is_socket(e.symlink_status()))
            pid = std::strtol(name.c_str(), nullptr, 10);
        if (pid > 0 && !Runs(pid)) out.push_back(name);
    }
    return out;
}

std::vector<std::string> AllFolders(const std::string& root) {
    std::vector<std::string> out{root};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) out.push_back(it->path().string());
    return out;
}

const char16_t kSizedKey[] = u"Software\\OrvoStress";

pid_t Spawn(const char* self, const Options& o, const std::string& role, int index, const std::string& log) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<std::string> args = {self, "--role", role, "--index", std::to_string(index), "--dir", o.dir};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
}

// A library process that is killed: it writes presets, blocks, growing values
// and volumes (through the machine file) as fast as it can until then.
int RunVictim(const Options& o) {
    if (orvoInit() != 0) return 1;
    Touch(SyncDir(o) + "/up." + std::to_string(o.index));
    std::mt19937 rng(static_cast<uint32_t>(o.index) + 1);
    // A value that outgrows its slots at almost every write (a new file each
    // time), and is removed now and then.
    size_t grows = 64 * (2 + rng() % 256);
    for (;;) {
        switch (rng() % 4) {
        case 0:
            orvoSetWidth(static_cast<int32_t>(rng() % 101));
            break;
        case 1:
            orvoSavePreset();
            break;
        case 2:
            if ((grows += 64) > 32768) {
                orvo::sim::registry::DeleteValue(kSizedKey, u"Grows");
                grows = 128;
            }
            orvo::sim::registry::SetBinary(kSizedKey, u"Grows", SizedValue(grows));
            break;
        default:
            orvoSetMasterPlaybackVolume(1, static_cast<int32_t>(rng() % 32768));
            break;
        }
    }
}

// A process that starts after the killed ones and ends normally: what they
// left behind is cleared by it (its start-up, a save, the keys it opens).
int RunTidy(const Options&) {
    if (orvoInit() != 0) return 1;
    orvoSavePreset();
    std::unique_ptr<orvo::platform::RegistryKey> key;
    orvo::platform::Sys().RegOpenKey(kSizedKey, orvo::platform::kKeyAllAccess64, key);
    orvoFree();
    return 0;
}

int RunKiller(const Options& o, const char* self) {
    std::mt19937 rng(17);
    std::vector<Progress> progress(1);
    long kills = 0, notUp = 0, presetsTorn = 0, storeTorn = 0;
    std::string presetDetail, storeDetail;
    {
        Watchdog dog(o, progress);
        progress[0].last.store("a victim");
        while (NowMs() < o.untilMs && kills < o.rounds) {
            const pid_t pid = Spawn(self, o, "victim", static_cast<int>(kills), o.dir + "/logs/victims.out");
            if (!WaitForFiles(SyncDir(o), "up." + std::to_string(kills), 1, 30s)) ++notUp;
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ++kills;
            std::string detail;
            if (!PresetsWhole(kSpeakers, detail) && presetsTorn++ == 0) presetDetail = detail;
            if (!StoreWhole(kSizedKey, detail) && storeTorn++ == 0) storeDetail = detail;
            progress[0].count.fetch_add(1);
        }
        progress[0].last.store("the tidy process");
        const pid_t tidy = Spawn(self, o, "tidy", 0, o.dir + "/logs/victims.out");
        int status = 0;
        ::waitpid(tidy, &status, 0);
        Check(o, WIFEXITED(status) && WEXITSTATUS(status) == 0, "a process after the killed ones starts and ends");
        progress[0].count.fetch_add(1);
    }
    Figure("kills", kills);
    Check(o, notUp == 0, "every killed process had come up",
          std::to_string(notUp) + " of " + std::to_string(kills) + " did not");
    Check(o, presetsTorn == 0, "user presets whole after " + std::to_string(kills) + " kills", presetDetail);
    Check(o, storeTorn == 0, "store values whole after " + std::to_string(kills) + " kills", storeDetail);
    std::vector<std::string> left;
    const std::string state = o.dir + "/state";
    for (const std::string& dir :
         {state, state + "/machine.d", state + "/events/ORVOEvent", PresetsHost(orvo::sim::ToUtf16(kSpeakers))})
        for (const std::string& n : DeadLeftovers(dir)) left.push_back(dir.substr(state.size()) + "/" + n);
    for (const std::string& dir : AllFolders(state + "/registry"))
        for (const std::string& n : DeadLeftovers(dir)) left.push_back(dir.substr(state.size()) + "/" + n);
    std::string list;
    for (size_t i = 0; i < left.size() && i < 5; ++i) list += (i ? ", " : "") + left[i];
    Check(o, left.empty(), "nothing of the killed processes is left once another process ran",
          std::to_string(left.size()) + " left: " + list);
    Touch(SyncDir(o) + "/stopped.killer");
    return gChecksFailed ? 1 : 0;
}

// A mount namespace of this process with a small file system on `dir`; false
// (and why) where this machine allows none.
bool SmallDisk(const std::string& dir, std::string& why) {
    fs::create_directories(dir);
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (::unshare(flags) != 0) {
        why = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    if (uid != 0) {
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1\n";
        std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1\n";
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
        why = std::string("mount: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// A machine of its own on a small disk that fills up and empties again while
// threads set, save, apply presets, set volumes and create store values.
int RunFuller(const Options& o) {
    const std::string disk = o.dir + "/disk";
    std::string why;
    if (!SmallDisk(disk, why)) {
        std::printf("note %s%d full disk not run: no file system of its own can be mounted here (%s)\n", o.role.c_str(),
                    o.index, why.c_str());
        Touch(SyncDir(o) + "/stopped.fuller");
        return 0;
    }
    ::setenv("ORVO_SIM_DIR", (disk + "/state").c_str(), 1);
    if (orvoInit() != 0) {
        Check(o, false, "start-up on a small disk");
        Touch(SyncDir(o) + "/stopped.fuller");
        return 1;
    }
    const std::u16string sizedKey = u"Software\\OrvoFullDisk";
    std::atomic<bool> stop{false};
    std::atomic<long> failed{0}, done{0}, fills{0};
    std::vector<Progress> progress(static_cast<size_t>(o.threads) + 1);
    {
        Watchdog dog(o, progress);
        std::vector<std::thread> threads;
        for (int t = 0; t < o.threads; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 rng(static_cast<uint32_t>(t) + 101);
                Progress& p = progress[static_cast<size_t>(t)];
                while (!stop.load()) {
                    uint32_t r = 0;
                    switch (rng() % 5) {
                    case 0:
                        p.last.store("setters");
                        r = orvoSetWidth(static_cast<int32_t>(rng() % 101));
                        break;
                    case 1:
                        p.last.store("orvoSavePreset");
                        r = orvoSavePreset();
                        break;
                    case 2:
                        p.last.store("orvoSetPreset");
                        r = orvoSetPreset(1 + static_cast<int32_t>(rng() % 10));
                        break;
                    case 3:
                        p.last.store("volume");
                        r = orvoSetMasterPlaybackVolume(static_cast<int32_t>(rng() % 2),
                                                        static_cast<int32_t>(rng() % 32768));
                        break;
                    default: {
                        p.last.store("a new store value");
                        std::unique_ptr<orvo::platform::RegistryKey> key;
                        const auto value = SizedValue(100 + rng() % 8000);
                        r = orvo::platform::Sys().RegCreateKey(sizedKey.c_str(), orvo::platform::kKeyAllAccess64,
                                                               key) == orvo::platform::kErrorSuccess &&
                                    key->SetValue((u"V" + orvo::sim::ToUtf16(std::to_string(rng() % 64))).c_str(),
                                                  orvo::platform::kRegBinary, value.data(),
                                                  static_cast<uint32_t>(value.size())) == orvo::platform::kErrorSuccess
                                ? 0
                                : ORVO_ERROR;
                        break;
                    }
                    }
                    ++(r == ORVO_ERROR ? failed : done);
                    p.count.fetch_add(1);
                }
            });
        threads.emplace_back([&] {
            std::mt19937 rng(99);
            Progress& p = progress.back();
            p.last.store("filling the disk");
            while (!stop.load()) {
                {
                    std::ofstream filler(disk + "/filler", std::ios::binary | std::ios::trunc);
                    const std::string block(4096, 'f');
                    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
                    }
                }
                ++fills;
                std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 80));
                std::error_code ec;
                fs::remove(disk + "/filler", ec);
                std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 80));
                p.count.fetch_add(1);
            }
        });
        while (NowMs() < o.untilMs) std::this_thread::sleep_for(50ms);
        stop.store(true);
        for (auto& t : threads) t.join();
        for (auto& p : progress) p.count.fetch_add(1);
    }
    std::error_code ec;
    fs::remove(disk + "/filler", ec);
    Figure("full_disk_calls", done.load() + failed.load());
    Figure("full_disk_failed_calls", failed.load());
    Check(o, fills.load() > 0 && failed.load() > 0, "calls failed while the disk was full",
          std::to_string(failed.load()) + " of " + std::to_string(done.load() + failed.load()) + " failed over " +
              std::to_string(fills.load()) + " fills");
    std::string detail;
    bool whole = true;
    for (const char* id : kPlaybackIds) whole = whole && PresetsWhole(id, detail);
    Check(o, whole, "user presets whole after a full disk", detail);
    detail.clear();
    Check(o, StoreWhole(sizedKey, detail), "store values whole after a full disk", detail);
    std::vector<std::string> left;
    const std::string state = disk + "/state";
    for (const std::string& dir : AllFolders(state)) {
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string n = e.path().filename().string();
            if (n[0] == '~' || n.rfind("machine.json.~", 0) == 0) left.push_back(n);
        }
    }
    Check(o, left.empty(), "no temporary file left by a write that met the full disk",
          std::to_string(left.size()) + (left.empty() ? "" : ", " + left[0]));
    Check(o, orvoSetWidth(5) == 0 && orvoSavePreset() == 0, "setters and saves once there is room again");
    orvoFree();
    Touch(SyncDir(o) + "/stopped.fuller");
    return gChecksFailed ? 1 : 0;
}

// ---- the parent ----------------------------------------------------------------------

struct Child {
    std::string name;
    pid_t pid;
    int status = -1;
    bool done = false;
};

bool SanitizerReport(const std::string& log, std::string& line) {
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);)
        if (l.find("ERROR: AddressSanitizer") != std::string::npos ||
            l.find("WARNING: ThreadSanitizer") != std::string::npos ||
            l.find("ERROR: LeakSanitizer") != std::string::npos || l.find("runtime error:") != std::string::npos ||
            l.find("ERROR: ThreadSanitizer") != std::string::npos) {
            line = l;
            return true;
        }
    return false;
}

int RunParent(const Options& o, const char* self) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvo-stress-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    fs::create_directories(dir + "/sync");
    fs::create_directories(dir + "/logs");
    fs::create_directories(dir + "/state");
    std::ofstream(dir + "/machine-source.json") << MachineText();
    ::setenv("ORVO_SIM_DIR", (dir + "/state").c_str(), 1);
    ::setenv("ORVO_SIM_MACHINE", (dir + "/machine-source.json").c_str(), 1);
    ::unsetenv("ProgramData");
    ::unsetenv("ORVO_SIM_TRACE");

    const int64_t until = NowMs() + static_cast<int64_t>(o.seconds) * 1000;
    std::vector<std::pair<std::string, int>> roles;
    roles.emplace_back("changer", 0);  // first: its start-up starts the shared machine
    for (int i = 0; i < o.clients; ++i) roles.emplace_back("client", i);
    roles.emplace_back("committer", 0);
    roles.emplace_back("cycler", 0);
    roles.emplace_back("killer", 0);
    roles.emplace_back("fuller", 0);
    const int libraryProcesses = static_cast<int>(roles.size());

    std::vector<Child> children;
    for (const auto& [role, index] : roles) {
        const std::string name = role + std::to_string(index);
        std::vector<std::string> args = {self,
                                         "--role",
                                         role,
                                         "--index",
                                         std::to_string(index),
                                         "--dir",
                                         dir,
                                         "--until-ms",
                                         std::to_string(until),
                                         "--threads",
                                         std::to_string(o.threads),
                                         "--clients",
                                         std::to_string(o.clients),
                                         "--rounds",
                                         std::to_string(o.rounds),
                                         "--cycles",
                                         std::to_string(o.cycles),
                                         "--rss-slack-kb",
                                         std::to_string(o.rssSlackKb),
                                         "--stall-seconds",
                                         std::to_string(o.stallSeconds),
                                         "--processes",
                                         std::to_string(libraryProcesses)};
        const pid_t pid = ::fork();
        if (pid == 0) {
            // AddressSanitizer keeps freed memory aside for a while (256 MB by
            // default): the cycler's resident memory is measured without it.
            if (role == "cycler") {
                const char* asan = std::getenv("ASAN_OPTIONS");
                const std::string options =
                    std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=0";
                ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            }
            const int out = ::open((dir + "/logs/" + name + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open((dir + "/logs/" + name + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv("/proc/self/exe", argv.data());
            ::_exit(127);
        }
        children.push_back({name, pid});
        // The shared machine must be running before the others look for it.
        if (role == "changer") WaitForFiles(dir + "/state", "machine.json", 1, 30s);
    }

    // Everything runs for the given time; the quiescence checks and the
    // measured cycles get a bounded time after it. A process still running
    // then is deadlocked.
    const auto deadline = Clock::now() + std::chrono::seconds(o.seconds) + std::chrono::seconds(o.stallSeconds) + 180s;
    size_t running = children.size();
    while (running > 0 && Clock::now() < deadline) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            for (Child& c : children)
                if (c.pid == pid) {
                    c.status = status;
                    c.done = true;
                    --running;
                }
        } else {
            std::this_thread::sleep_for(50ms);
        }
    }

    int pass = 0, fail = 0;
    std::map<std::string, long long> figures;
    for (Child& c : children) {
        if (!c.done) {
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, &c.status, 0);
            std::printf("check FAILED %s finished: deadlock: still running %d s after the end\n", c.name.c_str(),
                        o.stallSeconds + 180);
            ++fail;
        } else {
            const bool ok = WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0;
            std::printf("check %s %s finished: %s %d\n", ok ? "ok" : "FAILED", c.name.c_str(),
                        WIFEXITED(c.status) ? "exit status" : "signal",
                        WIFEXITED(c.status) ? WEXITSTATUS(c.status) : WTERMSIG(c.status));
            ++(ok ? pass : fail);
        }
        std::ifstream out(dir + "/logs/" + c.name + ".out");
        for (std::string l; std::getline(out, l);) {
            if (l.rfind("check ", 0) == 0) {
                std::printf("%s\n", l.c_str());
                ++(l.rfind("check ok", 0) == 0 ? pass : fail);
            } else if (l.rfind("figure ", 0) == 0) {
                std::istringstream s(l.substr(7));
                std::string name;
                long long v = 0;
                s >> name >> v;
                figures[name] += v;
            }
        }
        std::string report;
        const bool clean = !SanitizerReport(dir + "/logs/" + c.name + ".err", report);
        std::printf("check %s %s no sanitizer report%s%s\n", clean ? "ok" : "FAILED", c.name.c_str(), clean ? "" : ": ",
                    report.c_str());
        ++(clean ? pass : fail);
        if (!clean || !c.done || !WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0) {
            std::printf("--- %s/logs/%s.err (first lines)\n", dir.c_str(), c.name.c_str());
            std::ifstream err(dir + "/logs/" + c.name + ".err");
            int n = 0;
            for (std::string l; n < 40 && std::getline(err, l); ++n) std::printf("    %s\n", l.c_str());
        }
    }
    std::printf(
        "stress: %d s, %d processes (%d clients x %d threads, a changer, a committer, a cycler, a killer, a "
        "fuller): %lld rounds, %lld changes, %lld commits, %lld init/free cycles, %lld codes received\n",
        o.seconds, libraryProcesses, o.clients, o.threads, figures["rounds"], figures["changes"], figures["commits"],
        figures["cycles"], figures["codes"]);
    std::printf("stress: %lld processes killed with SIGKILL mid-way; on the full disk %lld of %lld calls failed\n",
                figures["kills"], figures["full_disk_failed_calls"], figures["full_disk_calls"]);
    std::printf("stress: resident memory of the cycler %lld kB -> %lld kB over %d cycles\n", figures["rss_kb_before"],
                figures["rss_kb_after"], o.cycles);
    std::printf("stress: %d passed, %d failed\n", pass, fail);
    if (!o.keep && fail == 0) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    } else {
        std::printf("stress: logs in %s/logs\n", dir.c_str());
    }
    return fail == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int processes = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "orvo_stress: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--seconds")
            o.seconds = std::stoi(next());
        else if (a == "--clients")
            o.clients = std::stoi(next());
        else if (a == "--threads")
            o.threads = std::stoi(next());
        else if (a == "--rounds")
            o.rounds = std::stol(next());
        else if (a == "--cycles")
            o.cycles = std::stoi(next());
        else if (a == "--rss-slack-kb")
            o.rssSlackKb = std::stol(next());
        else if (a == "--stall-seconds")
            o.stallSeconds = std::stoi(next());
        else if (a == "--keep")
            o.keep = true;
        else if (a == "--role")
            o.role = next();
        else if (a == "--index")
            o.index = std::stoi(next());
        else if (a == "--dir")
            o.dir = next();
        else if (a == "--until-ms")
            o.untilMs = std::stoll(next());
        else if (a == "--processes")
            processes = std::stoi(next());
        else {
            std::fprintf(stderr,
                         "usage: orvo_stress [--seconds S] [--clients P] [--threads T] [--rounds R] "
                         "[--cycles C] [--rss-slack-kb K] [--stall-seconds W] [--keep]\n");
            return 2;
        }
    }
    if (o.role.empty()) return RunParent(o, argv[0]);
    if (o.role == "client") return RunClient(o);
    if (o.role == "changer") return RunChanger(o);
    if (o.role == "committer") return RunCommitter(o, processes);
    if (o.role == "cycler") return RunCycler(o);
    if (o.role == "killer") return RunKiller(o, argv[0]);
    if (o.role == "victim") return RunVictim(o);
    if (o.role == "tidy") return RunTidy(o);
    if (o.role == "fuller") return RunFuller(o);
    std::fprintf(stderr, "orvo_stress: unknown role %s\n", o.role.c_str());
    return 2;
}
