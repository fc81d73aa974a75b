#include "platform/sim/sim_file.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <tuple>

#include "platform/effect_classes.h"
#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace file {

namespace {

using json::Value;
using platform::JackDescription;

constexpr Role kRoles[] = {platform::kConsole, platform::kMultimedia, platform::kCommunications};
constexpr const char* kRoleNames[] = {"console", "multimedia", "communications"};
constexpr const char* kFlowNames[] = {"playback", "record"};

// ---- text helpers

std::u16string FormatClsid(const platform::Guid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return ToUtf16(text);
}

struct EffectName {
    const char* name;
    const EffectClass* cls;
};

const EffectName kEffectNames[] = {
    {"playback-1", &kPlaybackEffectClasses[0]}, {"playback-2", &kPlaybackEffectClasses[1]},
    {"playback-3", &kPlaybackEffectClasses[2]}, {"record-1", &kRecordEffectClasses[0]},
    {"record-2", &kRecordEffectClasses[1]},
};

std::string EffectToText(const std::u16string& clsid) {
    if (clsid.empty()) return "none";
    for (const EffectName& e : kEffectNames)
        if (detail::EqualsIgnoreCase(FormatClsid(e.cls->clsid), clsid)) return e.name;
    return ToUtf8(clsid);
}

std::u16string EffectFromText(const std::string& text) {
    if (text == "none" || text.empty()) return {};
    for (const EffectName& e : kEffectNames)
        if (text == e.name) return FormatClsid(e.cls->clsid);
    return ToUtf16(text);
}

struct StateName {
    const char* name;
    uint32_t value;
};
constexpr StateName kStates[] = {{"active", platform::kStateActive},
                                 {"disabled", platform::kStateDisabled},
                                 {"notpresent", platform::kStateNotPresent},
                                 {"unplugged", platform::kStateUnplugged}};

std::string Hex(const std::vector<uint8_t>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s.push_back(kHex[b >> 4]);
        s.push_back(kHex[b & 15]);
    }
    return s;
}

bool FromHex(const std::string& text, std::vector<uint8_t>& out) {
    if (text.size() % 2) return false;
    out.clear();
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
    explicit Reader(std::string* error) : error_(error) {}

    bool Fail(const std::string& path, const std::string& what) {
        if (error_ && error_->empty()) *error_ = path + ": " + what;
        return false;
    }

    // Every member of the object must be one of `known`: a misspelt name is
    // an error, not a silently ignored line.
    bool Members(const Value& obj, const std::string& path, std::initializer_list<std::string_view> known) {
        if (!obj.IsObject()) return Fail(path, "expected an object");
        for (const auto& m : obj.Members()) {
            bool ok = false;
            for (std::string_view k : known) ok = ok || m.first == k;
            if (!ok) return Fail(path, "unknown member \"" + m.first + "\"");
        }
        return true;
    }

    bool Text(const Value& obj, const std::string& path, std::string_view name, std::u16string& out,
              bool required = false) {
        const Value* v = obj.Find(name);
        if (!v) return !required || Fail(path, "missing \"" + std::string(name) + "\"");
        if (!v->IsString()) return Fail(path + "." + std::string(name), "expected a string");
        out = ToUtf16(v->AsString());
        return true;
    }

    bool Number(const Value& obj, const std::string& path, std::string_view name, double lo, double hi, bool integral,
                double& out) {
        const Value* v = obj.Find(name);
        if (!v) return true;
        const std::string where = path + "." + std::string(name);
        if (!v->IsNumber()) return Fail(where, "expected a number");
        const double n = v->AsNumber();
        if (integral && std::floor(n) != n) return Fail(where, "expected a whole number");
        if (n < lo || n > hi) return Fail(where, "out of range");
        out = n;
        return true;
    }

    template <class T>
    bool Whole(const Value& obj, const std::string& path, std::string_view name, T& out) {
        double n = static_cast<double>(out);
        if (!Number(obj, path, name, static_cast<double>(std::numeric_limits<T>::min()),
                    static_cast<double>(std::numeric_limits<T>::max()), true, n))
            return false;
        out = static_cast<T>(n);
        return true;
    }

    bool Real(const Value& obj, const std::string& path, std::string_view name, float& out) {
        double n = out;
        if (!Number(obj, path, name, -1e30, 1e30, false, n)) return false;
        out = static_cast<float>(n);
        return true;
    }

    bool Flag(const Value& obj, const std::string& path, std::string_view name, bool& out) {
        const Value* v = obj.Find(name);
        if (!v) return true;
        if (!v->IsBool()) return Fail(path + "." + std::string(name), "expected true or false");
        out = v->AsBool();
        return true;
    }

private:
    std::string* error_;
};

