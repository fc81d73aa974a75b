#include "endpoints/scan.h"

#include <algorithm>
#include <mutex>

#include "endpoints/topology.h"
#include "notify/sinks.h"
#include "volume/volume_units.h"

namespace orvo {

using platform::Ref;

platform::Flow FlowOf(Direction dir) { return dir == kPlayback ? platform::kRender : platform::kCapture; }

namespace {

struct JackRow {
    uint32_t count = 0;
    platform::JackDescription jacks[kMaxJacks] = {};
};

// Keeps every connector's adapter-side part for the control discovery and
// reads its jack descriptions; with several connectors the last one that
// offers jacks decides.
void ScanTopology(const Ref<platform::Device>& device, JackRow& row, std::vector<Ref<platform::Part>>& parts) {
    ForEachAdapterPart(device, [&](const Ref<platform::Part>& part) {
        parts.push_back(part);
        Ref<platform::JackDescriptionSource> source;
        uint32_t jackCount = 0;
        if (!part->ActivateJackDescription(source) || !source->GetJackCount(jackCount)) return;
        // The table has room for 16; further jacks are not reported.
        row.count = std::min(jackCount, kMaxJacks);
        for (uint32_t k = 0; k < row.count; ++k) source->GetJackDescription(k, row.jacks[k]);
    });
}

// Publishes the scan's count, selection and default. Rows below the new count
// are the scan's own already; a reader never finds an index that the count it
// reads does not cover: a growing count goes out before the indices that may
// need it, a shrinking one after them.
void PublishScan(EndpointList& list, uint32_t count, uint32_t selected, uint32_t defaultIndex) {
    std::unique_lock lock(State().tablesLock);
    const bool growing = count >= list.count.load();
    if (growing) list.count.store(count);
    list.selected.store(selected);
    list.defaultIndex.store(defaultIndex);
    if (!growing) list.count.store(count);
}

// The id of each direction's selection at the end of the last scan that
// listed it. A rebuild that finds the direction empty keeps it, so that a later
// rebuild selects the endpoint again by its id when it comes back. Only scans
// write it, and they run under the lifecycle lock.
EndpointId gRememberedSelection[2] = {};

}  // namespace

bool ScanEndpoints(Direction dir, EndpointScan& scan) {
    LibState& g = State();
    EndpointList& list = g.lists[dir];
    const bool keepSelection = g.reinitRequested.load() != 0;
    // A selection that names no current row is not read from its row (a
    // leftover of an older scan): the id remembered from the last scan that
    // listed it stands in.
    const uint32_t selectedBefore = list.selected.load();
    EndpointId previous{};
    if (keepSelection)
        previous = selectedBefore < list.count.load() ? CopyId(dir, selectedBefore) : gRememberedSelection[dir];
    bool found = false;

    Ref<platform::DeviceEnumerator> enumerator = GetEnumerator();
    Ref<platform::DeviceCollection>& collection = scan.collection;
    uint32_t platformCount = 0;
    if (!enumerator || !enumerator->EnumAudioEndpoints(FlowOf(dir), platform::kScanStateMask, collection) ||
        !collection->GetCount(platformCount))
        return false;
    // Rows past the table's 16 are not listed.
    uint32_t count = std::min(platformCount, kMaxEndpoints);

    // The count that shows a row goes out only once the row is written; until
    // then readers see the earlier count (rows below it are whole ids of one
    // scan or the other).
    const auto endAt = [&](uint32_t rows) {
        std::unique_lock lock(g.tablesLock);
        list.count.store(rows);
    };
    for (uint32_t i = 0; i < count; ++i) {
        list.waveDeviceIndex[i].store(kError);
        if (dir == kPlayback) {
            std::lock_guard lock(g.statusLock);
            g.status[kPlayback].entries[i].processingState = 1;
        }
        Ref<platform::Device> device;
        std::u16string id;
        if (!collection->Item(i, device) || !device->GetId(id)) {
            // The start-up ends here; the rows below i are this scan's, the count says so.
            endAt(i);
            return false;
        }
        if (id.size() >= kIdUnits) {
            // An id the table cannot hold ends the list at this row, so that
            // every row below the count is a whole id in the platform's order.
            count = i;
            break;
        }
        {
            std::unique_lock lock(g.tablesLock);
            EndpointId& row = list.ids[i];
            row.fill(0);
            std::copy(id.begin(), id.end(), row.begin());
            list.jackCount[i] = 0;
            g.controls[dir].count[i] = 0;
        }
        JackRow jacks;
        {
            std::shared_lock lock(g.tablesLock);
            std::copy(std::begin(list.jacks[i]), std::end(list.jacks[i]), jacks.jacks);
        }
        ScanTopology(device, jacks, scan.adapterParts[i]);
        {
            std::unique_lock lock(g.tablesLock);
            list.jackCount[i] = jacks.count;
            std::copy(std::begin(jacks.jacks), std::end(jacks.jacks), list.jacks[i]);
        }
        if (keepSelection && previous[0] && IdsEqual(previous.data(), id.c_str())) found = true;
    }

    std::u16string defaultId;
    bool hasDefault = false;
    {
        Ref<platform::Device> device;
        if (enumerator->GetDefaultAudioEndpoint(FlowOf(dir), platform::kMultimedia, device)) {
            if (!device->GetId(defaultId)) {
                endAt(count);
                return false;
            }
            hasDefault = true;
        }
    }

    EndpointId selectedId{};
    if (keepSelection && found) {
        selectedId = previous;
    } else if (hasDefault) {
        std::copy_n(defaultId.begin(), std::min<size_t>(defaultId.size(), kIdUnits - 1), selectedId.begin());
    } else if (count > 0) {
        selectedId = CopyId(dir, 0);
    }

    uint32_t defaultIndex = kError;
    uint32_t selected = list.selected.load();
    {
        std::shared_lock lock(g.tablesLock);
        for (uint32_t i = 0; i < count; ++i) {
            if (IdsEqual(list.ids[i].data(), selectedId.data())) selected = i;
            if (hasDefault && IdsEqual(list.ids[i].data(), defaultId.c_str())) defaultIndex = i;
        }
    }
    PublishScan(list, count, selected, defaultIndex);
    if (selected < count) gRememberedSelection[dir] = CopyId(dir, selected);
    return true;
}

void ReleaseVolumes(Direction dir) {
    LibState& g = State();
    Ref<platform::EndpointVolume> released[kMaxEndpoints];
    {
        std::lock_guard lock(g.volumeLock);
        for (uint32_t i = 0; i < kMaxEndpoints; ++i) {
            released[i] = std::move(g.lists[dir].endpointVolume[i]);
            g.lists[dir].hasVolume[i].store(0);
        }
    }
    for (auto& volume : released)
        if (volume) volume->UnregisterControlChangeNotify(&VolumeSinkOf(dir));
}

bool ScanVolumes(Direction dir, const EndpointScan& scan) {
    LibState& g = State();
    EndpointList& list = g.lists[dir];
    ReleaseVolumes(dir);
    const uint32_t count = list.count.load();
    for (uint32_t i = 0; i < count; ++i) {
        Ref<platform::Device> device;
        if (!scan.collection->Item(i, device)) return false;
        Ref<platform::EndpointVolume> volume;
        if (!device->ActivateEndpointVolume(volume)) continue;
        // The row may have held another endpoint: what this one does not give
        // stays unknown.
        list.masterVolume[i].store(static_cast<int32_t>(kUnknown));
        list.mute[i].store(static_cast<int32_t>(kUnknown));
        list.channelCount[i].store(kUnknown);
        for (auto& channel : list.channelVolume[i]) channel.store(static_cast<int32_t>(kUnknown));
        float scalar = 0;
        if (volume->GetMasterVolumeLevelScalar(scalar)) list.masterVolume[i].store(ScalarToUnits(scalar));
        int32_t mute = 0;
        if (volume->GetMute(mute)) list.mute[i].store(mute);
        uint32_t channels = 0;
        if (volume->GetChannelCount(channels))
            list.channelCount[i].store(channels);
        else
            channels = 0;
        for (uint32_t k = 0; k < channels && k < kMaxCachedChannels; ++k)
            if (volume->GetChannelVolumeLevelScalar(k, scalar)) list.channelVolume[i][k].store(ScalarToUnits(scalar));
        volume->RegisterControlChangeNotify(&VolumeSinkOf(dir));
        std::lock_guard lock(g.volumeLock);
        list.endpointVolume[i] = std::move(volume);
        list.hasVolume[i].store(1);
    }
    return true;
}

}  // namespace orvo
