// The commands that read and change the library's state once.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tool.h"

namespace orvoctl {

namespace {

// Columns padded to their widest cell.
class Table {
public:
    explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void Print() const {
        std::vector<size_t> width;
        for (const auto& row : rows_) {
            if (width.size() < row.size()) width.resize(row.size(), 0);
            for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], Length(row[i]));
        }
        for (const auto& row : rows_) {
            std::string line;
            for (size_t i = 0; i < row.size(); ++i) {
                line += row[i];
                if (i + 1 < row.size()) line += std::string(width[i] - Length(row[i]) + 2, ' ');
            }
            std::printf("%s\n", line.c_str());
        }
    }

private:
    static size_t Length(const std::string& s) {
        size_t n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
    std::vector<std::vector<std::string>> rows_;
};

std::string Number(uint32_t v) { return v == ORVO_ERROR ? "-" : std::to_string(static_cast<int32_t>(v)); }
Json JsonNumber(uint32_t v) { return v == ORVO_ERROR ? Json() : Json(static_cast<int32_t>(v)); }

Direction DirectionOf(const Args& a) { return a.Flag("record") ? kRecord : kPlayback; }

std::optional<std::string> Positional(const Args& a, size_t i) {
    if (i < a.positional.size()) return a.positional[i];
    return std::nullopt;
}

void TooMany(const Args& a, size_t allowed) {
    if (a.positional.size() > allowed)
        Fail(kExitUsage, "unexpected argument \"" + a.positional[allowed] + "\" (see --help)");
}

// What a set did, told from the value read back afterwards: the value the
// library now reports, or that it left the old one (exit 1). `show` writes a
// value with its unit.
template <class Show>
int ReportSet(const Args& a, Json j, const std::string& what, const std::string& key, std::optional<int64_t> before,
              int64_t requested, std::optional<int64_t> after, Show show) {
    if (!after) Fail(kExitFailed, what + ": the library took the value, but it cannot be read back");
    if (*after != requested && before && *after == *before)
        Fail(kExitFailed, what + " left unchanged at " + show(*after) + " (asked for " + show(requested) + ")");
    if (a.json) {
        j[key] = *after;
        j["requested"] = requested;
        j["changed"] = !before || *after != *before;
        PrintJson(j);
    } else if (*after == requested) {
        std::printf("%s: %s%s\n", what.c_str(), show(*after).c_str(),
                    before && *before == *after ? " (unchanged)" : "");
    } else {
        std::printf("%s: %s (asked for %s)\n", what.c_str(), show(*after).c_str(), show(requested).c_str());
    }
    return 0;
}

// Volume and mute getters answer from the library's cache, which follows the
// device's report of a change on the library's own thread (the process that
// made the change hears of it too): a read-back waits for that report.
class ChangeReport {
public:
    ChangeReport(uint32_t code, uint32_t index) : code_(code), index_(index) {
        registered_ = orvoRegisterNotificationCallback(OnNotify, this, 0) != ORVO_ERROR;
    }
    ~ChangeReport() {
        if (registered_) orvoUnregisterNotificationCallback();
    }
    ChangeReport(const ChangeReport&) = delete;
    ChangeReport& operator=(const ChangeReport&) = delete;

    // False when no report came within the time.
    bool Wait(std::chrono::milliseconds timeout) {
        if (!registered_) return false;
        std::unique_lock lock(mutex_);
        return seen_.wait_for(lock, timeout, [this] { return arrived_; });
    }

private:
    static void ORVO_CALL OnNotify(void* context, uint32_t code, uint32_t index) {
        auto* self = static_cast<ChangeReport*>(context);
        if (code != self->code_ || index != self->index_) return;
        std::lock_guard lock(self->mutex_);
        self->arrived_ = true;
        self->seen_.notify_all();
    }

    const uint32_t code_, index_;
    bool registered_ = false;
    std::mutex mutex_;
    std::condition_variable seen_;
    bool arrived_ = false;
};

constexpr std::chrono::seconds kReportTimeout{3};

std::optional<int64_t> Read(uint32_t v) {
    if (v == ORVO_ERROR) return std::nullopt;
    return static_cast<int32_t>(v);
}

std::string Plain(int64_t v) { return std::to_string(v); }

// Control levels everywhere in dB with one decimal; the library counts tenths.
std::string Db(int64_t tenths) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f dB", static_cast<double>(tenths) / 10.0);
    return buffer;
}
double DbNumber(int32_t tenths) { return tenths / 10.0; }

