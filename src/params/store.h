// The parameter store: each playback endpoint's block lives in the registry
// under HKLM "Software\Orvolan\<endpoint id>", where the effect processor reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/param_block.h"
#include "core/text.h"
#include "platform/platform.h"

namespace orvo {

// The subkey of the store of the playback endpoint at `row`. False when the
// row is not below the count, the id cannot name a key, or the text does not
// fit the key buffer.
bool StoreSubkeyOfRow(uint32_t row, std::u16string& subkey);
bool StoreSubkeyOfRow(uint32_t row, PathBuffer& subkey);
// The same for the selected playback endpoint.
bool SelectedStoreSubkey(std::u16string& subkey);
bool SelectedStoreSubkey(PathBuffer& subkey);

// Opens (never creates) the selected endpoint's store key.
bool OpenSelectedStoreKey(std::unique_ptr<platform::RegistryKey>& key);

// Both take the block as it is: the caller holds State().blockLock.
// Store → memory, from the selected endpoint's store (or the one of `row`). A
// stored value larger than the block leaves the block untouched.
uint32_t ReloadParamData();
uint32_t ReloadParamDataOf(uint32_t row);
// The selected endpoint's stored value as it is, the block left alone: its
// first `size` bytes are written (no more than `bytes` holds).
uint32_t ReadParamData(uint8_t (&bytes)[kParamBlockBytes], uint32_t& size);
// Memory → the selected endpoint's store (or the one of `row`), then the
// commit pulse. Gated: passes while seeding, else needs the library available
// and the effect gate open.
uint32_t CommitParamData();
uint32_t CommitParamDataOf(uint32_t row);

}  // namespace orvo
