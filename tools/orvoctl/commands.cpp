// The commands that read and change the library's state once.
#include <cstdio>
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

Json DeviceJson(Direction d, uint32_t i, uint32_t selected, uint32_t def) {
    const int32_t index = static_cast<int32_t>(i);
    const EndpointInfo info = GetEndpointInfo(d, index);
    const uint32_t state = d == kRecord ? orvoGetRecordDeviceState(index) : orvoGetPlaybackDeviceState(index);
    const uint32_t wave = d == kRecord ? orvoGetWaveInDeviceIndex(index) : orvoGetWaveOutDeviceIndex(index);
    const uint32_t jacks = d == kRecord ? orvoGetNumRecordJacks(index) : orvoGetNumPlaybackJacks(index);
    const Volume v = GetVolume(d, index);
    Json j;
    j["direction"] = DirectionName(d);
    j["index"] = i;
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

int CmdVolume(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"channel"}, {"record", "units"});
    TooMany(a, 2);
    Session session;
    const Direction d = DirectionOf(a);
    const int32_t index = EndpointArg(d, Positional(a, 0));
    const bool rec = d == kRecord;
    const Volume before = GetVolume(d, index);
    if (!before.present)
        Fail(kExitFailed,
             std::string(DirectionName(d)) + " endpoint " + std::to_string(index) + " has no volume control");
    std::optional<int32_t> channel;
    if (auto c = a.Option("channel")) {
        channel = ParseInt(*c, "the channel");
        if (*channel < 0 || static_cast<uint32_t>(*channel) >= before.channels)
            Fail(kExitUsage, "channel " + *c + " does not exist (the endpoint has " + std::to_string(before.channels) +
                                 " channels)");
    }
    if (auto value = Positional(a, 1)) {
        int32_t units;
        if (a.Flag("units")) {
            units = ParseInt(*value, "the volume");
            if (units < 0 || units > 32767) Fail(kExitUsage, "the volume must be 0..32767 units");
        } else {
            std::string v = *value;
            if (!v.empty() && v.back() == '%') v.pop_back();
            char* end = nullptr;
            const double p = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || p < 0 || p > 100)
                Fail(kExitUsage, "the volume must be a percentage 0..100, not \"" + *value + "\"");
            units = static_cast<int32_t>(p * 32767.0 / 100.0 + 0.5);
        }
        uint32_t r;
        if (channel)
            r = rec ? orvoSetRecordChannelVolume(index, *channel, units)
                    : orvoSetPlaybackChannelVolume(index, *channel, units);
        else
            r = rec ? orvoSetMasterRecordVolume(index, units) : orvoSetMasterPlaybackVolume(index, units);
        if (r == ORVO_ERROR) Fail(kExitFailed, "the library refused to set the volume");
        if (a.json) {
            PrintJson({{"direction", DirectionName(d)},
                       {"index", index},
                       {"channel", channel ? Json(*channel) : Json()},
                       {"volume", units},
                       {"volumePercent", std::stoi(Percent(static_cast<uint32_t>(units)))}});
        } else {
            std::printf("%s endpoint %d%s: volume set to %s (%d)\n", DirectionName(d), index,
                        channel ? (", channel " + std::to_string(*channel)).c_str() : "",
                        Percent(static_cast<uint32_t>(units)).c_str(), units);
        }
        return 0;
    }
    if (a.json) {
        Json ch = Json::array();
        for (uint32_t c : before.channelVolumes) ch.push_back(JsonNumber(c));
        PrintJson({{"direction", DirectionName(d)},
                   {"index", index},
                   {"volume", JsonNumber(before.master)},
                   {"volumePercent", std::stoi(Percent(before.master))},
                   {"mute", before.mute == 1},
                   {"channels", before.channels},
                   {"channelVolumes", ch}});
        return 0;
    }
    std::printf("%s endpoint %d: volume %s (%s)%s\n", DirectionName(d), index, Percent(before.master).c_str(),
                Number(before.master).c_str(), before.mute == 1 ? ", muted" : "");
    for (size_t c = 0; c < before.channelVolumes.size(); ++c)
        std::printf("  channel %zu: %s (%s)\n", c, Percent(before.channelVolumes[c]).c_str(),
                    Number(before.channelVolumes[c]).c_str());
    return 0;
}