Json DeviceJson(Direction d, uint32_t i, uint32_t selected, uint32_t def) {
    const int32_t index = static_cast<int32_t>(i);
    const EndpointInfo info = GetEndpointInfo(d, index);
    const uint32_t state = d == kRecord ? orvoGetRecordDeviceState(index) : orvoGetPlaybackDeviceState(index);
    const uint32_t wave = d == kRecord ? orvoGetWaveInDeviceIndex(index) : orvoGetWaveOutDeviceIndex(index);
    const uint32_t jacks = d == kRecord ? orvoGetNumRecordJacks(index) : orvoGetNumPlaybackJacks(index);
    const Volume v = GetVolume(d, index);
    const std::optional<std::string> id = EndpointId(d, index);
    Json j;
    j["direction"] = DirectionName(d);
    j["index"] = i;
    j["id"] = id ? Json(*id) : Json();
    j["selected"] = i == selected;
    j["default"] = i == def;
    j["description"] = info.name;
    j["adapter"] = info.adapter;
    const char* s = state == ORVO_ERROR ? nullptr : StateName(state);
    j["state"] = s ? Json(s) : JsonNumber(state);
    j["effect"] = info.ok ? EffectKindName(info.effectKind) : "unknown";
    j["waveDevice"] = JsonNumber(wave);
    j["jacks"] = JsonNumber(jacks);
    if (v.present) {
        j["volume"] = JsonNumber(v.master);
        j["volumePercent"] = v.master == ORVO_ERROR ? Json() : Json(std::stoi(Percent(v.master)));
        j["mute"] = v.mute == 1;
        j["channels"] = v.channels;
    } else {
        j["volume"] = nullptr;
        j["mute"] = nullptr;
        j["channels"] = nullptr;
    }
    return j;
}

}  // namespace

int CmdDevices(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {});
    TooMany(a, 0);
    Session session;
    Json all = Json::array();
    for (Direction d : {kPlayback, kRecord}) {
        const uint32_t count = EndpointCount(d);
        const uint32_t selected = d == kRecord ? orvoGetSelectedRecordDevice() : orvoGetSelectedPlaybackDevice();
        const uint32_t def = d == kRecord ? orvoGetDefaultRecordDevice() : orvoGetDefaultPlaybackDevice();
        for (uint32_t i = 0; i < count; ++i) all.push_back(DeviceJson(d, i, selected, def));
    }
    if (a.json) {
        PrintJson(all);
        return 0;
    }
    for (Direction d : {kPlayback, kRecord}) {
        std::printf("%s endpoints:\n", d == kRecord ? "Record" : "Playback");
        Table t({"  #", "", "description", "adapter", "state", "effect", "wave", "jacks", "volume", "mute", "ch"});
        bool any = false;
        for (const Json& j : all) {
            if (j["direction"] != DirectionName(d)) continue;
            any = true;
            std::string marks =
                std::string(j["selected"].get<bool>() ? "*" : " ") + (j["default"].get<bool>() ? "D" : " ");
            std::string volume = "-", mute = "-", ch = "-";
            if (!j["volume"].is_null()) {
                volume = std::to_string(j["volumePercent"].get<int>()) + "% (" +
                         std::to_string(j["volume"].get<int>()) + ")";
                mute = j["mute"].get<bool>() ? "muted" : "no";
                ch = std::to_string(j["channels"].get<uint32_t>());
            }
            t.Add({"  " + std::to_string(j["index"].get<uint32_t>()), marks, j["description"].get<std::string>(),
                   j["adapter"].get<std::string>(),
                   j["state"].is_string() ? j["state"].get<std::string>() : j["state"].dump(),
                   j["effect"].get<std::string>(), j["waveDevice"].is_null() ? "-" : j["waveDevice"].dump(),
                   j["jacks"].is_null() ? "-" : j["jacks"].dump(), volume, mute, ch});
        }
        if (any)
            t.Print();
        else
            std::printf("  (none)\n");
    }
    std::printf("(* selected, D default)\n");
    return 0;
}

namespace {

// A volume as a person writes it: 40 or 40% (percent), with --units 0..32767;
// +5% and -5% move the current value and stop at the ends.
int32_t VolumeArg(const std::string& text, bool units, uint32_t current) {
    std::string v = text;
    const bool relative = !v.empty() && (v[0] == '+' || v[0] == '-');
    if (!units && !v.empty() && v.back() == '%') v.pop_back();
    char* end = nullptr;
    const double n = std::strtod(v.c_str(), &end);
    const double limit = units ? 32767.0 : 100.0;
    const std::string range = units ? "0..32767 units" : "a percentage 0..100";
    if (v.empty() || *end || !std::isfinite(n) || (!relative && (n < 0 || n > limit)))
        Fail(kExitUsage, "the volume must be " + range + (relative ? "" : ", or a change like +5% or -5%") +
                             ", not \"" + text + "\"");
    if (units) {
        if (std::floor(n) != n) Fail(kExitUsage, "the volume in units must be a whole number, not \"" + text + "\"");
        const double target = relative ? static_cast<int32_t>(current) + n : n;
        return static_cast<int32_t>(std::clamp(target, 0.0, 32767.0));
    }
    const double percent = relative ? static_cast<int32_t>(current) * 100.0 / 32767.0 + n : n;
    return static_cast<int32_t>(std::clamp(percent, 0.0, 100.0) * 32767.0 / 100.0 + 0.5);
}

std::string VolumeText(int64_t units) {
    return Percent(static_cast<uint32_t>(units)) + " (" + std::to_string(units) + ")";
}

bool LooksLikeValue(const std::string& s) { return !s.empty() && (s[0] == '+' || s[0] == '-' || s.back() == '%'); }

}  // namespace

