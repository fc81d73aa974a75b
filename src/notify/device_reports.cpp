#include "notify/device_reports.h"

#include <memory>
#include <mutex>

namespace orvo {

namespace {

// A re-init event alone cannot tell an endpoint change from a default change,
// and one flag for both sides loses a change reported while a rebuild runs
// (the rebuild clears it, and the event that follows reads as a default
// change). A default change reported beside an endpoint change would be
// swallowed by the rebuild, although the client is owed its code. So each side
// counts both kinds of report and what the monitor thread has taken of them;
// a count and its event move together under one lock, so every report is
// either taken by the pass that resets its event or leaves the event set.
enum Kind { kDevice = 0, kDefault = 1 };

struct Reports {
    platform::Mutex lock;
    uint32_t made[2][2] = {};   // [side][kind]
    uint32_t taken[2][2] = {};  // [side][kind]
    EndpointId lastDefault[2] = {};
    bool lastDefaultFits[2] = {true, true};
};

Reports& TheReports() {
    static Reports reports;
    return reports;
}

std::shared_ptr<platform::Event> ReinitEventOf(Direction dir) {
    LibState& g = State();
    std::lock_guard lock(g.eventsLock);
    return dir == kPlayback ? g.playbackReinitEvent : g.recordReinitEvent;
}

// Counted also while no monitor thread runs yet (the first start-up, between
// the device sink's registration and the events): the thread that start-up
// starts answers it (ResumeDeviceReports). The events are read under the
// reports lock, so a start-up publishing new events either is seen here or
// sees this report as waiting.
void Count(Reports& r, Direction dir, Kind kind) {
    ++r.made[dir][kind];
    if (const std::shared_ptr<platform::Event> event = ReinitEventOf(dir)) event->Set();
}

}  // namespace

void ReportDeviceChange(bool playback, bool record) {
    Reports& r = TheReports();
    std::lock_guard lock(r.lock);
    // The flag goes up before any event, as the scan and the rebuild expect.
    State().reinitRequested.store(1);
    if (playback) Count(r, kPlayback, kDevice);
    if (record) Count(r, kRecord, kDevice);
}

void ReportDefaultChange(Direction dir, const char16_t* id) {
    Reports& r = TheReports();
    std::lock_guard lock(r.lock);
    EndpointId& last = r.lastDefault[dir];
    last.fill(0);
    const size_t length = id ? IdLength(id) : 0;
    // An empty id, or one the table could not hold, names no row.
    r.lastDefaultFits[dir] = !id || (length > 0 && length < kIdUnits);
    if (r.lastDefaultFits[dir])
        for (size_t i = 0; i < length; ++i) last[i] = id[i];
    Count(r, dir, kDefault);
}

void TakeOverDeviceReports() {
    Reports& r = TheReports();
    std::lock_guard lock(r.lock);
    for (Direction dir : {kPlayback, kRecord})
        for (Kind kind : {kDevice, kDefault}) r.taken[dir][kind] = r.made[dir][kind];
}

void ResumeDeviceReports(platform::Event& playbackEvent, platform::Event& recordEvent) {
    Reports& r = TheReports();
    std::lock_guard lock(r.lock);
    platform::Event* events[2] = {&playbackEvent, &recordEvent};
    for (Direction dir : {kPlayback, kRecord})
        if (r.made[dir][kDevice] != r.taken[dir][kDevice] || r.made[dir][kDefault] != r.taken[dir][kDefault])
            events[dir]->Set();
}

SideReports TakeDeviceReports(Direction dir, platform::Event& event) {
    Reports& r = TheReports();
    std::lock_guard lock(r.lock);
    event.Reset();
    SideReports out;
    out.deviceChanged = r.made[dir][kDevice] != r.taken[dir][kDevice];
    out.defaultChanged = r.made[dir][kDefault] != r.taken[dir][kDefault];
    if (out.defaultChanged) {
        out.lastDefault = r.lastDefault[dir];
        out.lastDefaultFits = r.lastDefaultFits[dir];
    }
    r.taken[dir][kDevice] = r.made[dir][kDevice];
    r.taken[dir][kDefault] = r.made[dir][kDefault];
    return out;
}

}  // namespace orvo
