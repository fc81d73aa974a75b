// The parameter store: each playback endpoint's block lives in the registry
// under HKLM "Software\Orvolan\<endpoint id>", where the effect processor reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/text.h"
#include "platform/platform.h"

namespace orvo {

// The subkey of the selected playback endpoint's store. False when the
// selection names no current row, the id cannot name a key, or the text does
// not fit the key buffer.
bool SelectedStoreSubkey(std::u16string& subkey);
bool SelectedStoreSubkey(PathBuffer& subkey);

// Opens (never creates) the selected endpoint's store key.
bool OpenSelectedStoreKey(std::unique_ptr<platform::RegistryKey>& key);

// Both take the block as it is: the caller holds State().blockLock.
// Store → memory. A stored value larger than the block leaves the block untouched.
uint32_t ReloadParamData();
// Memory → store, then the commit pulse. Gated: passes while seeding, else
// needs the library available and the effect gate open.
uint32_t CommitParamData();

}  // namespace orvo
