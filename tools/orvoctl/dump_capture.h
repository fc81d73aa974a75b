// orvoctl dump-machine's reading of the machine: every endpoint as the
// platform presents it, through the library's platform seam (the Windows
// backend on Windows, the simulated machine on Linux), described in the
// machine-file model so that the file loads back as the same machine.
#pragma once

#include <optional>
#include <string>

#include "platform/sim/sim_file.h"

namespace orvoctl {

std::optional<orvo::sim::file::MachineDesc> CaptureMachine(std::string* error);

}  // namespace orvoctl
