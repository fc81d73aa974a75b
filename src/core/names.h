// Copying a UTF-16 name into a client's 8-bit buffer.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvo {

enum class NameEncoding {
    Ansi,       // the system's ANSI code page, WC_NO_BEST_FIT_CHARS | WC_COMPOSITECHECK | WC_DEFAULTCHAR
    Multibyte,  // the process locale's multibyte form (wcstombs)
};

// The client passes its buffer size in bytes. A name longer (in UTF-16 units)
// than that size fails with the length stored through `size`. Otherwise the
// converted name is written: whole with its terminator when it fits, else cut
// at a character boundary so that it still ends in a zero within the size.
// Nothing is written for a size of 0 or less. Returns false only for the
// too-long case.
bool CopyName(std::u16string_view name, int32_t* size, char* buffer, NameEncoding encoding);

}  // namespace orvo
