/*
 * Builds the JSON a page reads from the library's getters and turns request texts into calls of
 * its setters. Reading runs from State through DirectionJson to EndpointJson, where a value the
 * library refuses becomes null instead of failing the whole reply. A change resolves the index or
 * name in its path, parses the body against the fields it expects, calls the library, and answers
 * 409 when that call returns ORVO_ERROR. Notifications arrive on the library's own threads through
 * Notified and OnNotify, which is why the id cache sits behind a mutex and the two flags are
 * atomic.
 */
#include "api.h"

#include <cstdio>

namespace orvoctl::panel {

namespace {

constexpr uint32_t kMaxVolume = 32767;
constexpr int kLevels = 8;
// Bytes in the two buffers that MeterData hands to the library; as hex text they become 272 and
// 592 characters.
constexpr size_t kMeterA = 136, kMeterB = 296;
// Indexed by speaker mode, so the order is fixed; Effects and Speakers both limit a mode to 0..4,
// and a further name needs those limits raised too.
const char* const kModeNames[] = {"stereo (mode 0)", "stereo", "quad", "5.1", "7.1"};

// For values that may be negative: the library returns them in a uint32_t, and the cast restores
// the sign, so 0xFFFFFFF6 is sent as -10. ORVO_ERROR becomes null.
Json Number(uint32_t v) { return v == ORVO_ERROR ? Json() : Json(static_cast<int32_t>(v)); }
// For counts, indices and levels, where a large value must stay positive; ORVO_ERROR becomes null
// here too.
Json Unsigned(uint32_t v) { return v == ORVO_ERROR ? Json() : Json(v); }

// Two lowercase digits a byte, high half first: the byte 0x3a gives "3a".
std::string Hex(const unsigned char* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kHex[data[i] >> 4]);
        out.push_back(kHex[data[i] & 15]);
    }
    return out;
}

// The buffer holds '#', six digits and the terminating zero. The mask keeps the number to six
// digits, so 0x01FF8000 gives "#ff8000".
std::string ColorText(uint32_t color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", color & 0xFFFFFFu);
    return text;
}

bool Rec(Direction d) { return d == kRecord; }

uint32_t DefaultOf(Direction d) { return Rec(d) ? orvoGetDefaultRecordDevice() : orvoGetDefaultPlaybackDevice(); }
uint32_t SelectedOf(Direction d) { return Rec(d) ? orvoGetSelectedRecordDevice() : orvoGetSelectedPlaybackDevice(); }

// An endpoint whose jack count is refused gives an empty array, and at most 16 jacks are read.
Json Jacks(Direction d, int32_t index) {
    Json jacks = Json::array();
    const uint32_t n = Rec(d) ? orvoGetNumRecordJacks(index) : orvoGetNumPlaybackJacks(index);
    if (n == ORVO_ERROR) return jacks;
    for (uint32_t j = 0; j < n && j < 16; ++j) {
        uint32_t f[7] = {};
        const int32_t jack = static_cast<int32_t>(j);
        // The seven outputs are positional: f[0] to f[6] are used below in the order the library
        // fills them, so the two calls and the object must stay in step.
        const uint32_t r = Rec(d)
                               ? orvoGetRecordJackInfo(index, jack, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6])
                               : orvoGetPlaybackJackInfo(index, jack, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
        // A jack that cannot be read is left out. The "jack" member therefore carries the
        // library's number, which can differ from the position in the array.
        if (r == ORVO_ERROR) continue;
        jacks.push_back({{"jack", j},
                         {"channelMapping", f[0]},
                         {"color", ColorText(f[1])},
                         {"colorValue", f[1]},
                         {"connectionType", f[2]},
                         {"geoLocation", f[3]},
                         {"genLocation", f[4]},
                         {"portConnection", f[5]},
                         {"isConnected", f[6] != 0}});
    }
    return jacks;
}

// The "control" number is the position in GetControls' list, the same number that Control() looks
// up when a page sends a change.
Json Controls(Direction d, int32_t index) {
    Json controls = Json::array();
    const std::vector<ControlInfo> list = GetControls(d, index);
    for (size_t c = 0; c < list.size(); ++c) {
        const ControlInfo& info = list[c];
        controls.push_back({{"control", c},
                            {"name", info.name},
                            {"type", ControlTypeName(info.type)},
                            {"minimum", info.minimum},
                            {"maximum", info.maximum},
                            {"step", info.step},
                            {"value", info.value ? Json(*info.value) : Json()}});
    }
    return controls;
}

