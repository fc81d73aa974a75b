// Sequences of export calls with arguments from a table of hostile values
// (indices -1, 16, 17, INT_MAX, null pointers, sizes 0, -1 and huge, band 7,
// controls beyond the table) on the running library: every getter and setter,
// selections (an endpoint without the effect processor closes the gate),
// presets, callback and window registrations, a callback that calls back. A
// row beyond the tables is refused and no buffer is written past the size
// given. The library is started once per process; what a sequence changed (the
// stores and the block, the selections, the endpoint's own presets) is put
// back before the next input. (hostile_lifecycle adds the life-cycle and the
// machine changing under the library.)
#include "hostile_ops.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunSequence(data, size, Mode::kCalls);
    return 0;
}
