// The commands that read and change the library's state once: endpoints,
// volume and mute, effect settings, the equaliser, presets and the trace switch.
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvoctl {

namespace {

// Builds the JSON object for one endpoint, which CmdDevices prints as it is or turns into a table
// row. Each query has a record and a playback form, and d picks between them. The selected and
// default indices come in as arguments, so the caller asks the library for them once per direction
// and not once per endpoint.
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
    // There are two ways to end up without a name: the state could not be read, or StateName has
    // no word for it. Both fall back to JsonNumber, so the field can hold a string or something
    // else, and the table code checks is_string before it reads it.
    const char* s = state == ORVO_ERROR ? nullptr : StateName(state);
    j["state"] = s ? Json(s) : JsonNumber(state);
    j["effect"] = info.ok ? EffectKindName(info.effectKind) : "unknown";
    j["waveDevice"] = JsonNumber(wave);
    j["jacks"] = JsonNumber(jacks);
    // An endpoint without a volume control gets null for volume, mute and channels. CmdDevices
    // tests the volume for null before it touches the other volume fields, so a change here must
    // keep them consistent.
    if (v.present) {
        j["volume"] = JsonNumber(v.master);
        // std::stoi reads the leading digits of the text from Percent and stops at the first other
        // character, so the JSON percentage is rounded exactly as the printed one is.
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

// Collects the endpoints of both directions into one JSON array first, then prints either that
// array or a table made from it. Both outputs come from the same reading of the library, and a new
// column has to be added to DeviceJson before the table can show it.
int CmdDevices(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {});
    TooMany(a, 0);
    Session session;
    Json all = Json::array();
    for (Direction d : {kPlayback, kRecord}) {
        const uint32_t count = EndpointCount(d);
        const uint32_t selected = d == kRecord ? orvoGetSelectedRecordDevice() : orvoGetSelectedPlaybackDevice();
        const uint32_t def = d == kRecord ? orvoGetDefaultRecordDevice() : orvoGetDefaultPlaybackDevice();
        // The index runs from 0 to count - 1 within its own direction, so playback 0 and record 0
        // can both be in the array. Only the direction field tells them apart.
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
            // The array holds both directions, so each pass skips the rows of the other one.
            // DirectionName gives the text both when the object is built and here, which keeps the
            // comparison valid if the wording changes.
            if (j["direction"] != DirectionName(d)) continue;
            any = true;
            std::string marks =
                std::string(j["selected"].get<bool>() ? "*" : " ") + (j["default"].get<bool>() ? "D" : " ");
            std::string volume = "-", mute = "-", ch = "-";
            // The three columns keep their dashes when the volume is null. The typed get calls
            // below throw on a null value, so they must stay inside this check.
            if (!j["volume"].is_null()) {
                volume = std::to_string(j["volumePercent"].get<int>()) + "% (" +
                         std::to_string(j["volume"].get<int>()) + ")";
                mute = OnOff(j["mute"].get<bool>());
                ch = std::to_string(j["channels"].get<uint32_t>());
            }
            t.Add({"  " + std::to_string(j["index"].get<uint32_t>()), marks, j["description"].get<std::string>(),
                   j["adapter"].get<std::string>(),
                   j["state"].is_string() ? j["state"].get<std::string>() : j["state"].dump(),
                   j["effect"].get<std::string>(), j["waveDevice"].is_null() ? "-" : j["waveDevice"].dump(),
                   j["jacks"].is_null() ? "-" : j["jacks"].dump(), volume, mute, ch});
        }
        // A direction with no rows prints a line saying so instead of a table that has only its
        // heading.
        if (any)
            t.Print();
        else
            std::printf("  (none)\n");
    }
    std::printf(
        "(D default; * selected by this process, as each process that uses the library selects for itself,\n"
        " starting at the default: --endpoint selects another for one command, and other programs keep their own)\n");
    return 0;
}

namespace {

// A volume as a person writes it: 40 or 40% (percent), with --units 0..32767;
// +5% and -5% (or +5, -5) move the current value and stop at the ends.
int32_t VolumeArg(const std::string& text, bool units, uint32_t current) {
    // In percent mode the suffix is optional, so 40 and 40% mean the same. With units no suffix is
    // passed to the parser.
    const std::optional<Amount> amount = ParseAmount(text, units ? "" : "%");
    const double limit = units ? 32767.0 : 100.0;
    // Only an absolute value is held to the range here: 120% is refused, while +120% passes and is
    // clamped further down. Text that does not parse at all gets the same message.
    if (!amount || (!amount->relative && (amount->value < 0 || amount->value > limit)))
        Fail(kExitUsage, std::string("the volume must be ") + (units ? "0..32767 units" : "a percentage 0..100") +
                             ", or a change like " + (units ? "+500 or -500" : "+5% or -5%") + ", not \"" + text +
                             "\"");
    if (units) {
        // The parser gives a floating-point value, so 100.5 units would otherwise be cut to 100
        // without a word. Percentages may have a fraction.
        if (std::floor(amount->value) != amount->value)
            Fail(kExitUsage, "the volume in units must be a whole number, not \"" + text + "\"");
        // A relative change starts from the current units and stops at the ends: 32500 with +500
        // gives 33000, which the clamp brings down to 32767.
        const double target = amount->relative ? static_cast<int32_t>(current) + amount->value : amount->value;
        return static_cast<int32_t>(std::clamp(target, 0.0, 32767.0));
    }
    // A relative percentage is added to the current volume as an unrounded percentage, so repeated
    // steps do not pick up the rounding of the printed figure. From 16384 units, +5% gives about
    // 55.0 percent, which becomes 18022 units.
    const double percent =
        amount->relative ? static_cast<int32_t>(current) * 100.0 / 32767.0 + amount->value : amount->value;
    // Adding 0.5 before the cast rounds to the nearest unit: 40% is 13106.8 units and becomes
    // 13107. The clamp comes first, so 100% gives 32767.5, which is cut to 32767 and never passes
    // the top.
    return static_cast<int32_t>(std::clamp(percent, 0.0, 100.0) * 32767.0 / 100.0 + 0.5);
}

// Takes a 64-bit value because ReportSet is given it as the formatter for the old, asked and new
// volumes, which CmdVolume holds as int64_t.
std::string VolumeText(int64_t units) {
    return Percent(static_cast<uint32_t>(units)) + " (" + std::to_string(units) + ")";
}

// Tells a volume from an endpoint when only one argument is given, by a leading sign or a trailing
// percent sign. A bare number such as 50 is not decided here; CmdVolume compares it with the
// number of endpoints.
bool LooksLikeValue(const std::string& s) {
    return !s.empty() && (s[0] == '+' || s[0] == '-' || s[0] == '=' || s.back() == '%');
}

// The empty check matters because std::all_of is true for an empty range. The cast to unsigned
// char is needed because std::isdigit is undefined for negative char values, which bytes of
// non-ASCII text can be.
bool IsIndex(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

// Shows or sets the volume of one endpoint, or of one of its channels. The steps are: decide which
// argument is the endpoint and which the value, read the volume as it is, then either set it, wait
// for the change and read it back, or print what was read.
int CmdVolume(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"channel", "endpoint"}, {"record", "playback", "units"});
    TooMany(a, 2);
    Session session;
    // "volume +5%" and "volume --endpoint X 40" give only the value.
    std::optional<std::string> where = Positional(a, 0), value = Positional(a, 1);
    // With one argument, the first position holds the value if the endpoint is already named by
    // --endpoint or the text looks like a volume. The swap leaves where empty, so the endpoint
    // choice below no longer sees the text.
    if (where && !value && (a.Option("endpoint") || LooksLikeValue(*where))) std::swap(where, value);
    // "volume 50" where there is no endpoint 50 is most likely a volume.
    if (where && !value && IsIndex(*where) && !a.Flag("units")) {
        // The endpoint has not been chosen yet, so the direction to count in comes from the flags
        // alone, with playback when neither is given.
        const Direction d = DirectionFlag(a).value_or(kPlayback);
        const uint32_t count = EndpointCount(d);
        // The length test runs first so that std::stoul is never given a number too large for it:
        // nine digits reach at most 999999999, which fits in 32 bits. With three endpoints, 2
        // shows endpoint 2, while 3 and 50 are refused with a hint to write the percent sign.
        if (where->size() > 9 || static_cast<uint32_t>(std::stoul(*where)) >= count)
            Fail(kExitUsage, std::string(DirectionName(d)) + " endpoint " + *where + " does not exist (there " +
                                 (count == 1 ? "is 1" : "are " + std::to_string(count)) + "); for a volume of " +
                                 *where + "%, write: orvoctl volume " + *where + "%");
    }
    const EndpointRef ref = ChosenAnyEndpoint(a, where);
    // From here on the direction is the one of the endpoint that was found, not the one in the
    // flags, because a reference to an endpoint carries its own direction.
    const Direction d = ref.direction;
    const int32_t index = ref.index;
    const bool rec = d == kRecord;
    const Volume before = GetVolume(d, index);
    if (!before.present) Fail(kExitFailed, EndpointLabel(d, index) + " has no volume control");
    std::optional<int32_t> channel;
    if (auto c = a.Option("channel")) {
        channel = ParseInt(*c, "the channel");
        // The negative test must come before the cast, which would turn -1 into a huge unsigned
        // number. With two channels, 0 and 1 pass and 2 is refused.
        if (*channel < 0 || static_cast<uint32_t>(*channel) >= before.channels)
            Fail(kExitUsage, "channel " + *c + " does not exist (the endpoint has " + std::to_string(before.channels) +
                                 " channels, 0.." + std::to_string(before.channels ? before.channels - 1 : 0) + ")");
    }
    // Picks the figure this command is about, the channel's or the master volume, out of any
    // reading. It is used on the readings before and after the change, so the two are comparable.
    // If the list of channel volumes is shorter than the channel count, the value counts as
    // unreadable instead of being read past the end.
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
        // The report object is created before the volume is set. If it were made afterwards, the
        // notification of the change could arrive with nobody waiting for it.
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
        // Setting the value the endpoint already has need not cause a notification, so waiting
        // would only use up the timeout. When the old value is unknown the wait takes place, since
        // the volume may well have changed.
        if (!old || *old != units) report.Wait(kReportTimeout);
        Json j{{"endpoint", EndpointRefJson(d, index)},
               {"direction", DirectionName(d)},
               {"index", index},
               {"channel", channel ? Json(*channel) : Json()}};
        // The volume is read again after the wait, so the report compares the value asked for with
        // what the library now gives. When it cannot be read, the percentage is left out of the
        // JSON.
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
    std::printf("volume of %s: %s (%s)%s\n", EndpointLabel(d, index).c_str(), Percent(before.master).c_str(),
                Number(before.master).c_str(), before.mute == 1 ? ", muted" : "");
    for (size_t c = 0; c < before.channelVolumes.size(); ++c)
        std::printf("  channel %zu: %s (%s)\n", c, Percent(before.channelVolumes[c]).c_str(),
                    Number(before.channelVolumes[c]).c_str());
    return 0;
}

// Works like CmdVolume: sort out the arguments, read the state, then set, wait and read back, or
// just print. The mute belongs to the endpoint as a whole, so there is no channel option.
int CmdMute(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {"record", "playback"});
    TooMany(a, 2);
    Session session;
    std::optional<std::string> where = Positional(a, 0), value = Positional(a, 1);
    // A lone argument is the value when it is a switch word or when --endpoint already names the
    // endpoint; otherwise it is taken as the endpoint to show.
    if (where && !value && (a.Option("endpoint") || IsSwitchWord(*where))) std::swap(where, value);
    const EndpointRef ref = ChosenAnyEndpoint(a, where);
    const Direction d = ref.direction;
    const int32_t index = ref.index;
    const bool rec = d == kRecord;
    const uint32_t m = rec ? orvoGetMasterRecordMute(index) : orvoGetMasterPlaybackMute(index);
    const std::string what = "mute of " + EndpointLabel(d, index);
    // Keeps an unreadable mute apart from one that is off. Without the optional, an error value
    // would compare unequal to 1 and pass for unmuted.
    const std::optional<bool> state = m == ORVO_ERROR ? std::nullopt : std::optional<bool>(m == 1);
    if (value) {
        // The present state is handed over because a toggle needs it. It has to be the state read
        // before the set call below.
        const bool on = SwitchArg(*value, state, "the " + what);
        ChangeReport report(rec ? ORVO_NOTIFY_RECORD_MUTE : ORVO_NOTIFY_PLAYBACK_MUTE, static_cast<uint32_t>(index));
        const uint32_t r = rec ? orvoSetMasterRecordMute(index, on) : orvoSetMasterPlaybackMute(index, on);
        if (r == ORVO_ERROR) Fail(kExitFailed, "the library refused to set the " + what + " (no volume control?)");
        // As with the volume, the wait is skipped when the mute already had the wanted state,
        // because no notification need follow then.
        if (!state || *state != on) report.Wait(kReportTimeout);
        const uint32_t after = rec ? orvoGetMasterRecordMute(index) : orvoGetMasterPlaybackMute(index);
        Json j{{"endpoint", EndpointRefJson(d, index)}, {"direction", DirectionName(d)}, {"index", index}};
        // Read() gives 0 or 1 for a mute the library can tell.
        const std::optional<int64_t> before = Read(m), now = Read(after);
        // The mute reads as true or false in JSON.
        return ReportSet(a, j, what, "mute", before, on, now, OnOff, [](int64_t v) { return Json(v != 0); });
    }
    // Only the plain query reaches this line. Here an unknown state is a failure, since there is
    // nothing else to show, and the check makes the dereferences below valid.
    if (!state) Fail(kExitFailed, "the library cannot tell the " + what + " (no volume control?)");
    if (a.json)
        PrintJson({{"endpoint", EndpointRefJson(d, index)},
                   {"direction", DirectionName(d)},
                   {"index", index},
                   {"mute", *state}});
    else
        std::printf("%s: %s\n", what.c_str(), OnOff(*state).c_str());
    return 0;
}