// The array has kLevels entries for every endpoint; a refused level is null rather than left out,
// so a position keeps its meaning.
Json Levels(Direction d, int32_t index) {
    Json levels = Json::array();
    for (int l = 0; l < kLevels; ++l)
        levels.push_back(Unsigned(Rec(d) ? orvoGetRecordLevel(index, l) : orvoGetLevel(index, l)));
    return levels;
}

Json MeterData(Direction d, int32_t index) {
    // Zeroed first, so that bytes the library leaves alone read as 00 and not as stack contents.
    unsigned char a[kMeterA] = {}, b[kMeterB] = {};
    const uint32_t r = Rec(d) ? orvoGetRecordMeterData(index, a, b) : orvoGetMeterData(index, a, b);
    if (r == ORVO_ERROR) return Json();
    return {{"a", Hex(a, kMeterA)}, {"b", Hex(b, kMeterB)}};
}

// Falls back to 7 bands when the library gives no count or one above 64, which also bounds the
// loop in Effects.
uint32_t BandCount() {
    const uint32_t n = orvoGetUserEQNumBands();
    return n == ORVO_ERROR || n > 64 ? 7 : n;
}

// Gives nullptr both for an unknown name and for a setting that has no setter or has requests of
// its own, so Setting() answers 404 in either case.
const orvoctl::Setting* PlainSetting(std::string_view name) {
    const orvoctl::Setting* s = FindSetting(name);
    return s && IsPlainSetting(*s) ? s : nullptr;
}

// Writes a call as a reader would type it, such as "orvoSetMasterPlaybackVolume(0, 16384)". The
// text goes into refusals and into the "call" member of successful replies.
std::string Call(const char* function, std::initializer_list<int64_t> args) {
    std::string text = std::string(function) + "(";
    bool first = true;
    for (int64_t a : args) {
        text += (first ? "" : ", ") + std::to_string(a);
        first = false;
    }
    return text + ")";
}

// 409 is kept for a request that was well formed but did not succeed in the library; bad bodies
// get 400 and unknown paths 404.
Reply Refused(const std::string& call) { return ErrorReply(409, "the library refused " + call); }

// The library takes a plain function, so the object travels as the context that Register passed.
// The Api must therefore stay alive for as long as it is registered.
void ORVO_CALL Notified(void* context, uint32_t code, uint32_t index) {
    static_cast<Api*>(context)->OnNotify(code, index);
}

}  // namespace

// A setting without a setter is left out as well, and Effects then does not list it.
bool IsPlainSetting(const orvoctl::Setting& s) {
    const std::string_view name = s.name;
    return s.set && name != "preset" && name != "bass-mgmt-mode";
}

Api::Api(EventHub& hub) : hub_(hub) {}

// Does nothing more if Unregister was already called, since that clears the flag.
Api::~Api() { Unregister(); }

// May be called again while registered: Meters does so to switch meter notifications, as the
// choice is an argument of the registration itself.
bool Api::Register(bool meters) {
    const bool ok = orvoRegisterNotificationCallback(Notified, this, meters ? 1 : 0) != ORVO_ERROR;
    if (ok) meters_.store(meters);
    // A refused repeat does not clear an earlier success, so Unregister still gives the callback
    // back at the end.
    registered_.store(registered_.load() || ok);
    return ok;
}

void Api::Unregister() {
    // The exchange reads and clears the flag in one step, so if two callers arrive together just
    // one of them unregisters.
    if (registered_.exchange(false)) orvoUnregisterNotificationCallback();
}

void Api::OnNotify(uint32_t code, uint32_t index) {
    // Taken before the lock, so that a wait for the id cache does not shift the reported time.
    const int64_t at = WallMicros();
    // The cached ids of a rebuilt direction are dropped before the event goes out: a page that
    // asks again on seeing the event gets ids that were read afresh. The lock ends with this block
    // and is not held while publishing.
    if (code == ORVO_NOTIFY_PLAYBACK_REINIT || code == ORVO_NOTIFY_RECORD_REINIT) {
        std::lock_guard lock(idsMutex_);
        ids_.erase(code == ORVO_NOTIFY_RECORD_REINIT ? kRecord : kPlayback);
    }
    hub_.Publish("notify", Json{{"code", code}, {"index", index}, {"at", at}});
}