int CmdVolume(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"channel", "endpoint"}, {"record", "units"});
    TooMany(a, 2);
    Session session;
    const Direction d = DirectionOf(a);
    // "volume +5%" and "volume --endpoint X 40" give only the value.
    std::optional<std::string> where = Positional(a, 0), value = Positional(a, 1);
    if (where && !value && (a.Option("endpoint") || LooksLikeValue(*where))) std::swap(where, value);
    const int32_t index = ChosenEndpoint(d, a, where);
    const bool rec = d == kRecord;
    const Volume before = GetVolume(d, index);
    if (!before.present) Fail(kExitFailed, EndpointLabel(d, index) + " has no volume control");
    std::optional<int32_t> channel;
    if (auto c = a.Option("channel")) {
        channel = ParseInt(*c, "the channel");
        if (*channel < 0 || static_cast<uint32_t>(*channel) >= before.channels)
            Fail(kExitUsage, "channel " + *c + " does not exist (the endpoint has " + std::to_string(before.channels) +
                                 " channels, 0.." + std::to_string(before.channels ? before.channels - 1 : 0) + ")");
    }
    auto current = [&](const Volume& v) -> std::optional<int64_t> {
        const uint32_t units = channel ? (static_cast<size_t>(*channel) < v.channelVolumes.size()
                                              ? v.channelVolumes[static_cast<size_t>(*channel)]
                                              : ORVO_ERROR)
                                       : v.master;
        return Read(units);
    };
    if (value) {
        const std::optional<int64_t> old = current(before);
        const int32_t units = VolumeArg(*value, a.Flag("units"), old ? static_cast<uint32_t>(*old) : 0);
        ChangeReport report(rec ? ORVO_NOTIFY_RECORD_VOLUME : ORVO_NOTIFY_PLAYBACK_VOLUME,
                            static_cast<uint32_t>(index));
        uint32_t r;
        if (channel)
            r = rec ? orvoSetRecordChannelVolume(index, *channel, units)
                    : orvoSetPlaybackChannelVolume(index, *channel, units);
        else
            r = rec ? orvoSetMasterRecordVolume(index, units) : orvoSetMasterPlaybackVolume(index, units);
        const std::string what = "volume of " + EndpointLabel(d, index) +
                                 (channel ? ", channel " + std::to_string(*channel) : std::string());
        if (r == ORVO_ERROR) Fail(kExitFailed, "the library refused to set the " + what);
        if (!old || *old != units) report.Wait(kReportTimeout);
        Json j{{"endpoint", EndpointRefJson(d, index)},
               {"direction", DirectionName(d)},
               {"index", index},
               {"channel", channel ? Json(*channel) : Json()}};
        const std::optional<int64_t> after = current(GetVolume(d, index));
        if (after) j["volumePercent"] = std::stoi(Percent(static_cast<uint32_t>(*after)));
        return ReportSet(a, j, what, "volume", old, units, after, VolumeText);
    }
    if (a.json) {
        Json ch = Json::array();
        for (uint32_t c : before.channelVolumes) ch.push_back(JsonNumber(c));
        PrintJson({{"endpoint", EndpointRefJson(d, index)},
                   {"direction", DirectionName(d)},
                   {"index", index},
                   {"volume", JsonNumber(before.master)},
                   {"volumePercent", std::stoi(Percent(before.master))},
                   {"mute", before.mute == 1},
                   {"channels", before.channels},
                   {"channelVolumes", ch}});
        return 0;
    }
    std::printf("%s: volume %s (%s)%s\n", EndpointLabel(d, index).c_str(), Percent(before.master).c_str(),
                Number(before.master).c_str(), before.mute == 1 ? ", muted" : "");
    for (size_t c = 0; c < before.channelVolumes.size(); ++c)
        std::printf("  channel %zu: %s (%s)\n", c, Percent(before.channelVolumes[c]).c_str(),
                    Number(before.channelVolumes[c]).c_str());
    return 0;
}

