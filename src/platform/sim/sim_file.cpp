/*
 * Converts JSON machine text to a MachineDesc and back. Parse has the JSON library build a value
 * tree, then passes one Reader down through the endpoint, jack, control, status and defaults
 * readers. Each checks member names first and then overwrites the defaults already in its
 * description, so an absent optional member keeps its default. A false result travels straight up
 * and Parse returns no machine, with the first message kept in the caller's string. Write goes the
 * other way and leaves out some values that reading would restore by itself, so the defaults on
 * both sides must stay in step.
 */
#include "platform/sim/sim_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "platform/effect_classes.h"
#include "platform/sim/sim_text.h"

namespace orvo::sim {

namespace file {

namespace {

using json::Value;
using platform::JackDescription;

// The order is the role index of MachineDesc::defaults. Reading and writing both go through this
// table.
constexpr const char* kRoleNames[] = {"console", "multimedia", "communications"};
// Indexed by flow as in MachineDesc::defaults: 0 for playback, 1 for record. WriteEndpoint also
// takes an endpoint's "flow" from here.
constexpr const char* kFlowNames[] = {"playback", "record"};

// ---- text helpers

std::u16string FormatClsid(const platform::Guid& g) {
    // The text has 38 characters: 32 digits, 4 dashes and 2 braces. With the terminator that is
    // 39, so 40 bytes hold it.
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return ToUtf16(text);
}

struct EffectName {
    const char* name;
    const EffectClass* cls;
};

// Serves both directions, and KnownEffectText as well. The names count from 1 and the class arrays
// from 0. ReadEndpoint's error message spells out these names, so a new entry has to be added
// there too.
const EffectName kEffectNames[] = {
    {"playback-1", &kPlaybackEffectClasses[0]}, {"playback-2", &kPlaybackEffectClasses[1]},
    {"playback-3", &kPlaybackEffectClasses[2]}, {"record-1", &kRecordEffectClasses[0]},
    {"record-2", &kRecordEffectClasses[1]},
};

// Class ids are compared without regard to case, so a known id that a file gave in braces comes
// back from Write as its short name. An unlisted id is written as it stands.
std::string EffectToText(const std::u16string& clsid) {
    if (clsid.empty()) return "none";
    for (const EffectName& e : kEffectNames)
        if (detail::EqualsIgnoreCase(FormatClsid(e.cls->clsid), clsid)) return e.name;
    return ToUtf8(clsid);
}

// Text that is no short name passes through unchanged, so this does not validate. ReadEndpoint
// calls KnownEffectText first, which leaves only a well-formed class id to reach the last line.
std::u16string EffectFromText(const std::string& text) {
    if (text == "none" || text.empty()) return {};
    for (const EffectName& e : kEffectNames)
        if (text == e.name) return FormatClsid(e.cls->clsid);
    return ToUtf16(text);
}

// A class id written as the platform writes one: {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}.
bool IsClassIdText(const std::string& text) {
    // The length test has to come first: it keeps front() and back() off an empty string and the
    // indexes below in range.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits start after the brace at index 0, so the first dash
        // is at 1 + 8 = 9 and the next ones follow 5 apart.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        // The cast matters because isxdigit is undefined for a negative char, which a byte of
        // non-ASCII UTF-8 can be.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Accepts the forms EffectFromText can turn into an effect: a short name, a class id, or "none" or
// empty text for no effect. Short names are case-sensitive.
bool KnownEffectText(const std::string& text) {
    if (text == "none" || text.empty() || IsClassIdText(text)) return true;
    for (const EffectName& e : kEffectNames)
        if (text == e.name) return true;
    return false;
}

struct StateName {
    const char* name;
    uint32_t value;
};
// ReadEndpoint maps name to value here and WriteEndpoint value to name, so both columns must stay
// free of duplicates.
constexpr StateName kStates[] = {{"active", platform::kStateActive},
                                 {"disabled", platform::kStateDisabled},
                                 {"notpresent", platform::kStateNotPresent},
                                 {"unplugged", platform::kStateUnplugged}};

// Two lower-case digits per byte, high half first: 0x2f becomes "2f". FromHex reads this back.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 15]);
    }
    return s;
}

// Takes digits of either case, and empty text gives an empty vector. After a bad digit `out` holds
// the bytes decoded so far, so a caller must not use it when the result is false.
bool FromHex(const std::string& text, std::vector<uint8_t>& out) {
    if (text.size() % 2) return false;
    out.clear();
    // Returns -1 for anything that is not a hex digit, which the loop tests before combining the
    // halves.
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// ---- reading, with the path of the member in every message

class Reader {
public:
    // The string is borrowed and must outlive the reader. It may be null, in which case failures
    // show only in the return values. It must start out empty, because Fail writes only to an
    // empty string.
    explicit Reader(std::string* error) : error_(error) {}

    // Returns false so that a check can fail with `return Fail(...)`. Only the first message is
    // kept, which is the one closest to the cause.
    bool Fail(const std::string& path, const std::string& what) {
        if (error_ && error_->empty()) *error_ = path + ": " + what;
        return false;
    }

    // Every member of the object must be one of `known`: a misspelt name is
    // an error, not a silently ignored line.
    bool Members(const Value& obj, const std::string& path, std::initializer_list<std::string_view> known) {
        // The readers call Members before they look anything up, so this test also ensures that
        // their lookups work on an object.
        if (!obj.is_object()) return Fail(path, "expected an object");
        for (const auto& m : obj.items()) {
            bool ok = false;
            for (std::string_view k : known) ok = ok || m.key() == k;
            if (!ok) return Fail(path, "unknown member \"" + json::Shortened(m.key()) + "\"");
        }
        return true;
    }

    // An absent optional member leaves `out` untouched, which is how the description's default
    // survives. `required` asks only for presence: an empty string passes, and null fails as not
    // being a string.
    bool Text(const Value& obj, const std::string& path, std::string_view name, std::u16string& out,
              bool required = false) {
        const Value* v = json::Find(obj, name);
        if (!v) return !required || Fail(path, "missing \"" + std::string(name) + "\"");
        if (!v->is_string()) return Fail(path + "." + std::string(name), "expected a string");
        out = ToUtf16(v->get_ref<const std::string&>());
        return true;
    }

    // Both bounds are inclusive, and an absent member counts as success with `out` unchanged.
    bool Number(const Value& obj, const std::string& path, std::string_view name, double lo, double hi, bool integral,
                double& out) {
        const Value* v = json::Find(obj, name);
        if (!v) return true;
        // The member's path is made only for a message: most members are good.
        const auto where = [&] { return path + "." + std::string(name); };
        if (!v->is_number()) return Fail(where(), "expected a number");
        const double n = v->get<double>();
        if (integral && std::floor(n) != n) return Fail(where(), "expected a whole number");
        if (n < lo || n > hi) return Fail(where(), "out of range");
        out = n;
        return true;
    }

    // Whole numbers are checked exactly, also past the 53 bits of a double.
    template <class T>
    bool Whole(const Value& obj, const std::string& path, std::string_view name, T& out) {
        using Limits = std::numeric_limits<T>;
        const Value* v = json::Find(obj, name);
        if (!v) return true;
        const auto where = [&] { return path + "." + std::string(name); };
        if (!v->is_number()) return Fail(where(), "expected a number");
        // A number held as floating point may still be whole: 3.0 is accepted and 2.5 is not.
        if (v->is_number_float()) {
            const double n = v->get<double>();
            if (std::floor(n) != n) return Fail(where(), "expected a whole number");
            // The upper end as a power of two, which a double holds exactly.
            if (n < static_cast<double>(Limits::min()) || n >= std::ldexp(1.0, Limits::digits))
                return Fail(where(), "out of range");
            out = static_cast<T>(n);
        } else if (v->is_number_unsigned()) {
            const uint64_t n = v->get<uint64_t>();
            if (n > static_cast<uint64_t>(Limits::max())) return Fail(where(), "out of range");
            out = static_cast<T>(n);
        } else {
            const int64_t n = v->get<int64_t>();  // negative: the library reads the others as unsigned
            // An unsigned target refuses a negative number outright. For a signed one only the
            // lower end needs a test, as n is below zero.
            if (!Limits::is_signed || n < static_cast<int64_t>(Limits::min())) return Fail(where(), "out of range");
            out = static_cast<T>(n);
        }
        return true;
    }

    bool Real(const Value& obj, const std::string& path, std::string_view name, float& out) {
        // Starting from the current value means an absent member writes the same float back.
        double n = out;
        // The bound lies well inside the range of a float (about 3.4e38), so the narrowing below
        // cannot overflow to infinity.
        if (!Number(obj, path, name, -1e30, 1e30, false, n)) return false;
        out = static_cast<float>(n);
        return true;
    }

    // Takes only true or false. The jack's "isConnected" and the control's "enabled" are integers
    // read by Whole, which in turn refuses true and false.
    bool Flag(const Value& obj, const std::string& path, std::string_view name, bool& out) {
        const Value* v = json::Find(obj, name);
        if (!v) return true;
        if (!v->is_boolean()) return Fail(path + "." + std::string(name), "expected true or false");
        out = v->get<bool>();
        return true;
    }

private:
    // Not owned, may be null.
    std::string* error_;
};

// The chain stops at the first failure, when `j` may be partly filled. ReadEndpoint adds it to the
// list only after success.
bool ReadJack(Reader& r, const Value& v, const std::string& path, JackDescription& j) {
    return r.Members(v, path,
                     {"channelMapping", "color", "connectionType", "geoLocation", "genLocation", "portConnection",
                      "isConnected"}) &&
           r.Whole(v, path, "channelMapping", j.channelMapping) && r.Whole(v, path, "color", j.color) &&
           r.Whole(v, path, "connectionType", j.connectionType) && r.Whole(v, path, "geoLocation", j.geoLocation) &&
           r.Whole(v, path, "genLocation", j.genLocation) && r.Whole(v, path, "portConnection", j.portConnection) &&
           r.Whole(v, path, "isConnected", j.isConnected);
}

// The member names are accepted for all kinds alike, and only the channel range depends on the
// kind. "kind" and "name" must be present.
bool ReadControl(Reader& r, const Value& v, const std::string& path, ControlDesc& c) {
    if (!r.Members(v, path, {"kind", "name", "enabled", "channels", "minDb", "maxDb", "stepDb", "levelDb"}))
        return false;
    const Value* kind = json::Find(v, "kind");
    if (!kind || !kind->is_string()) return r.Fail(path, "needs \"kind\": agc, loudness, volume or other");
    const std::string& k = kind->get_ref<const std::string&>();
    if (k == "agc")
        c.kind = ControlDesc::Kind::Agc;
    else if (k == "loudness")
        c.kind = ControlDesc::Kind::Loudness;
    else if (k == "volume")
        c.kind = ControlDesc::Kind::Volume;
    else if (k == "other")
        c.kind = ControlDesc::Kind::Other;
    else
        return r.Fail(path + ".kind", "expected agc, loudness, volume or other");
    if (!r.Text(v, path, "name", c.name, true) || !r.Whole(v, path, "enabled", c.enabled)) return false;
    if (!r.Whole(v, path, "channels", c.channels) || !r.Real(v, path, "minDb", c.minDb) ||
        !r.Real(v, path, "maxDb", c.maxDb) || !r.Real(v, path, "stepDb", c.stepDb))
        return false;
    // The level falls back to the bottom of the range, so this has to follow the reading of minDb
    // and precede that of levelDb. With minDb -12 and no levelDb the level is -12, not 0.
    c.levelDb = c.minDb;
    if (!r.Real(v, path, "levelDb", c.levelDb)) return false;
    if (c.kind == ControlDesc::Kind::Volume && (c.channels < 1 || c.channels > 32))
        return r.Fail(path + ".channels", "a volume stage has 1 to 32 channels");
    return true;
}

bool ReadStatus(Reader& r, const Value& v, const std::string& path, StatusDesc& s) {
    if (!r.Members(v, path, {"serial", "levels", "processingState", "processingValue", "meterA", "meterB"}))
        return false;
    if (!r.Whole(v, path, "serial", s.serial) || !r.Whole(v, path, "processingState", s.processingState) ||
        !r.Whole(v, path, "processingValue", s.processingValue))
        return false;
    if (const Value* levels = json::Find(v, "levels")) {
        // Fewer than 8 numbers are fine: the remaining levels stay zero. More would run past the
        // fixed array.
        if (!levels->is_array() || levels->size() > 8) return r.Fail(path + ".levels", "expected up to 8 numbers");
        for (size_t i = 0; i < levels->size(); ++i) {
            const Value& n = (*levels)[i];
            // The range joins int32_t and uint32_t, so a level can be given as a signed number or
            // as its unsigned 32-bit pattern.
            if (!n.is_number() || std::floor(n.get<double>()) != n.get<double>() || n.get<double>() < -2147483648.0 ||
                n.get<double>() > 4294967295.0)
                return r.Fail(path + ".levels", "expected 32-bit whole numbers");
            // Goes through int64_t because casting a double above the int32_t range directly is
            // undefined. 4294967295 becomes -1 this way.
            s.levels[i] = static_cast<int32_t>(static_cast<int64_t>(n.get<double>()));
        }
    }
    // The sizes count bytes, not digits, so "meterA" may have up to 272 digits. They match the
    // room Blob gives each field, and shorter data is filled up with zeros there.
    for (auto [name, bytes, size] :
         {std::tuple{"meterA", &s.meterA, size_t{136}}, std::tuple{"meterB", &s.meterB, size_t{296}}}) {
        const Value* m = json::Find(v, name);
        if (!m) continue;
        if (!m->is_string() || !FromHex(m->get_ref<const std::string&>(), *bytes) || bytes->size() > size)
            return r.Fail(path + "." + name, "expected up to " + std::to_string(size) + " bytes in hexadecimal");
    }
    return true;
}

// Fills `e`, which the caller passes in with its defaults. On failure it may be half filled and
// must be dropped.
bool ReadEndpoint(Reader& r, const Value& v, const std::string& path, EndpointDesc& e) {
    if (!r.Members(v, path,
                   {"id", "flow", "description", "adapter", "state", "effect", "format", "fullRangeSpeakers", "volume",
                    "topology", "channelConfig", "jacks", "controls", "status"}))
        return false;
    if (!r.Text(v, path, "id", e.id, true)) return false;
    // Text checks only that the member is there, so the empty id is refused here.
    if (e.id.empty()) return r.Fail(path + ".id", "must not be empty");
    const Value* flow = json::Find(v, "flow");
    if (!flow || !flow->is_string() ||
        (flow->get_ref<const std::string&>() != "playback" && flow->get_ref<const std::string&>() != "record"))
        return r.Fail(path, "needs \"flow\": playback or record");
    e.flow = flow->get_ref<const std::string&>() == "record" ? platform::kCapture : platform::kRender;
    // The default depends on the flow: true for playback, false for record. It must be set before
    // "channelConfig" is read further down, so that an explicit value wins. WriteEndpoint relies
    // on the same rule when it leaves the member out.
    e.channelConfig = e.flow == platform::kRender;
    if (!r.Text(v, path, "description", e.description) || !r.Text(v, path, "adapter", e.adapter)) return false;
    if (const Value* state = json::Find(v, "state")) {
        // Stays false for a value that is no string as well as for an unlisted name, so both get
        // the same message.
        bool ok = false;
        if (state->is_string()) {
            for (const StateName& s : kStates)
                if (state->get_ref<const std::string&>() == s.name) {
                    e.state = s.value;
                    ok = true;
                }
        }
        if (!ok) return r.Fail(path + ".state", "expected active, disabled, notpresent or unplugged");
    }
    if (const Value* effect = json::Find(v, "effect")) {
        if (!effect->is_string()) return r.Fail(path + ".effect", "expected a string");
        const std::string& text = effect->get_ref<const std::string&>();
        // Has to come before the conversion, because EffectFromText would store a misspelt name as
        // if it were a class id.
        if (!KnownEffectText(text))
            return r.Fail(path + ".effect", "unknown effect class \"" + json::Shortened(text) +
                                                "\" (playback-1..3, record-1..2, none or {class id})");
        e.effect = EffectFromText(text);
    }
    if (const Value* format = json::Find(v, "format")) {
        // Members absent from "format" take FormatDesc's defaults, so {"channels": 8} means mask 0
        // at 48000. Without "format" the optional stays empty, which is a different state.
        FormatDesc f;
        const std::string p = path + ".format";
        if (!r.Members(*format, p, {"channels", "channelMask", "sampleRate"}) ||
            !r.Whole(*format, p, "channels", f.channels) || !r.Whole(*format, p, "channelMask", f.channelMask) ||
            !r.Whole(*format, p, "sampleRate", f.sampleRate))
            return false;
        e.format = f;
    }
    if (json::Find(v, "fullRangeSpeakers")) {
        // Read into a plain integer first because the field is optional. An explicit 0 is stored
        // as 0 and stays distinct from an absent member.
        uint32_t mask = 0;
        if (!r.Whole(v, path, "fullRangeSpeakers", mask)) return false;
        e.fullRangeSpeakers = mask;
    }
    if (const Value* volume = json::Find(v, "volume")) {
        // Null means an endpoint without a volume. An absent member instead keeps the volume
        // EndpointDesc starts with: master 1, not muted, two channels at 1.
        if (volume->is_null()) {
            e.volume.reset();
        } else {
            VolumeDesc vol;
            const std::string p = path + ".volume";
            if (!r.Members(*volume, p, {"master", "mute", "channels"}) || !r.Real(*volume, p, "master", vol.master) ||
                !r.Flag(*volume, p, "mute", vol.mute))
                return false;
            if (const Value* ch = json::Find(*volume, "channels")) {
                if (!ch->is_array() || ch->empty() || ch->size() > 32)
                    return r.Fail(p + ".channels", "expected 1 to 32 numbers");
                // Drops the two default channels. Without this [0.5] would give three channels,
                // not one.
                vol.channels.clear();
                for (const Value& n : *ch) {
                    if (!n.is_number()) return r.Fail(p + ".channels", "expected numbers");
                    // Bounded as the master scalar is: a number no float holds
                    // would become an infinite volume, written back as no number.
                    const double d = n.get<double>();
                    if (d < -1e30 || d > 1e30) return r.Fail(p + ".channels", "out of range");
                    vol.channels.push_back(static_cast<float>(d));
                }
            }
            e.volume = vol;
        }
    }
    if (!r.Flag(v, path, "topology", e.topology) || !r.Flag(v, path, "channelConfig", e.channelConfig)) return false;
    if (const Value* jacks = json::Find(v, "jacks")) {
        if (!jacks->is_array()) return r.Fail(path + ".jacks", "expected an array");
        for (size_t i = 0; i < jacks->size(); ++i) {
            JackDescription j;
            // The index goes into the path, so a message can begin with "endpoints[0].jacks[2]".
            // The file's order is kept in the vector.
            if (!ReadJack(r, (*jacks)[i], path + ".jacks[" + std::to_string(i) + "]", j)) return false;
            e.jacks.push_back(j);
        }
    }
    if (const Value* controls = json::Find(v, "controls")) {
        if (!controls->is_array()) return r.Fail(path + ".controls", "expected an array");
        for (size_t i = 0; i < controls->size(); ++i) {
            ControlDesc c;
            if (!ReadControl(r, (*controls)[i], path + ".controls[" + std::to_string(i) + "]", c)) return false;
            e.controls.push_back(c);
        }
    }
    if (const Value* status = json::Find(v, "status")) {
        // An empty object is enough to give the endpoint a status, made of StatusDesc's defaults.
        // An absent member leaves it without one.
        StatusDesc s;
        if (!ReadStatus(r, *status, path + ".status", s)) return false;
        e.status = s;
    }
    return true;
}

// Each flow takes either one id for all roles or an object with an id per role. Ids are stored as
// written, without a lookup among the endpoints.
bool ReadDefaults(Reader& r, const Value& v, MachineDesc& m) {
    if (!r.Members(v, "defaults", {"playback", "record"})) return false;
    for (int flow = 0; flow < 2; ++flow) {
        const Value* d = json::Find(v, kFlowNames[flow]);
        const std::string path = std::string("defaults.") + kFlowNames[flow];
        // Absent and null both leave the three roles unset.
        if (!d || d->is_null()) continue;
        if (d->is_string()) {
            // The short form: one string sets all three roles. WriteDefaults folds them back into
            // it.
            for (auto& role : m.defaults[flow]) role = ToUtf16(d->get_ref<const std::string&>());
            continue;
        }
        if (!r.Members(*d, path, {"console", "multimedia", "communications"})) return false;
        for (int role = 0; role < 3; ++role) {
            const Value* id = json::Find(*d, kRoleNames[role]);
            if (!id || id->is_null()) continue;
            if (!id->is_string()) return r.Fail(path + "." + kRoleNames[role], "expected an endpoint id or null");
            m.defaults[flow][role] = ToUtf16(id->get_ref<const std::string&>());
        }
    }
    return true;
}

Value Text(const std::u16string& s) { return Value(ToUtf8(s)); }

// A member is left out only where the reader's default says the same or where there is nothing to
// write. Changing a default in the descriptions or in ReadEndpoint therefore changes what these
// shortened files mean.
Value WriteEndpoint(const EndpointDesc& e) {
    Value v = Value::object();
    v["id"] = Text(e.id);
    v["flow"] = kFlowNames[e.flow == platform::kCapture ? 1 : 0];
    v["description"] = Text(e.description);
    v["adapter"] = Text(e.adapter);
    for (const StateName& s : kStates)
        if (s.value == e.state) v["state"] = s.name;
    // Reached when the state matches no entry in kStates. The reader accepts only those names.
    if (!json::Find(v, "state")) v["state"] = "active";
    v["effect"] = EffectToText(e.effect);
    if (e.format) {
        Value f = Value::object();
        f["channels"] = static_cast<uint32_t>(e.format->channels);
        // Mask 0 and rate 48000 are FormatDesc's defaults, so leaving them out loses nothing.
        if (e.format->channelMask) f["channelMask"] = e.format->channelMask;
        if (e.format->sampleRate != 48000) f["sampleRate"] = e.format->sampleRate;
        v["format"] = std::move(f);
    }
    if (e.fullRangeSpeakers) v["fullRangeSpeakers"] = *e.fullRangeSpeakers;
    if (e.volume) {
        Value vol = Value::object();
        vol["master"] = json::Real(e.volume->master);
        vol["mute"] = e.volume->mute;
        Value ch = Value::array();
        for (float c : e.volume->channels) ch.push_back(json::Real(c));
        vol["channels"] = std::move(ch);
        v["volume"] = std::move(vol);
    } else {
        // The null has to be written: with the member left out, reading would give the endpoint
        // the default volume.
        v["volume"] = Value();
    }
    if (!e.topology) v["topology"] = false;
    // Written only when it differs from the default for the flow: a record endpoint shows it when
    // true, a playback endpoint when false.
    if (e.channelConfig != (e.flow == platform::kRender)) v["channelConfig"] = e.channelConfig;
    if (!e.jacks.empty()) {
        Value jacks = Value::array();
        for (const JackDescription& j : e.jacks) {
            Value o = Value::object();
            o["channelMapping"] = j.channelMapping;
            o["color"] = j.color;
            o["connectionType"] = j.connectionType;
            o["geoLocation"] = j.geoLocation;
            o["genLocation"] = j.genLocation;
            o["portConnection"] = j.portConnection;
            o["isConnected"] = j.isConnected;
            jacks.push_back(std::move(o));
        }
        v["jacks"] = std::move(jacks);
    }
    if (!e.controls.empty()) {
        Value controls = Value::array();
        for (const ControlDesc& c : e.controls) {
            Value o = Value::object();
            // Indexed by the value of ControlDesc::Kind, so the order must follow the enum, and a
            // new kind needs its name here and in ReadControl.
            static constexpr const char* kKinds[] = {"agc", "loudness", "volume", "other"};
            o["kind"] = kKinds[static_cast<int>(c.kind)];
            o["name"] = Text(c.name);
            // Only the values that belong to the kind are written. Kind::Other gets its kind and
            // name alone.
            if (c.kind == ControlDesc::Kind::Agc || c.kind == ControlDesc::Kind::Loudness) o["enabled"] = c.enabled;
            if (c.kind == ControlDesc::Kind::Volume) {
                o["channels"] = c.channels;
                o["minDb"] = json::Real(c.minDb);
                o["maxDb"] = json::Real(c.maxDb);
                o["stepDb"] = json::Real(c.stepDb);
                o["levelDb"] = json::Real(c.levelDb);
            }
            controls.push_back(std::move(o));
        }
        v["controls"] = std::move(controls);
    }
    if (e.status) {
        Value s = Value::object();
        s["serial"] = e.status->serial;
        Value levels = Value::array();
        // Levels are written signed, so one read as 4294967295 appears as -1, which reads back to
        // the same value.
        for (int32_t l : e.status->levels) levels.push_back(l);
        s["levels"] = std::move(levels);
        s["processingState"] = e.status->processingState;
        s["processingValue"] = e.status->processingValue;
        // An empty meter is left out, and a partly filled one is written at its own length without
        // padding.
        if (!e.status->meterA.empty()) s["meterA"] = Hex(e.status->meterA);
        if (!e.status->meterB.empty()) s["meterB"] = Hex(e.status->meterB);
        v["status"] = std::move(s);
    }
    return v;
}

Value WriteDefaults(const MachineDesc& m) {
    Value v = Value::object();
    for (int flow = 0; flow < 2; ++flow) {
        const auto& d = m.defaults[flow];
        // Unset roles compare equal to each other but not to a set one. Three unset roles give
        // null and three equal ids give one string. With two set and one unset the object form is
        // used, with null for the unset role.
        if (d[0] == d[1] && d[1] == d[2]) {
            v[kFlowNames[flow]] = d[0] ? Text(*d[0]) : Value();
            continue;
        }
        Value roles = Value::object();
        for (int role = 0; role < 3; ++role) roles[kRoleNames[role]] = d[role] ? Text(*d[role]) : Value();
        v[kFlowNames[flow]] = std::move(roles);
    }
    return v;
}

// Stores the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// caller must make sure that four bytes from `at` lie within the vector.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The levels take bytes 0 to 31, meterA 32 to 167, meterB 168 to 463, and the two processing words
// start at 464 and 468, which ends the record at 472. The serial is not part of it.
std::vector<uint8_t> StatusDesc::Blob() const {
    std::vector<uint8_t> b(472, 0);
    for (size_t i = 0; i < levels.size(); ++i) PutU32(b, i * 4, static_cast<uint32_t>(levels[i]));
    // The fields are public and can hold more than ReadStatus allows, so the copy is cut to the
    // field's size. Otherwise a long meterA would run into meterB. Bytes a short one does not fill
    // stay zero.
    std::copy(meterA.begin(), meterA.begin() + static_cast<long>(std::min<size_t>(meterA.size(), 136)), b.begin() + 32);
    std::copy(meterB.begin(), meterB.begin() + static_cast<long>(std::min<size_t>(meterB.size(), 296)),
              b.begin() + 168);
    PutU32(b, 464, processingState);
    PutU32(b, 468, processingValue);
    return b;
}

// Compares ids without regard to case and returns null when none matches. The pointer refers to an
// element of `endpoints`, so adding or removing endpoints can invalidate it.
EndpointDesc* MachineDesc::Find(std::u16string_view id) {
    for (EndpointDesc& e : endpoints)
        if (detail::EqualsIgnoreCase(e.id, id)) return &e;
    return nullptr;
}

// Casting const away is harmless here because the other overload only reads, and the result is
// const again.
const EndpointDesc* MachineDesc::Find(std::u16string_view id) const { return const_cast<MachineDesc*>(this)->Find(id); }

// Returns a complete machine or nothing. `error` may be null. After success it is empty.
std::optional<MachineDesc> Parse(std::string_view text, std::string* error) {
    std::string parseError;
    std::optional<Value> doc = json::Parse(text, &parseError);
    if (!doc) {
        if (error) *error = parseError;
        return std::nullopt;
    }
    // Fail keeps only a first message, so text left over from an earlier call would hide the new
    // one.
    if (error) error->clear();
    Reader r(error);
    MachineDesc m;
    if (!r.Members(*doc, "machine",
                   {"orvoMachine", "generation", "source", "endpoints", "defaults", "waveOut", "waveIn"}))
        return std::nullopt;
    const Value* version = json::Find(*doc, "orvoMachine");
    // Compared as a double, so 1 and 1.0 both pass. Since Members runs earlier, an unknown member
    // is reported before a missing version.
    if (!version || !version->is_number() || version->get<double>() != 1) {
        r.Fail("machine", "not a machine file (\"orvoMachine\": 1 is missing)");
        return std::nullopt;
    }
    if (!r.Whole(*doc, "machine", "generation", m.generation)) return std::nullopt;
    // A source that is not a string is passed over without an error, and m.source stays empty.
    if (const Value* source = json::Find(*doc, "source"); source && source->is_string())
        m.source = source->get_ref<const std::string&>();
    if (const Value* eps = json::Find(*doc, "endpoints")) {
        if (!eps->is_array()) {
            r.Fail("endpoints", "expected an array");
            return std::nullopt;
        }
        for (size_t i = 0; i < eps->size(); ++i) {
            // A fresh description for each entry, so nothing carries over from the endpoint before
            // it.
            EndpointDesc e;
            const std::string path = "endpoints[" + std::to_string(i) + "]";
            if (!ReadEndpoint(r, (*eps)[i], path, e)) return std::nullopt;
            // Runs before the endpoint is added, so it cannot find itself. As Find ignores case,
            // two ids that differ only in case count as the same.
            if (m.Find(e.id)) {
                r.Fail(path + ".id", "the id " + json::Shortened(ToUtf8(e.id)) + " is used twice");
                return std::nullopt;
            }
            m.endpoints.push_back(std::move(e));
        }
    }
    if (const Value* d = json::Find(*doc, "defaults"); d && !ReadDefaults(r, *d, m)) return std::nullopt;
    // Index 0 is waveOut and 1 is waveIn, the same as in Write. The order of ids in the file is
    // kept.
    for (int dir = 0; dir < 2; ++dir) {
        const char* name = dir ? "waveIn" : "waveOut";
        const Value* w = json::Find(*doc, name);
        if (!w) continue;
        if (!w->is_array()) {
            r.Fail(name, "expected an array of endpoint ids");
            return std::nullopt;
        }
        for (const Value& id : *w) {
            if (!id.is_string()) {
                r.Fail(name, "expected an array of endpoint ids");
                return std::nullopt;
            }
            m.wave[dir].push_back(ToUtf16(id.get_ref<const std::string&>()));
        }
    }
    return m;
}

// A zero generation and an empty source are left out, as Parse starts from those values. The
// endpoints, defaults and wave lists are written even when empty.
std::string Write(const MachineDesc& machine) {
    Value doc = Value::object();
    doc["orvoMachine"] = 1;
    if (machine.generation) doc["generation"] = machine.generation;
    if (!machine.source.empty()) doc["source"] = machine.source;
    Value eps = Value::array();
    for (const EndpointDesc& e : machine.endpoints) eps.push_back(WriteEndpoint(e));
    doc["endpoints"] = std::move(eps);
    doc["defaults"] = WriteDefaults(machine);
    for (int dir = 0; dir < 2; ++dir) {
        Value w = Value::array();
        for (const auto& id : machine.wave[dir]) w.push_back(Text(id));
        doc[dir ? "waveIn" : "waveOut"] = std::move(w);
    }
    return json::Write(doc);
}

}  // namespace file

// The text must meet Parse's rules, such as exact member names and unique ids. The defaults and
// wave lists repeat the endpoint ids, so changing an id means changing it there too. The speakers'
// channelMask is the sum of their jacks' channelMapping values: 3 + 12 + 48 + 1536 = 1599.
std::string DefaultMachineText() {
    // Two playback endpoints (7.1 speakers with loudness, stereo headphones on
    // a second adapter) and a microphone with automatic gain control and a
    // 10 dB stepped boost, each with the effect processor registered and its
    // legacy wave device.
    return R"({
  "orvoMachine": 1,
  "endpoints": [
    {
      "id": "{0.0.0.00000000}.{5c0e8f3a-41b2-4d6e-9a27-3f1b6c8d2e01}",
      "flow": "playback",
      "description": "Speakers",
      "adapter": "Orvo HD Audio",
      "state": "active",
      "effect": "playback-1",
      "format": {"channels": 8, "channelMask": 1599},
      "fullRangeSpeakers": 3,
      "volume": {"master": 0.8, "mute": false, "channels": [0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8]},
      "jacks": [
        {"channelMapping": 3, "color": 65280, "connectionType": 1, "geoLocation": 2, "genLocation": 0, "portConnection": 0, "isConnected": 1},
        {"channelMapping": 12, "color": 16744448, "connectionType": 1, "geoLocation": 2, "genLocation": 0, "portConnection": 0, "isConnected": 1},
        {"channelMapping": 48, "color": 0, "connectionType": 1, "geoLocation": 2, "genLocation": 0, "portConnection": 0, "isConnected": 1},
        {"channelMapping": 1536, "color": 8421504, "connectionType": 1, "geoLocation": 2, "genLocation": 0, "portConnection": 0, "isConnected": 1}
      ],
      "controls": [
        {"kind": "loudness", "name": "Loudness", "enabled": 0}
      ]
    },
    {
      "id": "{0.0.0.00000000}.{9d4a7b21-c3e5-4f80-b16d-2a5e7c9f0b12}",
      "flow": "playback",
      "description": "Headphones",
      "adapter": "Orvo USB Audio",
      "state": "active",
      "effect": "playback-2",
      "format": {"channels": 2},
      "volume": {"master": 0.5, "mute": false, "channels": [0.5, 0.5]},
      "jacks": [
        {"channelMapping": 3, "color": 65280, "connectionType": 1, "geoLocation": 1, "genLocation": 0, "portConnection": 0, "isConnected": 1}
      ]
    },
    {
      "id": "{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}",
      "flow": "record",
      "description": "Microphone",
      "adapter": "Orvo HD Audio",
      "state": "active",
      "effect": "record-1",
      "format": {"channels": 2},
      "volume": {"master": 0.6, "mute": false, "channels": [0.6, 0.6]},
      "jacks": [
        {"channelMapping": 3, "color": 16744640, "connectionType": 1, "geoLocation": 1, "genLocation": 0, "portConnection": 0, "isConnected": 1}
      ],
      "controls": [
        {"kind": "agc", "name": "Automatic Gain Control", "enabled": 1},
        {"kind": "volume", "name": "Microphone Boost", "channels": 1, "minDb": 0, "maxDb": 30, "stepDb": 10, "levelDb": 10}
      ]
    }
  ],
  "defaults": {
    "playback": "{0.0.0.00000000}.{5c0e8f3a-41b2-4d6e-9a27-3f1b6c8d2e01}",
    "record": "{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}"
  },
  "waveOut": ["{0.0.0.00000000}.{5c0e8f3a-41b2-4d6e-9a27-3f1b6c8d2e01}", "{0.0.0.00000000}.{9d4a7b21-c3e5-4f80-b16d-2a5e7c9f0b12}"],
  "waveIn": ["{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}"]
}
)";
}

}  // namespace orvo::sim
