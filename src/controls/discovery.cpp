#include "controls/discovery.h"

namespace orvo {

// Control discovery is not built yet: endpoints list no controls.
void DiscoverControls(Direction, uint32_t, const platform::Ref<platform::Part>&, bool) {}

}  // namespace orvo