namespace {

std::vector<std::string> SettingNames() {
    std::vector<std::string> names;
    for (const Setting& each : Settings()) names.push_back(each.name);
    return names;
}

// Looks up a setting by name or ends the command with a suggestion and the full list. Fail does
// not come back, so the pointer is not null at the return. No library call is made, which lets
// callers check the name before they open a session.
const Setting& SettingArg(const std::string& name) {
    const Setting* s = FindSetting(name);
    if (!s) {
        std::string list;
        for (const std::string& n : SettingNames()) list += std::string(list.empty() ? "" : " ") + n;
        Fail(kExitUsage,
             "unknown setting \"" + name + "\"" + DidYouMean(name, SettingNames()) + "; the settings are: " + list);
    }
    return *s;
}

// Without reference preset 1 the library runs without numbered presets (on
// the OEM preset): the number is neither read, applied nor saved, and a reset
// loads the OEM preset, or the base preset without it.
bool NumberedPresets() { return orvoGetNumPresets() != ORVO_ERROR; }

// Explains why numbered presets are missing, for the preset commands and for reading the preset
// setting. If the preset folder itself is not found, the reason given by PresetFolder takes the
// place of the missing file.
std::string NoNumberedPresets() {
    std::string why;
    const std::string folder = PresetFolder(&why);
    return "no numbered presets (" + (folder.empty() ? why : folder + " holds no RefPreset1.OVP") +
           "): the library runs on the OEM preset (OEMPreset.OVP, or BasePreset.OVP without it), and preset reset "
           "loads it again";
}

// The file a reset of `preset` loads, as the library chooses it; empty when
// the tool finds none, and the library then keeps the settings as they were.
std::string ResetSource(bool numbered, uint32_t preset, std::string& folder) {
    // The folder is handed back through the parameter even when no file is found, so the caller
    // can tell a missing folder (empty) from a folder without the wanted file.
    folder = PresetFolder();
    if (folder.empty()) return {};
    // Order matters, because the first file that exists wins. With numbered presets there is one
    // candidate, for example RefPreset3.OVP for preset 3; without them OEMPreset.OVP comes before
    // BasePreset.OVP.
    const std::vector<std::string> candidates =
        numbered ? std::vector<std::string>{"RefPreset" + std::to_string(preset) + ".OVP"}
                 : std::vector<std::string>{"OEMPreset.OVP", "BasePreset.OVP"};
    for (const std::string& name : candidates)
        if (WindowsFileExists(folder + name)) return name;
    return {};
}

// A setting's value: a number, or for a switch also on, off or toggle.
int32_t SettingValue(const Setting& s, const std::string& text) {
    // Switch words are accepted only for settings that are switches. The current value is read
    // because a toggle depends on it, with any value other than 0 counting as on, so this must run
    // inside a session with the endpoint already chosen.
    if (IsSwitchSetting(s) && IsSwitchWord(text)) {
        const std::optional<int64_t> now = Read(s.get());
        return SwitchArg(text, now ? std::optional<bool>(*now != 0) : std::nullopt, s.name) ? 1 : 0;
    }
    // Without this check, a word such as on given to a numeric setting would reach ParseInt and be
    // reported as a bad number instead of as the wrong kind of value.
    if (IsSwitchWord(text)) Fail(kExitUsage, std::string(s.name) + " is a number, not a switch (\"" + text + "\")");
    return ParseInt(text, "the value");
}

}  // namespace

