/*
 * Turns a parsed machine description into live simulated audio devices, keeps them in step when
 * the description changes, and writes a set of default preset files. LoadMachine parses text,
 * resets the shared Machine and hands the description to a Builder, which creates endpoints first
 * and then the defaults and wave devices. The Builder records what it created in built_, and Apply
 * and Capture look endpoints up there, so they only act on endpoints that the same Builder made.
 * Apply pushes differences from the description to the devices, while Capture copies live values
 * back.
 */
#include "platform/sim/sim_build.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace file {

namespace {

using platform::JackDescription;

// The order matters: the second index of MachineDesc::defaults is a position in this array, in
// Build and in Apply.
constexpr Role kRoles[] = {platform::kConsole, platform::kMultimedia, platform::kCommunications};

// Writes v low byte first, whatever the host byte order. The caller must make sure that four bytes
// exist from at onwards.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every control yields exactly one part, even kind Other, which becomes a subunit with an all-zero
// type. That keeps the built parts at the same indexes as the controls in the description, which
// ApplyEndpoint and Capture rely on.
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

// Compares raw bytes, in order, so the same jacks listed in another order count as a change.
bool SameJacks(const std::vector<JackDescription>& a, const std::vector<JackDescription>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(JackDescription)) != 0) return false;
    return true;
}

// Whether two control lists describe the same parts (values aside).
bool SameShape(const std::vector<ControlDesc>& a, const std::vector<ControlDesc>& b) {
    // The enabled flag and levelDb are left out on purpose, since those can be set on existing
    // parts. Order counts, because parts are matched by index.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].name != b[i].name || a[i].channels != b[i].channels ||
            a[i].minDb != b[i].minDb || a[i].maxDb != b[i].maxDb || a[i].stepDb != b[i].stepDb)
            return false;
    }
    return true;
}

}  // namespace

// ---- building

Builder::Built* Builder::Find(std::u16string_view id) {
    // Ids match without regard to case. The result points into built_, so don't hold it across a
    // call that adds or erases entries.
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
    // An absent volume or topology is switched off explicitly rather than left at whatever Add set
    // up.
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
        // The control chain hangs off the connector in the direction that fits the flow:
        // downstream for capture, upstream otherwise. The returned parts are kept so that later
        // updates can reach them.
        if (!chain.empty()) b.controls = e.flow == platform::kCapture ? c.Downstream(chain) : c.Upstream(chain);
    } else {
        ep.NoTopology();
    }
    if (e.status) ep.Status(e.status->Blob());
    if (e.state != platform::kStateActive) ep.SetState(e.state);
    // The entry is stored before the hook runs, so a hook that looks the endpoint up through this
    // Builder finds it.
    built_.emplace_back(e.id, std::move(b));
    if (hook_) hook_(e.id);
}

void Builder::Build(const MachineDesc& machine) {
    Machine& m = Machine::Get();
    // Endpoints come first because the defaults below refer to them by id.
    for (const EndpointDesc& e : machine.endpoints) AddEndpoint(e);
    for (int flow = 0; flow < 2; ++flow)
        for (int role = 0; role < 3; ++role)
            if (machine.defaults[flow][role])
                m.SetDefault(static_cast<Flow>(flow), kRoles[role], machine.defaults[flow][role]->c_str());
    for (const auto& id : machine.wave[0]) m.AddWaveOut(id);
    for (const auto& id : machine.wave[1]) m.AddWaveIn(id);
}

