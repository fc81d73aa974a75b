// Speaker configuration and bass management of the selected playback endpoint.
//
// Neither setting can reach the effect processor through the parameter block
// alone: each is written as its own value under the endpoint's store key, the
// speaker layout is also set on the device topology, and a ping process opens
// the audio path again so that the engine picks the change up.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/exports.h"
#include "core/state.h"
#include "params/store.h"

namespace orvo {

using platform::Ref;

namespace {

constexpr int32_t kSpeakerModeCount = 5;

// Modes 0 and 1 are both stereo; SpeakerMode0Flag is what tells them apart.
constexpr uint32_t kModeChannelMask[kSpeakerModeCount] = {platform::kSpeakerStereo, platform::kSpeakerStereo,
                                                          platform::kSpeakerQuad, platform::kSpeaker5Point1,
                                                          platform::kSpeaker7Point1Surround};

// A cap for topologies that lead the upstream walk round in a circle; real
// chains are a handful of parts long.
constexpr int kMaxWalkSteps = 256;

// Below this size a device format blob cannot be a WAVEFORMATEX.
constexpr size_t kWaveFormatExBytes = 18;

uint32_t SupportedModesFromJacks() {
    LibState& g = State();
    uint32_t channels = 0;
    {
        std::shared_lock lock(g.tablesLock);
        const EndpointList& list = g.lists[kPlayback];
        const uint32_t selected = list.selected.load();
        if (selected < list.count.load() && selected < kMaxEndpoints) {
            const uint32_t jacks = std::min(list.jackCount[selected], kMaxJacks);
            for (uint32_t j = 0; j < jacks; ++j) channels |= list.jacks[selected][j].channelMapping;
        }
    }
    switch (channels) {
    case platform::kSpeakerStereo:
        return 0x3;
    case platform::kSpeakerQuad:
        return 0x7;
    case platform::kSpeaker5Point1:
    case platform::kSpeaker5Point1Surround:
        return 0xF;
    case platform::kSpeaker7Point1:
    case platform::kSpeaker7Point1Surround:
        return 0x1F;
    default:
        return kError;
    }
}

bool OpenSelectedPlaybackDevice(Ref<platform::Device>& device) {
    const EndpointList& list = State().lists[kPlayback];
    const uint32_t selected = list.selected.load();
    if (selected >= list.count.load()) return false;
    const EndpointId id = CopyId(kPlayback, selected);
    Ref<platform::DeviceEnumerator> enumerator = GetEnumerator();
    return enumerator && enumerator->GetDevice(id.data(), device);
}

// The adapter-side part next to the endpoint: connector 0, the connector on
// its other side, and that connector's part.
bool AdapterPart(const Ref<platform::Device>& device, Ref<platform::Part>& part) {
    Ref<platform::DeviceTopology> topology;
    Ref<platform::Connector> endpointConnector;
    Ref<platform::Connector> adapterConnector;
    return device->ActivateDeviceTopology(topology) && topology->GetConnector(0, endpointConnector) &&
           endpointConnector->GetConnectedTo(adapterConnector) && adapterConnector->AsPart(part);
}

// Walks upstream from `part` and sets the mask on the first part that offers a
// channel configuration. A connector link leads both ways: two passes in a row
// that only cross a link have come back to where they were, and every later
// pass would repeat them, so the walk ends there instead of going to and fro.
void SetChannelConfigUpstream(Ref<platform::Part> part, uint32_t mask) {
    bool previousPassOnlyCrossed = false;
    for (int step = 0; step < kMaxWalkSteps; ++step) {
        Ref<platform::ChannelConfig> config;
        if (part->ActivateChannelConfig(config)) {
            config->SetChannelConfig(mask);
            return;
        }
        bool lastCallSucceeded = false;
        bool movedUpstream = false;
        Ref<platform::PartsList> incoming;
        if (part->EnumPartsIncoming(incoming)) {
            Ref<platform::Part> next;
            lastCallSucceeded = incoming->GetPart(0, next);
            if (lastCallSucceeded) {
                part = next;
                movedUpstream = true;
            }
        }
        platform::PartType type = platform::PartType::Subunit;
        part->GetPartType(type);
        bool crossed = false;
        if (type == platform::PartType::Connector) {
            if (previousPassOnlyCrossed && !movedUpstream) return;
            Ref<platform::Connector> here;
            if (!part->AsConnector(here)) return;
            Ref<platform::Connector> there;
            lastCallSucceeded = here->GetConnectedTo(there);
            if (lastCallSucceeded) {
                Ref<platform::Part> across;
                lastCallSucceeded = there->AsPart(across);
                if (lastCallSucceeded) {
                    part = across;
                    crossed = true;
                }
            }
        }
        if (!lastCallSucceeded) return;
        previousPassOnlyCrossed = crossed && !movedUpstream;
    }
}

}  // namespace

}  // namespace orvo

