// The ping: opening a waveOut device makes the audio engine rebuild its path,
// which is how a new speaker layout or bass management setting takes effect.
// It runs in a process of its own, started by the speaker and bass setters,
// so it touches none of the library's state and needs no orvoInit.
#include <memory>

#include "core/exports.h"
#include "platform/platform.h"

ORVO_EXPORT_FN void ORVO_CALL orvoPing() {
    if (!ORVO_ENTER()) return;
    namespace platform = orvo::platform;
    platform::System& sys = platform::Sys();
    const platform::WaveFormat format{.formatTag = 1,
                                      .channels = 2,
                                      .samplesPerSec = 48000,
                                      .avgBytesPerSec = 192000,
                                      .blockAlign = 4,
                                      .bitsPerSample = 16,
                                      .cbSize = 0};
    const uint32_t devices = sys.WaveGetNumDevs(0);
    for (uint32_t d = 0; d < devices; ++d) {
        std::unique_ptr<platform::WaveOutHandle> handle;
        // A device that rejects the format is passed over; nobody is told.
        if (sys.WaveOutOpen(d, format, handle) == platform::kMmsyserrNoError && handle) handle->Close();
    }
}