int CmdMute(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {"record"});
    TooMany(a, 2);
    Session session;
    const Direction d = DirectionOf(a);
    const int32_t index = EndpointArg(d, Positional(a, 0));
    const bool rec = d == kRecord;
    if (auto value = Positional(a, 1)) {
        const bool on = ParseOnOff(*value, "the mute");
        const uint32_t r = rec ? orvoSetMasterRecordMute(index, on) : orvoSetMasterPlaybackMute(index, on);
        if (r == ORVO_ERROR) Fail(kExitFailed, "the library refused to set the mute (no volume control?)");
        if (a.json)
            PrintJson({{"direction", DirectionName(d)}, {"index", index}, {"mute", on}});
        else
            std::printf("%s endpoint %d: %s\n", DirectionName(d), index, on ? "muted" : "unmuted");
        return 0;
    }
    const uint32_t m = rec ? orvoGetMasterRecordMute(index) : orvoGetMasterPlaybackMute(index);
    if (m == ORVO_ERROR) Fail(kExitFailed, "the library cannot tell the mute (no volume control?)");
    if (a.json)
        PrintJson({{"direction", DirectionName(d)}, {"index", index}, {"mute", m == 1}});
    else
        std::printf("%s endpoint %d: %s\n", DirectionName(d), index, m == 1 ? "muted" : "not muted");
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
    const Args a = ParseArgs(argv, {}, {});
    TooMany(a, 1);
    const Setting* only = a.positional.empty() ? nullptr : &SettingArg(a.positional[0]);
    Session session;
    if (only) {
        const uint32_t v = only->get();
        if (v == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read ") + only->name + ": " + kEffectRefused);
        if (a.json)
            PrintJson({{"setting", only->name}, {"value", static_cast<int32_t>(v)}});
        else
            std::printf("%s = %d\n", only->name, static_cast<int32_t>(v));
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
    if (a.json)
        PrintJson(all);
    else
        t.Print();
    return 0;
}

int CmdSet(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {});
    TooMany(a, 2);
    const Setting& s = SettingArg(a.At(0, "the setting"));
    const int32_t value = ParseInt(a.At(1, "the value"), "the value");
    if (!s.set) Fail(kExitUsage, std::string(s.name) + " cannot be set here");
    Session session;
    if (s.set(value) == ORVO_ERROR) Fail(kExitFailed, std::string("cannot set ") + s.name + ": " + kEffectRefused);
    if (a.json)
        PrintJson({{"setting", s.name}, {"value", value}});
    else
        std::printf("%s set to %d\n", s.name, value);
    return 0;
}

int CmdEq(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"freq", "q", "gain"}, {});
    TooMany(a, 1);
    std::optional<int32_t> band;
    if (!a.positional.empty()) {
        band = ParseInt(a.positional[0], "the band");
        if (*band < 0 || *band > 6)
            Fail(kExitUsage, "band " + a.positional[0] + " does not exist (the bands are 0..6)");
    }
    Session session;
    if (band) {
        struct Change {
            const char* option;
            uint32_t (*set)(int32_t, int32_t);
        };
        const Change changes[] = {
            {"freq", orvoSetUserEQBandFreq}, {"q", orvoSetUserEQBandQ}, {"gain", orvoSetUserEQBandGain}};
        bool any = false;
        Json j{{"band", *band}};
        for (const Change& c : changes) {
            auto v = a.Option(c.option);
            if (!v) continue;
            any = true;
            const int32_t value = ParseInt(*v, c.option);
            if (c.set(*band, value) == ORVO_ERROR)
                Fail(kExitFailed, std::string("cannot set the ") + c.option + " of band " + std::to_string(*band) +
                                      ": " + kEffectRefused);
            j[c.option] = value;
        }
        if (!any) Fail(kExitUsage, "give --freq, --q and/or --gain for the band");
        if (a.json) {
            PrintJson(j);
        } else {
            std::printf("band %d:", *band);
            for (const char* k : {"freq", "q", "gain"})
                if (j.contains(k)) std::printf(" %s %d", k, j[k].get<int32_t>());
            std::printf("\n");
        }
        return 0;
    }
    const uint32_t power = orvoGetUserEQPower();
    if (power == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read the equaliser: ") + kEffectRefused);
    const uint32_t bands = orvoGetUserEQNumBands();
    Json j{{"power", static_cast<int32_t>(power)}, {"type", JsonNumber(orvoGetUserEQType())}, {"bands", Json::array()}};
    Table t({"band", "freq", "q", "gain"});
    for (uint32_t b = 0; b < bands && b < 64; ++b) {
        const int32_t bi = static_cast<int32_t>(b);
        const uint32_t f = orvoGetUserEQBandFreq(bi), q = orvoGetUserEQBandQ(bi), g = orvoGetUserEQBandGain(bi);
        j["bands"].push_back({{"band", b}, {"freq", JsonNumber(f)}, {"q", JsonNumber(q)}, {"gain", JsonNumber(g)}});
        t.Add({std::to_string(b), Number(f), Number(q), Number(g)});
    }
    if (a.json) {
        PrintJson(j);
        return 0;
    }
    std::printf("user equaliser: %s\n", power ? "on" : "off");
    t.Print();
    return 0;
}

