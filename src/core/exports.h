// The entry of every export: its trace line and its gate, both taken from the
// one list in export_list.inc, found at compile time by the function's own name.
//
//     uint32_t orvoGetWidth() {
//         if (!ORVO_ENTER()) return ORVO_ERROR;
//         ...
//
// ORVO_ENTER writes the trace line (when tracing is on) and then tests the gate
// of the list; it returns false when the gate is closed. Integer arguments are
// passed for the "(%d,...)" lines; other arguments are not passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/state.h"
#include "orvocomm.h"

#if defined(_WIN32)
#define ORVO_EXPORT_FN extern "C" __declspec(dllexport)
#else
#define ORVO_EXPORT_FN extern "C" __attribute__((visibility("default")))
#endif

namespace orvo {

enum TraceKind { kArgs, kName, kNone, kNameNoBreakAfterGate };
enum GateKind { kNoGate, kAvailable, kAvailableAndEffect };

struct ExportInfo {
    std::string_view name;
    TraceKind trace;
    GateKind gate;
};

inline constexpr ExportInfo kExports[] = {
#define ORVO_EXPORT(name, trace, gate) {#name, trace, gate},
#include "core/export_list.inc"
#undef ORVO_EXPORT
};
inline constexpr size_t kExportCount = sizeof(kExports) / sizeof(kExports[0]);

consteval size_t FindExport(std::string_view name) {
    for (size_t i = 0; i < kExportCount; ++i)
        if (kExports[i].name == name) return i;
    throw "function is not in export_list.inc";
}

// Writes "name(a,b,...)\n" or "name()\n" (or without the break) to the trace
// channel, bounded to the 160-unit line buffer.
void TraceExportLine(std::string_view name, const int32_t* args, size_t argCount, bool lineBreak);
// Both inline: a getter's whole entry is three word reads.
ORVO_ALWAYS_INLINE bool TraceOn() { return State().traceOn.load(std::memory_order_relaxed) != 0; }

template <GateKind gate>
ORVO_ALWAYS_INLINE bool GateOpen() {
    const LibState& g = State();
    if constexpr (gate == kNoGate) {
        return true;
    } else if constexpr (gate == kAvailable) {
        return g.available.load() == 1;
    } else {
        return g.available.load() == 1 && g.selectedEffectKind.load() != ORVO_EFFECT_NONE;
    }
}

template <size_t I, class... Args>
ORVO_ALWAYS_INLINE bool Enter(Args... args) {
    constexpr const ExportInfo& e = kExports[I];
    if constexpr (e.trace == kArgs) {
        static_assert(sizeof...(Args) > 0, "a traced setter passes its integer arguments");
        if (TraceOn()) {
            const int32_t values[] = {static_cast<int32_t>(args)...};
            TraceExportLine(e.name, values, sizeof...(Args), true);
        }
    } else if constexpr (e.trace == kName) {
        if (TraceOn()) TraceExportLine(e.name, nullptr, 0, true);
    }
    if (!GateOpen<e.gate>()) return false;
    if constexpr (e.trace == kNameNoBreakAfterGate) {
        if (TraceOn()) TraceExportLine(e.name, nullptr, 0, false);
    }
    return true;
}

}  // namespace orvo

#define ORVO_ENTER(...) ::orvo::Enter<::orvo::FindExport(__func__)>(__VA_ARGS__)
