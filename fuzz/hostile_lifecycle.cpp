// The hostile calls of hostile_calls mixed with the library's life-cycle
// (running, after orvoFree, again) and with machine changes (devices that come
// and go, no effect processor, no reference presets, an empty machine, preset
// files that are FIFOs or folders): whatever the state, a row beyond the
// tables is refused and no buffer is written past the size given. The library
// is started once per process; what a sequence changed (the machine, the
// preset files, the stores, the selections, the life-cycle) is put back before
// the next input, with a new start-up where the library or the machine moved.
#include "hostile_ops.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunSequence(data, size, Mode::kLifecycle);
    return 0;
}