bool ReadJack(Reader& r, const Value& v, const std::string& path, JackDescription& j) {
    return r.Members(v, path,
                     {"channelMapping", "color", "connectionType", "geoLocation", "genLocation", "portConnection",
                      "isConnected"}) &&
           r.Whole(v, path, "channelMapping", j.channelMapping) && r.Whole(v, path, "color", j.color) &&
           r.Whole(v, path, "connectionType", j.connectionType) && r.Whole(v, path, "geoLocation", j.geoLocation) &&
           r.Whole(v, path, "genLocation", j.genLocation) && r.Whole(v, path, "portConnection", j.portConnection) &&
           r.Whole(v, path, "isConnected", j.isConnected);
}

bool ReadControl(Reader& r, const Value& v, const std::string& path, ControlDesc& c) {
    if (!r.Members(v, path, {"kind", "name", "enabled", "channels", "minDb", "maxDb", "stepDb", "levelDb"}))
        return false;
    const Value* kind = v.Find("kind");
    if (!kind || !kind->IsString()) return r.Fail(path, "needs \"kind\": agc, loudness, volume or other");
    const std::string& k = kind->AsString();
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
    if (const Value* levels = v.Find("levels")) {
        if (!levels->IsArray() || levels->Items().size() > 8)
            return r.Fail(path + ".levels", "expected up to 8 numbers");
        for (size_t i = 0; i < levels->Items().size(); ++i) {
            const Value& n = levels->Items()[i];
            if (!n.IsNumber() || std::floor(n.AsNumber()) != n.AsNumber() || n.AsNumber() < -2147483648.0 ||
                n.AsNumber() > 4294967295.0)
                return r.Fail(path + ".levels", "expected 32-bit whole numbers");
            s.levels[i] = static_cast<int32_t>(static_cast<int64_t>(n.AsNumber()));
        }
    }
    for (auto [name, bytes, size] :
         {std::tuple{"meterA", &s.meterA, size_t{136}}, std::tuple{"meterB", &s.meterB, size_t{296}}}) {
        const Value* m = v.Find(name);
        if (!m) continue;
        if (!m->IsString() || !FromHex(m->AsString(), *bytes) || bytes->size() > size)
            return r.Fail(path + "." + name, "expected up to " + std::to_string(size) + " bytes in hexadecimal");
    }
    return true;
}