int CmdMute(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {"record"});
    TooMany(a, 2);
    Session session;
    const Direction d = DirectionOf(a);
    std::optional<std::string> where = Positional(a, 0), value = Positional(a, 1);
    auto isMuteWord = [](const std::string& s) {
        return s == "on" || s == "off" || s == "toggle" || s == "true" || s == "false" || s == "yes" || s == "no";
    };
    if (where && !value && (a.Option("endpoint") || isMuteWord(*where))) std::swap(where, value);
    const int32_t index = ChosenEndpoint(d, a, where);
    const bool rec = d == kRecord;
    const uint32_t m = rec ? orvoGetMasterRecordMute(index) : orvoGetMasterPlaybackMute(index);
    const std::string what = "mute of " + EndpointLabel(d, index);
    auto onOff = [](int64_t v) { return std::string(v ? "on" : "off"); };
    if (value) {
        bool on;
        if (*value == "toggle") {
            if (m == ORVO_ERROR)
                Fail(kExitFailed, "cannot toggle the " + what + ": it cannot be read (no volume control?)");
            on = m != 1;
        } else {
            on = ParseOnOff(*value, "the mute (on, off or toggle)");
        }
        ChangeReport report(rec ? ORVO_NOTIFY_RECORD_MUTE : ORVO_NOTIFY_PLAYBACK_MUTE, static_cast<uint32_t>(index));
        const uint32_t r = rec ? orvoSetMasterRecordMute(index, on) : orvoSetMasterPlaybackMute(index, on);
        if (r == ORVO_ERROR) Fail(kExitFailed, "the library refused to set the " + what + " (no volume control?)");
        if (m == ORVO_ERROR || (m == 1) != on) report.Wait(kReportTimeout);
        const uint32_t after = rec ? orvoGetMasterRecordMute(index) : orvoGetMasterPlaybackMute(index);
        Json j{{"endpoint", EndpointRefJson(d, index)}, {"direction", DirectionName(d)}, {"index", index}};
        const std::optional<int64_t> before = m == ORVO_ERROR ? std::nullopt : std::optional<int64_t>(m == 1);
        const std::optional<int64_t> now = after == ORVO_ERROR ? std::nullopt : std::optional<int64_t>(after == 1);
        if (a.json && now) {
            // The mute reads as true or false in JSON.
            if (*now != on && before && *now == *before)
                Fail(kExitFailed, what + " left unchanged at " + onOff(*now) + " (asked for " + onOff(on) + ")");
            j["mute"] = *now == 1;
            j["requested"] = on;
            j["changed"] = !before || *now != *before;
            PrintJson(j);
            return 0;
        }
        return ReportSet(a, j, what, "mute", before, on, now, onOff);
    }
    if (m == ORVO_ERROR) Fail(kExitFailed, "the library cannot tell the " + what + " (no volume control?)");
    if (a.json)
        PrintJson({{"endpoint", EndpointRefJson(d, index)},
                   {"direction", DirectionName(d)},
                   {"index", index},
                   {"mute", m == 1}});
    else
        std::printf("%s: %s\n", EndpointLabel(d, index).c_str(), m == 1 ? "muted" : "not muted");
    return 0;
}

namespace {

const Setting& SettingArg(const std::string& name) {
    const Setting* s = FindSetting(name);
    if (!s) {
        std::string names;
        for (const Setting& each : Settings()) names += std::string(names.empty() ? "" : " ") + each.name;
        Fail(kExitUsage, "unknown setting \"" + name + "\"; the settings are: " + names);
    }
    return *s;
}

const char* kEffectRefused =
    "the library refused (is an effect processor registered on the selected playback endpoint?)";

}  // namespace

int CmdGet(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    TooMany(a, 1);
    const Setting* only = a.positional.empty() ? nullptr : &SettingArg(a.positional[0]);
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    if (only) {
        const uint32_t v = only->get();
        if (v == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read ") + only->name + ": " + kEffectRefused);
        if (a.json)
            PrintJson({{"endpoint", EndpointRefJson(kPlayback, endpoint)},
                       {"setting", only->name},
                       {"value", static_cast<int32_t>(v)}});
        else
            std::printf("%s of %s: %d\n", only->name, EndpointLabel(kPlayback, endpoint).c_str(),
                        static_cast<int32_t>(v));
        return 0;
    }
    Json all = Json::object();
    Table t({"setting", "value"});
    bool any = false;
    for (const Setting& s : Settings()) {
        const uint32_t v = s.get();
        any = any || v != ORVO_ERROR;
        all[s.name] = JsonNumber(v);
        t.Add({s.name, v == ORVO_ERROR ? "(not available)" : std::to_string(static_cast<int32_t>(v))});
    }
    if (!any) Fail(kExitFailed, std::string("cannot read the settings: ") + kEffectRefused);
    if (a.json) {
        all["endpoint"] = EndpointRefJson(kPlayback, endpoint);
        PrintJson(all);
    } else {
        std::printf("settings of %s:\n", EndpointLabel(kPlayback, endpoint).c_str());
        t.Print();
    }
    return 0;
}

int CmdSet(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    TooMany(a, 2);
    const Setting& s = SettingArg(a.At(0, "the setting"));
    const int32_t value = ParseInt(a.At(1, "the value"), "the value");
    if (!s.set) Fail(kExitUsage, std::string(s.name) + " cannot be set here");
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const std::string what = std::string(s.name) + " of " + EndpointLabel(kPlayback, endpoint);
    const std::optional<int64_t> before = Read(s.get());
    if (s.set(value) == ORVO_ERROR) Fail(kExitFailed, "cannot set " + what + ": " + kEffectRefused);
    return ReportSet(a, {{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"setting", s.name}}, what, "value",
                     before, value, Read(s.get()), Plain);
}

int CmdEq(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"freq", "q", "gain", "endpoint"}, {});
    TooMany(a, 1);
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const uint32_t reported = orvoGetUserEQNumBands();
    const int32_t bands = reported == ORVO_ERROR || reported > 64 ? 7 : static_cast<int32_t>(reported);
    std::optional<int32_t> band;
    if (!a.positional.empty()) {
        band = ParseInt(a.positional[0], "the band");
        if (*band < 0 || *band >= bands)
            Fail(kExitUsage,
                 "band " + a.positional[0] + " does not exist (the bands are 0.." + std::to_string(bands - 1) + ")");
    }
    if (band) {
        struct Change {
            const char* option;
            uint32_t (*get)(int32_t);
            uint32_t (*set)(int32_t, int32_t);
        };
        const Change changes[] = {{"freq", orvoGetUserEQBandFreq, orvoSetUserEQBandFreq},
                                  {"q", orvoGetUserEQBandQ, orvoSetUserEQBandQ},
                                  {"gain", orvoGetUserEQBandGain, orvoSetUserEQBandGain}};
        bool any = false;
        Json j{{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"band", *band}};
        std::string text = "band " + std::to_string(*band) + " of " + EndpointLabel(kPlayback, endpoint) + ":";
        for (const Change& c : changes) {
            auto v = a.Option(c.option);
            if (!v) continue;
            any = true;
            const int32_t value = ParseInt(*v, c.option);
            const std::optional<int64_t> before = Read(c.get(*band));
            const std::string what = std::string("the ") + c.option + " of band " + std::to_string(*band);
            if (c.set(*band, value) == ORVO_ERROR) Fail(kExitFailed, "cannot set " + what + ": " + kEffectRefused);
            const std::optional<int64_t> after = Read(c.get(*band));
            if (!after) Fail(kExitFailed, "cannot read back " + what);
            if (*after != value && before && *after == *before)
                Fail(kExitFailed, what + " left unchanged at " + std::to_string(*after) + " (asked for " +
                                      std::to_string(value) + ")");
            j[c.option] = *after;
            text += std::string(" ") + c.option + " " + std::to_string(*after);
            if (*after != value) text += " (asked for " + std::to_string(value) + ")";
        }
        if (!any) Fail(kExitUsage, "give --freq, --q and/or --gain for the band");
        if (a.json)
            PrintJson(j);
        else
            std::printf("%s\n", text.c_str());
        return 0;
    }
    const uint32_t power = orvoGetUserEQPower();
    if (power == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read the equaliser: ") + kEffectRefused);
    Json j{{"endpoint", EndpointRefJson(kPlayback, endpoint)},
           {"power", static_cast<int32_t>(power)},
           {"type", JsonNumber(orvoGetUserEQType())},
           {"bands", Json::array()}};
    Table t({"band", "freq", "q", "gain"});
    for (int32_t b = 0; b < bands; ++b) {
        const uint32_t f = orvoGetUserEQBandFreq(b), q = orvoGetUserEQBandQ(b), g = orvoGetUserEQBandGain(b);
        j["bands"].push_back({{"band", b}, {"freq", JsonNumber(f)}, {"q", JsonNumber(q)}, {"gain", JsonNumber(g)}});
        t.Add({std::to_string(b), Number(f), Number(q), Number(g)});
    }
    if (a.json) {
        PrintJson(j);
        return 0;
    }
    std::printf("user equaliser of %s: %s\n", EndpointLabel(kPlayback, endpoint).c_str(), power ? "on" : "off");
    t.Print();
    return 0;
}

