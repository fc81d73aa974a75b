/*
 * Text helpers: joining pieces within the kPathUnits limit, formatting integers, vetting ids and
 * converting between UTF-8 and UTF-16. Each join measures all its parts before it writes, so a
 * refused join leaves the output untouched.
 */
#include "core/text.h"

#include <algorithm>

namespace orvo {

bool JoinBounded(std::u16string& out, std::initializer_list<std::u16string_view> parts) {
    size_t length = 0;
    for (auto p : parts) length += p.size();
    if (length + 1 > kPathUnits) return false;
    // The output is emptied before the parts are read, so no part may be a view into it.
    out.clear();
    out.reserve(length);
    for (auto p : parts) out.append(p);
    return true;
}

bool JoinBounded(PathBuffer& out, std::initializer_list<std::u16string_view> parts) {
    size_t length = 0;
    for (auto p : parts) length += p.size();
    if (length + 1 > kPathUnits) return false;
    char16_t* at = out.text;
    // The length check above has kept one unit free for the terminator written after the loop.
    for (auto p : parts) at = std::copy(p.begin(), p.end(), at);
    *at = u'\0';
    return true;
}

std::u16string Decimal(int32_t value) {
    std::u16string s;
    // Widened to 64 bits because the negation of INT32_MIN does not fit in 32.
    int64_t x = value;
    const bool negative = x < 0;
    if (negative) x = -x;
    // Digits come out lowest first and are put in front: -305 gathers 5, 05, 305, then the sign.
    // Testing at the end gives zero its one digit.
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + x % 10));
        x /= 10;
    } while (x);
    if (negative) s.insert(s.begin(), u'-');
    return s;
}

// Accepts an id only if it can stand as a single path component: not empty, short enough to leave
// room for a terminator, and without separators or a colon. Two dots in a row are refused
// anywhere, so "a..b" fails too.
bool SafeIdComponent(std::u16string_view id) {
    if (id.empty() || id.size() + 1 > kPathUnits) return false;
    if (id.find_first_of(u"\\/:") != std::u16string_view::npos) return false;
    return id.find(u"..") == std::u16string_view::npos;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Stays U+FFFD, consuming one byte, when the lead byte fits no form below or its sequence
        // would run past the end of the text.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            cp = (c & 0x1F) << 6 | (text[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            // E2 82 AC gives 2000 + 80 + 2C, which is U+20AC.
            cp = (c & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            cp = (c & 0x07) << 18 | (text[i + 1] & 0x3F) << 12 | (text[i + 2] & 0x3F) << 6 | (text[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            // U+1F600 leaves F600 here, whose upper bits give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // Only a high surrogate directly followed by a low one is joined, and the second unit is
        // then skipped. D83D DE00 gives 10000 + F400 + 200, which is U+1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace orvo
