// Machine files: a whole simulated machine described in JSON (the format that
// `orvoctl dump-machine` writes), read into a description and written back.
// This part is plain data over the standard library and the JSON library, with
// no tie to the machine itself or to POSIX, so that anything presenting a
// machine file (the simulated machine, sim_build.h) can share it.
//
//   {
//     "orvoMachine": 1,
//     "endpoints": [
//       {"id": "{0.0.0.00000000}.{...}", "flow": "playback", "description": "Speakers",
//        "adapter": "Orvo HD Audio", "state": "active", "effect": "playback-1",
//        "format": {"channels": 8}, "volume": {"master": 0.8, "mute": false, "channels": [0.8, 0.8]},
//        "jacks": [{"channelMapping": 3, "color": 65280, ...}],
//        "controls": [{"kind": "loudness", "name": "Loudness", "enabled": 0}]}
//     ],
//     "defaults": {"playback": "{0.0.0.00000000}.{...}", "record": null},
//     "waveOut": ["{0.0.0.00000000}.{...}"], "waveIn": []
//   }
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_json.h"
#include "platform/types.h"

namespace orvo::sim {

// The machine a fresh Linux build starts on when nothing else is configured.
std::string DefaultMachineText();

namespace file {

struct ControlDesc {
    enum class Kind { Agc, Loudness, Volume, Other };
    Kind kind = Kind::Other;
    std::u16string name;
    int32_t enabled = 0;    // AGC and loudness
    uint32_t channels = 1;  // volume stages
    float minDb = 0.0f, maxDb = 0.0f, stepDb = 0.0f;
    float levelDb = 0.0f;
    friend bool operator==(const ControlDesc&, const ControlDesc&) = default;
};

// The effect processor's status record as a machine file spells it.
struct StatusDesc {
    uint32_t serial = 0;  // a new serial publishes the record again, even unchanged
    std::array<int32_t, 8> levels{};
    uint32_t processingState = 1;
    uint32_t processingValue = 0;
    std::vector<uint8_t> meterA;        // 136 bytes, zero when missing
    std::vector<uint8_t> meterB;        // 296 bytes
    std::vector<uint8_t> Blob() const;  // the 472-byte record
    friend bool operator==(const StatusDesc&, const StatusDesc&) = default;
};

struct FormatDesc {
    uint16_t channels = 2;
    uint32_t channelMask = 0;  // 0: the usual mask for the channel count
    uint32_t sampleRate = 48000;
    friend bool operator==(const FormatDesc&, const FormatDesc&) = default;
};

struct VolumeDesc {
    float master = 1.0f;
    bool mute = false;
    std::vector<float> channels{1.0f, 1.0f};
    friend bool operator==(const VolumeDesc&, const VolumeDesc&) = default;
};

struct EndpointDesc {
    std::u16string id;
    platform::Flow flow = platform::kRender;
    std::u16string description = u"Speakers";
    std::u16string adapter = u"Sound Adapter";
    uint32_t state = platform::kStateActive;
    std::u16string effect;  // the registered class id as text; empty: none
    std::optional<FormatDesc> format;
    std::optional<uint32_t> fullRangeSpeakers;
    std::optional<VolumeDesc> volume = VolumeDesc{};
    bool topology = true;
    bool channelConfig = true;
    std::vector<platform::JackDescription> jacks;
    std::vector<ControlDesc> controls;
    std::optional<StatusDesc> status;
};

struct MachineDesc {
    uint64_t generation = 0;              // counts the changes of a shared machine's file
    std::string source;                   // where a shared machine came from: "default" or a file path
    std::vector<EndpointDesc> endpoints;  // in the platform's order
    std::array<std::array<std::optional<std::u16string>, 3>, 2> defaults;  // [flow][role]
    std::array<std::vector<std::u16string>, 2> wave;                       // waveOut, waveIn

    EndpointDesc* Find(std::u16string_view id);
    const EndpointDesc* Find(std::u16string_view id) const;
};

std::optional<MachineDesc> Parse(std::string_view text, std::string* error);
std::string Write(const MachineDesc& machine);

}  // namespace file
}  // namespace orvo::sim
