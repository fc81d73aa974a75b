// What a stored value holds, read as the tests and tools read it, and the
// typed writes over SetValue; shared by the registry on disk and the one in
// memory.
#include <cstring>

#include "platform/sim/sim_internal.h"

namespace orvo::sim {

namespace registry {

void SetDword(std::u16string_view key, std::u16string_view name, uint32_t value) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    SetValue(key, name, platform::kRegDword, b, 4);
}

void SetBinary(std::u16string_view key, std::u16string_view name, const std::vector<uint8_t>& data) {
    SetValue(key, name, platform::kRegBinary, data.data(), data.size());
}

void SetString(std::u16string_view key, std::u16string_view name, std::u16string_view text) {
    std::u16string s(text);
    SetValue(key, name, platform::kRegSz, s.c_str(), (s.size() + 1) * sizeof(char16_t));
}

}  // namespace registry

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

namespace detail {

namespace {

constexpr long kErrorDatatypeMismatch = 1629;
constexpr uint32_t kRrfRtDword = 0x18;
constexpr uint32_t kRrfRtQword = 0x48;

uint32_t TypeMask(uint32_t type) {
    switch (type) {
    case 0:
        return 0x01;  // REG_NONE
    case 1:
        return 0x02;  // REG_SZ
    case 2:
        return 0x04;  // REG_EXPAND_SZ
    case 3:
        return 0x08;  // REG_BINARY
    case 4:
        return 0x10;  // REG_DWORD
    case 7:
        return 0x20;  // REG_MULTI_SZ
    case 11:
        return 0x40;  // REG_QWORD
    default:
        return 0;
    }
}

}  // namespace

long GiveValue(const RegValue& v, uint32_t typeRestriction, uint32_t* type, void* data, uint32_t& size) {
    if (!(typeRestriction & TypeMask(v.type))) return platform::kErrorUnsupportedType;
    // A binary value read through a DWORD or QWORD restriction must have that size.
    const uint32_t r = typeRestriction & kRrfRtAny;
    if (v.type == platform::kRegBinary &&
        ((r == kRrfRtDword && v.data.size() != 4) || (r == kRrfRtQword && v.data.size() != 8)))
        return kErrorDatatypeMismatch;
    const uint32_t needed = static_cast<uint32_t>(v.data.size());
    if (data && size < needed) {
        size = needed;
        if (type) *type = v.type;
        return platform::kErrorMoreData;
    }
    if (data && needed) std::memcpy(data, v.data.data(), needed);
    size = needed;
    if (type) *type = v.type;
    return platform::kErrorSuccess;
}

}  // namespace detail

}  // namespace orvo::sim