bool ReadEndpoint(Reader& r, const Value& v, const std::string& path, EndpointDesc& e) {
    if (!r.Members(v, path,
                   {"id", "flow", "description", "adapter", "state", "effect", "format", "fullRangeSpeakers", "volume",
                    "topology", "channelConfig", "jacks", "controls", "status"}))
        return false;
    if (!r.Text(v, path, "id", e.id, true)) return false;
    if (e.id.empty()) return r.Fail(path + ".id", "must not be empty");
    const Value* flow = v.Find("flow");
    if (!flow || !flow->IsString() || (flow->AsString() != "playback" && flow->AsString() != "record"))
        return r.Fail(path, "needs \"flow\": playback or record");
    e.flow = flow->AsString() == "record" ? platform::kCapture : platform::kRender;
    e.channelConfig = e.flow == platform::kRender;
    if (!r.Text(v, path, "description", e.description) || !r.Text(v, path, "adapter", e.adapter)) return false;
    if (const Value* state = v.Find("state")) {
        bool ok = false;
        if (state->IsString()) {
            for (const StateName& s : kStates)
                if (state->AsString() == s.name) {
                    e.state = s.value;
                    ok = true;
                }
        }
        if (!ok) return r.Fail(path + ".state", "expected active, disabled, notpresent or unplugged");
    }
    if (const Value* effect = v.Find("effect")) {
        if (!effect->IsString()) return r.Fail(path + ".effect", "expected a string");
        e.effect = EffectFromText(effect->AsString());
    }
    if (const Value* format = v.Find("format")) {
        FormatDesc f;
        const std::string p = path + ".format";
        if (!r.Members(*format, p, {"channels", "channelMask", "sampleRate"}) ||
            !r.Whole(*format, p, "channels", f.channels) || !r.Whole(*format, p, "channelMask", f.channelMask) ||
            !r.Whole(*format, p, "sampleRate", f.sampleRate))
            return false;
        e.format = f;
    }
    if (v.Find("fullRangeSpeakers")) {
        uint32_t mask = 0;
        if (!r.Whole(v, path, "fullRangeSpeakers", mask)) return false;
        e.fullRangeSpeakers = mask;
    }
    if (const Value* volume = v.Find("volume")) {
        if (volume->IsNull()) {
            e.volume.reset();
        } else {
            VolumeDesc vol;
            const std::string p = path + ".volume";
            if (!r.Members(*volume, p, {"master", "mute", "channels"}) || !r.Real(*volume, p, "master", vol.master) ||
                !r.Flag(*volume, p, "mute", vol.mute))
                return false;
            if (const Value* ch = volume->Find("channels")) {
                if (!ch->IsArray() || ch->Items().empty() || ch->Items().size() > 32)
                    return r.Fail(p + ".channels", "expected 1 to 32 numbers");
                vol.channels.clear();
                for (const Value& n : ch->Items()) {
                    if (!n.IsNumber()) return r.Fail(p + ".channels", "expected numbers");
                    vol.channels.push_back(static_cast<float>(n.AsNumber()));
                }
            }
            e.volume = vol;
        }
    }
    if (!r.Flag(v, path, "topology", e.topology) || !r.Flag(v, path, "channelConfig", e.channelConfig)) return false;
    if (const Value* jacks = v.Find("jacks")) {
        if (!jacks->IsArray()) return r.Fail(path + ".jacks", "expected an array");
        for (size_t i = 0; i < jacks->Items().size(); ++i) {
            JackDescription j;
            if (!ReadJack(r, jacks->Items()[i], path + ".jacks[" + std::to_string(i) + "]", j)) return false;
            e.jacks.push_back(j);
        }
    }
    if (const Value* controls = v.Find("controls")) {
        if (!controls->IsArray()) return r.Fail(path + ".controls", "expected an array");
        for (size_t i = 0; i < controls->Items().size(); ++i) {
            ControlDesc c;
            if (!ReadControl(r, controls->Items()[i], path + ".controls[" + std::to_string(i) + "]", c)) return false;
            e.controls.push_back(c);
        }
    }
    if (const Value* status = v.Find("status")) {
        StatusDesc s;
        if (!ReadStatus(r, *status, path + ".status", s)) return false;
        e.status = s;
    }
    return true;
}

bool ReadDefaults(Reader& r, const Value& v, MachineDesc& m) {
    if (!r.Members(v, "defaults", {"playback", "record"})) return false;
    for (int flow = 0; flow < 2; ++flow) {
        const Value* d = v.Find(kFlowNames[flow]);
        const std::string path = std::string("defaults.") + kFlowNames[flow];
        if (!d || d->IsNull()) continue;
        if (d->IsString()) {
            for (auto& role : m.defaults[flow]) role = ToUtf16(d->AsString());
            continue;
        }
        if (!r.Members(*d, path, {"console", "multimedia", "communications"})) return false;
        for (int role = 0; role < 3; ++role) {
            const Value* id = d->Find(kRoleNames[role]);
            if (!id || id->IsNull()) continue;
            if (!id->IsString()) return r.Fail(path + "." + kRoleNames[role], "expected an endpoint id or null");
            m.defaults[flow][role] = ToUtf16(id->AsString());
        }
    }
    return true;
}

Value Text(const std::u16string& s) { return Value(ToUtf8(s)); }

