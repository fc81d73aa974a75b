// Text of the simulated machine: UTF-8 for files and JSON, UTF-16 for the
// platform's strings, and the case folding endpoint ids and registry names use.
// Standard library only, so that anything else built from the machine model
// can use it too.
#include "platform/sim/sim_text.h"

namespace orvo::sim {

namespace detail {

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // The shift binds tighter than the OR, so this is the lead-byte marker plus the top bits
        // of c.
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Example: U+20AC gives E2 (0xE0 | 2), 82 (0x80 | 0x02) and AC (0x80 | 0x2C).
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Folds A to Z only. Other letters, accented ones included, compare by exact unit, so the result
// does not depend on a locale.
char16_t FoldUnit(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so strings of different length can never be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
    return true;
}

}  // namespace detail

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Joins a pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra increment skips the low half, which would otherwise be read again
            // as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        detail::AppendUtf8(out, c);
    }
    return out;
}

// The lead byte sets how many continuation bytes must follow, and each of those adds six bits. Bad
// input never fails the call; it leaves U+FFFD in the result.
std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c;
        size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The sequence needs bytes past the end, so everything from its lead byte on becomes one
        // U+FFFD: E2 82 at the end gives a single replacement. This check also keeps text[i + k]
        // below in range.
        if (i + extra >= text.size()) {  // cut short
            out.push_back(0xFFFD);
            break;
        }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = c << 6 | (n & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Moves on by the lead byte alone, so the byte that broke the sequence is decoded in
            // its own right: C3 41 gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            // Splits what is left into two 10-bit halves: 0x1F600 becomes 0xF600, giving D83D and
            // DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace orvo::sim
