#include "core/names.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvo {

namespace {

constexpr uint32_t kAnsiFlags = 0x640;

// Converted bytes of `text` without the terminator, or -1 when it cannot be converted.
long Convert(std::u16string_view text, NameEncoding encoding, std::vector<char>& out) {
    const std::u16string copy(text);
    out.assign(copy.size() * 4 + 1, 0);
    platform::System& sys = platform::Sys();
    if (encoding == NameEncoding::Ansi) {
        const int written = sys.WideToAnsi(copy.c_str(), kAnsiFlags, out.data(), static_cast<int>(out.size()));
        return written > 0 ? written - 1 : -1;
    }
    const size_t written = sys.WideToMultibyte(out.data(), copy.c_str(), out.size());
    return written == static_cast<size_t>(-1) ? -1 : static_cast<long>(written);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }

}  // namespace

bool CopyName(std::u16string_view name, int32_t* size, char* buffer, NameEncoding encoding) {
    const int32_t length = static_cast<int32_t>(name.size());
    if (length > *size) {
        *size = length;
        return false;
    }
    const int32_t capacity = *size;
    if (capacity <= 0) return true;

    std::vector<char> converted;
    long bytes = Convert(name, encoding, converted);
    if (bytes >= 0 && bytes + 1 <= capacity) {
        std::memcpy(buffer, converted.data(), static_cast<size_t>(bytes) + 1);
        return true;
    }
    // Too long for the buffer (or not convertible as a whole): the longest
    // prefix of whole characters whose converted form leaves room for the zero.
    size_t units = name.size();
    while (units > 0) {
        size_t cut = units - 1;
        if (cut > 0 && IsHighSurrogate(name[cut - 1])) --cut;
        units = cut;
        bytes = Convert(name.substr(0, units), encoding, converted);
        if (bytes >= 0 && bytes + 1 <= capacity) break;
    }
    if (units == 0) bytes = 0;
    std::memcpy(buffer, converted.data(), static_cast<size_t>(bytes));
    buffer[bytes] = 0;
    return true;
}

}  // namespace orvo
