#pragma once

#include "core/state.h"

namespace orvo {

// Matches legacy waveOut (playback) or waveIn (record) devices to endpoints by
// function instance id. An endpoint no device matches keeps its value.
void MapWaveDevices(Direction dir);

}  // namespace orvo