int CmdPreset(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    const std::string action = a.positional.empty() ? "" : a.positional[0];
    if (action == "apply")
        TooMany(a, 2);
    else
        TooMany(a, 1);
    if (!action.empty() && action != "list" && action != "apply" && action != "save" && action != "reset")
        Fail(kExitUsage, "unknown preset action \"" + action + "\" (list, apply N, save, reset)");
    std::optional<int32_t> number;
    if (action == "apply") number = ParseInt(a.At(1, "the preset number"), "the preset number");
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const std::string label = EndpointLabel(kPlayback, endpoint);
    if (action == "apply") {
        const uint32_t count = orvoGetNumPresets();
        if (count != ORVO_ERROR && (*number < 1 || static_cast<uint32_t>(*number) > count))
            Fail(kExitUsage, "preset " + std::to_string(*number) + " does not exist (the presets are 1.." +
                                 std::to_string(count) + ")");
        const std::optional<int64_t> before = Read(orvoGetPreset());
        if (orvoSetPreset(*number) == ORVO_ERROR)
            Fail(kExitFailed, "cannot apply preset " + std::to_string(*number) + ": " + kEffectRefused);
        return ReportSet(a, {{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"action", "apply"}},
                         "preset of " + label, "preset", before, *number, Read(orvoGetPreset()), Plain);
    } else if (action == "save") {
        if (orvoSavePreset() == ORVO_ERROR)
            Fail(kExitFailed,
                 "cannot save the preset (no reference preset file for it, or the preset folder cannot be written)");
    } else if (action == "reset") {
        if (orvoResetPreset() == ORVO_ERROR)
            Fail(kExitFailed, std::string("cannot reset the preset: ") + kEffectRefused);
    }
    const uint32_t current = orvoGetPreset();
    if (action == "list") {
        const uint32_t count = orvoGetNumPresets();
        if (count == ORVO_ERROR) Fail(kExitFailed, "no numbered presets (the library runs without reference presets)");
        if (a.json) {
            Json list = Json::array();
            for (uint32_t n = 1; n <= count && n <= 1000; ++n)
                list.push_back({{"preset", n}, {"current", n == current}});
            PrintJson({{"endpoint", EndpointRefJson(kPlayback, endpoint)},
                       {"count", count},
                       {"current", JsonNumber(current)},
                       {"presets", list}});
        } else {
            std::printf("presets of %s:\n", label.c_str());
            for (uint32_t n = 1; n <= count && n <= 1000; ++n)
                std::printf("%s preset %u\n", n == current ? "*" : " ", n);
        }
        return 0;
    }
    if (current == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read the current preset: ") + kEffectRefused);
    if (a.json) {
        PrintJson({{"endpoint", EndpointRefJson(kPlayback, endpoint)},
                   {"action", action.empty() ? "show" : action},
                   {"preset", static_cast<int32_t>(current)}});
    } else if (action == "save") {
        std::printf("preset %u saved for %s\n", current, label.c_str());
    } else if (action == "reset") {
        std::printf("preset %u of %s reset to its reference\n", current, label.c_str());
    } else {
        std::printf("preset of %s: %u\n", label.c_str(), current);
    }
    return 0;
}

namespace {

const char* kModeNames[] = {"stereo (mode 0)", "stereo", "quad", "5.1", "7.1"};

int32_t ModeArg(const std::string& text) {
    if (text == "stereo") return 1;
    if (text == "quad") return 2;
    if (text == "5.1") return 3;
    if (text == "7.1") return 4;
    const int32_t m = ParseInt(text, "the speaker mode");
    if (m < 0 || m > 4) Fail(kExitUsage, "speaker mode " + text + " does not exist (the modes are 0..4)");
    return m;
}

std::string ModeText(int64_t m) {
    if (m < 0 || m > 4) return std::to_string(m);
    return std::to_string(m) + " (" + kModeNames[m] + ")";
}

std::string SupportedText(uint32_t supported) {
    std::string list;
    for (int m = 0; m < 5; ++m)
        if (supported != ORVO_ERROR && (supported >> m & 1))
            list += std::string(list.empty() ? "" : ", ") + ModeText(m);
    return list.empty() ? "none" : list;
}

}  // namespace

int CmdSpeakers(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    const bool set = !a.positional.empty();
    if (set && a.positional[0] != "set")
        Fail(kExitUsage, "unknown speakers action \"" + a.positional[0] + "\" (set MODE)");
    TooMany(a, set ? 2 : 0);
    const int32_t mode = set ? ModeArg(a.At(1, "the speaker mode")) : 0;
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const std::string label = EndpointLabel(kPlayback, endpoint);
    const uint32_t supported = orvoGetSupportedSpeakerModes();
    if (set) {
        if (supported == ORVO_ERROR || !(supported >> mode & 1))
            Fail(kExitUsage, "speaker mode " + ModeText(mode) + " is not supported by " + label +
                                 " (supported: " + SupportedText(supported) + ")");
        const std::optional<int64_t> before = Read(orvoGetSpeakerMode());
        // The mode follows the device format, which the driver changes after
        // the fact and reports (code 4).
        ChangeReport report(ORVO_NOTIFY_DEVICE_FORMAT, 0);
        if (orvoSetSpeakerMode(mode) == ORVO_ERROR) Fail(kExitFailed, "the library refused the speaker mode");
        if (!before || *before != mode) report.Wait(kReportTimeout);
        Json j{{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"name", kModeNames[mode]}};
        return ReportSet(a, j, "speaker mode of " + label, "mode", before, mode, Read(orvoGetSpeakerMode()), ModeText);
    }
    const uint32_t current = orvoGetSpeakerMode();
    Json modes = Json::array();
    if (supported != ORVO_ERROR)
        for (int m = 0; m < 5; ++m)
            if (supported >> m & 1) modes.push_back({{"mode", m}, {"name", kModeNames[m]}});
    const bool known = current != ORVO_ERROR && current <= 4;
    if (a.json) {
        PrintJson({{"endpoint", EndpointRefJson(kPlayback, endpoint)},
                   {"supported", modes},
                   {"mode", known ? Json(current) : Json()},
                   {"name", known ? Json(kModeNames[current]) : Json()}});
        return 0;
    }
    std::printf("speakers of %s\n", label.c_str());
    std::printf("supported modes: %s\n",
                supported == ORVO_ERROR ? "none (the jacks name no speaker layout)" : SupportedText(supported).c_str());
    std::printf("current mode: %s\n", known ? ModeText(current).c_str() : "unknown");
    return 0;
}

int CmdBass(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    const bool set = !a.positional.empty();
    if (set && a.positional[0] != "set") Fail(kExitUsage, "unknown bass action \"" + a.positional[0] + "\" (set MODE)");
    TooMany(a, set ? 2 : 0);
    const int32_t mode = set ? ParseInt(a.At(1, "the bass management mode"), "the bass management mode") : 0;
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const std::string label = EndpointLabel(kPlayback, endpoint);
    if (set) {
        const std::optional<int64_t> before = Read(orvoGetBassMgmtMode());
        if (orvoSetBassMgmtMode(mode) == ORVO_ERROR)
            Fail(kExitFailed, "the library refused the bass management mode (no store for the selected endpoint?)");
        return ReportSet(a, {{"endpoint", EndpointRefJson(kPlayback, endpoint)}}, "bass management mode of " + label,
                         "bassMgmtMode", before, mode, Read(orvoGetBassMgmtMode()), Plain);
    }
    const uint32_t m = orvoGetBassMgmtMode();
    if (m == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read the bass management mode: ") + kEffectRefused);
    if (a.json)
        PrintJson({{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"bassMgmtMode", static_cast<int32_t>(m)}});
    else
        std::printf("bass management mode of %s: %d\n", label.c_str(), static_cast<int32_t>(m));
    return 0;
}

namespace {

int32_t ControlArg(const std::vector<ControlInfo>& controls, const std::string& text) {
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].name == text) return static_cast<int32_t>(i);
    const int32_t c = ParseInt(text, "the control (a number or a name)");
    if (c < 0 || static_cast<size_t>(c) >= controls.size())
        Fail(kExitUsage,
             "control " + text + " does not exist (the endpoint has " + std::to_string(controls.size()) + ")");
    return c;
}

std::string ValueText(const ControlInfo& c) {
    if (!c.value) return "?";
    if (c.type == 3) return Db(*c.value);
    return *c.value ? "on" : "off";
}

std::string RangeText(const ControlInfo& c) {
    if (c.type != 3) return "off/on";
    return Db(c.minimum).substr(0, Db(c.minimum).size() - 3) + ".." + Db(c.maximum) + " in steps of " + Db(c.step);
}

Json ControlJson(size_t i, const ControlInfo& c) {
    Json j{{"control", i}, {"name", c.name}, {"type", ControlTypeName(c.type)}};
    if (c.type == 3) {
        j["unit"] = "dB";
        j["minimum"] = DbNumber(c.minimum);
        j["maximum"] = DbNumber(c.maximum);
        j["step"] = DbNumber(c.step);
        j["value"] = c.value ? Json(DbNumber(*c.value)) : Json();
    } else {
        j["minimum"] = c.minimum;
        j["maximum"] = c.maximum;
        j["step"] = c.step;
        j["value"] = c.value ? Json(*c.value) : Json();
    }
    return j;
}

// A level in dB with at most one decimal ("20", "-12.5", "20dB"), in tenths.
int32_t LevelArg(const std::string& text) {
    std::string v = text;
    if (v.size() > 2 && (v.compare(v.size() - 2, 2, "dB") == 0 || v.compare(v.size() - 2, 2, "db") == 0))
        v.resize(v.size() - 2);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    char* end = nullptr;
    const double db = std::strtod(v.c_str(), &end);
    const double tenths = db * 10.0;
    if (v.empty() || *end || !std::isfinite(db) || std::fabs(tenths) > 2147483647.0 ||
        std::fabs(tenths - std::round(tenths)) > 1e-6)
        Fail(kExitUsage, "the level must be in dB with at most one decimal (like 20 or -12.5), not \"" + text + "\"");
    return static_cast<int32_t>(std::lround(tenths));
}

}  // namespace