Value WriteEndpoint(const EndpointDesc& e) {
    Value v = Value::Object();
    v.Set("id", Text(e.id));
    v.Set("flow", kFlowNames[e.flow == platform::kCapture ? 1 : 0]);
    v.Set("description", Text(e.description));
    v.Set("adapter", Text(e.adapter));
    for (const StateName& s : kStates)
        if (s.value == e.state) v.Set("state", s.name);
    if (!v.Find("state")) v.Set("state", "active");
    v.Set("effect", EffectToText(e.effect));
    if (e.format) {
        Value f = Value::Object();
        f.Set("channels", static_cast<uint32_t>(e.format->channels));
        if (e.format->channelMask) f.Set("channelMask", e.format->channelMask);
        if (e.format->sampleRate != 48000) f.Set("sampleRate", e.format->sampleRate);
        v.Set("format", std::move(f));
    }
    if (e.fullRangeSpeakers) v.Set("fullRangeSpeakers", *e.fullRangeSpeakers);
    if (e.volume) {
        Value vol = Value::Object();
        vol.Set("master", e.volume->master);
        vol.Set("mute", e.volume->mute);
        Value ch = Value::Array();
        for (float c : e.volume->channels) ch.Push(c);
        vol.Set("channels", std::move(ch));
        v.Set("volume", std::move(vol));
    } else {
        v.Set("volume", Value());
    }
    if (!e.topology) v.Set("topology", false);
    if (e.channelConfig != (e.flow == platform::kRender)) v.Set("channelConfig", e.channelConfig);
    if (!e.jacks.empty()) {
        Value jacks = Value::Array();
        for (const JackDescription& j : e.jacks) {
            Value o = Value::Object();
            o.Set("channelMapping", j.channelMapping);
            o.Set("color", j.color);
            o.Set("connectionType", j.connectionType);
            o.Set("geoLocation", j.geoLocation);
            o.Set("genLocation", j.genLocation);
            o.Set("portConnection", j.portConnection);
            o.Set("isConnected", j.isConnected);
            jacks.Push(std::move(o));
        }
        v.Set("jacks", std::move(jacks));
    }
    if (!e.controls.empty()) {
        Value controls = Value::Array();
        for (const ControlDesc& c : e.controls) {
            Value o = Value::Object();
            static constexpr const char* kKinds[] = {"agc", "loudness", "volume", "other"};
            o.Set("kind", kKinds[static_cast<int>(c.kind)]);
            o.Set("name", Text(c.name));
            if (c.kind == ControlDesc::Kind::Agc || c.kind == ControlDesc::Kind::Loudness) o.Set("enabled", c.enabled);
            if (c.kind == ControlDesc::Kind::Volume) {
                o.Set("channels", c.channels);
                o.Set("minDb", c.minDb);
                o.Set("maxDb", c.maxDb);
                o.Set("stepDb", c.stepDb);
                o.Set("levelDb", c.levelDb);
            }
            controls.Push(std::move(o));
        }
        v.Set("controls", std::move(controls));
    }
    if (e.status) {
        Value s = Value::Object();
        s.Set("serial", e.status->serial);
        Value levels = Value::Array();
        for (int32_t l : e.status->levels) levels.Push(l);
        s.Set("levels", std::move(levels));
        s.Set("processingState", e.status->processingState);
        s.Set("processingValue", e.status->processingValue);
        if (!e.status->meterA.empty()) s.Set("meterA", Hex(e.status->meterA));
        if (!e.status->meterB.empty()) s.Set("meterB", Hex(e.status->meterB));
        v.Set("status", std::move(s));
    }
    return v;
}

Value WriteDefaults(const MachineDesc& m) {
    Value v = Value::Object();
    for (int flow = 0; flow < 2; ++flow) {
        const auto& d = m.defaults[flow];
        if (d[0] == d[1] && d[1] == d[2]) {
            v.Set(kFlowNames[flow], d[0] ? Text(*d[0]) : Value());
            continue;
        }
        Value roles = Value::Object();
        for (int role = 0; role < 3; ++role) roles.Set(kRoleNames[role], d[role] ? Text(*d[role]) : Value());
        v.Set(kFlowNames[flow], std::move(roles));
    }
    return v;
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

PartDesc DescOf(const ControlDesc& c) {
    switch (c.kind) {
    case ControlDesc::Kind::Agc:
        return Subunit(platform::kNodeTypeAgc, c.name).Enabled(c.enabled);
    case ControlDesc::Kind::Loudness:
        return Subunit(platform::kNodeTypeLoudness, c.name).Enabled(c.enabled);
    case ControlDesc::Kind::Volume: {
        PartDesc s = VolumeNode(c.name, c.channels, c.minDb, c.maxDb, c.stepDb);
        s.levelDb = c.levelDb;
        return s;
    }
    case ControlDesc::Kind::Other:
        break;
    }
    return Subunit(platform::Guid{}, c.name);
}

bool SameJacks(const std::vector<JackDescription>& a, const std::vector<JackDescription>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(JackDescription)) != 0) return false;
    return true;
}