int CmdPreset(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {});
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
    if (action == "apply") {
        const uint32_t count = orvoGetNumPresets();
        if (count != ORVO_ERROR && (*number < 1 || static_cast<uint32_t>(*number) > count))
            Fail(kExitUsage, "preset " + std::to_string(*number) + " does not exist (the presets are 1.." +
                                 std::to_string(count) + ")");
        if (orvoSetPreset(*number) == ORVO_ERROR)
            Fail(kExitFailed, "cannot apply preset " + std::to_string(*number) + ": " + kEffectRefused);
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
            PrintJson({{"count", count}, {"current", JsonNumber(current)}, {"presets", list}});
        } else {
            for (uint32_t n = 1; n <= count && n <= 1000; ++n)
                std::printf("%s preset %u\n", n == current ? "*" : " ", n);
        }
        return 0;
    }
    if (current == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read the current preset: ") + kEffectRefused);
    if (a.json) {
        PrintJson({{"action", action.empty() ? "show" : action}, {"preset", static_cast<int32_t>(current)}});
    } else if (action == "apply") {
        std::printf("preset %d applied\n", *number);
    } else if (action == "save") {
        std::printf("preset %u saved for the selected playback endpoint\n", current);
    } else if (action == "reset") {
        std::printf("preset %u reset to its reference\n", current);
    } else {
        std::printf("preset %u\n", current);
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

}  // namespace

int CmdSpeakers(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {});
    const bool set = !a.positional.empty();
    if (set && a.positional[0] != "set")
        Fail(kExitUsage, "unknown speakers action \"" + a.positional[0] + "\" (set MODE)");
    TooMany(a, set ? 2 : 0);
    const int32_t mode = set ? ModeArg(a.At(1, "the speaker mode")) : 0;
    Session session;
    const uint32_t supported = orvoGetSupportedSpeakerModes();
    if (set) {
        if (supported != ORVO_ERROR && !(supported >> mode & 1))
            Fail(kExitFailed, std::string("the selected playback endpoint's jacks do not allow ") + kModeNames[mode]);
        if (orvoSetSpeakerMode(mode) == ORVO_ERROR) Fail(kExitFailed, "the library refused the speaker mode");
        if (a.json)
            PrintJson({{"mode", mode}, {"name", kModeNames[mode]}});
        else
            std::printf("speaker mode set to %d (%s)\n", mode, kModeNames[mode]);
        return 0;
    }
    const uint32_t current = orvoGetSpeakerMode();
    Json modes = Json::array();
    std::string list;
    if (supported != ORVO_ERROR) {
        for (int m = 0; m < 5; ++m) {
            if (!(supported >> m & 1)) continue;
            modes.push_back({{"mode", m}, {"name", kModeNames[m]}});
            list += std::string(list.empty() ? "" : ", ") + std::to_string(m) + " " + kModeNames[m];
        }
    }
    const bool known = current != ORVO_ERROR && current <= 4;
    if (a.json) {
        PrintJson({{"supported", modes},
                   {"mode", known ? Json(current) : Json()},
                   {"name", known ? Json(kModeNames[current]) : Json()}});
        return 0;
    }
    std::printf("supported modes: %s\n",
                supported == ORVO_ERROR ? "none (the jacks name no speaker layout)" : list.c_str());
    std::printf("current mode: %s\n",
                known ? (std::to_string(current) + " " + kModeNames[current]).c_str() : "unknown");
    return 0;
}

int CmdBass(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {});
    const bool set = !a.positional.empty();
    if (set && a.positional[0] != "set") Fail(kExitUsage, "unknown bass action \"" + a.positional[0] + "\" (set MODE)");
    TooMany(a, set ? 2 : 0);
    const int32_t mode = set ? ParseInt(a.At(1, "the bass management mode"), "the bass management mode") : 0;
    Session session;
    if (set) {
        if (orvoSetBassMgmtMode(mode) == ORVO_ERROR)
            Fail(kExitFailed, "the library refused the bass management mode (no store for the selected endpoint?)");
        if (a.json)
            PrintJson({{"bassMgmtMode", mode}});
        else
            std::printf("bass management mode set to %d\n", mode);
        return 0;
    }
    const uint32_t m = orvoGetBassMgmtMode();
    if (m == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read the bass management mode: ") + kEffectRefused);
    if (a.json)
        PrintJson({{"bassMgmtMode", static_cast<int32_t>(m)}});
    else
        std::printf("bass management mode %d\n", static_cast<int32_t>(m));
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
    if (c.type == 3) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f dB", *c.value / 10.0);
        return buffer;
    }
    return *c.value ? "on" : "off";
}