// Expects an object in `what` and adds the scope and the time to it. The scopes in use are "all",
// "direction", "effects" and "server".
void Api::Changed(const char* scope, Json what) {
    what["scope"] = scope;
    what["at"] = WallMicros();
    hub_.Publish("change", std::move(what));
}

// Reads the ids of a whole direction at once and keeps them. They are read again when the endpoint
// count differs from the cached size; a rebuild that leaves the count the same is covered by
// OnNotify, which erases the entry.
std::optional<std::string> Api::Id(Direction d, int32_t index) {
    std::lock_guard lock(idsMutex_);
    auto& ids = ids_[d];
    const uint32_t count = EndpointCount(d);
    if (ids.size() != count) {
        ids.clear();
        for (uint32_t i = 0; i < count; ++i) ids.push_back(EndpointId(d, static_cast<int32_t>(i)));
    }
    // The sign is tested before the cast, since a negative index would otherwise turn into a huge
    // size_t.
    return index >= 0 && static_cast<size_t>(index) < ids.size() ? ids[static_cast<size_t>(index)] : std::nullopt;
}

// Gives nothing only when the index is past the current count. A part that cannot be read becomes
// null or an empty array, and the rest of the endpoint is still reported.
std::optional<Json> Api::EndpointJson(Direction d, uint32_t index) {
    if (index >= EndpointCount(d)) return std::nullopt;
    const int32_t i = static_cast<int32_t>(index);
    const EndpointInfo info = GetEndpointInfo(d, i);
    const uint32_t state = Rec(d) ? orvoGetRecordDeviceState(i) : orvoGetPlaybackDeviceState(i);
    const char* stateName = state == ORVO_ERROR ? nullptr : StateName(state);
    const std::optional<std::string> id = Id(d, i);
    Json j{{"direction", DirectionName(d)},
           {"index", index},
           {"id", id ? Json(*id) : Json()},
           {"name", info.ok ? Json(info.name) : Json()},
           {"adapter", info.ok ? Json(info.adapter) : Json()},
           {"effect", info.ok ? Json(EffectKindName(info.effectKind)) : Json()},
           {"state", stateName ? Json(stateName) : Json()},
           {"default", DefaultOf(d) == index},
           {"selected", SelectedOf(d) == index},
           {"wave", Unsigned(Rec(d) ? orvoGetWaveInDeviceIndex(i) : orvoGetWaveOutDeviceIndex(i))}};
    // The namespace is needed: inside the class, plain Volume names the member function.
    const orvoctl::Volume v = GetVolume(d, i);
    // "volume" is null for an endpoint without a volume control; with one, it is an object in
    // which single members may still be null.
    if (v.present) {
        Json channels = Json::array();
        for (uint32_t c : v.channelVolumes) channels.push_back(Unsigned(c));
        j["volume"] = {{"master", Unsigned(v.master)},
                       {"mute", v.mute == ORVO_ERROR ? Json() : Json(v.mute != 0)},
                       {"channels", channels}};
    } else {
        j["volume"] = nullptr;
    }
    j["jacks"] = Jacks(d, i);
    j["controls"] = Controls(d, i);
    j["levels"] = Levels(d, i);
    j["meters"] = MeterData(d, i);
    // Only playback endpoints have this member: for them it is null when refused, while a record
    // endpoint's object lacks the key altogether.
    if (!Rec(d)) {
        uint32_t state = 0, value = 0;
        if (orvoGetProcessingInfo(i, &state, &value) != ORVO_ERROR)
            j["processing"] = {{"state", state}, {"value", value}};
        else
            j["processing"] = nullptr;
    }
    return j;
}

Json Api::DirectionJson(Direction d) {
    // While the library rebuilds a direction's table it answers nothing: that
    // is said, so that a page keeps what it shows and asks again.
    const uint32_t reported = Rec(d) ? orvoGetNumRecordDevices() : orvoGetNumPlaybackDevices();
    if (reported == ORVO_ERROR)
        return {{"direction", DirectionName(d)}, {"available", false},        {"count", nullptr}, {"default", nullptr},
                {"selected", nullptr},           {"endpoints", Json::array()}};
    const uint32_t count = EndpointCount(d);
    Json endpoints = Json::array();
    // EndpointJson checks the index against the count again, so an endpoint that vanishes during
    // the loop is skipped and the array can be shorter than "count".
    for (uint32_t i = 0; i < count; ++i)
        if (std::optional<Json> e = EndpointJson(d, i)) endpoints.push_back(std::move(*e));
    return {{"direction", DirectionName(d)},
            {"available", true},
            {"count", count},
            {"default", Unsigned(DefaultOf(d))},
            {"selected", Unsigned(SelectedOf(d))},
            {"endpoints", endpoints}};
}

