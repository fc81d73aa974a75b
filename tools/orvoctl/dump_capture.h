// orvoctl dump-machine's reading of the machine: every endpoint as the
// platform presents it, through the library's platform seam (the Windows
// backend on Windows, the simulated machine on Linux), described in the
// machine-file model so that the file loads back as the same machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_file.h"

namespace orvoctl {

// `notes` receives what the capture had to leave out.
std::optional<orvo::sim::file::MachineDesc> CaptureMachine(std::string* error,
                                                           std::vector<std::string>* notes = nullptr);

// Where a speaker mode of this playback endpoint would be set: the first part
// of the library's speaker walk (the adapter part, then upstream) that takes
// a channel configuration, as the platform presents the topology.
struct ChannelConfigPath {
    bool found = false;               // the endpoint could be opened
    bool topology = false;            // it has a device topology with a connected adapter part
    std::optional<std::string> part;  // the part's name (UTF-8), when one takes a configuration
};
ChannelConfigPath FindChannelConfig(const std::string& endpointId);

}  // namespace orvoctl
