// What a stored value holds, read as the tests and tools read it; shared by the
// registry on disk and the one in memory.
#include "platform/sim/sim_machine.h"

namespace orvo::sim {

uint32_t RegValue::Dword() const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= static_cast<uint32_t>(data[i]) << (8 * i);
    return v;
}

std::u16string RegValue::String() const {
    std::u16string s;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (!c) break;
        s.push_back(c);
    }
    return s;
}

}  // namespace orvo::sim