int CmdControls(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {"record"});
    const std::string action = a.positional.empty() ? "list" : a.positional[0];
    if (action != "list" && action != "get" && action != "set")
        Fail(kExitUsage, "unknown controls action \"" + action + "\" (list, get, set)");
    const bool byOption = a.Option("endpoint").has_value();
    // With --endpoint the endpoint's place among the arguments stays empty.
    const size_t shift = byOption ? 0 : 1;
    TooMany(a, (action == "list" ? 1 : action == "get" ? 2 : 3) + shift);
    Session session;
    const Direction d = DirectionOf(a);
    const bool rec = d == kRecord;
    std::optional<std::string> where;
    if (!byOption) where = action == "list" ? Positional(a, 1) : std::optional(a.At(1, "the endpoint"));
    const int32_t index = ChosenEndpoint(d, a, where);
    const std::string label = EndpointLabel(d, index);
    const std::vector<ControlInfo> controls = GetControls(d, index);
    if (action == "list") {
        if (a.json) {
            Json list = Json::array();
            for (size_t i = 0; i < controls.size(); ++i) list.push_back(ControlJson(i, controls[i]));
            PrintJson({{"endpoint", EndpointRefJson(d, index)},
                       {"direction", DirectionName(d)},
                       {"index", index},
                       {"controls", list}});
            return 0;
        }
        std::printf("%s: %zu control%s\n", label.c_str(), controls.size(), controls.size() == 1 ? "" : "s");
        if (controls.empty()) return 0;
        Table t({"  #", "name", "type", "range", "value"});
        for (size_t i = 0; i < controls.size(); ++i) {
            const ControlInfo& c = controls[i];
            t.Add({"  " + std::to_string(i), c.name, ControlTypeName(c.type), RangeText(c), ValueText(c)});
        }
        t.Print();
        return 0;
    }
    const int32_t control = ControlArg(controls, a.At(1 + shift, "the control"));
    const ControlInfo& c = controls[static_cast<size_t>(control)];
    if (action == "get") {
        if (!c.value)
            Fail(kExitFailed, "cannot read control " + std::to_string(control) + " (" + c.name + ") from the device");
        if (a.json) {
            Json j = ControlJson(static_cast<size_t>(control), c);
            j["endpoint"] = EndpointRefJson(d, index);
            PrintJson(j);
        } else {
            std::printf("%s of %s: %s\n", c.name.c_str(), label.c_str(), ValueText(c).c_str());
        }
        return 0;
    }
    const std::string& text = a.At(2 + shift, "the value");
    int32_t value;
    if (c.type == 3) {
        value = LevelArg(text);
        if (value < c.minimum || value > c.maximum || (c.step > 0 && (value - c.minimum) % c.step != 0))
            Fail(kExitUsage, "the level of " + c.name + " must be " + RangeText(c) + ", not " + Db(value));
    } else if (text == "on" || text == "off") {
        value = text == "on";
    } else {
        value = ParseInt(text, "the value (on or off)");
        if (value < c.minimum || value > c.maximum)
            Fail(kExitUsage, c.name + " is on or off (" + std::to_string(c.minimum) + ".." + std::to_string(c.maximum) +
                                 "), not \"" + text + "\"");
    }
    const uint32_t r =
        rec ? orvoSetRecordControlValue(index, control, value) : orvoSetPlaybackControlValue(index, control, value);
    if (r == ORVO_ERROR)
        Fail(kExitFailed, "cannot set control " + std::to_string(control) + " (" + c.name + "): the walk to it failed");
    const uint32_t now = rec ? orvoGetRecordControlValue(index, control) : orvoGetPlaybackControlValue(index, control);
    Json j{{"endpoint", EndpointRefJson(d, index)},
           {"direction", DirectionName(d)},
           {"index", index},
           {"control", control},
           {"name", c.name}};
    const std::optional<int64_t> before = c.value ? std::optional<int64_t>(*c.value) : std::nullopt;
    const std::string what = c.name + " of " + label;
    if (c.type == 3) {
        // Levels in dB in JSON as in the text.
        const std::optional<int64_t> after = Read(now);
        if (a.json) {
            if (!after) Fail(kExitFailed, what + ": the library took the value, but it cannot be read back");
            if (*after != value && before && *after == *before)
                Fail(kExitFailed, what + " left unchanged at " + Db(*after) + " (asked for " + Db(value) + ")");
            j["unit"] = "dB";
            j["value"] = DbNumber(static_cast<int32_t>(*after));
            j["requested"] = DbNumber(value);
            j["changed"] = !before || *after != *before;
            PrintJson(j);
            return 0;
        }
        return ReportSet(a, j, what, "value", before, value, after, Db);
    }
    return ReportSet(a, j, what, "value", before, value, Read(now),
                     [](int64_t v) { return std::string(v ? "on" : "off"); });
}