// Describes the selected playback endpoint, as the effect getters take no endpoint index. With no
// valid selection "endpoint" stays null, and the other members are still filled in.
Json Api::Effects() {
    const uint32_t sel = orvoGetSelectedPlaybackDevice();
    Json endpoint;
    if (sel != ORVO_ERROR && sel < EndpointCount(kPlayback)) {
        const EndpointInfo info = GetEndpointInfo(kPlayback, static_cast<int32_t>(sel));
        endpoint = {{"index", sel},
                    {"name", info.ok ? Json(info.name) : Json()},
                    {"effect", info.ok ? Json(EffectKindName(info.effectKind)) : Json()}};
    }
    Json settings = Json::array();
    // Becomes true once at least one plain setting returns a value; if all of them are refused,
    // the page is told that effects are not available.
    bool any = false;
    for (const orvoctl::Setting& s : Settings()) {
        if (!IsPlainSetting(s)) continue;
        const uint32_t v = s.get();
        any = any || v != ORVO_ERROR;
        settings.push_back({{"name", s.name}, {"field", s.field}, {"value", Number(v)}, {"code", s.code}});
    }
    Json bands = Json::array();
    for (uint32_t b = 0; b < BandCount(); ++b) {
        const int32_t band = static_cast<int32_t>(b);
        bands.push_back({{"band", b},
                         {"freq", Number(orvoGetUserEQBandFreq(band))},
                         {"q", Number(orvoGetUserEQBandQ(band))},
                         {"gain", Number(orvoGetUserEQBandGain(band))}});
    }
    // A bit mask in which bit m stands for mode m: 18 (binary 10010) lists modes 1 and 4, "stereo"
    // and "7.1".
    const uint32_t supported = orvoGetSupportedSpeakerModes();
    Json modes = Json::array();
    for (uint32_t m = 0; m < 5; ++m)
        if (supported != ORVO_ERROR && (supported >> m & 1)) modes.push_back({{"mode", m}, {"name", kModeNames[m]}});
    // A mode above 4 is reported as null below, and the same test keeps the index inside
    // kModeNames.
    const uint32_t mode = orvoGetSpeakerMode();
    return {
        {"endpoint", endpoint},
        {"available", any},
        {"settings", settings},
        {"eq", {{"type", Unsigned(orvoGetUserEQType())}, {"power", Number(orvoGetUserEQPower())}, {"bands", bands}}},
        {"preset", {{"current", Number(orvoGetPreset())}, {"count", Unsigned(orvoGetNumPresets())}}},
        {"speakers",
         {{"supported", modes},
          {"mode", mode <= 4 ? Json(mode) : Json()},
          {"name", mode <= 4 ? Json(kModeNames[mode]) : Json()}}},
        {"bass", {{"mode", Number(orvoGetBassMgmtMode())}}}};
}

Json Api::State() {
    return {{"playback", DirectionJson(kPlayback)},
            {"record", DirectionJson(kRecord)},
            {"effects", Effects()},
            {"live", {{"registered", Registered()}, {"meters", MetersOn()}, {"seq", hub_.LastSeq()}}}};
}

// An empty result means success, and only then is `index` set. With three endpoints, a path index
// of 3 gives a 404 ending in "(there are 3)", since the indices run from 0 to 2.
std::optional<Reply> Api::CheckEndpoint(Direction d, std::string_view text, int32_t& index) {
    const std::optional<uint32_t> i = ParseIndex(text);
    const uint32_t count = EndpointCount(d);
    if (!i || *i >= count)
        return ErrorReply(404, std::string("no ") + DirectionName(d) + " endpoint " + std::string(text) + " (there " +
                                   (count == 1 ? "is 1" : "are " + std::to_string(count)) + ")");
    index = static_cast<int32_t>(*i);
    return std::nullopt;
}

