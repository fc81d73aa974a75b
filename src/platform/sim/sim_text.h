// Text of the simulated machine (standard library only): UTF-8 <-> UTF-16 with
// U+FFFD for what does not convert, and the ASCII case folding under which
// endpoint ids and registry names compare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvo::sim {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

namespace detail {

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);
char16_t FoldUnit(char16_t c);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

}  // namespace detail
}  // namespace orvo::sim