// Whether two control lists describe the same parts (values aside).
bool SameShape(const std::vector<ControlDesc>& a, const std::vector<ControlDesc>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].name != b[i].name || a[i].channels != b[i].channels ||
            a[i].minDb != b[i].minDb || a[i].maxDb != b[i].maxDb || a[i].stepDb != b[i].stepDb)
            return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> StatusDesc::Blob() const {
    std::vector<uint8_t> b(472, 0);
    for (size_t i = 0; i < levels.size(); ++i) PutU32(b, i * 4, static_cast<uint32_t>(levels[i]));
    std::copy(meterA.begin(), meterA.begin() + static_cast<long>(std::min<size_t>(meterA.size(), 136)), b.begin() + 32);
    std::copy(meterB.begin(), meterB.begin() + static_cast<long>(std::min<size_t>(meterB.size(), 296)),
              b.begin() + 168);
    PutU32(b, 464, processingState);
    PutU32(b, 468, processingValue);
    return b;
}

EndpointDesc* MachineDesc::Find(std::u16string_view id) {
    for (EndpointDesc& e : endpoints)
        if (detail::EqualsIgnoreCase(e.id, id)) return &e;
    return nullptr;
}

const EndpointDesc* MachineDesc::Find(std::u16string_view id) const { return const_cast<MachineDesc*>(this)->Find(id); }

std::optional<MachineDesc> Parse(std::string_view text, std::string* error) {
    std::string parseError;
    std::optional<Value> doc = json::Parse(text, &parseError);
    if (!doc) {
        if (error) *error = parseError;
        return std::nullopt;
    }
    if (error) error->clear();
    Reader r(error);
    MachineDesc m;
    if (!r.Members(*doc, "machine",
                   {"orvoMachine", "generation", "source", "endpoints", "defaults", "waveOut", "waveIn"}))
        return std::nullopt;
    const Value* version = doc->Find("orvoMachine");
    if (!version || !version->IsNumber() || version->AsNumber() != 1) {
        r.Fail("machine", "not a machine file (\"orvoMachine\": 1 is missing)");
        return std::nullopt;
    }
    if (!r.Whole(*doc, "machine", "generation", m.generation)) return std::nullopt;
    if (const Value* source = doc->Find("source"); source && source->IsString()) m.source = source->AsString();
    if (const Value* eps = doc->Find("endpoints")) {
        if (!eps->IsArray()) {
            r.Fail("endpoints", "expected an array");
            return std::nullopt;
        }
        for (size_t i = 0; i < eps->Items().size(); ++i) {
            EndpointDesc e;
            const std::string path = "endpoints[" + std::to_string(i) + "]";
            if (!ReadEndpoint(r, eps->Items()[i], path, e)) return std::nullopt;
            if (m.Find(e.id)) {
                r.Fail(path + ".id", "the id " + ToUtf8(e.id) + " is used twice");
                return std::nullopt;
            }
            m.endpoints.push_back(std::move(e));
        }
    }
    if (const Value* d = doc->Find("defaults"); d && !ReadDefaults(r, *d, m)) return std::nullopt;
    for (int dir = 0; dir < 2; ++dir) {
        const char* name = dir ? "waveIn" : "waveOut";
        const Value* w = doc->Find(name);
        if (!w) continue;
        if (!w->IsArray()) {
            r.Fail(name, "expected an array of endpoint ids");
            return std::nullopt;
        }
        for (const Value& id : w->Items()) {
            if (!id.IsString()) {
                r.Fail(name, "expected an array of endpoint ids");
                return std::nullopt;
            }
            m.wave[dir].push_back(ToUtf16(id.AsString()));
        }
    }
    return m;
}