// A setting is touched only if it differs between the two descriptions, so a live change survives
// an update that leaves that setting alone. Where the live value can be read, it is compared too,
// and a device already at the target gets no repeated call.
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
            // Any changed field brings the whole volume along: if only mute changed in the
            // description, a master level altered live is also set back to the described one.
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
                // Channels are checked one by one. With live levels of -6 and -10 and a new level
                // of -6, only the second channel is set.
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
    // Removals run first, then additions and edits, then defaults, so a new default can name an
    // endpoint added in this same pass.
    for (const EndpointDesc& e : from.endpoints) {
        if (to.Find(e.id)) continue;
        for (auto it = built_.begin(); it != built_.end(); ++it) {
            if (detail::EqualsIgnoreCase(it->first, e.id)) {
                it->second.endpoint.Remove();
                built_.erase(it);
                // The erase invalidates the iterator, so the loop has to stop here.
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
            // A default that is the same in both descriptions is skipped, which keeps one chosen
            // live. The next check skips a target that is already in force.
            if (from.defaults[flow][role] == target) continue;
            if (m.Default(static_cast<Flow>(flow), kRoles[role]) == target) continue;
            m.SetDefault(static_cast<Flow>(flow), kRoles[role], target ? target->c_str() : nullptr);
        }
    }
    for (int dir = 0; dir < 2; ++dir) {
        const auto& a = from.wave[dir];
        const auto& b = to.wave[dir];
        // Wave devices are matched by position, not by id. Going from {X, Y} to {X, Z, W} leaves
        // device 0 alone, gives device 1 the id Z and adds W.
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

// Overwrites only values the description already has: an absent volume stays absent. An unknown id
// leaves e unchanged.
void Builder::Capture(EndpointDesc& e) const {
    const Built* b = Find(e.id);
    if (!b) return;
    if (e.volume) {
        e.volume->master = b->endpoint.Master();
        e.volume->mute = b->endpoint.Muted();
        e.volume->channels = b->endpoint.Channels();
    }
    // With differing counts the indexes can't be paired, so the controls keep their described
    // values; the volume has been copied by then.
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

// The entries of gains pair by index with the freqs array in PresetFile.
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

// Lays out a text header at the start and 34 little-endian words from offset 2012, which end
// exactly at 2012 + 34 * 4 = 2148. Adding a word means enlarging the buffer, or PutU32 would write
// past its end. A number of 0 selects the base header.
std::vector<uint8_t> PresetFile(const PresetValues& p, int number) {
    std::vector<uint8_t> bytes(2148, 0);
    const std::string header = number ? "OrvoComm64 reference preset " + std::to_string(number) + ": " + p.name
                                      : std::string("OrvoComm64 base preset");
    std::copy(header.begin(), header.end(), bytes.begin());
    const std::array<int32_t, 7> freqs{60, 120, 250, 750, 2500, 7500, 12000};
    bool shaped = false;
    // The last gain is left out of the test. Flat has -6 there and zeros elsewhere, so its flag
    // stays 0, while Music starts with 3 and gets 1.
    for (size_t i = 0; i + 1 < p.gains.size(); ++i) shaped = shaped || p.gains[i] != 0;
    // The order of these words is the file layout: dynamics lands at 2012, the shaped flag at 2044
    // and the first gain at 2104.
    std::vector<int32_t> words{p.dynamics, p.brilliance, p.solo,        p.deepBass,    p.contrast,
                               p.width,    p.ambience,   p.reflections, shaped ? 1 : 0};
    words.insert(words.end(), freqs.begin(), freqs.end());
    for (int i = 0; i < 7; ++i) words.push_back(10);
    words.insert(words.end(), p.gains.begin(), p.gains.end());
    words.insert(words.end(), {0, 40, 62, 12});
    // Negative values go through the cast as two's complement, so -6 is stored as FA FF FF FF.
    for (size_t w = 0; w < words.size(); ++w) PutU32(bytes, 2012 + w * 4, static_cast<uint32_t>(words[w]));
    return bytes;
}

// An existing file is never overwritten, so edited presets are kept. The process id in the
// temporary name keeps two processes from writing to the same temporary file.
void WriteIfMissing(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    const std::filesystem::path tmp = path.string() + ".~" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return;
    }
    // The inner block has closed the stream by now, so the final name appears only once the
    // content is written out.
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::filesystem::remove(tmp, ec);
}

}  // namespace

void WriteGeneratedPresets(const std::string& hostFolder) {
    std::error_code ec;
    std::filesystem::create_directories(hostFolder, ec);
    // File numbers start at 1 and the table at 0, so RefPreset1 is Flat and RefPreset10 is
    // Classical. The bound must match the length of kPresets.
    for (int n = 1; n <= 10; ++n)
        WriteIfMissing(std::filesystem::path(hostFolder) / ("RefPreset" + std::to_string(n) + ".OVP"),
                       PresetFile(kPresets[n - 1], n));
    WriteIfMissing(std::filesystem::path(hostFolder) / "BasePreset.OVP", PresetFile(kPresets[0], 0));
}

}  // namespace file

bool LoadMachine(std::string_view machineFileText, std::string* error) {
    std::optional<file::MachineDesc> desc = file::Parse(machineFileText, error);
    // Parsing comes before the reset, so text that fails to parse leaves the current machine as it
    // was.
    if (!desc) return false;
    Machine::Get().Reset();
    // This Builder and its records end with the statement. Updating through Apply takes a Builder
    // that is kept after its Build.
    file::Builder().Build(*desc);
    return true;
}

}  // namespace orvo::sim
