// What the library does when the platform reports a change: the volume sinks
// refresh the cache, the control sinks pass the news on, the device sink hands
// endpoint changes to the monitor thread and handles property changes itself.
//
// None of them takes the lifecycle lock or holds a library lock across a
// platform call: the platform's unregister calls wait for a running callback,
// and a rebuild that unregisters must never wait for a callback that waits for it.
#include "notify/sinks.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "core/trace.h"
#include "notify/device_reports.h"
#include "notify/notify_client.h"
#include "volume/volume_units.h"

namespace orvo {

using platform::PropVariant;
using platform::Ref;
using platform::VarType;

namespace {
VolumeSink gPlaybackVolumeSink{kPlayback};
VolumeSink gRecordVolumeSink{kRecord};
ControlSink gPlaybackControlSink{kPlayback};
ControlSink gRecordControlSink{kRecord};

constexpr size_t kWaveFormatBytes = 40;

// An endpoint arrived, left or changed state: the monitor thread rebuilds the
// side whose table holds the id, or both for an id neither table holds (a
// null id included).
void ReInit(const char16_t* id) {
    TraceText("ReInit()\n");
    if (id && FindId(kPlayback, id) != kError)
        ReportDeviceChange(true, false);
    else if (id && FindId(kRecord, id) != kError)
        ReportDeviceChange(false, true);
    else
        ReportDeviceChange(true, true);
}

bool IsBlob(const PropVariant& value, size_t minimumBytes) {
    return value.type == VarType::Blob && value.hasPayload && value.blob.size() >= minimumBytes;
}

void DeviceFormatChanged(uint32_t life, const Ref<platform::PropertyStore>& store) {
    PropVariant format;
    if (store->GetValue(platform::kPkeyAudioEngineDeviceFormat, format) && IsBlob(format, kWaveFormatBytes))
        NotifyWhileLive(life, ORVO_NOTIFY_DEVICE_FORMAT, 0);
}

// The bass management mode implied by the full-range speaker mask and the
// channel count of the device format; false where the pair implies no change.
bool DeriveBassMgmtMode(uint32_t channels, uint32_t fullRange, int32_t& mode) {
    switch (channels) {
    case 4:
        if (fullRange != 3) return false;
        mode = 2;
        return true;
    case 6:
    case 8:
        mode = fullRange == 8 ? 1 : fullRange == 11 ? 2 : 0;
        return true;
    default:
        return false;
    }
}

// The derived mode goes into the in-memory block only: it is not committed,
// so the monitor thread's next reload brings the stored value back.
void FullRangeSpeakersChanged(uint32_t life, const Ref<platform::PropertyStore>& store) {
    PropVariant speakers;
    if (!store->GetValue(platform::kPkeyAudioEndpointFullRangeSpeakers, speakers) || speakers.type != VarType::UI4)
        return;
    const uint32_t fullRange = speakers.ui4 & 0xFFFF;
    PropVariant format;
    if (!store->GetValue(platform::kPkeyAudioEngineDeviceFormat, format) || !IsBlob(format, kWaveFormatBytes)) return;
    const uint32_t channels = format.blob[2] | (uint32_t{format.blob[3]} << 8);
    int32_t mode = 0;
    if (!DeriveBassMgmtMode(channels, fullRange, mode)) return;
    bool changed = false;
    {
        LibState& g = State();
        std::lock_guard lock(g.blockLock);
        changed = g.block.BassMgmtMode != mode;
        g.block.BassMgmtMode = mode;
    }
    if (changed) NotifyWhileLive(life, ORVO_NOTIFY_BASS_MGMT_MODE, 0);
}

int32_t ReadWord(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A status record is taken only whole: a blob shorter than the record, or one
// without a buffer, is ignored; bytes past the record are not looked at.
void StatusChanged(uint32_t life, Direction dir, uint32_t index, const Ref<platform::PropertyStore>& store) {
    PropVariant value;
    if (index >= kMaxEndpoints || !store->GetValue(platform::kPkeyOrvoStatus, value) ||
        !IsBlob(value, kStatusRecordBytes))
        return;
    const uint8_t* record = value.blob.data();
    LibState& g = State();
    bool stateChanged = false;
    {
        std::lock_guard lock(g.statusLock);
        EndpointStatus& entry = g.status[dir].entries[index];
        for (size_t k = 0; k < 8; ++k) entry.levels[k] = ReadWord(record + 4 * k);
        std::memcpy(entry.meterA, record + 32, kMeterABytes);
        std::memcpy(entry.meterB, record + 32 + kMeterABytes, kMeterBBytes);
        if (dir == kPlayback) {
            const uint32_t processingState = static_cast<uint32_t>(ReadWord(record + 464));
            stateChanged = processingState != entry.processingState;
            entry.processingState = processingState;
            entry.processingValue = static_cast<uint32_t>(ReadWord(record + 468));
        }
    }
    const bool meters = g.meterNotify.load() != 0;
    if (dir == kPlayback) {
        if (stateChanged && !NotifyWhileLive(life, ORVO_NOTIFY_PROCESSING_STATE, index)) return;
        if (meters) NotifyWhileLive(life, ORVO_NOTIFY_PLAYBACK_METERS, index);
    } else if (meters) {
        NotifyWhileLive(life, ORVO_NOTIFY_RECORD_METERS, index);
    }
}

}  // namespace

VolumeSink& VolumeSinkOf(Direction dir) { return dir == kPlayback ? gPlaybackVolumeSink : gRecordVolumeSink; }
ControlSink& ControlSinkOf(Direction dir) { return dir == kPlayback ? gPlaybackControlSink : gRecordControlSink; }

// The report does not say which endpoint moved, so every endpoint of the
// direction is read again. A read that fails leaves its cached value (and so
// raises nothing); channels past the eight the cache holds are not read. Once
// the client has called orvoFree (in a callback of this very report, say),
// nothing more is sent.
void VolumeSink::OnVolumeNotify() {
    const uint32_t life = State().generation.load();
    EndpointList& list = State().lists[dir_];
    const uint32_t count = list.count.load();
    for (uint32_t i = 0; i < count && i < kMaxEndpoints; ++i) {
        const Ref<platform::EndpointVolume> volume = GetEndpointVolume(dir_, i);
        if (!volume) continue;

        int32_t mute = 0;
        if (volume->GetMute(mute) && list.mute[i].exchange(mute) != mute &&
            !NotifyWhileLive(life, dir_ == kPlayback ? ORVO_NOTIFY_PLAYBACK_MUTE : ORVO_NOTIFY_RECORD_MUTE, i))
            return;

        bool volumeChanged = false;
        float scalar = 0;
        if (volume->GetMasterVolumeLevelScalar(scalar)) {
            const int32_t units = ScalarToUnits(scalar);
            volumeChanged |= list.masterVolume[i].exchange(units) != units;
        }
        uint32_t channels = 0;
        if (volume->GetChannelCount(channels))
            list.channelCount[i].store(channels);
        else
            channels = KnownChannelCount(list, i);
        for (uint32_t c = 0; c < channels && c < kMaxCachedChannels; ++c) {
            if (!volume->GetChannelVolumeLevelScalar(c, scalar)) continue;
            const int32_t units = ScalarToUnits(scalar);
            volumeChanged |= list.channelVolume[i][c].exchange(units) != units;
        }
        if (volumeChanged &&
            !NotifyWhileLive(life, dir_ == kPlayback ? ORVO_NOTIFY_PLAYBACK_VOLUME : ORVO_NOTIFY_RECORD_VOLUME, i))
            return;
    }
}

void ControlSink::OnControlNotify() {
    NotifyWhileLive(State().generation.load(),
                    dir_ == kPlayback ? ORVO_NOTIFY_PLAYBACK_CONTROL : ORVO_NOTIFY_RECORD_CONTROL, 0);
}

void DeviceSink::OnDeviceStateChanged(const char16_t* id, uint32_t) { ReInit(id); }
void DeviceSink::OnDeviceAdded(const char16_t* id) { ReInit(id); }
void DeviceSink::OnDeviceRemoved(const char16_t* id) { ReInit(id); }

// Called once per role for one change; each call is reported to the monitor
// thread, which answers what it finds with one code 1 or 30 (also beside a
// rebuild it runs in the same pass). ReinitRequested is left alone.
void DeviceSink::OnDefaultDeviceChanged(platform::Flow flow, platform::Role, const char16_t* id) {
    const Direction dir = flow == platform::kCapture ? kRecord : kPlayback;
    mapWaveDevices_(dir);
    if (!id)
        State().lists[dir].defaultIndex.store(kError);
    else if (*id)
        SetDefaultById(dir, id);
    ReportDefaultChange(dir, id);
}

void DeviceSink::OnPropertyValueChanged(const char16_t* id, const platform::PropertyKey& key) {
    const uint32_t life = State().generation.load();
    if (!id) return;
    const auto* wide = reinterpret_cast<const orvo_wchar*>(id);
    Direction dir = kPlayback;
    uint32_t index = orvoGetPlaybackDeviceIndex(wide);
    if (index == kError) {
        index = orvoGetRecordDeviceIndex(wide);
        if (index == kError) return;
        dir = kRecord;
    }
    platform::Sys().InitComThread();
    Ref<platform::DeviceEnumerator> enumerator = GetEnumerator();
    Ref<platform::Device> device;
    Ref<platform::PropertyStore> store;
    if (!enumerator || !enumerator->GetDevice(id, device) || !device->OpenPropertyStore(store)) return;

    const bool selectedPlayback = dir == kPlayback && index == State().lists[kPlayback].selected.load();
    if (key == platform::kPkeyAudioEngineDeviceFormat) {
        if (selectedPlayback) DeviceFormatChanged(life, store);
    } else if (key == platform::kPkeyAudioEndpointFullRangeSpeakers) {
        if (selectedPlayback) FullRangeSpeakersChanged(life, store);
    } else if (key == platform::kPkeyOrvoStatus) {
        StatusChanged(life, dir, index, store);
    }
}

}  // namespace orvo
