// The library's process-wide state. Everything starts at zero when the library
// is loaded; orvoInit brings it up.
//
// Locking (the platform calls sinks on its own threads, the monitor thread
// rebuilds tables while clients read them):
// - blockLock: the in-memory ParamData block. A setter's store and commit, a
//   selection with its reload, a preset load with its commit, the seeding loop
//   and the monitor thread's snapshot/reload/comparison each hold it as one
//   step. Codes are sent after it is released. Getters take no lock: each word
//   is published as an atomic when a step lets the lock go (BlockLock).
// - tablesLock: the id and jack rows of both endpoint lists and both control
//   tables. Writers hold it exclusively only while they copy a finished row in,
//   never across a platform call, so a sink waiting for it cannot deadlock with
//   a platform call that waits for the sink.
// - volumeLock: the EndpointVolume slots. Readers copy the Ref out and call the
//   platform without the lock; a rebuild swaps the slots out and unregisters and
//   releases outside the lock.
// - statusLock: copy-in and copy-out of the status records.
// - lifecycleLock: orvoInit, orvoFree and the re-initialisation against each other.
// Single words that the platform's threads and the clients share are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/param_block.h"
#include "orvocomm.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace orvo {

constexpr uint32_t kError = ORVO_ERROR;

constexpr uint32_t kMaxEndpoints = 16;
constexpr uint32_t kMaxJacks = 16;
constexpr uint32_t kMaxCachedChannels = 8;
constexpr uint32_t kIdUnits = 160;  // id text plus terminator
constexpr uint32_t kMaxControls = 16;
// A VolumeCache value (or channel count) the endpoint did not give.
constexpr uint32_t kUnknown = kError;
constexpr uint32_t kControlNameUnits = 160;

enum Direction : int { kPlayback = 0, kRecord = 1 };

using EndpointId = std::array<char16_t, kIdUnits>;

struct EndpointList {
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> selected{0};
    std::atomic<uint32_t> defaultIndex{0};
    // Guarded by tablesLock.
    EndpointId ids[kMaxEndpoints] = {};
    uint32_t jackCount[kMaxEndpoints] = {};
    platform::JackDescription jacks[kMaxEndpoints][kMaxJacks] = {};
    // Guarded by volumeLock.
    platform::Ref<platform::EndpointVolume> endpointVolume[kMaxEndpoints];
    // The VolumeCache: written by the scan and the volume sink, read by getters.
    // The scan empties a row before it fills it; a value the endpoint did not
    // give holds kUnknown, which a getter returns as it is (ORVO_ERROR).
    std::atomic<int32_t> masterVolume[kMaxEndpoints] = {};
    std::atomic<int32_t> mute[kMaxEndpoints] = {};
    std::atomic<uint32_t> channelCount[kMaxEndpoints] = {};
    std::atomic<int32_t> channelVolume[kMaxEndpoints][kMaxCachedChannels] = {};
    std::atomic<uint32_t> waveDeviceIndex[kMaxEndpoints] = {};
    // Whether endpointVolume holds an interface, for the getters, which need
    // not hold it (written with the slot, under volumeLock).
    std::atomic<uint32_t> hasVolume[kMaxEndpoints] = {};
};

// The lock around the in-memory block, which also publishes it for the
// getters: as a holder lets the lock go, every word of the block is copied to
// an atomic twin, and a getter reads the twin. So a getter never waits for a
// step, and never sees a word that a step is still working on (a setter's
// word before its commit, a reload before its comparison): it sees each word
// as the last finished step left it.
class BlockLock {
public:
    explicit BlockLock(const ParamBlock& block) : block_(block) {}
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() {
        const auto* words = reinterpret_cast<const int32_t*>(&block_);
        for (size_t i = 0; i < kWords; ++i) published_[i].store(words[i], std::memory_order_relaxed);
        mutex_.unlock();
    }

    int32_t Published(size_t wordIndex) const { return published_[wordIndex].load(std::memory_order_relaxed); }

private:
    static constexpr size_t kWords = kParamBlockBytes / 4;
    const ParamBlock& block_;
    platform::Mutex mutex_;
    std::atomic<int32_t> published_[kWords] = {};
};

struct ControlEntry {
    uint32_t type = 0;  // 1 AGC, 2 loudness, 3 volume stage
    char16_t name[kControlNameUnits] = {};
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 0;
};

// Guarded by tablesLock.
struct ControlTable {
    ControlEntry entries[kMaxEndpoints][kMaxControls] = {};
    uint32_t count[kMaxEndpoints] = {};
};

constexpr size_t kStatusRecordBytes = 472;
constexpr size_t kMeterABytes = 136;
constexpr size_t kMeterBBytes = 296;

struct EndpointStatus {
    int32_t levels[8] = {};
    uint8_t meterA[kMeterABytes] = {};
    uint8_t meterB[kMeterBBytes] = {};
    uint32_t processingState = 0;
    uint32_t processingValue = 0;
};

