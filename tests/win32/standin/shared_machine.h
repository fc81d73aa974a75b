// The machine of the stand-in: the simulated machine's model, started from the
// prefix's machine file and kept in step with every other process of the
// prefix (machine_channel.h).
#pragma once

#include <string>

namespace orvo::standin {

// A value the library may change (volume, mute, a control) changed on this
// endpoint through this process's objects: written to the machine file and
// announced, so other processes report it as the platform would. Returns once
// the file holds it.
void PublishLocalChange(const std::u16string& id);

}  // namespace orvo::standin