Reply Api::Select(Direction d, std::string_view indexText, std::string_view text) {
    int32_t index = 0;
    if (auto bad = CheckEndpoint(d, indexText, index)) return *bad;
    const Body body = ParseBody(text, {});
    if (body.error) return ErrorReply(400, *body.error);
    const uint32_t r = Rec(d) ? orvoSetSelectedRecordDevice(index) : orvoSetSelectedPlaybackDevice(index);
    if (r == ORVO_ERROR)
        return Refused(Call(Rec(d) ? "orvoSetSelectedRecordDevice" : "orvoSetSelectedPlaybackDevice", {index}));
    // A new playback selection brings another endpoint's effect settings.
    Changed(Rec(d) ? "direction" : "all", {{"direction", DirectionName(d)}, {"index", index}, {"what", "selected"}});
    // The selection is read back from the library rather than echoed from the request.
    return {200, {{"ok", true}, {"selected", SelectedOf(d)}}};
}

Reply Api::Volume(Direction d, std::string_view indexText, std::string_view text) {
    int32_t index = 0;
    if (auto bad = CheckEndpoint(d, indexText, index)) return *bad;
    // Asked before the body is parsed, because the count sets the upper limit of "channel" and its
    // refusal shows that the endpoint has no volume control.
    const uint32_t channels =
        Rec(d) ? orvoGetRecordVolumeChannelCount(index) : orvoGetPlaybackVolumeChannelCount(index);
    if (channels == ORVO_ERROR)
        return ErrorReply(
            409, std::string(DirectionName(d)) + " endpoint " + std::to_string(index) + " has no volume control");
    // With two channels, "channel" may be 0 or 1. The trailing false makes it optional, while
    // "volume" has to be given.
    const Body body = ParseBody(text, {{"volume", Field::kInteger, 0, kMaxVolume},
                                       {"channel", Field::kInteger, 0, static_cast<int64_t>(channels) - 1, false}});
    if (body.error) return ErrorReply(400, *body.error);
    const int32_t volume = static_cast<int32_t>(body.Get("volume"));
    uint32_t r;
    std::string call;
    // With a channel only that one is set; without it the master volume is.
    if (body.Has("channel")) {
        const int32_t channel = static_cast<int32_t>(body.Get("channel"));
        r = Rec(d) ? orvoSetRecordChannelVolume(index, channel, volume)
                   : orvoSetPlaybackChannelVolume(index, channel, volume);
        call = Call(Rec(d) ? "orvoSetRecordChannelVolume" : "orvoSetPlaybackChannelVolume", {index, channel, volume});
    } else {
        r = Rec(d) ? orvoSetMasterRecordVolume(index, volume) : orvoSetMasterPlaybackVolume(index, volume);
        call = Call(Rec(d) ? "orvoSetMasterRecordVolume" : "orvoSetMasterPlaybackVolume", {index, volume});
    }
    if (r == ORVO_ERROR) return Refused(call);
    return {200, {{"ok", true}, {"call", call}}};
}

Reply Api::Mute(Direction d, std::string_view indexText, std::string_view text) {
    int32_t index = 0;
    if (auto bad = CheckEndpoint(d, indexText, index)) return *bad;
    const Body body = ParseBody(text, {{"mute", Field::kBoolean}});
    if (body.error) return ErrorReply(400, *body.error);
    // The parsed boolean arrives as 0 or 1, which is passed on as it is.
    const int32_t mute = static_cast<int32_t>(body.Get("mute"));
    const uint32_t r = Rec(d) ? orvoSetMasterRecordMute(index, mute) : orvoSetMasterPlaybackMute(index, mute);
    const std::string call = Call(Rec(d) ? "orvoSetMasterRecordMute" : "orvoSetMasterPlaybackMute", {index, mute});
    if (r == ORVO_ERROR) return Refused(call);
    return {200, {{"ok", true}, {"call", call}}};
}

