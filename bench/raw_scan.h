// The platform calls a scan of a machine makes, done directly through the
// platform seam of either build (the simulated machine, or the Windows audio
// platform): the growth benchmarks' floor for orvoInit and a rebuild.
#pragma once

#include <string>

#include "platform/platform.h"

namespace orvo::bench {

// The calls a scan of the machine makes through the platform, done directly:
// the endpoints of both flows with their ids, states and properties, their
// volumes, and their topologies walked to the jacks and the controls.
inline void RawScan() {
    // Nothing read below is kept or returned: callers time the whole call, and a step that fails
    // only skips the calls that depend on it.
    platform::System& sys = platform::Sys();
    platform::Ref<platform::DeviceEnumerator> e;
    if (!sys.CreateDeviceEnumerator(e)) return;
    for (const platform::Flow flow : {platform::kRender, platform::kCapture}) {
        platform::Ref<platform::DeviceCollection> c;
        uint32_t count = 0;
        // The count is asked for only once the collection exists; if either call fails, the other
        // flow is still scanned.
        if (!e->EnumAudioEndpoints(flow, platform::kScanStateMask, c) || !c->GetCount(count)) continue;
        for (uint32_t i = 0; i < count; ++i) {
            platform::Ref<platform::Device> d;
            std::u16string id;
            uint32_t state = 0;
            if (!c->Item(i, d) || !d->GetId(id) || !d->GetState(state)) continue;
            platform::Ref<platform::PropertyStore> props;
            // Properties, volume and topology are independent of each other: an endpoint without a
            // property store still has its volume and parts read.
            if (d->OpenPropertyStore(props)) {
                platform::PropVariant v;
                // Five reads for each endpoint into the same v, each replacing the last. The third
                // key depends on the flow: post-mix effect for playback, pre-mix for record.
                for (const platform::PropertyKey& k :
                     {platform::kPkeyDeviceDesc, platform::kPkeyDeviceInterfaceFriendlyName,
                      flow == platform::kRender ? platform::kPkeyFxPostMixEffectClsid
                                                : platform::kPkeyFxPreMixEffectClsid,
                      platform::kPkeyAudioEngineDeviceFormat, platform::kPkeyOrvoStatus})
                    props->GetValue(k, v);
            }
            platform::Ref<platform::EndpointVolume> vol;
            if (d->ActivateEndpointVolume(vol)) {
                float f = 0;
                int32_t mute = 0;
                uint32_t channels = 0;
                vol->GetMasterVolumeLevelScalar(f);
                vol->GetMute(mute);
                vol->GetChannelCount(channels);
                // One call per channel, so a count of 6 adds six reads; a count left at 0 adds
                // none.
                for (uint32_t ch = 0; ch < channels; ++ch) vol->GetChannelVolumeLevelScalar(ch, f);
            }
            platform::Ref<platform::DeviceTopology> topo;
            uint32_t connectors = 0;
            if (!d->ActivateDeviceTopology(topo) || !topo->GetConnectorCount(connectors)) continue;
            for (uint32_t k = 0; k < connectors; ++k) {
                platform::Ref<platform::Connector> conn, other;
                platform::Ref<platform::Part> part;
                // The walk starts across the connection, at the part behind the other connector,
                // not at the endpoint's own; a connector joined to nothing is passed over.
                if (!topo->GetConnector(k, conn) || !conn->GetConnectedTo(other) || !other->AsPart(part)) continue;
                platform::Ref<platform::JackDescriptionSource> jacks;
                uint32_t nj = 0;
                // A part that offers no jack description is still the start of the control walk
                // below.
                if (part->ActivateJackDescription(jacks) && jacks->GetJackCount(nj))
                    for (uint32_t j = 0; j < nj; ++j) {
                        platform::JackDescription jd;
                        jacks->GetJackDescription(j, jd);
                    }
                // Along the signal path, as the control discovery goes.
                for (int step = 0; step < 16; ++step) {
                    // The step limit ends the walk even if the parts lead back to themselves; at
                    // most 16 parts beyond the first are looked at.
                    platform::Ref<platform::PartsList> list;
                    platform::Ref<platform::Part> next;
                    uint32_t parts = 0;
                    // Playback is followed against the signal, from the jack side back towards the
                    // stream, and record with it. Only part 0 of each list is taken, so side
                    // branches are not visited, and an empty list ends the path.
                    if (!(flow == platform::kRender ? part->EnumPartsIncoming(list) : part->EnumPartsOutgoing(list)) ||
                        !list->GetCount(parts) || parts == 0 || !list->GetPart(0, next))
                        break;
                    part = next;
                    platform::PartType type;
                    platform::Guid sub;
                    std::u16string name;
                    // Two subunits followed by a connector stop here on the third step, before the
                    // connector's name is read.
                    if (!part->GetPartType(type) || !part->GetSubType(sub) || type != platform::PartType::Subunit)
                        break;
                    part->GetName(name);
                    if (sub == platform::kNodeTypeAgc || sub == platform::kNodeTypeLoudness) {
                        platform::Ref<platform::OnOffControl> onOff;
                        int32_t on = 0;
                        if (part->ActivateOnOff(sub == platform::kNodeTypeAgc
                                                    ? platform::ControlInterface::AutoGainControl
                                                    : platform::ControlInterface::Loudness,
                                                onOff))
                            onOff->GetEnabled(on);
                    } else if (sub == platform::kNodeTypeVolume) {
                        platform::Ref<platform::VolumeLevel> level;
                        uint32_t ch = 0;
                        float lo, hi, st;
                        // Channel 0 exists only when ch is not 0, hence the last test; its range
                        // is the only one read, however many channels there are.
                        if (part->ActivateVolumeLevel(level) && level->GetChannelCount(ch) && ch)
                            level->GetLevelRange(0, lo, hi, st);
                    }
                }
            }
        }
    }
}

}  // namespace orvo::bench
