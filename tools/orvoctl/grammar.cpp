// The grammar every command shares: names without regard to case or spelling,
// near misses, switches, values that move, and the table and dB forms of the
// output.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool.h"

namespace orvoctl {

// Works byte by byte, so the length stays the same. The cast is needed because std::tolower is
// undefined for the negative values a plain char can hold.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Drops dashes, underscores, spaces and dots as well as case, so "Deep-Bass_Freq" becomes
// "deepbassfreq". A name made only of those characters folds to an empty string, which ClosestName
// has to catch.
std::string Fold(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != '-' && c != '_' && c != ' ' && c != '.')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

namespace {

// Edits that turn one string into the other: insertions, deletions,
// replacements and swaps of two neighbours (the usual slip, "widht").
size_t Distance(const std::string& a, const std::string& b) {
    const size_t n = a.size(), m = b.size();
    // d[i][j] is the distance between the first i letters of a and the first j of b.
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Makes the swapped h and t of "widht" cost 1 where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

}  // namespace

// Returns the candidate in its own spelling, or an empty string when the choice is not clear. A
// single nearest name within the allowed edits wins; failing that, a single candidate that begins
// with the given text does, so "amb" can find "ambience" although it is five edits away.
std::string ClosestName(const std::string& given, const std::vector<std::string>& candidates) {
    const std::string g = Fold(given);
    if (g.empty()) return {};
    std::string best;
    size_t bestDistance = SIZE_MAX;
    bool tie = false;
    std::vector<std::string> starting;
    for (const std::string& c : candidates) {
        const std::string f = Fold(c);
        if (f.rfind(g, 0) == 0) starting.push_back(c);
        const size_t d = Distance(g, f);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
            tie = false;
        } else if (d == bestDistance && c != best) {
            // A candidate listed twice is no tie with itself.
            tie = true;
        }
    }
    // A slip: about one edit in four letters, at least one.
    const size_t allowed = std::max<size_t>(1, g.size() / 4);
    // 7 letters allow 1 edit, 8 allow 2 and 12 allow 3.
    if (!best.empty() && !tie && bestDistance <= allowed) return best;
    if (starting.size() == 1) return starting[0];
    return {};
}

std::string DidYouMean(const std::string& given, const std::vector<std::string>& candidates) {
    const std::string near = ClosestName(given, candidates);
    return near.empty() ? std::string() : " (did you mean \"" + near + "\"?)";
}

// Leaves out 0 and 1, which SwitchArg does accept, so a bare digit is not reported as a switch
// word.
bool IsSwitchWord(const std::string& text) {
    const std::string t = Lower(text);
    return t == "on" || t == "off" || t == "toggle" || t == "true" || t == "false" || t == "yes" || t == "no";
}

// Reads current for toggle alone, so on and off work when the state is unknown. Fail must not
// return: *current is read right after it, and the end of the function has no value to give.
bool SwitchArg(const std::string& text, std::optional<bool> current, const std::string& what) {
    const std::string t = Lower(text);
    if (t == "toggle") {
        if (!current) Fail(kExitFailed, "cannot toggle " + what + ": its state cannot be read");
        return !*current;
    }
    if (t == "on" || t == "1" || t == "true" || t == "yes") return true;
    if (t == "off" || t == "0" || t == "false" || t == "no") return false;
    Fail(kExitUsage, what + " is on or off (or toggle), not \"" + text + "\"");
}

// A leading sign marks a move and = a plain value, so "-12.5" moves by -12.5 while "=-12.5" is the
// value itself. The unit is optional and its case does not matter.
std::optional<Amount> ParseAmount(const std::string& text, std::string_view unit) {
    std::string v = text;
    Amount a;
    if (!v.empty() && v[0] == '=') {
        v.erase(0, 1);
    } else if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        a.relative = true;
    }
    if (!unit.empty() && v.size() > unit.size() && Lower(v.substr(v.size() - unit.size())) == Lower(unit))
        v.resize(v.size() - unit.size());
    while (!v.empty() && v.back() == ' ') v.pop_back();
    // strtod would skip leading blanks, so "= 5" is refused before it gets there.
    if (v.empty() || std::isspace(static_cast<unsigned char>(v[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double n = std::strtod(v.c_str(), &end);
    // Only decimal numbers: no hexadecimal, no "inf" or "nan".
    if (*end || errno || !std::isfinite(n) || v.find_first_of("xXpP") != std::string::npos) return std::nullopt;
    a.value = n;
    return a;
}

void Table::Print() const {
    auto length = [](const std::string& s) {
        size_t n = 0;
        // Leaves out UTF-8 continuation bytes (10xxxxxx), so "é" counts as one column although it
        // has two bytes.
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    };
    std::vector<size_t> width;
    for (const auto& row : rows_) {
        if (width.size() < row.size()) width.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], length(row[i]));
    }
    for (const auto& row : rows_) {
        std::string line;
        // "ab" in a column 5 wide is followed by 5 - 2 + 2 = 5 spaces; the last cell of a row gets
        // none.
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(width[i] - length(row[i]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

// Dividing as double keeps the sign of small values: -5 gives "-0.5 dB", where an integer division
// by 10 would lose it.
std::string Db(int64_t tenths) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f dB", static_cast<double>(tenths) / 10.0);
    return buffer;
}

double DbNumber(int32_t tenths) { return tenths / 10.0; }

}  // namespace orvoctl