int CmdJacks(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {"record"});
    TooMany(a, 1);
    Session session;
    const Direction d = DirectionOf(a);
    const bool rec = d == kRecord;
    const int32_t index = ChosenEndpoint(d, a, Positional(a, 0));
    const uint32_t n = rec ? orvoGetNumRecordJacks(index) : orvoGetNumPlaybackJacks(index);
    if (n == ORVO_ERROR) Fail(kExitFailed, "cannot read the jacks");
    Json list = Json::array();
    Table t({"  #", "channels", "color", "connection", "geo", "gen", "port", "connected"});
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t f[7] = {};
        const uint32_t r =
            rec ? orvoGetRecordJackInfo(index, static_cast<int32_t>(j), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6])
                : orvoGetPlaybackJackInfo(index, static_cast<int32_t>(j), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                                          &f[6]);
        if (r == ORVO_ERROR) continue;
        list.push_back({{"jack", j},
                        {"channelMapping", f[0]},
                        {"color", f[1]},
                        {"connectionType", f[2]},
                        {"geoLocation", f[3]},
                        {"genLocation", f[4]},
                        {"portConnection", f[5]},
                        {"isConnected", f[6]}});
        char mask[16], color[16];
        std::snprintf(mask, sizeof mask, "0x%x", f[0]);
        std::snprintf(color, sizeof color, "#%06x", f[1] & 0xFFFFFF);
        t.Add({"  " + std::to_string(j), mask, color, std::to_string(f[2]), std::to_string(f[3]), std::to_string(f[4]),
               std::to_string(f[5]), f[6] ? "yes" : "no"});
    }
    if (a.json) {
        PrintJson({{"endpoint", EndpointRefJson(d, index)},
                   {"direction", DirectionName(d)},
                   {"index", index},
                   {"jacks", list}});
        return 0;
    }
    std::printf("%s: %u jack%s\n", EndpointLabel(d, index).c_str(), n, n == 1 ? "" : "s");
    if (n) t.Print();
    return 0;
}

int CmdTrace(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {});
    TooMany(a, 1);
    const std::string action = a.positional.empty() ? "status" : a.positional[0];
    if (action != "on" && action != "off" && action != "status")
        Fail(kExitUsage, "unknown trace action \"" + action + "\" (on, off, status)");
    if (action != "status") WriteTraceSwitch(action == "on");
    const std::optional<bool> now = ReadTraceSwitch();
    if (action != "status" && now != (action == "on"))
        Fail(kExitFailed, "the trace switch " + TraceSwitchPlace() + " did not take the new value");
    if (a.json) {
        PrintJson({{"trace", now.value_or(false)}, {"place", TraceSwitchPlace()}});
    } else {
        std::printf("trace %s (%s%s)\n", now.value_or(false) ? "on" : "off", TraceSwitchPlace().c_str(),
                    now ? "" : " not set");
        if (action != "status")
            std::printf("programs that bring the library up from now on %s\n",
                        action == "on" ? "write a trace line for every call" : "write no trace");
    }
    return 0;
}

}  // namespace orvoctl
