#include "dump_capture.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/sim/sim_text.h"

namespace orvoctl {

namespace {

namespace platform = orvo::platform;
namespace file = orvo::sim::file;
using platform::Ref;

// How far a chain of parts is followed. An adapter's chain is a few parts
// long, a machine file's may be any length; only a topology whose parts lead
// back to themselves goes on for ever, and the seam gives parts no identity
// to tell that by, so the walk stops at a length no real chain comes near.
constexpr size_t kMaxChain = 4096;

uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

bool Property(platform::PropertyStore& store, const platform::PropertyKey& key, platform::PropVariant& out) {
    return store.GetValue(key, out) && out.type != platform::VarType::Empty && out.hasPayload;
}

void ReadProperties(platform::Device& device, file::EndpointDesc& e) {
    Ref<platform::PropertyStore> store;
    if (!device.OpenPropertyStore(store)) return;
    platform::PropVariant v;
    e.description.clear();
    e.adapter.clear();
    if (Property(*store, platform::kPkeyDeviceDesc, v) && v.type == platform::VarType::LpWStr) e.description = v.str;
    if (Property(*store, platform::kPkeyDeviceInterfaceFriendlyName, v) && v.type == platform::VarType::LpWStr)
        e.adapter = v.str;
    const platform::PropertyKey& effect =
        e.flow == platform::kCapture ? platform::kPkeyFxPreMixEffectClsid : platform::kPkeyFxPostMixEffectClsid;
    if (Property(*store, effect, v) && v.type == platform::VarType::LpWStr) e.effect = v.str;
    // WAVEFORMATEX (+ the extensible part): channels at 2, rate at 4, the channel mask at 20.
    if (Property(*store, platform::kPkeyAudioEngineDeviceFormat, v) && v.type == platform::VarType::Blob &&
        v.blob.size() >= 16) {
        file::FormatDesc f;
        f.channels = U16(v.blob, 2);
        f.sampleRate = U32(v.blob, 4);
        if (U16(v.blob, 0) == 0xFFFE && v.blob.size() >= 24 && U16(v.blob, 16) >= 22) f.channelMask = U32(v.blob, 20);
        e.format = f;
    }
    if (Property(*store, platform::kPkeyAudioEndpointFullRangeSpeakers, v) && v.type == platform::VarType::UI4)
        e.fullRangeSpeakers = v.ui4;
    if (Property(*store, platform::kPkeyOrvoStatus, v) && v.type == platform::VarType::Blob && v.blob.size() >= 472) {
        file::StatusDesc s;
        s.serial = 1;  // the file's own count of publications; the record itself has none
        for (size_t i = 0; i < 8; ++i) s.levels[i] = static_cast<int32_t>(U32(v.blob, i * 4));
        s.meterA.assign(v.blob.begin() + 32, v.blob.begin() + 168);
        s.meterB.assign(v.blob.begin() + 168, v.blob.begin() + 464);
        // All-zero meters are what a file without them gives.
        if (std::all_of(s.meterA.begin(), s.meterA.end(), [](uint8_t b) { return b == 0; })) s.meterA.clear();
        if (std::all_of(s.meterB.begin(), s.meterB.end(), [](uint8_t b) { return b == 0; })) s.meterB.clear();
        s.processingState = U32(v.blob, 464);
        s.processingValue = U32(v.blob, 468);
        e.status = s;
    }
}

void ReadVolume(platform::Device& device, file::EndpointDesc& e) {
    e.volume.reset();
    Ref<platform::EndpointVolume> volume;
    if (!device.ActivateEndpointVolume(volume)) return;
    file::VolumeDesc v;
    if (!volume->GetMasterVolumeLevelScalar(v.master)) return;
    // Some implementations give the master volume only: a mute or channel
    // count that cannot be read is taken as unmuted and as the format's
    // channels, a channel that cannot be read as the master volume.
    int32_t mute = 0;
    v.mute = volume->GetMute(mute) && mute != 0;
    uint32_t channels = 0;
    if (!volume->GetChannelCount(channels) || channels == 0) channels = e.format ? e.format->channels : 2;
    v.channels.clear();
    for (uint32_t c = 0; c < channels && c < 32; ++c) {
        float level = v.master;
        if (!volume->GetChannelVolumeLevelScalar(c, level)) level = v.master;
        v.channels.push_back(level);
    }
    e.volume = v;
}

// One part of an adapter's chain as the file describes it; nothing for a
// part that ends the chain (a connector).
std::optional<file::ControlDesc> ControlOf(platform::Part& part) {
    platform::PartType type{};
    if (!part.GetPartType(type) || type != platform::PartType::Subunit) return std::nullopt;
    file::ControlDesc c;
    platform::Guid subtype;
    part.GetSubType(subtype);
    part.GetName(c.name);
    Ref<platform::OnOffControl> onOff;
    Ref<platform::VolumeLevel> level;
    if (subtype == platform::kNodeTypeAgc || subtype == platform::kNodeTypeLoudness) {
        c.kind = subtype == platform::kNodeTypeAgc ? file::ControlDesc::Kind::Agc : file::ControlDesc::Kind::Loudness;
        const platform::ControlInterface which = subtype == platform::kNodeTypeAgc
                                                     ? platform::ControlInterface::AutoGainControl
                                                     : platform::ControlInterface::Loudness;
        if (part.ActivateOnOff(which, onOff)) onOff->GetEnabled(c.enabled);
    } else if (subtype == platform::kNodeTypeVolume && part.ActivateVolumeLevel(level)) {
        c.kind = file::ControlDesc::Kind::Volume;
        level->GetChannelCount(c.channels);
        level->GetLevelRange(0, c.minDb, c.maxDb, c.stepDb);
        level->GetLevel(0, c.levelDb);
    } else {
        c.kind = file::ControlDesc::Kind::Other;
    }
    return c;
}

void ReadTopology(platform::Device& device, file::EndpointDesc& e, std::vector<std::string>* notes) {
    e.channelConfig = false;
    Ref<platform::DeviceTopology> topology;
    Ref<platform::Connector> own, other;
    Ref<platform::Part> part;
    if (!device.ActivateDeviceTopology(topology)) {
        e.topology = false;
        return;
    }
    e.topology = true;
    if (!topology->GetConnector(0, own) || !own->GetConnectedTo(other) || !other->AsPart(part)) return;
    Ref<platform::JackDescriptionSource> jacks;
    uint32_t count = 0;
    if (part->ActivateJackDescription(jacks) && jacks->GetJackCount(count)) {
        for (uint32_t j = 0; j < count; ++j) {
            platform::JackDescription d;
            if (jacks->GetJackDescription(j, d)) e.jacks.push_back(d);
        }
    }
    Ref<platform::ChannelConfig> config;
    e.channelConfig = part->ActivateChannelConfig(config);
    // The chain the library walks: upstream (incoming) on playback, downstream on record.
    const bool record = e.flow == platform::kCapture;
    for (;;) {
        Ref<platform::PartsList> list;
        Ref<platform::Part> next;
        uint32_t n = 0;
        if (!(record ? part->EnumPartsOutgoing(list) : part->EnumPartsIncoming(list)) || !list->GetCount(n) || n == 0 ||
            !list->GetPart(0, next))
            break;
        std::optional<file::ControlDesc> c = ControlOf(*next);
        if (!c) break;
        if (e.controls.size() == kMaxChain) {
            if (notes)
                notes->push_back("the chain of parts of " + orvo::sim::ToUtf8(e.id) + " goes on past " +
                                 std::to_string(kMaxChain) +
                                 " parts (do its parts lead back to themselves?); it is cut there");
            break;
        }
        e.controls.push_back(*c);
        part = next;
    }
}

}  // namespace

std::optional<file::MachineDesc> CaptureMachine(std::string* error, std::vector<std::string>* notes) {
    platform::System& sys = platform::Sys();
    sys.InitComThread();
    Ref<platform::DeviceEnumerator> enumerator;
    if (!sys.CreateDeviceEnumerator(enumerator)) {
        if (error) *error = "the platform's device enumerator cannot be created";
        return std::nullopt;
    }
    constexpr uint32_t kEveryState =
        platform::kStateActive | platform::kStateDisabled | platform::kStateNotPresent | platform::kStateUnplugged;
    file::MachineDesc m;
    // Playback endpoints, then record endpoints, each in the platform's order.
    for (platform::Flow flow : {platform::kRender, platform::kCapture}) {
        Ref<platform::DeviceCollection> list;
        uint32_t count = 0;
        if (!enumerator->EnumAudioEndpoints(flow, kEveryState, list) || !list->GetCount(count)) {
            if (error) *error = "the platform's device enumerator cannot list the endpoints";
            return std::nullopt;
        }
        for (uint32_t i = 0; i < count; ++i) {
            Ref<platform::Device> device;
            file::EndpointDesc e;
            e.flow = flow;
            if (!list->Item(i, device) || !device->GetId(e.id) || !device->GetState(e.state)) continue;
            ReadProperties(*device, e);
            ReadVolume(*device, e);
            ReadTopology(*device, e, notes);
            m.endpoints.push_back(std::move(e));
        }
    }
    for (int flow = 0; flow < 2; ++flow) {
        for (int role = 0; role < 3; ++role) {
            Ref<platform::Device> device;
            std::u16string id;
            if (enumerator->GetDefaultAudioEndpoint(static_cast<platform::Flow>(flow),
                                                    static_cast<platform::Role>(role), device) &&
                device->GetId(id))
                m.defaults[flow][role] = id;
        }
    }
    for (int dir = 0; dir < 2; ++dir) {
        const uint32_t n = sys.WaveGetNumDevs(dir);
        for (uint32_t d = 0; d < n && d < 256; ++d) {
            uint32_t bytes = 0;
            std::u16string id;
            if (sys.WaveMessage(dir, d, platform::kDrvQueryFunctionInstanceIdSize, reinterpret_cast<uintptr_t>(&bytes),
                                0) == platform::kMmsyserrNoError &&
                bytes >= 2 && bytes <= 4096) {
                std::u16string buffer(bytes / 2, u'\0');
                if (sys.WaveMessage(dir, d, platform::kDrvQueryFunctionInstanceId,
                                    reinterpret_cast<uintptr_t>(buffer.data()), bytes) == platform::kMmsyserrNoError)
                    id = buffer.c_str();
            }
            m.wave[dir].push_back(id);
        }
    }
    return m;
}

#if defined(_WIN32)
// (On Linux the machine file tells it: sim.cpp. The tool's own copy of the
// simulated machine must not start beside the library's in one process.)
ChannelConfigPath FindChannelConfig(const std::string& endpointId) {
    ChannelConfigPath path;
    platform::System& sys = platform::Sys();
    sys.InitComThread();
    Ref<platform::DeviceEnumerator> enumerator;
    Ref<platform::Device> device;
    const std::u16string id = orvo::sim::ToUtf16(endpointId);
    if (!sys.CreateDeviceEnumerator(enumerator) || !enumerator->GetDevice(id.c_str(), device)) return path;
    path.found = true;
    Ref<platform::DeviceTopology> topology;
    Ref<platform::Connector> own, other;
    Ref<platform::Part> part;
    if (!device->ActivateDeviceTopology(topology) || !topology->GetConnector(0, own) || !own->GetConnectedTo(other) ||
        !other->AsPart(part))
        return path;
    path.topology = true;
    // The walk of the library: upstream through the first incoming part,
    // across connector links, as far as the library goes.
    constexpr int kWalkSteps = 256;
    bool crossedLast = false;  // two crossings in a row lead back to where the walk was
    for (int step = 0; step < kWalkSteps && part; ++step) {
        Ref<platform::ChannelConfig> config;
        if (part->ActivateChannelConfig(config)) {
            std::u16string name;
            part->GetName(name);
            path.part = orvo::sim::ToUtf8(name);
            return path;
        }
        Ref<platform::PartsList> incoming;
        Ref<platform::Part> next;
        if (!part->EnumPartsIncoming(incoming) || !incoming->GetPart(0, next)) {
            platform::PartType type{};
            Ref<platform::Connector> here, there;
            Ref<platform::Part> across;
            if (crossedLast || !part->GetPartType(type) || type != platform::PartType::Connector ||
                !part->AsConnector(here) || !here->GetConnectedTo(there) || !there->AsPart(across))
                break;
            next = across;
            crossedLast = true;
        } else {
            crossedLast = false;
        }
        part = next;
    }
    return path;
}

#endif

}  // namespace orvoctl
