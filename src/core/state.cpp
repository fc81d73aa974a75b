#include "core/state.h"

#include <mutex>

namespace orvo {

LibState::LibState() {
    // ProcessingState starts at 1 in every playback status entry.
    for (auto& e : status[kPlayback].entries) e.processingState = 1;
}

// Built while the module loads, before any thread of the library exists, so
// no first-use guard is needed (on Windows that guard is the threading
// runtime's, which keeps handles per load).
LibState gState;

platform::Ref<platform::DeviceEnumerator> GetEnumerator() {
    LibState& g = State();
    std::lock_guard lock(g.enumeratorLock);
    return g.enumerator;
}

size_t IdLength(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

namespace {
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }
}  // namespace

bool IdsEqual(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (Fold(*a) != Fold(*b)) return false;
        if (*a == 0) return true;
    }
}

EndpointId CopyId(Direction dir, uint32_t index) {
    LibState& g = State();
    EndpointId id{};
    if (index >= kMaxEndpoints) return id;
    std::shared_lock lock(g.tablesLock);
    id = g.lists[dir].ids[index];
    return id;
}

uint32_t FindId(Direction dir, const char16_t* id) {
    LibState& g = State();
    std::shared_lock lock(g.tablesLock);
    const EndpointList& list = g.lists[dir];
    const uint32_t count = list.count.load();
    for (uint32_t i = 0; i < count && i < kMaxEndpoints; ++i)
        if (IdsEqual(list.ids[i].data(), id)) return i;
    return kError;
}

void SetDefaultById(Direction dir, const char16_t* id) {
    LibState& g = State();
    EndpointList& list = g.lists[dir];
    std::unique_lock lock(g.tablesLock);
    if (!id || !*id) {
        list.defaultIndex.store(kError);
        return;
    }
    const uint32_t count = list.count.load();
    for (uint32_t i = 0; i < count && i < kMaxEndpoints; ++i)
        if (IdsEqual(list.ids[i].data(), id)) {
            list.defaultIndex.store(i);
            return;
        }
}

platform::Ref<platform::EndpointVolume> GetEndpointVolume(Direction dir, uint32_t index) {
    LibState& g = State();
    if (index >= kMaxEndpoints) return nullptr;
    std::lock_guard lock(g.volumeLock);
    return g.lists[dir].endpointVolume[index];
}

}  // namespace orvo
