// Trace lines on the debugger channel and the gates every export tests.
#include "core/trace.h"

#include "core/exports.h"
#include "core/state.h"

namespace orvo {

namespace {

constexpr size_t kLineUnits = 160;

// A bounded line builder: text past the 159th unit is dropped, the line always
// ends in a terminator.
struct LineBuffer {
    char16_t text[kLineUnits] = {};
    size_t length = 0;

    // Room is kept for the terminator: with 160 units the last write goes to index 158, and
    // text[159] keeps the zero it was initialised with. No terminator is ever written separately.
    void Put(char16_t c) {
        if (length + 1 < kLineUnits) text[length++] = c;
    }
    void Put(std::string_view s) {
        // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would be
        // sign-extended to 0xFFE9.
        for (char c : s) Put(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    void PutDecimal(int32_t v) {
        char digits[12];
        size_t n = 0;
        // Widened first, because negating the smallest int32_t would overflow in 32 bits.
        int64_t x = v;
        const bool negative = x < 0;
        if (negative) x = -x;
        // Digits come out lowest first and are put in reverse: -305 stores 5, 0, 3 and gives
        // "-305". The loop runs at least once, so 0 yields "0".
        do {
            digits[n++] = static_cast<char>('0' + x % 10);
            x /= 10;
        } while (x);
        if (negative) Put(u'-');
        while (n) Put(static_cast<char16_t>(digits[--n]));
    }
};

}  // namespace

// Does not test the trace switch itself, unlike TraceText, so the decision lies with the caller.
// Arguments 3 and -1 give "name(3,-1)".
void TraceExportLine(std::string_view name, const int32_t* args, size_t argCount, bool lineBreak) {
    LineBuffer line;
    line.Put(name);
    line.Put(u'(');
    for (size_t i = 0; i < argCount; ++i) {
        if (i) line.Put(u',');
        line.PutDecimal(args[i]);
    }
    line.Put(u')');
    if (lineBreak) line.Put(u'\n');
    platform::Sys().OutputDebugString(line.text);
}

void TraceText(std::string_view text) {
    if (!TraceOn()) return;
    LineBuffer line;
    line.Put(text);
    platform::Sys().OutputDebugString(line.text);
}

bool EffectGateOpen() { return State().selectedEffectKind.load() != ORVO_EFFECT_NONE; }

void ReadTraceSwitch() {
    std::unique_ptr<platform::RegistryKey> key;
    if (platform::Sys().RegOpenKey(u"Software\\Orvolan", platform::kKeyAllAccess64, key) != platform::kErrorSuccess)
        return;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (key->GetValue(u"ORVOCommTraceOutput", platform::kRrfRtRegDword, nullptr, &value, size) ==
            platform::kErrorSuccess &&
        value != 0)
        State().traceOn.store(1);
}

}  // namespace orvo
