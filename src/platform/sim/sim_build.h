// Machine files on the simulated machine: a description built into the
// machine, and a later description applied as a difference, so that a running
// machine follows a changed file with the reports a real system would give.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sim/sim_file.h"
#include "platform/sim/sim_machine.h"

namespace orvo::sim {

// Replaces the machine (as Machine::Reset does) with the one the text describes.
bool LoadMachine(std::string_view machineFileText, std::string* error);

namespace file {

// Builds descriptions into the machine and keeps the handles it made, so a
// later description can be applied as a difference.
class Builder {
public:
    // Called for every endpoint this builder adds (the shared machine hangs its
    // listeners on it there).
    using AddedHook = void (*)(const std::u16string& id);

    explicit Builder(AddedHook hook = nullptr) : hook_(hook) {}

    void Build(const MachineDesc& machine);
    // Changes the machine so that what differs between `from` and `to` takes
    // the value of `to`, each change through the machine's own calls (and so
    // reported as the platform reports it). Values the machine holds already
    // are left alone, so nothing is reported twice.
    void Apply(const MachineDesc& from, const MachineDesc& to);
    // Reads the values the library itself can change (volume, mute, channel
    // volumes, control values) from the machine into the description.
    void Capture(EndpointDesc& endpoint) const;

private:
    struct Built {
        Endpoint endpoint;
        std::optional<Part> adapter;
        std::vector<Part> controls;
    };
    void AddEndpoint(const EndpointDesc& e);
    void ApplyEndpoint(const EndpointDesc& from, const EndpointDesc& to);
    Built* Find(std::u16string_view id);
    const Built* Find(std::u16string_view id) const;

    AddedHook hook_;
    std::vector<std::pair<std::u16string, Built>> built_;
};

// Writes the reference presets 1 to 10 and the base preset into a preset
// folder (a host path), each only where it is missing.
void WriteGeneratedPresets(const std::string& hostFolder);

}  // namespace file
}  // namespace orvo::sim
