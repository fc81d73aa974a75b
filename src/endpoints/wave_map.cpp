/*
 * Links endpoints to legacy wave device numbers and answers queries from the stored links. The
 * start-up runs the matching after a direction's scan, which has reset its rows to kError; the
 * exports then just read the row.
 */
#include "endpoints/wave_map.h"

#include <shared_mutex>

#include "core/exports.h"
#include "platform/platform.h"

namespace orvo {

void MapWaveDevices(Direction dir) {
    LibState& g = State();
    platform::System& sys = platform::Sys();
    const uint32_t devices = sys.WaveGetNumDevs(dir);
    for (uint32_t d = 0; d < devices; ++d) {
        // The size is asked for first, in bytes, and then passed back with the buffer for the id
        // itself.
        uint32_t size = 0;
        if (sys.WaveMessage(dir, d, platform::kDrvQueryFunctionInstanceIdSize, reinterpret_cast<uintptr_t>(&size), 0) !=
            platform::kMmsyserrNoError)
            continue;
        // A driver that reports an id larger than an endpoint id slot serves no
        // endpoint of the table; it is passed over rather than read past the buffer.
        char16_t id[kIdUnits] = {};
        if (size > sizeof id) continue;
        if (sys.WaveMessage(dir, d, platform::kDrvQueryFunctionInstanceId, reinterpret_cast<uintptr_t>(id), size) !=
            platform::kMmsyserrNoError)
            continue;
        id[kIdUnits - 1] = 0;
        EndpointList& list = g.lists[dir];
        // A shared lock is enough: the ids are only read, and the index written is atomic.
        std::shared_lock lock(g.tablesLock);
        const uint32_t count = list.count.load();
        // There is no early exit, and if two devices report the same id the later one stays.
        for (uint32_t i = 0; i < count && i < kMaxEndpoints; ++i)
            if (IdsEqual(list.ids[i].data(), id)) list.waveDeviceIndex[i].store(d);
    }
}

namespace {

// kError stands both for an invalid index and for an endpoint without a matching wave device.
uint32_t WaveDeviceIndex(Direction dir, int32_t index) {
    if (!ValidIndex(dir, index)) return kError;
    return State().lists[dir].waveDeviceIndex[index].load();
}

}  // namespace

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetWaveOutDeviceIndex(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return WaveDeviceIndex(kPlayback, index);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetWaveInDeviceIndex(int32_t index) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return WaveDeviceIndex(kRecord, index);
}

}  // namespace orvo
