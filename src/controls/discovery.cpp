/*
 * Rebuilds one endpoint's row of the control table from its signal path and moves the direction's
 * sink onto the parts found. ControlWalk yields the parts one by one, MakeEntry turns each into a
 * finished row, and the row is published under tablesLock. Platform calls stay outside that lock.
 */
#include "controls/discovery.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "controls/control_walk.h"
#include "notify/sinks.h"

namespace orvo {

using platform::Ref;

namespace {

ControlEntry MakeEntry(const FoundControl& found) {
    ControlEntry entry;
    entry.type = found.type;
    std::u16string name;
    found.part->GetName(name);
    // Longer names are cut to the room of a table row, never inside a surrogate pair.
    size_t units = std::min<size_t>(name.size(), kControlNameUnits - 1);
    // With 160 units of room, a 200-unit name is cut to 159, or to 158 when unit 158 is a high
    // surrogate. The entry starts zeroed, so the terminator is already there.
    if (units < name.size() && units > 0 && name[units - 1] >= 0xD800 && name[units - 1] < 0xDC00) --units;
    std::copy_n(name.begin(), units, entry.name);
    if (found.type == kVolumeStage) {
        entry.minimum = found.minimum;
        entry.maximum = found.maximum;
        entry.step = found.step;
    } else {
        // These types carry no range from the walk, so they are listed as a switch: 0 or 1.
        entry.minimum = 0;
        entry.maximum = 1;
        entry.step = 1;
    }
    return entry;
}

}  // namespace

void DiscoverControls(Direction dir, uint32_t endpointIndex, const Ref<platform::Part>& start, bool registerSinks) {
    if (endpointIndex >= kMaxEndpoints) return;
    LibState& g = State();
    ControlTable& table = g.controls[dir];
    if (registerSinks) {
        std::unique_lock lock(g.tablesLock);
        table.count[endpointIndex] = 0;
    }
    ControlSink& sink = ControlSinkOf(dir);
    uint32_t count = 0;
    ControlWalk walk(dir, start);
    FoundControl found;
    while (walk.Next(found)) {
        // A part walked before (another connector, an earlier scan) must not
        // hold the sink twice.
        found.part->UnregisterControlChangeCallback(&sink);
        if (!registerSinks) continue;
        const ControlEntry entry = MakeEntry(found);
        {
            std::unique_lock lock(g.tablesLock);
            table.entries[endpointIndex][count] = entry;
            // Raised in the same locked step as the row, so a reader never counts an unfilled one.
            table.count[endpointIndex] = ++count;
        }
        found.part->RegisterControlChangeCallback(found.iface, &sink);
    }
}

}  // namespace orvo