Reply Api::Control(Direction d, std::string_view indexText, std::string_view controlText, std::string_view text) {
    int32_t index = 0;
    if (auto bad = CheckEndpoint(d, indexText, index)) return *bad;
    // Read afresh for each request, so the number, range and step are checked against what the
    // endpoint has now and not against what the page last saw.
    const std::vector<ControlInfo> controls = GetControls(d, index);
    const std::optional<uint32_t> c = ParseIndex(controlText);
    if (!c || *c >= controls.size())
        return ErrorReply(404, std::string(DirectionName(d)) + " endpoint " + std::to_string(index) +
                                   " has no control " + std::string(controlText) + " (it has " +
                                   std::to_string(controls.size()) + ")");
    const ControlInfo& info = controls[*c];
    // Type 3 is the one kind with a range of its own, counted in tenths of a dB; the other types
    // are treated as switches that take 0 or 1.
    const bool stage = info.type == 3;
    const Body body = stage ? ParseBody(text, {{"value", Field::kInteger, info.minimum, info.maximum}})
                            : ParseBody(text, {{"value", Field::kInteger, 0, 1}});
    if (body.error) return ErrorReply(400, *body.error + (stage ? " (tenths of a dB)" : " (0 off, 1 on)"));
    const int32_t value = static_cast<int32_t>(body.Get("value"));
    // Steps count from the minimum, not from zero: with minimum -345 and step 15, -330 passes and
    // -340 leaves a remainder of 5 and is refused. Testing the step first avoids a division by
    // zero.
    if (stage && info.step > 0 && (value - info.minimum) % info.step != 0)
        return ErrorReply(400, "\"value\" must be " + std::to_string(info.minimum) + " plus a multiple of the step " +
                                   std::to_string(info.step) + " (tenths of a dB)");
    const int32_t control = static_cast<int32_t>(*c);
    const uint32_t r =
        Rec(d) ? orvoSetRecordControlValue(index, control, value) : orvoSetPlaybackControlValue(index, control, value);
    const std::string call =
        Call(Rec(d) ? "orvoSetRecordControlValue" : "orvoSetPlaybackControlValue", {index, control, value});
    if (r == ORVO_ERROR) return Refused(call);
    return {200, {{"ok", true}, {"call", call}}};
}

Reply Api::Setting(std::string_view name, std::string_view text) {
    const orvoctl::Setting* s = PlainSetting(name);
    if (!s) return ErrorReply(404, "no effect setting \"" + std::string(name) + "\"");
    // No limits are given here, so which values suit the setting is left to the library, whose
    // refusal becomes a 409.
    const Body body = ParseBody(text, {{"value", Field::kInteger}});
    if (body.error) return ErrorReply(400, *body.error);
    const int32_t value = static_cast<int32_t>(body.Get("value"));
    if (s->set(value) == ORVO_ERROR)
        return Refused(std::string("orvoSet") + s->field + "(" + std::to_string(value) + ")");
    Changed("effects", {{"what", s->name}});
    // Reads the setting again, so the page shows the value the library now holds.
    return {200, {{"ok", true}, {"setting", s->name}, {"value", Number(s->get())}}};
}

Reply Api::EqBand(std::string_view bandText, std::string_view text) {
    const std::optional<uint32_t> b = ParseIndex(bandText);
    if (!b || *b >= BandCount())
        return ErrorReply(
            404, "no equaliser band " + std::string(bandText) + " (bands 0.." + std::to_string(BandCount() - 1) + ")");
    // Each field is optional, so a page can send just the one that moved; the check for an empty
    // set below still demands at least one.
    const Body body = ParseBody(text, {{"freq", Field::kInteger, INT32_MIN, INT32_MAX, false},
                                       {"q", Field::kInteger, INT32_MIN, INT32_MAX, false},
                                       {"gain", Field::kInteger, INT32_MIN, INT32_MAX, false}});
    if (body.error) return ErrorReply(400, *body.error);
    if (body.values.empty()) return ErrorReply(400, "give \"freq\", \"q\" or \"gain\"");
    const int32_t band = static_cast<int32_t>(*b);
    // Only the fields present are set: a body with just "gain" makes no call for the band's
    // frequency or q.
    for (const auto& [name, v] : body.values) {
        const int32_t value = static_cast<int32_t>(v);
        uint32_t r;
        const char* function;
        if (name == "freq") {
            r = orvoSetUserEQBandFreq(band, value);
            function = "orvoSetUserEQBandFreq";
        } else if (name == "q") {
            r = orvoSetUserEQBandQ(band, value);
            function = "orvoSetUserEQBandQ";
        } else {
            // Only "gain" can be left here, as the body is parsed for these three names.
            r = orvoSetUserEQBandGain(band, value);
            function = "orvoSetUserEQBandGain";
        }
        if (r == ORVO_ERROR) return Refused(Call(function, {band, value}));
    }
    Changed("effects", {{"what", "eq"}, {"band", band}});
    return {200,
            {{"ok", true},
             {"band", band},
             {"freq", Number(orvoGetUserEQBandFreq(band))},
             {"q", Number(orvoGetUserEQBandQ(band))},
             {"gain", Number(orvoGetUserEQBandGain(band))}}};
}

