// Endpoint volume and mute: setters hand the value to the platform at once,
// getters answer from the VolumeCache that the scan fills and the volume sink
// refreshes. Playback and record share one implementation.
#include "core/exports.h"
#include "core/state.h"
#include "volume/volume_units.h"

namespace orvo {

using platform::EndpointVolume;
using platform::Ref;

namespace {

// The endpoint's volume interface, held for the length of the caller's
// platform call so that a rebuild releasing the slot cannot free it under us.
// Empty when the index names no row or the endpoint has no volume interface.
Ref<EndpointVolume> VolumeOf(Direction dir, int32_t index) {
    if (!ValidIndex(dir, index)) return nullptr;
    return GetEndpointVolume(dir, static_cast<uint32_t>(index));
}

// The scalar goes to the platform even outside 0.0..1.0: the platform decides,
// and a value it refuses (or a call it does not carry out) is reported.
uint32_t SetMasterVolume(Direction dir, int32_t index, int32_t volume) {
    Ref<EndpointVolume> endpoint = VolumeOf(dir, index);
    if (!endpoint) return kError;
    return endpoint->SetMasterVolumeLevelScalar(UnitsToScalar(volume)) ? 0 : kError;
}

uint32_t SetMute(Direction dir, int32_t index, int32_t mute) {
    Ref<EndpointVolume> endpoint = VolumeOf(dir, index);
    if (!endpoint) return kError;
    return endpoint->SetMute(mute != 0) ? 0 : kError;
}

// Any channel the endpoint reports may be set, also those past the eight the
// cache keeps; an endpoint that gave no channel count has no channel to set.
uint32_t SetChannelVolume(Direction dir, int32_t index, int32_t channel, int32_t volume) {
    Ref<EndpointVolume> endpoint = VolumeOf(dir, index);
    if (!endpoint) return kError;
    const uint32_t ch = static_cast<uint32_t>(channel);
    if (ch >= KnownChannelCount(State().lists[dir], static_cast<uint32_t>(index))) return kError;
    return endpoint->SetChannelVolumeLevelScalar(ch, UnitsToScalar(volume)) ? 0 : kError;
}

enum class Cached { Master, Mute, ChannelCount };

// Getters ask only whether the slot holds an interface; they never hold it.
ORVO_ALWAYS_INLINE bool HasVolume(Direction dir, int32_t index) {
    return ValidIndex(dir, index) && State().lists[dir].hasVolume[index].load() != 0;
}

ORVO_ALWAYS_INLINE uint32_t GetCached(Direction dir, int32_t index, Cached what) {
    if (!HasVolume(dir, index)) return kError;
    const EndpointList& list = State().lists[dir];
    switch (what) {
    case Cached::Master:
        return static_cast<uint32_t>(list.masterVolume[index].load());
    case Cached::Mute:
        return static_cast<uint32_t>(list.mute[index].load());
    case Cached::ChannelCount:
        return list.channelCount[index].load();
    }
    return kError;
}

// Only a channel the endpoint has, and of those the eight the cache keeps.
ORVO_ALWAYS_INLINE uint32_t GetChannelVolume(Direction dir, int32_t index, int32_t channel) {
    if (!HasVolume(dir, index)) return kError;
    const EndpointList& list = State().lists[dir];
    const uint32_t ch = static_cast<uint32_t>(channel);
    if (ch >= kMaxCachedChannels || ch >= KnownChannelCount(list, static_cast<uint32_t>(index))) return kError;
    return static_cast<uint32_t>(list.channelVolume[index][ch].load());
}

}  // namespace

}  // namespace orvo

using namespace orvo;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetMasterPlaybackVolume(int32_t index, int32_t volume) {
    if (!ORVO_ENTER(index, volume)) return ORVO_ERROR;
    return SetMasterVolume(kPlayback, index, volume);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMasterPlaybackVolume(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return GetCached(kPlayback, index, Cached::Master);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetMasterPlaybackMute(int32_t index, int32_t mute) {
    if (!ORVO_ENTER(index, mute)) return ORVO_ERROR;
    return SetMute(kPlayback, index, mute);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMasterPlaybackMute(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return GetCached(kPlayback, index, Cached::Mute);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackVolumeChannelCount(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return GetCached(kPlayback, index, Cached::ChannelCount);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetPlaybackChannelVolume(int32_t index, int32_t channel, int32_t volume) {
    if (!ORVO_ENTER(index, channel, volume)) return ORVO_ERROR;
    return SetChannelVolume(kPlayback, index, channel, volume);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetPlaybackChannelVolume(int32_t index, int32_t channel) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return GetChannelVolume(kPlayback, index, channel);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetMasterRecordVolume(int32_t index, int32_t volume) {
    if (!ORVO_ENTER(index, volume)) return ORVO_ERROR;
    return SetMasterVolume(kRecord, index, volume);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMasterRecordVolume(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return GetCached(kRecord, index, Cached::Master);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetMasterRecordMute(int32_t index, int32_t mute) {
    if (!ORVO_ENTER(index, mute)) return ORVO_ERROR;
    return SetMute(kRecord, index, mute);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetMasterRecordMute(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return GetCached(kRecord, index, Cached::Mute);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordVolumeChannelCount(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return GetCached(kRecord, index, Cached::ChannelCount);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetRecordChannelVolume(int32_t index, int32_t channel, int32_t volume) {
    if (!ORVO_ENTER(index, channel, volume)) return ORVO_ERROR;
    return SetChannelVolume(kRecord, index, channel, volume);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetRecordChannelVolume(int32_t index, int32_t channel) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return GetChannelVolume(kRecord, index, channel);
}
