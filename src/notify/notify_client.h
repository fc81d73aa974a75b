#pragma once

#include <cstdint>

namespace orvo {

// Delivers one notification: to the callback when one is registered, else
// posted to the window, else dropped. Called with no library lock held, so a
// callback may call any export.
void NotifyClient(uint32_t code, uint32_t index);

// Whether a callback or a window is registered.
bool ClientRegistered();

}  // namespace orvo
