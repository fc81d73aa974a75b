// Not built yet: every export here answers ORVO_ERROR after its trace line and gate.
#include "core/exports.h"
