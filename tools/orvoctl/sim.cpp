// orvoctl sim: changes the shared simulated machine from outside, as the
// system would. The machine lives in the file $ORVO_SIM_DIR/machine.json (the
// machine file format plus a "generation"); a change is made under an
// exclusive flock of machine.lock, written by a rename and announced by a
// datagram to every socket in machine.d/, after which every process that uses
// the machine applies it through its notification thread. On Windows the same
// commands change the machine of a prefix prepared for the stand-in audio
// platform (tests/win32/standin/machine_channel.h): the same file format,
// a named mutex for the lock and a named event per process for the datagram.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "dump_capture.h"
#include "tool.h"

#if defined(_WIN32)
#include "machine_channel.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "core/state.h"
#include "platform/sim/sim_file.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_text.h"
#endif

namespace orvoctl {

namespace {

#if defined(_WIN32)

namespace channel = orvo::standin::channel;

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }  // the paths are ASCII
std::string StateDir() { return Narrow(channel::Folder()); }
std::string MachinePath() { return Narrow(channel::MachinePath()); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class FileLock {
public:
    FileLock() {
        if (!lock_.Held()) Fail(kExitFailed, "cannot lock the machine in " + StateDir());
    }

private:
    channel::Lock lock_;
};

#else

// The library's own state folder, checked as it checks it: a folder another
// user could reach is refused (the library says why on stderr).
std::string StateDir() {
    std::string dir = orvo::sim::StateDir();
    if (dir.empty()) Fail(kExitUnavailable, "the simulated machine's state folder is refused");
    return dir;
}

std::string MachinePath() { return StateDir() + "/machine.json"; }

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class FileLock {
public:
    FileLock() : fd_(::open((StateDir() + "/machine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0) Fail(kExitFailed, "cannot lock the machine in " + StateDir());
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

#endif

Json ReadMachine() {
    std::ifstream in(MachinePath(), std::ios::binary);
    if (!in) Fail(kExitFailed, "no shared simulated machine in " + StateDir());
    std::ostringstream s;
    s << in.rdbuf();
    Json m = Json::parse(s.str(), nullptr, false);
    if (m.is_discarded() || !m.is_object()) Fail(kExitFailed, MachinePath() + " is not a machine file");
    if (!m.contains("endpoints")) m["endpoints"] = Json::array();
    return m;
}

#if defined(_WIN32)

void WriteMachine(const Json& m) {
    if (!channel::WriteMachine(m.dump(2) + "\n")) Fail(kExitFailed, "cannot replace " + MachinePath());
}

void Announce() { channel::Announce(); }

void EnsureMachine() {
    if (!Exists(MachinePath()))
        Fail(kExitFailed, "this prefix has no stand-in machine (" + MachinePath() +
                              "); prepare it with tests/win32/standin/make-prefix.sh");
}

#else

// Written beside the old file and renamed over it; nothing is left behind
// when it cannot be written whole.
void WriteMachine(const Json& m) {
    if (!orvo::sim::WriteMachineFile(m.dump(2) + "\n")) Fail(kExitFailed, "cannot replace " + MachinePath());
}

// Only the library's own stale sockets are removed on the way.
void Announce() { orvo::sim::AnnounceMachineChange(); }

// Named in ORVO_SIM_MACHINE: a machine file, or default; empty for none (or
// for the private machines "empty" and "none").
std::string NamedSource() {
    const char* named = std::getenv("ORVO_SIM_MACHINE");
    if (!named || !*named || std::string_view(named) == "empty" || std::string_view(named) == "none") return {};
    return named;
}

// Starts the shared machine (the library does that when it first comes up)
// unless it runs already; true when this process started it. A process starts
// the machine once, at its first start-up: later ones find it started.
bool EnsureMachine() {
    if (Exists(MachinePath())) return false;
    orvoInit();
    orvoFree();
    if (Exists(MachinePath())) return true;
    if (const std::string named = NamedSource(); !named.empty() && named != "default")
        Fail(kExitUsage, "the machine file " + named + " was refused; no shared machine was started");
    Fail(kExitFailed, "ORVO_SIM_DIR=" + StateDir() +
                          " holds no shared machine; set ORVO_SIM_MACHINE=default (or a machine file) to start one");
}

// The source the running shared machine was started from ("" when there is
// none, or its file cannot be read).
std::string LiveSource() {
    std::ifstream in(MachinePath(), std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    const Json m = Json::parse(s.str(), nullptr, false);
    return m.is_object() ? m.value("source", "") : std::string();
}

// A machine file named in ORVO_SIM_MACHINE is started (or found running)
// before anything is changed; one that cannot be read, parsed or validated is
// refused (the library's machine says why on stderr) and the running machine
// is left as it was.
void RequireNamedMachine(const std::string& source) {
    orvoInit();
    orvoFree();
    if (LiveSource() != source)
        Fail(kExitUsage, "the machine file " + source + " was refused; the shared machine was left as it was");
}

#endif

bool StateActive(const Json& e) { return e.value("state", "active") != "notpresent"; }

std::string FlowOf(const Json& e) { return e.value("flow", "playback"); }

// An endpoint as the file lists it: playback:1 "Headphones".
std::string Label(const Json& m, size_t at) {
    const Json& eps = m["endpoints"];
    const Json& e = eps[at];
    const std::string name = "\"" + e.value("description", "") + "\"";
    if (!StateActive(e)) return name + " (not listed)";
    int32_t n = 0;
    for (size_t i = 0; i < at; ++i)
        if (FlowOf(eps[i]) == FlowOf(e) && StateActive(eps[i])) ++n;
    return FlowOf(e) + ":" + std::to_string(n) + " " + name;
}

// The endpoint an argument names, in the forms every command takes: an index
// (the library's: the machine's order, not-present endpoints left out; a
// playback one unless --record), playback:N or record:N, an id, or a name
// without regard to case (a part of it when it names one endpoint; a name
// that only one direction has implies the direction).
size_t FindEndpoint(const Json& m, const std::string& text, std::optional<Direction> only) {
    const Json& eps = m["endpoints"];
    auto byIndex = [&](const std::string& flow, const std::string& number) -> size_t {
        const int32_t n = ParseInt(number, "the endpoint index");
        int32_t seen = 0;
        for (size_t i = 0; i < eps.size(); ++i) {
            if (FlowOf(eps[i]) != flow || !StateActive(eps[i])) continue;
            if (seen++ == n) return i;
        }
        Fail(kExitUsage, flow + " endpoint " + number + " does not exist (there " +
                             (seen == 1 ? "is 1" : "are " + std::to_string(seen)) + ")");
    };
    const std::string lower = Lower(text);
    for (const char* flow : {"playback", "record"}) {
        const std::string prefix = std::string(flow) + ":";
        if (lower.rfind(prefix, 0) == 0) return byIndex(flow, text.substr(prefix.size()));
    }
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return byIndex(only == kRecord ? "record" : "playback", text);
    auto allowed = [&](const Json& e) { return !only || FlowOf(e) == DirectionName(*only); };
    if (!text.empty() && text[0] == '{') {
        for (size_t i = 0; i < eps.size(); ++i)
            if (allowed(eps[i]) && Lower(eps[i].value("id", "")) == lower) return i;
        Fail(kExitUsage, "no endpoint has the id " + text + " (see orvoctl sim list)");
    }
    std::vector<size_t> whole, part;
    std::vector<std::string> names;
    for (size_t i = 0; i < eps.size(); ++i) {
        if (!allowed(eps[i])) continue;
        const std::string name = eps[i].value("description", "");
        names.push_back(name);
        if (Lower(name) == lower || (!Fold(text).empty() && Fold(name) == Fold(text))) whole.push_back(i);
        if (!lower.empty() && Lower(name).find(lower) != std::string::npos) part.push_back(i);
    }
    const std::vector<size_t>& found = whole.empty() ? part : whole;
    if (found.size() == 1) return found[0];
    if (found.empty())
        Fail(kExitUsage, "no endpoint \"" + text + "\"" + DidYouMean(text, names) +
                             " (name it by its index, playback:N, record:N, its id or its name; see orvoctl sim list)");
    std::string list;
    for (size_t i : found) list += std::string(list.empty() ? "" : ", ") + Label(m, i) + " " + eps[i].value("id", "");
    Fail(kExitUsage, "\"" + text + "\" names more than one endpoint: " + list +
                         "; give playback:N, record:N or the id (or --playback, --record)");
}

// The default of a flow for every role, as the file spells it.
void SetDefault(Json& m, const std::string& flow, const Json& id) {
    if (!m.contains("defaults") || !m["defaults"].is_object()) m["defaults"] = Json::object();
    m["defaults"][flow] = id;
}

bool IsDefault(const Json& m, const std::string& flow, const std::string& id) {
    if (!m.contains("defaults") || !m["defaults"].contains(flow)) return false;
    const Json& d = m["defaults"][flow];
    if (d.is_string()) return d.get<std::string>() == id;
    if (d.is_object())
        for (const auto& [role, v] : d.items())
            if (v.is_string() && v.get<std::string>() == id) return true;
    return false;
}

// When the default endpoint goes, the system picks another active one.
void MoveDefaultAway(Json& m, size_t from) {
    const Json& e = m["endpoints"][from];
    const std::string flow = FlowOf(e), id = e.value("id", "");
    if (!IsDefault(m, flow, id)) return;
    Json next;
    for (size_t i = 0; i < m["endpoints"].size(); ++i) {
        const Json& o = m["endpoints"][i];
        if (i != from && FlowOf(o) == flow && o.value("state", "active") == "active") {
            next = o["id"];
            break;
        }
    }
    SetDefault(m, flow, next);
}

uint32_t UsualMask(uint32_t channels) {
    switch (channels) {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 4:
        return 0x33;
    case 6:
        return 0x3F;
    case 8:
        return 0x63F;
    default:
        return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
    }
}

std::string NewId(const Json& m, const std::string& flow) {
    uint32_t n = static_cast<uint32_t>(m["endpoints"].size()) + 1;
    for (;;) {
        char id[80];
        std::snprintf(id, sizeof id, "{0.0.%d.00000000}.{0a1b2c3d-0000-4000-8000-%012x}", flow == "record" ? 1 : 0, n);
        bool used = false;
        for (const Json& e : m["endpoints"]) used = used || e.value("id", "") == id;
        if (!used) return id;
        ++n;
    }
}

// One change of the machine: locked, read, changed, generation raised, written
// and announced. Returns what the change says about itself.
template <class F>
Json Change(F change) {
    Json result;
    {
        FileLock lock;
        Json m = ReadMachine();
        result = change(m);
        m["generation"] = m.value("generation", 0) + 1;
        WriteMachine(m);
        result["generation"] = m["generation"];
    }
    Announce();
    return result;
}

void Report(const Args& a, const Json& result, const std::string& text) {
    if (a.json)
        PrintJson(result);
    else
        std::printf("%s\n", text.c_str());
}

int SimList(const Args& a) {
    const Json m = ReadMachine();
    if (a.json) {
        PrintJson(m);
        return 0;
    }
    std::printf("shared machine %s (generation %d, from %s)\n", MachinePath().c_str(), m.value("generation", 0),
                m.value("source", "?").c_str());
    int index[2] = {0, 0};
    for (const Json& e : m["endpoints"]) {
        const std::string flow = FlowOf(e);
        const int f = flow == "record";
        const std::string where = StateActive(e) ? flow + ":" + std::to_string(index[f]++) : "(not listed)";
        std::printf("  %-12s %-11s %-22s %s%s\n", where.c_str(), e.value("state", "active").c_str(),
                    e.value("description", "").c_str(), e.value("id", "").c_str(),
                    IsDefault(m, flow, e.value("id", "")) ? "  default" : "");
    }
    return 0;
}

}  // namespace

int CmdSim(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"adapter", "id", "channels", "effect", "channel", "levels", "state", "value"},
                             {"default", "record", "playback"});
    const std::string action = Lower(a.At(0, "the sim command"));
    const std::optional<Direction> only = DirectionFlag(a);
    const std::vector<std::string> actions = {"list",   "plug", "unplug",  "disable", "remove", "add", "default",
                                              "volume", "mute", "control", "status",  "reset",  "file"};
    if (std::find(actions.begin(), actions.end(), action) == actions.end())
        Fail(kExitUsage, "unknown sim command \"" + a.positional[0] + "\"" + DidYouMean(action, actions) +
                             " (see orvoctl sim --help)");
    if (action == "file") {
        std::printf("%s\n", MachinePath().c_str());
        return 0;
    }
#if defined(_WIN32)
    // A prefix has the one machine make-prefix.sh gave it.
    if (action == "reset") Fail(kExitUsage, "a stand-in machine starts again from its file with make-prefix.sh");
#else
    if (const char* named = std::getenv("ORVO_SIM_MACHINE");
        action != "reset" && named && *named && std::string_view(named) != "default" &&
        std::string_view(named) != "empty" && std::string_view(named) != "none")
        RequireNamedMachine(named);
    if (action == "reset") {
        // A machine this process has just started is fresh from its source:
        // that start is the reset (and the only one this process can make).
        if (EnsureMachine()) {
            const std::string source = LiveSource();
            Report(a, {{"reset", source}}, "machine started from " + source);
            return 0;
        }
        std::string source;
        {
            FileLock lock;
            Json m = ReadMachine();
            source = m.value("source", "default");
            // A source that does not match makes the next start-up load it again and tell everybody.
            m["source"] = "(reset)";
            WriteMachine(m);
        }
        ::setenv("ORVO_SIM_MACHINE", source.c_str(), 1);
        orvoInit();
        orvoFree();
        if (LiveSource() != source) {
            // Its file was refused: the machine keeps running as it was, under its own source.
            FileLock lock;
            Json m = ReadMachine();
            m["source"] = source;
            WriteMachine(m);
            Fail(kExitUsage, "the machine file " + source + " was refused; the shared machine was left as it was");
        }
        Report(a, {{"reset", source}}, "machine started again from " + source);
        return 0;
    }
#endif
    EnsureMachine();
    if (action == "list") return SimList(a);

    auto endpointArg = [&](size_t i) {
        return a.At(i, "the endpoint (an index, playback:N, record:N, an id or a name)");
    };

    if (action == "plug" || action == "unplug" || action == "disable") {
        const std::string ep = endpointArg(1);
        const std::string state = action == "plug" ? "active" : action == "unplug" ? "unplugged" : "disabled";
        std::string label;
        Json r = Change([&](Json& m) {
            const size_t i = FindEndpoint(m, ep, only);
            label = Label(m, i);
            if (state != "active") MoveDefaultAway(m, i);
            m["endpoints"][i]["state"] = state;
            return Json{{"endpoint", m["endpoints"][i]["id"]}, {"state", state}};
        });
        Report(a, r, label + " is now " + state);
        return 0;
    }
    if (action == "remove") {
        const std::string ep = endpointArg(1);
        std::string label;
        Json r = Change([&](Json& m) {
            const size_t i = FindEndpoint(m, ep, only);
            label = Label(m, i);
            MoveDefaultAway(m, i);
            Json id = m["endpoints"][i]["id"];
            m["endpoints"].erase(i);
            return Json{{"removed", id}};
        });
        Report(a, r, label + " removed");
        return 0;
    }
    if (action == "add") {
        const std::string flow = a.At(1, "the direction (playback or record)");
        if (flow != "playback" && flow != "record") Fail(kExitUsage, "the direction must be playback or record");
        const std::string name = a.At(2, "the endpoint's name");
        const uint32_t channels =
            a.Option("channels") ? static_cast<uint32_t>(ParseInt(*a.Option("channels"), "--channels")) : 2;
        if (channels < 1 || channels > 8) Fail(kExitUsage, "--channels must be 1..8");
        const std::string effect = a.Option("effect").value_or(flow == "record" ? "record-1" : "playback-1");
        Json r = Change([&](Json& m) {
            const std::string id = a.Option("id").value_or(NewId(m, flow));
            for (const Json& e : m["endpoints"])
                if (e.value("id", "") == id) Fail(kExitUsage, "an endpoint with the id " + id + " exists already");
            Json e{{"id", id},
                   {"flow", flow},
                   {"description", name},
                   {"adapter", a.Option("adapter").value_or("Orvo USB Audio")},
                   {"state", "active"},
                   {"effect", effect},
                   {"format", {{"channels", channels}}},
                   {"volume", {{"master", 1.0}, {"mute", false}, {"channels", std::vector<double>(channels, 1.0)}}},
                   {"jacks", Json::array({{{"channelMapping", UsualMask(channels)},
                                           {"color", 0},
                                           {"connectionType", 1},
                                           {"geoLocation", 1},
                                           {"genLocation", 0},
                                           {"portConnection", 0},
                                           {"isConnected", 1}}})}};
            m["endpoints"].push_back(e);
            const char* wave = flow == "record" ? "waveIn" : "waveOut";
            if (!m.contains(wave)) m[wave] = Json::array();
            m[wave].push_back(id);
            if (a.Flag("default")) SetDefault(m, flow, id);
            return Json{{"added", id}, {"flow", flow}, {"description", name}};
        });
        Report(a, r, flow + " endpoint \"" + name + "\" plugged in as " + r["added"].get<std::string>());
        return 0;
    }
    if (action == "default") {
        const std::string ep = endpointArg(1);
        std::string label, flow;
        Json r = Change([&](Json& m) {
            const size_t i = FindEndpoint(m, ep, only);
            label = Label(m, i);
            flow = FlowOf(m["endpoints"][i]);
            SetDefault(m, flow, m["endpoints"][i]["id"]);
            return Json{{"default", m["endpoints"][i]["id"]}};
        });
        Report(a, r, label + " is now the default " + flow + " endpoint");
        return 0;
    }
    if (action == "volume") {
        const std::string ep = endpointArg(1);
        const std::string text = a.At(2, "the volume in percent");
        const std::optional<Amount> amount = ParseAmount(text, "%");
        if (!amount || (!amount->relative && (amount->value < 0 || amount->value > 100)))
            Fail(kExitUsage,
                 "the volume must be a percentage 0..100, or a change like +5% or -5%, not \"" + text + "\"");
        const std::optional<int32_t> channel =
            a.Option("channel") ? std::optional(ParseInt(*a.Option("channel"), "--channel")) : std::nullopt;
        std::string label;
        double percent = 0;
        Json r = Change([&](Json& m) {
            const size_t at = FindEndpoint(m, ep, only);
            label = Label(m, at);
            Json& e = m["endpoints"][at];
            if (!e.contains("volume") || e["volume"].is_null()) Fail(kExitFailed, label + " has no volume control");
            Json& v = e["volume"];
            Json* slot = &v["master"];
            if (channel) {
                if (*channel < 0 || !v.contains("channels") || static_cast<size_t>(*channel) >= v["channels"].size())
                    Fail(kExitUsage, label + " has no channel " + std::to_string(*channel));
                slot = &v["channels"][static_cast<size_t>(*channel)];
            }
            // A move starts from the level the mixer has now and stops at the ends.
            const double now = slot->is_number() ? slot->get<double>() * 100.0 : 100.0;
            percent = std::clamp(amount->relative ? now + amount->value : amount->value, 0.0, 100.0);
            const float scalar = static_cast<float>(percent / 100.0);
            *slot = scalar;
            return Json{{"endpoint", e["id"]}, {"volume", scalar}, {"channel", channel ? Json(*channel) : Json()}};
        });
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g%%", std::round(percent * 10.0) / 10.0);
        Report(a, r,
               label + (channel ? " channel " + std::to_string(*channel) : std::string()) + " volume moved to " +
                   shown + " in the system mixer");
        return 0;
    }
    if (action == "mute") {
        const std::string ep = endpointArg(1);
        const std::string value = a.At(2, "on, off or toggle");
        std::string label;
        bool on = false;
        Json r = Change([&](Json& m) {
            const size_t at = FindEndpoint(m, ep, only);
            label = Label(m, at);
            Json& e = m["endpoints"][at];
            if (!e.contains("volume") || e["volume"].is_null()) Fail(kExitFailed, label + " has no volume control");
            const Json& now = e["volume"]["mute"];
            on = SwitchArg(value, now.is_boolean() ? std::optional<bool>(now.get<bool>()) : std::optional<bool>(false),
                           "the mute");
            e["volume"]["mute"] = on;
            return Json{{"endpoint", e["id"]}, {"mute", on}};
        });
        Report(a, r, label + (on ? " muted" : " unmuted") + " in the system mixer");
        return 0;
    }
    if (action == "control") {
        const std::string ep = endpointArg(1);
        const std::string which = a.At(2, "the control (its name or number)");
        const std::string value = a.At(3, "the value");
        std::string label, shown;
        Json r = Change([&](Json& m) {
            const size_t at = FindEndpoint(m, ep, only);
            label = Label(m, at);
            Json& e = m["endpoints"][at];
            Json& controls = e["controls"];
            if (!controls.is_array() || controls.empty()) Fail(kExitUsage, label + " has no controls");
            // By number, or by name as the library's controls are named.
            size_t c = controls.size();
            const bool number = !which.empty() &&
                                std::all_of(which.begin(), which.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            std::vector<size_t> whole, part;
            std::vector<std::string> names;
            if (number) {
                c = static_cast<size_t>(ParseInt(which, "the control"));
                if (c >= controls.size()) Fail(kExitUsage, label + " has no control " + which);
            } else {
                for (size_t i = 0; i < controls.size(); ++i) {
                    const std::string name = controls[i].value("name", "");
                    names.push_back(name);
                    if (Lower(name) == Lower(which) || (!Fold(which).empty() && Fold(name) == Fold(which)))
                        whole.push_back(i);
                    if (Lower(name).find(Lower(which)) != std::string::npos) part.push_back(i);
                }
                // The kind names it too ("agc", "loudness") when one control is of that kind.
                std::vector<size_t> ofKind;
                for (size_t i = 0; i < controls.size(); ++i)
                    if (Fold(controls[i].value("kind", "")) == Fold(which)) ofKind.push_back(i);
                const std::vector<size_t>& found = !whole.empty() ? whole : !part.empty() ? part : ofKind;
                if (found.size() != 1)
                    Fail(kExitUsage,
                         found.empty()
                             ? label + " has no control \"" + which + "\"" + DidYouMean(which, names)
                             : "\"" + which + "\" names more than one control of " + label + "; give its number");
                c = found[0];
            }
            Json& control = controls[c];
            if (control.value("kind", "") == "volume") {
                const std::optional<Amount> amount = ParseAmount(value, "dB");
                if (!amount)
                    Fail(kExitUsage,
                         "a volume stage takes a level in dB (20, =-12.5, or a move like +10 or -10), not \"" + value +
                             "\"");
                const double now = control.value("levelDb", 0.0);
                const double db = amount->relative ? now + amount->value : amount->value;
                const double lo = control.value("minDb", db), hi = control.value("maxDb", db);
                if (db < lo || db > hi) {
                    char range[64];
                    std::snprintf(range, sizeof range, "%.1f..%.1f dB, not %.1f dB", lo, hi, db);
                    Fail(kExitUsage, "the level of " + control.value("name", "") + " must be " + range);
                }
                control["levelDb"] = db;
                char text[32];
                std::snprintf(text, sizeof text, "%.1f dB", db);
                shown = text;
            } else {
                const bool on =
                    SwitchArg(value, std::optional<bool>(control.value("enabled", 0) != 0), control.value("name", ""));
                control["enabled"] = on ? 1 : 0;
                shown = on ? "on" : "off";
            }
            return Json{{"endpoint", e["id"]}, {"control", control["name"]}, {"value", value}};
        });
        Report(a, r, label + " " + r["control"].get<std::string>() + " switched to " + shown);
        return 0;
    }
    if (action == "status") {
        const std::string ep = endpointArg(1);
        Json levels = Json::array();
        if (auto l = a.Option("levels")) {
            std::stringstream s(*l);
            std::string item;
            while (std::getline(s, item, ',')) levels.push_back(ParseInt(item, "a level"));
            if (levels.size() > 8) Fail(kExitUsage, "a status record holds 8 levels");
        }
        std::string label;
        Json r = Change([&](Json& m) {
            const size_t at = FindEndpoint(m, ep, only);
            label = Label(m, at);
            Json& e = m["endpoints"][at];
            Json status = e.contains("status") ? e["status"] : Json::object();
            status["serial"] = status.value("serial", 0) + 1;
            if (!levels.empty()) status["levels"] = levels;
            if (auto st = a.Option("state")) status["processingState"] = ParseInt(*st, "--state");
            if (auto v = a.Option("value")) status["processingValue"] = ParseInt(*v, "--value");
            e["status"] = status;
            return Json{{"endpoint", e["id"]}, {"status", status}};
        });
        Report(a, r, "the effect processor published a status record on " + label);
        return 0;
    }
    Fail(kExitUsage, "unknown sim command \"" + action + "\" (see orvoctl sim --help)");
}

#if !defined(_WIN32)

// ---- what the rest of the tool needs of the simulated machine ----

std::vector<std::string> SimEndpointIds(Direction d) {
    std::vector<std::string> ids;
    if (!Exists(MachinePath())) return ids;
    std::ifstream in(MachinePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const Json m = Json::parse(text.str(), nullptr, false);
    if (!m.is_object() || !m.contains("endpoints") || !m["endpoints"].is_array()) return ids;
    for (const Json& e : m["endpoints"])
        if (e.is_object() && e.value("flow", "") == DirectionName(d) && e.contains("id") && e["id"].is_string())
            ids.push_back(e["id"].get<std::string>());
    return ids;
}

ChannelConfigPath FindChannelConfig(const std::string& endpointId) {
    // A machine file gives a channel configuration only to the adapter part
    // (named "Output"); the parts of its chain take none.
    ChannelConfigPath path;
    std::ifstream in(MachinePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::optional<orvo::sim::file::MachineDesc> m = orvo::sim::file::Parse(text.str(), nullptr);
    const orvo::sim::file::EndpointDesc* e = m ? m->Find(orvo::sim::ToUtf16(endpointId)) : nullptr;
    if (!e) return path;
    path.found = true;
    path.topology = e->topology;
    if (e->topology && e->channelConfig) path.part = "Output";
    return path;
}

namespace {

// Where a Windows path lives on the simulated machine ("C:\x" is
// $ORVO_SIM_DIR/drives/c/x).
std::string HostPath(const std::string& windows) {
    std::string p = windows;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
        p = StateDir() + "/drives/" + static_cast<char>(std::tolower(static_cast<unsigned char>(p[0]))) + p.substr(2);
    return p;
}

}  // namespace

// The machine the library's platform refused, when it refused one: nothing
// after that was tried, so it is the whole diagnosis.
std::string RefusedMachine() {
    const char* env = std::getenv("ORVO_SIM_MACHINE");
    const std::string named = env ? env : "";
    auto parses = [](const std::string& path, std::string& error) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "it cannot be read";
            return false;
        }
        std::ostringstream text;
        text << in.rdbuf();
        return orvo::sim::file::Parse(text.str(), &error).has_value();
    };
    std::string error;
    if (named == "empty" || named == "none")
        return "ORVO_SIM_MACHINE=" + named + " gives this process an empty machine of its own, with no endpoint";
    if (!named.empty() && named != "default" && !parses(named, error))
        return "the simulated machine was not started: its machine file " + named + " was refused (" + error + ")";
    if (named.empty() && Exists(MachinePath()) && !parses(MachinePath(), error))
        return "the shared simulated machine's file " + MachinePath() + " cannot be used (" + error +
               "); name a machine file or default in ORVO_SIM_MACHINE to start it again";
    const char* dir = std::getenv("ORVO_SIM_DIR");
    if (named.empty() && !Exists(MachinePath()) && dir && *dir)
        return "ORVO_SIM_DIR=" + std::string(dir) +
               " holds no shared machine, so this process has an empty one of its own; set ORVO_SIM_MACHINE=default "
               "(or a machine file) to start one";
    return {};
}

// The playback endpoints of the shared machine in the library's order (the
// file's, not-present ones left out), and whether the machine's registry
// holds the settings the library reads back for each: a binary "ParamData"
// no longer than the block. A process on a machine of its own (no shared
// one) has no endpoints.
PlaybackTable ReadPlaybackTable() {
    PlaybackTable table;
    if (!Exists(MachinePath())) return table;
    std::ifstream in(MachinePath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    const std::optional<orvo::sim::file::MachineDesc> m = orvo::sim::file::Parse(text.str(), &error);
    if (!m) {
        table.unlisted = "the shared simulated machine's file " + MachinePath() + " cannot be used (" + error + ")";
        return table;
    }
    uint32_t index = 0;
    for (const orvo::sim::file::EndpointDesc& e : m->endpoints) {
        if (e.flow != orvo::platform::kRender || e.state == orvo::platform::kStateNotPresent) continue;
        if (index == orvo::kMaxEndpoints || e.id.size() >= orvo::kIdUnits) break;
        const std::string id = orvo::sim::ToUtf8(e.id);
        const std::optional<orvo::sim::RegValue> block =
            StoreKeyName(id) ? orvo::sim::registry::GetValue(u"Software\\Orvolan\\" + e.id, u"ParamData")
                             : std::nullopt;
        const bool stored = !StoreKeyName(id) || (block && block->type == orvo::platform::kRegBinary &&
                                                  block->data.size() <= orvo::kParamBlockBytes);
        if (!stored)
            table.firstStarts.push_back(EndpointStartLabel(index, orvo::sim::ToUtf8(e.description), id, e.state));
        ++index;
    }
    return table;
}

std::optional<ProgramData> ReadProgramData() {
    const char* env = std::getenv("ProgramData");
    std::string value = env ? env : "";
    // A process on the shared machine has the machine's default.
    if (value.empty() && Exists(MachinePath())) value = "C:\\ProgramData";
    if (value.empty()) return std::nullopt;
    return ProgramData{value, orvo::sim::ToUtf16(value).size()};
}

bool WindowsFileExists(const std::string& path) { return Exists(HostPath(path)); }

std::string TraceSwitchPlace() {
    return "HKEY_LOCAL_MACHINE\\Software\\Orvolan\\ORVOCommTraceOutput of the simulated machine in " + StateDir();
}

std::optional<bool> ReadTraceSwitch() {
    const std::optional<orvo::sim::RegValue> v =
        orvo::sim::registry::GetValue(u"Software\\Orvolan", u"ORVOCommTraceOutput");
    // The library reads the switch only as a REG_DWORD.
    if (!v || v->type != orvo::platform::kRegDword || v->data.size() != 4) return std::nullopt;
    return (v->data[0] | v->data[1] | v->data[2] | v->data[3]) != 0;
}

void WriteTraceSwitch(bool on) {
    orvo::sim::registry::SetDword(u"Software\\Orvolan", u"ORVOCommTraceOutput", on ? 1 : 0);
}

#endif

}  // namespace orvoctl