std::string Write(const MachineDesc& machine) {
    Value doc = Value::Object();
    doc.Set("orvoMachine", 1);
    if (machine.generation) doc.Set("generation", machine.generation);
    if (!machine.source.empty()) doc.Set("source", machine.source);
    Value eps = Value::Array();
    for (const EndpointDesc& e : machine.endpoints) eps.Push(WriteEndpoint(e));
    doc.Set("endpoints", std::move(eps));
    doc.Set("defaults", WriteDefaults(machine));
    for (int dir = 0; dir < 2; ++dir) {
        Value w = Value::Array();
        for (const auto& id : machine.wave[dir]) w.Push(Text(id));
        doc.Set(dir ? "waveIn" : "waveOut", std::move(w));
    }
    return json::Write(doc);
}

// ---- building

Builder::Built* Builder::Find(std::u16string_view id) {
    for (auto& [key, b] : built_)
        if (detail::EqualsIgnoreCase(key, id)) return &b;
    return nullptr;
}

const Builder::Built* Builder::Find(std::u16string_view id) const { return const_cast<Builder*>(this)->Find(id); }

void Builder::AddEndpoint(const EndpointDesc& e) {
    Machine& m = Machine::Get();
    Endpoint ep = m.Add(e.flow, e.id, e.description, e.adapter);
    Built b{ep, std::nullopt, {}};
    if (!e.effect.empty()) {
        if (e.flow == platform::kCapture)
            ep.PreMixEffect(e.effect);
        else
            ep.PostMixEffect(e.effect);
    }
    if (e.format) ep.DeviceFormat(e.format->channels, e.format->channelMask, e.format->sampleRate);
    if (e.fullRangeSpeakers) ep.FullRangeSpeakers(*e.fullRangeSpeakers);
    if (e.volume)
        ep.Volume(e.volume->master, e.volume->mute, e.volume->channels);
    else
        ep.NoVolume();
    if (e.topology) {
        Connection c = ep.Topology().Connector();
        Part adapter = c.AdapterPart();
        if (!e.jacks.empty()) adapter.Jacks(e.jacks);
        adapter.ChannelConfig(e.channelConfig);
        b.adapter = adapter;
        std::vector<PartDesc> chain;
        for (const ControlDesc& control : e.controls) chain.push_back(DescOf(control));
        if (!chain.empty()) b.controls = e.flow == platform::kCapture ? c.Downstream(chain) : c.Upstream(chain);
    } else {
        ep.NoTopology();
    }
    if (e.status) ep.Status(e.status->Blob());
    if (e.state != platform::kStateActive) ep.SetState(e.state);
    built_.emplace_back(e.id, std::move(b));
    if (hook_) hook_(e.id);
}

void Builder::Build(const MachineDesc& machine) {
    Machine& m = Machine::Get();
    for (const EndpointDesc& e : machine.endpoints) AddEndpoint(e);
    for (int flow = 0; flow < 2; ++flow)
        for (int role = 0; role < 3; ++role)
            if (machine.defaults[flow][role])
                m.SetDefault(static_cast<Flow>(flow), kRoles[role], machine.defaults[flow][role]->c_str());
    for (const auto& id : machine.wave[0]) m.AddWaveOut(id);
    for (const auto& id : machine.wave[1]) m.AddWaveIn(id);
}