using namespace orvo;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetSupportedSpeakerModes() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return SupportedModesFromJacks();
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetSpeakerMode(int32_t mode) {
    if (!ORVO_ENTER(mode)) return ORVO_ERROR;
    // Through the export, so that its trace line is written as well.
    const uint32_t supported = orvoGetSupportedSpeakerModes();
    if (supported == ORVO_ERROR || mode < 0 || mode >= kSpeakerModeCount || !(supported & (1u << mode)))
        return ORVO_ERROR;

    std::unique_ptr<platform::RegistryKey> key;
    if (!OpenSelectedStoreKey(key)) return ORVO_ERROR;

    const uint32_t mask = kModeChannelMask[mode];
    {
        LibState& g = State();
        std::lock_guard lock(g.blockLock);
        const int32_t flag = mode == 0 ? 1 : 0;
        if (g.block.SpeakerMode0Flag != flag) {
            g.block.SpeakerMode0Flag = flag;
            CommitParamData();
        }
    }
    key->SetValue(u"NewSpeakerConfig", platform::kRegDword, &mask, sizeof mask);
    key.reset();

    Ref<platform::Device> device;
    if (!OpenSelectedPlaybackDevice(device)) return ORVO_ERROR;
    Ref<platform::Part> part;
    if (AdapterPart(device, part)) SetChannelConfigUpstream(std::move(part), mask);
    platform::Sys().StartPingProcess();
    return 0;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetSpeakerMode() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    Ref<platform::Device> device;
    Ref<platform::PropertyStore> store;
    platform::PropVariant format;
    if (!OpenSelectedPlaybackDevice(device) || !device->OpenPropertyStore(store) ||
        !store->GetValue(platform::kPkeyAudioEngineDeviceFormat, format))
        return ORVO_ERROR;
    if (format.type != platform::VarType::Blob || !format.hasPayload || format.blob.size() < kWaveFormatExBytes)
        return ORVO_ERROR;
    const uint32_t channels = format.blob[2] | (uint32_t{format.blob[3]} << 8);
    switch (channels) {
    case 2: {
        const LibState& g = State();
        return g.Published(g.block.SpeakerMode0Flag) ? 0 : 1;
    }
    case 4:
        return 2;
    case 6:
        return 3;
    case 8:
        return 4;
    default:
        return ORVO_ERROR;
    }
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetBassMgmtMode(int32_t mode) {
    if (!ORVO_ENTER(mode)) return ORVO_ERROR;
    LibState& g = State();
    // The word and its commit are one step: a monitor pass in between would
    // reload the old word from the store and the commit would write it back.
    std::lock_guard lock(g.blockLock);
    g.block.BassMgmtMode = mode;
    std::unique_ptr<platform::RegistryKey> key;
    if (!OpenSelectedStoreKey(key)) return ORVO_ERROR;
    const uint32_t value = static_cast<uint32_t>(mode);
    key->SetValue(u"NewBassMgmt", platform::kRegDword, &value, sizeof value);
    key.reset();
    platform::Sys().StartPingProcess();
    return CommitParamData();
}