int CmdGet(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    TooMany(a, 1);
    // The name is resolved before the session starts, so a misspelt setting is refused without
    // bringing the library up.
    const Setting* only = a.positional.empty() ? nullptr : &SettingArg(a.positional[0]);
    Session session;
    // The getters of the settings take no endpoint argument, so the endpoint has to be chosen
    // before any of them is called. The commands for set, eq and preset keep the same order.
    const int32_t endpoint = SettingsEndpoint(a);
    if (only) {
        const uint32_t v = only->get();
        // The preset number has a failure reason of its own, the lack of numbered presets, which
        // is told apart by comparing the getter. The other settings get the general message.
        if (v == ORVO_ERROR)
            Fail(kExitFailed, std::string("cannot read ") + only->name + ": " +
                                  (only->get == orvoGetPreset && !NumberedPresets() ? NoNumberedPresets()
                                                                                    : std::string(kEffectRefused)));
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
        // One unreadable setting is shown as not available and the rest are still listed. The
        // command fails only when none could be read.
        any = any || v != ORVO_ERROR;
        all[s.name] = JsonNumber(v);
        t.Add({s.name, v == ORVO_ERROR ? "(not available)" : std::to_string(static_cast<int32_t>(v))});
    }
    if (!any) Fail(kExitFailed, std::string("cannot read the settings: ") + kEffectRefused);
    if (a.json) {
        // The endpoint shares one JSON object with the settings, so a setting must not be named
        // endpoint or it would be overwritten here.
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
    const std::string& text = a.At(1, "the value");
    if (!IsSwitchWord(text)) ParseInt(text, "the value");  // a bad number is refused before the library starts
    // A setting without a setter can only be read. The check also protects the call through the
    // pointer further down.
    if (!s.set) Fail(kExitUsage, std::string(s.name) + " cannot be set here");
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const int32_t value = SettingValue(s, text);
    const std::string what = std::string(s.name) + " of " + EndpointLabel(kPlayback, endpoint);
    // The old value must be read before the set call and the new one after it; ReportSet receives
    // both along with the value asked for.
    const std::optional<int64_t> before = Read(s.get());
    if (s.set(value) == ORVO_ERROR) Fail(kExitFailed, "cannot set " + what + ": " + kEffectRefused);
    return ReportSet(a, {{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"setting", s.name}}, what, "value",
                     before, value, Read(s.get()), Plain);
}

// Has three uses: a switch word changes the equaliser's power, a band number shows or changes that
// band, and no argument lists the power, the type and all bands. The switch case returns early, so
// the code after it deals with bands only.
int CmdEq(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"freq", "q", "gain", "endpoint"}, {});
    TooMany(a, 1);
    const std::optional<std::string> first = Positional(a, 0);
    const bool power = first && IsSwitchWord(*first);
    if (power && (a.Option("freq") || a.Option("q") || a.Option("gain")))
        Fail(kExitUsage, "--freq, --q and --gain belong to a band: eq BAND --gain G");
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const std::string label = EndpointLabel(kPlayback, endpoint);
    if (power) {
        // The equaliser's switch, the setting user-eq-power.
        const std::optional<int64_t> before = Read(orvoGetUserEQPower());
        const bool on =
            SwitchArg(*first, before ? std::optional<bool>(*before != 0) : std::nullopt, "the user equaliser");
        if (orvoSetUserEQPower(on ? 1 : 0) == ORVO_ERROR)
            Fail(kExitFailed, std::string("cannot switch the user equaliser: ") + kEffectRefused);
        return ReportSet(a, {{"endpoint", EndpointRefJson(kPlayback, endpoint)}}, "user equaliser of " + label, "power",
                         before, on ? 1 : 0, Read(orvoGetUserEQPower()), OnOff);
    }
    const uint32_t reported = orvoGetUserEQNumBands();
    // An error or a count above 64 is replaced by 7 bands, which keeps the range check and the
    // listing loop within bounds. A count of 64 is still accepted.
    const int32_t bands = reported == ORVO_ERROR || reported > 64 ? 7 : static_cast<int32_t>(reported);
    std::optional<int32_t> band;
    if (first) {
        band = ParseInt(*first, "the band (or on, off, toggle)");
        if (*band < 0 || *band >= bands)
            Fail(kExitUsage, "band " + *first + " does not exist (the bands are 0.." + std::to_string(bands - 1) + ")");
    }
    // Ties an option name to the functions that read and write it, so that setting and showing a
    // band can both loop over the same table. The name also serves as the JSON key.
    struct Field {
        const char* option;
        uint32_t (*get)(int32_t);
        uint32_t (*set)(int32_t, int32_t);
    };
    const Field fields[] = {{"freq", orvoGetUserEQBandFreq, orvoSetUserEQBandFreq},
                            {"q", orvoGetUserEQBandQ, orvoSetUserEQBandQ},
                            {"gain", orvoGetUserEQBandGain, orvoSetUserEQBandGain}};
    if (band) {
        Json j{{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"band", *band}};
        std::string text = "band " + std::to_string(*band) + " of " + label + ":";
        bool any = false;
        // Fields are applied one after another in table order, freq, q, gain, whatever their order
        // on the command line. When one is refused the command stops there, and the fields before
        // it stay set.
        for (const Field& f : fields) {
            auto v = a.Option(f.option);
            if (!v) continue;
            any = true;
            const int32_t value = ParseInt(*v, f.option);
            const std::optional<int64_t> before = Read(f.get(*band));
            const std::string what = std::string("the ") + f.option + " of band " + std::to_string(*band);
            if (f.set(*band, value) == ORVO_ERROR) Fail(kExitFailed, "cannot set " + what + ": " + kEffectRefused);
            const std::optional<int64_t> after = Read(f.get(*band));
            if (!after) Fail(kExitFailed, "cannot read back " + what);
            // A value the library adjusted is accepted, one it ignored is not. If the gain was 0
            // and 15 was asked for, reading back 12 is reported with a note of the value asked
            // for, while reading back 0 ends the command as a failure.
            if (*after != value && before && *after == *before)
                Fail(kExitFailed, what + " left unchanged at " + std::to_string(*after) + " (asked for " +
                                      std::to_string(value) + ")");
            j[f.option] = *after;
            text += std::string(" ") + f.option + " " + std::to_string(*after);
            if (*after != value) text += " (asked for " + std::to_string(value) + ")";
        }
        // No option was given, so the band is only shown, and every field must be readable.
        if (!any) {
            // The band as it is.
            for (const Field& f : fields) {
                const uint32_t v = f.get(*band);
                if (v == ORVO_ERROR) Fail(kExitFailed, "cannot read band " + *first + ": " + kEffectRefused);
                j[f.option] = static_cast<int32_t>(v);
                text += std::string(" ") + f.option + " " + std::to_string(static_cast<int32_t>(v));
            }
        }
        if (a.json)
            PrintJson(j);
        else
            std::printf("%s\n", text.c_str());
        return 0;
    }
    const uint32_t on = orvoGetUserEQPower();
    // The power is read first and doubles as the test of whether the equaliser can be reached.
    // After that, a single unreadable field only affects its own cell in the list.
    if (on == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read the equaliser: ") + kEffectRefused);
    Json j{{"endpoint", EndpointRefJson(kPlayback, endpoint)},
           {"power", static_cast<int32_t>(on)},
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
    std::printf("user equaliser of %s: %s\n", label.c_str(), on ? "on" : "off");
    t.Print();
    return 0;
}

// Checks the action and its number before the session starts, then carries the action out. Apply,
// and a reset without numbered presets, print their own result and return; save, a numbered reset,
// list and the plain query go on to the shared code at the end, which reads the current number.
int CmdPreset(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    const std::string action = a.positional.empty() ? "" : Lower(a.positional[0]);
    const std::vector<std::string> actions = {"list", "apply", "save", "reset"};
    if (!action.empty() && std::find(actions.begin(), actions.end(), action) == actions.end())
        Fail(kExitUsage, "unknown preset action \"" + a.positional[0] + "\"" + DidYouMean(action, actions) +
                             " (list, apply N, save, reset)");
    // Only apply takes a second argument; anything after the other actions is refused as too many.
    TooMany(a, action == "apply" ? 2 : 1);
    std::optional<int32_t> number;
    if (action == "apply") number = ParseInt(a.At(1, "the preset number"), "the preset number");
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const std::string label = EndpointLabel(kPlayback, endpoint);
    const bool numbered = NumberedPresets();
    if (action == "apply") {
        if (!numbered) Fail(kExitFailed, "cannot apply preset " + std::to_string(*number) + ": " + NoNumberedPresets());
        const uint32_t count = orvoGetNumPresets();
        // Preset numbers start at 1. Testing for less than 1 first keeps negative numbers away
        // from the unsigned comparison.
        if (*number < 1 || static_cast<uint32_t>(*number) > count)
            Fail(kExitUsage, "preset " + std::to_string(*number) + " does not exist (the presets are 1.." +
                                 std::to_string(count) + ")");
        const std::optional<int64_t> before = Read(orvoGetPreset());
        if (orvoSetPreset(*number) == ORVO_ERROR)
            Fail(kExitFailed, "cannot apply preset " + std::to_string(*number) + ": " + kEffectRefused);
        return ReportSet(a, {{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"action", "apply"}},
                         "preset of " + label, "preset", before, *number, Read(orvoGetPreset()), Plain);
    } else if (action == "save") {
        if (!numbered) Fail(kExitFailed, "cannot save the preset: " + NoNumberedPresets());
        if (orvoSavePreset() == ORVO_ERROR)
            Fail(kExitFailed,
                 "cannot save the preset (no reference preset file for it, or the preset folder cannot be written)");
    } else if (action == "reset") {
        // The number the reset is for, read before: the library keeps it.
        const uint32_t preset = numbered ? orvoGetPreset() : ORVO_ERROR;
        if (orvoResetPreset() == ORVO_ERROR)
            Fail(kExitFailed, std::string("cannot reset the preset: ") + kEffectRefused);
        std::string folder;
        // Success of the reset call does not tell whether a file was loaded, so the tool looks for
        // the file the library would have used. It uses the number read before the reset.
        const std::string source = ResetSource(numbered, preset, folder);
        if (source.empty())
            Fail(kExitFailed, "the preset of " + label + " was not loaded again: " +
                                  (folder.empty() ? std::string("the library finds no preset folder")
                                                  : folder + " holds " +
                                                        (numbered ? "no RefPreset" + std::to_string(preset) + ".OVP"
                                                                  : std::string("neither OEMPreset.OVP nor "
                                                                                "BasePreset.OVP"))) +
                                  ", so the library kept the settings as they were (it dropped the endpoint's saved "
                                  "version)");
        // Without numbered presets there is no number for the shared code below to print, so this
        // case reports the loaded file and returns here.
        if (!numbered) {
            if (a.json) {
                // What can be read back: the settings the load gave, not a number.
                Json settings = Json::object();
                for (const Setting& st : Settings()) settings[st.name] = JsonNumber(st.get());
                PrintJson({{"endpoint", EndpointRefJson(kPlayback, endpoint)},
                           {"action", "reset"},
                           {"preset", nullptr},
                           {"loaded", source},
                           {"settings", settings}});
            } else {
                std::printf(
                    "preset of %s reset: the library loaded %s and stored it (no numbered presets here, so "
                    "there is no preset number to read back; orvoctl get shows the settings)\n",
                    label.c_str(), source.c_str());
            }
            return 0;
        }
    }
    // Apply and save have already made this check, and a reset without numbers has returned, so
    // this stops list and the plain query. The text for list has no prefix, as nothing but the
    // list was asked for.
    if (!numbered)
        Fail(kExitFailed, (action == "list" ? "" : "cannot read the current preset: ") + NoNumberedPresets());
    // Read after a save or reset has been carried out, so the number printed below is the one in
    // force afterwards.
    const uint32_t current = orvoGetPreset();
    if (action == "list") {
        const uint32_t count = orvoGetNumPresets();
        if (a.json) {
            Json list = Json::array();
            // The loop stops at 1000 entries so that an extreme count cannot flood the output; the
            // count field still gives the number the library reported.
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
    // The list has returned by now and can do without a current preset, simply marking none. The
    // remaining actions consist of this number, so they fail without it.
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

// Opens no session: the switch is written and read directly, without bringing the library up. That
// suits its effect, which applies to programs that start the library later.
int CmdTrace(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {}, {});
    TooMany(a, 1);
    const std::string action = a.positional.empty() ? "status" : a.positional[0];
    if (action != "on" && action != "off" && action != "status")
        Fail(kExitUsage, "unknown trace action \"" + action + "\" (on, off, status)");
    if (action != "status") WriteTraceSwitch(action == "on");
    const std::optional<bool> now = ReadTraceSwitch();
    // The switch is read back after writing. An empty optional compares unequal to both true and
    // false, so a switch that cannot be found after the write fails for off as well as for on.
    if (action != "status" && now != (action == "on"))
        Fail(kExitFailed, "the trace switch " + TraceSwitchPlace() + " did not take the new value");
    if (a.json) {
        PrintJson({{"trace", now.value_or(false)}, {"place", TraceSwitchPlace()}});
    } else {
        // A switch that is not set counts as off, and the text adds that it is not set. In JSON
        // both cases read as false.
        std::printf("trace %s (%s%s)\n", now.value_or(false) ? "on" : "off", TraceSwitchPlace().c_str(),
                    now ? "" : " not set");
        if (action != "status")
            std::printf("programs that bring the library up from now on %s\n",
                        action == "on" ? "write a trace line for every call" : "write no trace");
    }
    return 0;
}

}  // namespace orvoctl
