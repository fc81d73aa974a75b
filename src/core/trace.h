#pragma once

#include <string_view>

namespace orvo {

// Writes a text that is not an export line ("orvoInit() 4a\n", "ReInit()\n")
// while tracing is on.
void TraceText(std::string_view text);

// Reads "ORVOCommTraceOutput" (REG_DWORD only) under HKLM "Software\Orvolan";
// a non-zero value switches tracing on for as long as the library is loaded.
void ReadTraceSwitch();

// SelectedEffectKind is not 3.
bool EffectGateOpen();

}  // namespace orvo
