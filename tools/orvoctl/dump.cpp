// orvoctl dump-machine: the machine as the library sees it, in the format of
// the simulated machine's files.
#include <cstdio>
#include <fstream>

#include "tool.h"

namespace orvoctl {

namespace {

// The library tells no endpoint ids; these keep the platform's shape and say
// where the endpoint was.
std::string MadeUpId(Direction d, uint32_t index) {
    char id[80];
    std::snprintf(id, sizeof id, "{0.0.%d.00000000}.{00000000-0000-0000-0000-%012x}", d == kRecord ? 1 : 0, index + 1);
    return id;
}

uint16_t ChannelsOfMode(uint32_t mode) {
    switch (mode) {
    case 0:
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 6;
    case 4:
        return 8;
    default:
        return 0;
    }
}

Json EndpointJson(Direction d, uint32_t i) {
    const int32_t index = static_cast<int32_t>(i);
    const bool rec = d == kRecord;
    const EndpointInfo info = GetEndpointInfo(d, index);
    Json e;
    e["id"] = MadeUpId(d, i);
    e["flow"] = DirectionName(d);
    e["description"] = info.name;
    e["adapter"] = info.adapter;
    const uint32_t state = rec ? orvoGetRecordDeviceState(index) : orvoGetPlaybackDeviceState(index);
    const char* stateName = StateName(state);
    e["state"] = stateName ? stateName : "active";
    e["effect"] = EffectKindName(info.effectKind);
    if (!rec && i == orvoGetSelectedPlaybackDevice()) {
        // The format shows only through the speaker mode of the selected endpoint.
        if (const uint16_t ch = ChannelsOfMode(orvoGetSpeakerMode())) e["format"] = {{"channels", ch}};
    }
    const Volume v = GetVolume(d, index);
    if (v.present) {
        Json channels = Json::array();
        for (uint32_t c : v.channelVolumes) channels.push_back(static_cast<float>(static_cast<int32_t>(c) / 32767.0f));
        // Channels past the eighth are not cached by the library; they take the master volume.
        for (uint32_t c = static_cast<uint32_t>(v.channelVolumes.size()); c < v.channels; ++c)
            channels.push_back(static_cast<float>(static_cast<int32_t>(v.master) / 32767.0f));
        e["volume"] = {{"master", static_cast<float>(static_cast<int32_t>(v.master) / 32767.0f)},
                       {"mute", v.mute == 1},
                       {"channels", channels}};
    } else {
        e["volume"] = nullptr;
    }
    const uint32_t jacks = rec ? orvoGetNumRecordJacks(index) : orvoGetNumPlaybackJacks(index);
    if (jacks != ORVO_ERROR && jacks > 0) {
        Json list = Json::array();
        for (uint32_t j = 0; j < jacks; ++j) {
            uint32_t f[7] = {};
            const int32_t ji = static_cast<int32_t>(j);
            const uint32_t r =
                rec ? orvoGetRecordJackInfo(index, ji, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6])
                    : orvoGetPlaybackJackInfo(index, ji, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]);
            if (r == ORVO_ERROR) continue;
            list.push_back({{"channelMapping", f[0]},
                            {"color", f[1]},
                            {"connectionType", f[2]},
                            {"geoLocation", f[3]},
                            {"genLocation", f[4]},
                            {"portConnection", f[5]},
                            {"isConnected", f[6]}});
        }
        e["jacks"] = list;
    }
    const std::vector<ControlInfo> controls = GetControls(d, index);
    if (!controls.empty()) {
        Json list = Json::array();
        for (const ControlInfo& c : controls) {
            Json o{{"kind", ControlTypeName(c.type)}, {"name", c.name}};
            if (c.type == 3) {
                o["channels"] = 1;
                o["minDb"] = static_cast<float>(c.minimum / 10.0f);
                o["maxDb"] = static_cast<float>(c.maximum / 10.0f);
                o["stepDb"] = static_cast<float>(c.step / 10.0f);
                o["levelDb"] = static_cast<float>(c.value.value_or(c.minimum) / 10.0f);
            } else {
                o["enabled"] = c.value.value_or(0);
            }
            list.push_back(o);
        }
        e["controls"] = list;
    }
    return e;
}

}  // namespace

int CmdDumpMachine(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"output"}, {});
    if (!a.positional.empty()) Fail(kExitUsage, "unexpected argument \"" + a.positional[0] + "\" (see --help)");
    Session session;
    Json machine;
    machine["orvoMachine"] = 1;
    machine["endpoints"] = Json::array();
    Json defaults = Json::object();
    Json wave[2] = {Json::array(), Json::array()};
    for (Direction d : {kPlayback, kRecord}) {
        const uint32_t count = EndpointCount(d);
        std::vector<std::string> waveIds;
        for (uint32_t i = 0; i < count; ++i) {
            machine["endpoints"].push_back(EndpointJson(d, i));
            const uint32_t n = d == kRecord ? orvoGetWaveInDeviceIndex(static_cast<int32_t>(i))
                                            : orvoGetWaveOutDeviceIndex(static_cast<int32_t>(i));
            if (n == ORVO_ERROR || n > 255) continue;
            if (waveIds.size() <= n) waveIds.resize(n + 1);
            waveIds[n] = MadeUpId(d, i);
        }
        for (size_t n = 0; n < waveIds.size(); ++n)
            // A wave device that serves no listed endpoint still holds its number.
            wave[d].push_back(waveIds[n].empty() ? "{unlisted wave device " + std::to_string(n) + "}" : waveIds[n]);
        const uint32_t def = d == kRecord ? orvoGetDefaultRecordDevice() : orvoGetDefaultPlaybackDevice();
        defaults[DirectionName(d)] = def == ORVO_ERROR || def >= count ? Json() : Json(MadeUpId(d, def));
    }
    machine["defaults"] = defaults;
    machine["waveOut"] = wave[0];
    machine["waveIn"] = wave[1];
    const std::string text = machine.dump(2) + "\n";
    if (auto path = a.Option("output")) {
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) Fail(kExitFailed, "cannot write " + *path);
        std::fprintf(stderr, "machine written to %s\n", path->c_str());
    } else {
        std::fputs(text.c_str(), stdout);
    }
    return 0;
}

}  // namespace orvoctl