// Guarded by statusLock.
struct StatusTable {
    EndpointStatus entries[kMaxEndpoints];
};

struct NotifyTarget {
    orvo_notify_callback callback = nullptr;
    void* context = nullptr;
    platform::WindowHandle window = nullptr;
    uint32_t message = 0;
};

struct LibState {
    std::atomic<uint32_t> available{0};
    std::atomic<uint32_t> traceOn{0};
    std::atomic<uint32_t> selectedEffectKind{0};
    std::atomic<uint32_t> oemMode{0};
    std::atomic<uint32_t> seedingInProgress{0};
    std::atomic<uint32_t> reinitRequested{0};
    std::atomic<uint32_t> threadStarted{0};
    std::atomic<uint32_t> deviceSinkRegistered{0};
    // A shut-down is pending or running: orvoFree was called in a notification
    // callback that could not complete it (the monitor thread, or a thread of
    // its own, completes it), or a shut-down holds the lifecycle lock.
    std::atomic<uint32_t> shutDownRequested{0};
    // Counts the library's lives: moves on as a shut-down (or the undoing of a
    // failed start-up) begins and again as it ends. A monitor thread keeps the
    // value it was started in and a sink call the value it began in; neither
    // delivers a code once it has moved on (LifeGoesOn).
    std::atomic<uint32_t> generation{0};

    platform::Mutex enumeratorLock;
    platform::Ref<platform::DeviceEnumerator> enumerator;  // guarded by enumeratorLock

    platform::Mutex eventsLock;  // guards the four event pointers
    std::shared_ptr<platform::Event> commitEvent;
    std::shared_ptr<platform::Event> quitEvent;
    std::shared_ptr<platform::Event> playbackReinitEvent;
    std::shared_ptr<platform::Event> recordReinitEvent;

    platform::SharedMutex tablesLock;
    EndpointList lists[2];
    ControlTable controls[2];

    platform::Mutex volumeLock;

    platform::Mutex statusLock;
    StatusTable status[2];

    ParamBlock block{};  // guarded by blockLock
    BlockLock blockLock{block};
    // The published value of a word of the block, named by its place in the
    // block (which is not read): what getters return.
    int32_t Published(const int32_t& word) const {
        return blockLock.Published(static_cast<size_t>(&word - reinterpret_cast<const int32_t*>(&block)));
    }

    platform::Mutex notifyLock;  // guards target; a callback is read with its context as one pair
    NotifyTarget target;
    std::atomic<uint32_t> meterNotify{0};

    platform::RecursiveMutex lifecycleLock;

    LibState();
};

// Forces inlining where a getter's few word reads would otherwise pay for a call.
#define ORVO_ALWAYS_INLINE inline __attribute__((always_inline))

// Inline, as every getter reaches it first.
extern LibState gState;
ORVO_ALWAYS_INLINE LibState& State() { return gState; }

// ---- small accessors shared by the subsystems -------------------------------

platform::Ref<platform::DeviceEnumerator> GetEnumerator();

// Whether the life that began as `generation` was read still goes on: no
// shut-down is pending or running and none has happened since.
ORVO_ALWAYS_INLINE bool LifeGoesOn(uint32_t generation) {
    const LibState& g = State();
    return !g.shutDownRequested.load() && g.generation.load() == generation;
}

// An endpoint index is valid while, taken as unsigned, it is below the count.
ORVO_ALWAYS_INLINE bool ValidIndex(Direction dir, int32_t index) {
    return static_cast<uint32_t>(index) < State().lists[dir].count.load();
}

// The channel count a row's endpoint gave at the last fill or refresh; 0 when
// it gave none, so that no channel is taken to exist.
ORVO_ALWAYS_INLINE uint32_t KnownChannelCount(const EndpointList& list, uint32_t row) {
    const uint32_t n = list.channelCount[row].load();
    return n == kUnknown ? 0 : n;
}

// Copies the id at a row (empty when the index is out of the table).
EndpointId CopyId(Direction dir, uint32_t index);
// The first row whose id equals `id` without regard to case, or kError.
uint32_t FindId(Direction dir, const char16_t* id);

// Points the side's default index at the row whose id this is, or at none
// (ORVO_ERROR) for a null or empty id; an id no row holds leaves it as it is.
// One step against a scan's publishing of its rows and indices.
void SetDefaultById(Direction dir, const char16_t* id);

platform::Ref<platform::EndpointVolume> GetEndpointVolume(Direction dir, uint32_t index);

// Case-insensitive comparison of endpoint ids (ASCII folding, as the platform's ids are ASCII).
bool IdsEqual(const char16_t* a, const char16_t* b);
size_t IdLength(const char16_t* s);

}  // namespace orvo
