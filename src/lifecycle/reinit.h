#pragma once

#include "core/state.h"
#include "platform/platform.h"

namespace orvo {

// The device sink's side of a device change: raises ReinitRequested and sets
// the re-init event of each side named, counting the change for that side.
void RequestReinit(bool playback, bool record);

// A start-up without a monitor thread is about to scan both sides: every
// change reported so far is answered by its scans.
void TakeOverReinitRequests();
// Once that start-up has created the re-init events: a change reported after
// its scan began and before the events existed sets its side's event, so the
// new monitor thread rebuilds that side.
void ResumeReinitRequests(platform::Event& playbackEvent, platform::Event& recordEvent);

// The monitor thread's side: resets the side's re-init event and tells whether
// a device change is waiting for a rebuild of that side (false: the event
// reports a default-endpoint change). One step against RequestReinit.
bool TakeReinitEvent(Direction dir, platform::Event& event);

// Rebuilds both endpoint tables after a device change, keeping each
// direction's selection by id, and tells the client whether the direction's
// selected endpoint survived (code 0 or 29). Runs on the monitor thread.
void Reinitialise(Direction dir);

}  // namespace orvo