Json ControlJson(size_t i, const ControlInfo& c) {
    return {
        {"control", i},         {"name", c.name}, {"type", ControlTypeName(c.type)},           {"minimum", c.minimum},
        {"maximum", c.maximum}, {"step", c.step}, {"value", c.value ? Json(*c.value) : Json()}};
}

}  // namespace

int CmdControls(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {"record"});
    const std::string action = a.positional.empty() ? "list" : a.positional[0];
    if (action != "list" && action != "get" && action != "set")
        Fail(kExitUsage, "unknown controls action \"" + action + "\" (list, get, set)");
    TooMany(a, action == "list" ? 2 : action == "get" ? 3 : 4);
    Session session;
    const Direction d = DirectionOf(a);
    const bool rec = d == kRecord;
    const int32_t index =
        EndpointArg(d, action == "list" ? Positional(a, 1) : std::optional(a.At(1, "the endpoint index")));
    const std::vector<ControlInfo> controls = GetControls(d, index);
    if (action == "list") {
        if (a.json) {
            Json list = Json::array();
            for (size_t i = 0; i < controls.size(); ++i) list.push_back(ControlJson(i, controls[i]));
            PrintJson({{"direction", DirectionName(d)}, {"index", index}, {"controls", list}});
            return 0;
        }
        std::printf("%s endpoint %d: %zu control%s\n", DirectionName(d), index, controls.size(),
                    controls.size() == 1 ? "" : "s");
        if (controls.empty()) return 0;
        Table t({"  #", "name", "type", "range", "value"});
        for (size_t i = 0; i < controls.size(); ++i) {
            const ControlInfo& c = controls[i];
            const std::string range = c.type == 3 ? std::to_string(c.minimum) + ".." + std::to_string(c.maximum) +
                                                        " step " + std::to_string(c.step) + " (0.1 dB)"
                                                  : "off/on";
            t.Add({"  " + std::to_string(i), c.name, ControlTypeName(c.type), range, ValueText(c)});
        }
        t.Print();
        return 0;
    }
    const int32_t control = ControlArg(controls, a.At(2, "the control"));
    const ControlInfo& c = controls[static_cast<size_t>(control)];
    if (action == "get") {
        if (!c.value)
            Fail(kExitFailed, "cannot read control " + std::to_string(control) + " (" + c.name + ") from the device");
        if (a.json)
            PrintJson(ControlJson(static_cast<size_t>(control), c));
        else
            std::printf("%s = %s\n", c.name.c_str(), ValueText(c).c_str());
        return 0;
    }
    const std::string& text = a.At(3, "the value");
    int32_t value;
    if (c.type == 3) {
        value = ParseInt(text, "the level (tenths of a dB)");
    } else if (text == "on" || text == "off") {
        value = text == "on";
    } else {
        value = ParseInt(text, "the value (on, off or a number)");
    }
    const uint32_t r =
        rec ? orvoSetRecordControlValue(index, control, value) : orvoSetPlaybackControlValue(index, control, value);
    if (r == ORVO_ERROR)
        Fail(kExitFailed, "cannot set control " + std::to_string(control) + " (" + c.name + "): the walk to it failed");
    if (a.json)
        PrintJson({{"direction", DirectionName(d)},
                   {"index", index},
                   {"control", control},
                   {"name", c.name},
                   {"value", value}});
    else
        std::printf("%s set to %d\n", c.name.c_str(), value);
    return 0;
}

int CmdJacks(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {"record"});
    TooMany(a, 1);
    Session session;
    const Direction d = DirectionOf(a);
    const bool rec = d == kRecord;
    const int32_t index = EndpointArg(d, Positional(a, 0));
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
        PrintJson({{"direction", DirectionName(d)}, {"index", index}, {"jacks", list}});
        return 0;
    }
    std::printf("%s endpoint %d: %u jack%s\n", DirectionName(d), index, n, n == 1 ? "" : "s");
    if (n) t.Print();
    return 0;
}

}  // namespace orvoctl
