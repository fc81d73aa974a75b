#pragma once

#include <cstdint>

namespace orvo {

// Delivers one notification: to the callback when one is registered, else
// posted to the window, else dropped. Called with no library lock held, so a
// callback may call any export.
void NotifyClient(uint32_t code, uint32_t index);

// NotifyClient for a caller that began in the library life `generation` (a
// monitor pass, a sink call): the code goes out only while that life goes on.
// False once it has ended, before or during the delivery (the client may call
// orvoFree in its callback): the caller then stops, sending nothing more.
bool NotifyWhileLive(uint32_t generation, uint32_t code, uint32_t index);

// Whether a callback or a window is registered.
bool ClientRegistered();

// Whether the calling thread is running the client's callback right now (on
// the monitor thread or on one of the platform's notification threads). Such a
// thread must not wait for the monitor thread: that thread may itself be
// waiting, inside a platform call, for the very callback in progress.
bool InsideClientCallback();

}  // namespace orvo
