// Bounded text building for registry subkeys and file paths: every key and
// path is built in a 160-unit buffer, and a text that does not fit makes the
// operation fail instead of being cut or overflowing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvo {

constexpr size_t kPathUnits = 160;

// Concatenates the parts; false when the result with its terminator needs
// more than kPathUnits units.
bool JoinBounded(std::u16string& out, std::initializer_list<std::u16string_view> parts);

// The same into a buffer of its own size, terminated: for the paths of calls
// that must not allocate (a setter's commit, the monitor thread's reload).
struct PathBuffer {
    char16_t text[kPathUnits];
    const char16_t* c_str() const { return text; }
};
bool JoinBounded(PathBuffer& out, std::initializer_list<std::u16string_view> parts);

std::u16string Decimal(int32_t value);

// An endpoint id may name a registry subkey or a folder only when it is not
// empty, fits, and holds no separator, drive colon or parent reference.
bool SafeIdComponent(std::u16string_view id);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace orvo