void Builder::ApplyEndpoint(const EndpointDesc& from, const EndpointDesc& to) {
    Built* b = Find(to.id);
    if (!b) return;
    Endpoint& ep = b->endpoint;
    const bool record = to.flow == platform::kCapture;
    if (from.description != to.description) ep.Description(to.description);
    if (from.adapter != to.adapter) ep.AdapterName(to.adapter);
    if (from.effect != to.effect) {
        const PropertyKey& key = record ? platform::kPkeyFxPreMixEffectClsid : platform::kPkeyFxPostMixEffectClsid;
        if (to.effect.empty())
            ep.ClearProperty(key);
        else
            ep.Property(key, LpWStr(to.effect));
    }
    if (from.format != to.format) {
        if (to.format)
            ep.DeviceFormat(to.format->channels, to.format->channelMask, to.format->sampleRate);
        else
            ep.ClearProperty(platform::kPkeyAudioEngineDeviceFormat);
    }
    if (from.fullRangeSpeakers != to.fullRangeSpeakers) {
        if (to.fullRangeSpeakers)
            ep.FullRangeSpeakers(*to.fullRangeSpeakers);
        else
            ep.ClearProperty(platform::kPkeyAudioEndpointFullRangeSpeakers);
    }
    if (from.volume != to.volume) {
        if (!to.volume) {
            ep.NoVolume();
        } else if (ep.Master() != to.volume->master || ep.Muted() != to.volume->mute ||
                   ep.Channels() != to.volume->channels) {
            ep.Volume(to.volume->master, to.volume->mute, to.volume->channels);
        }
    }
    if (!SameJacks(from.jacks, to.jacks) && b->adapter) b->adapter->Jacks(to.jacks);
    // Values follow the file; a changed set of parts would need a new topology,
    // which only a new endpoint (or a reload of the machine) gets.
    if (SameShape(from.controls, to.controls) && b->controls.size() == to.controls.size()) {
        for (size_t i = 0; i < to.controls.size(); ++i) {
            const ControlDesc& c = to.controls[i];
            Part& part = b->controls[i];
            if (c.kind == ControlDesc::Kind::Agc || c.kind == ControlDesc::Kind::Loudness) {
                if (from.controls[i].enabled != c.enabled && part.Enabled() != c.enabled) part.SetEnabled(c.enabled);
            } else if (c.kind == ControlDesc::Kind::Volume && from.controls[i].levelDb != c.levelDb) {
                for (uint32_t ch = 0; ch < c.channels; ++ch)
                    if (part.Level(ch) != c.levelDb) part.SetLevel(ch, c.levelDb);
            }
        }
    }
    if (from.status != to.status) {
        if (to.status)
            ep.Status(to.status->Blob());
        else
            ep.ClearProperty(platform::kPkeyOrvoStatus);
    }
    if (from.state != to.state && ep.State() != to.state) ep.SetState(to.state);
}

void Builder::Apply(const MachineDesc& from, const MachineDesc& to) {
    Machine& m = Machine::Get();
    for (const EndpointDesc& e : from.endpoints) {
        if (to.Find(e.id)) continue;
        for (auto it = built_.begin(); it != built_.end(); ++it) {
            if (detail::EqualsIgnoreCase(it->first, e.id)) {
                it->second.endpoint.Remove();
                built_.erase(it);
                break;
            }
        }
    }
    for (const EndpointDesc& e : to.endpoints) {
        const EndpointDesc* old = from.Find(e.id);
        if (!old || old->flow != e.flow) {
            if (!Find(e.id)) AddEndpoint(e);
        } else {
            ApplyEndpoint(*old, e);
        }
    }
    for (int flow = 0; flow < 2; ++flow) {
        for (int role = 0; role < 3; ++role) {
            const auto& target = to.defaults[flow][role];
            if (from.defaults[flow][role] == target) continue;
            if (m.Default(static_cast<Flow>(flow), kRoles[role]) == target) continue;
            m.SetDefault(static_cast<Flow>(flow), kRoles[role], target ? target->c_str() : nullptr);
        }
    }
    for (int dir = 0; dir < 2; ++dir) {
        const auto& a = from.wave[dir];
        const auto& b = to.wave[dir];
        for (size_t d = 0; d < b.size(); ++d) {
            if (d < a.size()) {
                if (a[d] != b[d]) WaveDevice(dir, static_cast<uint32_t>(d)).InstanceId(b[d]);
            } else if (dir == 0) {
                m.AddWaveOut(b[d]);
            } else {
                m.AddWaveIn(b[d]);
            }
        }
    }
}

void Builder::Capture(EndpointDesc& e) const {
    const Built* b = Find(e.id);
    if (!b) return;
    if (e.volume) {
        e.volume->master = b->endpoint.Master();
        e.volume->mute = b->endpoint.Muted();
        e.volume->channels = b->endpoint.Channels();
    }
    if (b->controls.size() != e.controls.size()) return;
    for (size_t i = 0; i < e.controls.size(); ++i) {
        ControlDesc& c = e.controls[i];
        if (c.kind == ControlDesc::Kind::Agc || c.kind == ControlDesc::Kind::Loudness)
            c.enabled = b->controls[i].Enabled();
        else if (c.kind == ControlDesc::Kind::Volume)
            c.levelDb = b->controls[i].Level(0);
    }
}

