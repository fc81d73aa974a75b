// The stand-in's COM objects: the platform's audio device interfaces over the
// simulated machine's objects (the platform seam, implemented by
// src/platform/sim). Every object is free-threaded, as the stand-in is
// registered with ThreadingModel "Both".
#pragma once

#include <windows.h>

namespace orvo::standin {

// A new device enumerator (IMMDeviceEnumerator), its machine started on first use.
HRESULT CreateEnumerator(REFIID iid, void** out);

}  // namespace orvo::standin
