// The hand-over of the device sink's reports to the monitor thread, per side:
// endpoint changes (added, removed, a new state), which ask for a rebuild of
// the tables, and default-endpoint changes, which ask for code 1 or 30.
#pragma once

#include "core/state.h"
#include "platform/platform.h"

namespace orvo {

// An endpoint of the sides named arrived, left or changed state: raises
// ReinitRequested and sets each side's re-init event.
void ReportDeviceChange(bool playback, bool record);
// The platform named a new default endpoint of the side (once per role); a
// null id: none.
void ReportDefaultChange(Direction dir, const char16_t* id);

// A start-up without a monitor thread is about to scan both sides: every
// report so far is answered by its scans.
void TakeOverDeviceReports();
// Once that start-up has created the re-init events: a report that came after
// its scan began and before the events existed sets its side's event, so the
// new monitor thread answers it.
void ResumeDeviceReports(platform::Event& playbackEvent, platform::Event& recordEvent);

// What a side's re-init event stood for when the monitor thread took it.
struct SideReports {
    bool deviceChanged = false;   // an endpoint changed: rebuild
    bool defaultChanged = false;  // a new default: code 1 or 30
    // With defaultChanged: the default the last report named (empty: none),
    // unless it was an id that names no row (empty, or too long for one).
    EndpointId lastDefault{};
    bool lastDefaultFits = true;
};
// Resets the side's re-init event and takes every report made for that side
// so far, as one step against the reports: a report made afterwards sets the
// event again and is answered by the next pass.
SideReports TakeDeviceReports(Direction dir, platform::Event& event);

}  // namespace orvo