// ---- generated presets

namespace {

struct PresetValues {
    const char* name;
    int32_t dynamics, brilliance, solo, deepBass, contrast, width, ambience, reflections;
    std::array<int32_t, 7> gains;
};

// Reference presets for a machine nobody set up: a flat one first (the one
// every new endpoint starts from), then the usual listening situations.
constexpr PresetValues kPresets[] = {
    {"Flat", 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, -6}},
    {"Music", 40, 30, 0, 35, 20, 30, 20, 10, {3, 2, 0, 0, 1, 2, -4}},
    {"Movie", 60, 20, 0, 50, 30, 45, 40, 30, {4, 3, 0, 0, 0, 1, -5}},
    {"Game", 50, 40, 0, 40, 40, 40, 30, 20, {2, 2, 1, 1, 2, 3, -4}},
    {"Voice", 30, 50, 60, 0, 50, 0, 0, 0, {-4, -2, 2, 4, 3, 1, -6}},
    {"Night", 80, 10, 20, 10, 10, 10, 10, 0, {-2, -1, 0, 1, 1, 0, -6}},
    {"Live", 40, 30, 0, 30, 20, 60, 70, 60, {2, 1, 0, 1, 2, 2, -3}},
    {"Jazz", 30, 35, 0, 25, 15, 35, 25, 20, {2, 1, 0, 1, 2, 3, -3}},
    {"Rock", 50, 45, 0, 45, 35, 35, 20, 10, {4, 3, -1, 0, 2, 4, -2}},
    {"Classical", 20, 25, 0, 20, 10, 50, 45, 40, {1, 1, 0, 0, 1, 2, -4}},
};

std::vector<uint8_t> PresetFile(const PresetValues& p, int number) {
    std::vector<uint8_t> bytes(2148, 0);
    const std::string header = number ? "OrvoComm64 reference preset " + std::to_string(number) + ": " + p.name
                                      : std::string("OrvoComm64 base preset");
    std::copy(header.begin(), header.end(), bytes.begin());
    const std::array<int32_t, 7> freqs{60, 120, 250, 750, 2500, 7500, 12000};
    bool shaped = false;
    for (size_t i = 0; i + 1 < p.gains.size(); ++i) shaped = shaped || p.gains[i] != 0;
    std::vector<int32_t> words{p.dynamics, p.brilliance, p.solo,        p.deepBass,    p.contrast,
                               p.width,    p.ambience,   p.reflections, shaped ? 1 : 0};
    words.insert(words.end(), freqs.begin(), freqs.end());
    for (int i = 0; i < 7; ++i) words.push_back(10);
    words.insert(words.end(), p.gains.begin(), p.gains.end());
    words.insert(words.end(), {0, 40, 62, 12});
    for (size_t w = 0; w < words.size(); ++w) PutU32(bytes, 2012 + w * 4, static_cast<uint32_t>(words[w]));
    return bytes;
}

void WriteIfMissing(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    const std::filesystem::path tmp = path.string() + ".~" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return;
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::filesystem::remove(tmp, ec);
}

}  // namespace

void WriteGeneratedPresets(const std::string& hostFolder) {
    std::error_code ec;
    std::filesystem::create_directories(hostFolder, ec);
    for (int n = 1; n <= 10; ++n)
        WriteIfMissing(std::filesystem::path(hostFolder) / ("RefPreset" + std::to_string(n) + ".OVP"),
                       PresetFile(kPresets[n - 1], n));
    WriteIfMissing(std::filesystem::path(hostFolder) / "BasePreset.OVP", PresetFile(kPresets[0], 0));
}

}  // namespace file

bool LoadMachine(std::string_view machineFileText, std::string* error) {
    std::optional<file::MachineDesc> desc = file::Parse(machineFileText, error);
    if (!desc) return false;
    Machine::Get().Reset();
    file::Builder().Build(*desc);
    return true;
}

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