Reply Api::Preset(std::string_view action, std::string_view text) {
    uint32_t r;
    std::string call;
    if (action == "apply") {
        const uint32_t count = orvoGetNumPresets();
        // Checked before parsing because the count is the upper limit of "preset". Presets are
        // numbered from 1, so with ten of them 1 to 10 are accepted and 0 is not.
        if (count == ORVO_ERROR || count == 0) return ErrorReply(409, "the library reports no presets");
        const Body body = ParseBody(text, {{"preset", Field::kInteger, 1, static_cast<int64_t>(count)}});
        if (body.error) return ErrorReply(400, *body.error);
        const int32_t preset = static_cast<int32_t>(body.Get("preset"));
        r = orvoSetPreset(preset);
        call = Call("orvoSetPreset", {preset});
    } else if (action == "save" || action == "reset") {
        // Saving and resetting take no fields and no preset number.
        const Body body = ParseBody(text, {});
        if (body.error) return ErrorReply(400, *body.error);
        r = action == "save" ? orvoSavePreset() : orvoResetPreset();
        call = action == "save" ? "orvoSavePreset()" : "orvoResetPreset()";
    } else {
        return ErrorReply(404, "no preset action \"" + std::string(action) + "\" (apply, save, reset)");
    }
    if (r == ORVO_ERROR) return Refused(call);
    Changed("effects", {{"what", "preset"}, {"action", action}});
    return {200, {{"ok", true}, {"call", call}, {"preset", Number(orvoGetPreset())}}};
}

Reply Api::Speakers(std::string_view text) {
    // The limit of 4 matters beyond the names: the mode is used as a shift count below, and
    // shifting by a negative number or by 32 or more is undefined.
    const Body body = ParseBody(text, {{"mode", Field::kInteger, 0, 4}});
    if (body.error) return ErrorReply(400, *body.error);
    const int32_t mode = static_cast<int32_t>(body.Get("mode"));
    const uint32_t supported = orvoGetSupportedSpeakerModes();
    // Tests the mode's bit in the mask: if the mask is 2, mode 1 passes and mode 2 gets a 400.
    if (supported == ORVO_ERROR || !(supported >> mode & 1))
        return ErrorReply(
            400, "speaker mode " + std::to_string(mode) + " is not supported by the selected playback endpoint");
    if (orvoSetSpeakerMode(mode) == ORVO_ERROR) return Refused(Call("orvoSetSpeakerMode", {mode}));
    Changed("effects", {{"what", "speakers"}});
    return {200, {{"ok", true}, {"mode", Number(orvoGetSpeakerMode())}}};
}

Reply Api::Bass(std::string_view text) {
    // As with the plain settings, the library decides which modes it takes; the reply then carries
    // the mode read back from it.
    const Body body = ParseBody(text, {{"mode", Field::kInteger}});
    if (body.error) return ErrorReply(400, *body.error);
    const int32_t mode = static_cast<int32_t>(body.Get("mode"));
    if (orvoSetBassMgmtMode(mode) == ORVO_ERROR) return Refused(Call("orvoSetBassMgmtMode", {mode}));
    Changed("effects", {{"what", "bass"}});
    return {200, {{"ok", true}, {"mode", Number(orvoGetBassMgmtMode())}}};
}

Reply Api::Meters(std::string_view text) {
    const Body body = ParseBody(text, {{"on", Field::kBoolean}});
    if (body.error) return ErrorReply(400, *body.error);
    const bool on = body.Get("on") != 0;
    // Switching the meters means registering again with the other flag. If no registration had
    // succeeded before, a success here also starts the ordinary notifications.
    if (!Register(on)) return Refused(Call("orvoRegisterNotificationCallback", {on ? 1 : 0}));
    // Tells every page, since the switch belongs to the one shared registration and not to the
    // page that asked.
    Changed("server", {{"what", "meters"}, {"meters", on}});
    return {200, {{"ok", true}, {"meters", on}}};
}

}  // namespace orvoctl::panel
