// The simulated drives held in memory (the fuzz build): what a harness puts
// there in place of host files. Paths are Windows paths with a drive letter
// ("C:\ProgramData\x"), their names compared without regard to case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvo::sim::drives {

// A regular file with these bytes, its folders made; a file already there is
// written in place (a reader that has it open sees the new bytes), anything
// else there (a folder with all below it, a FIFO) gives way to it.
void PutFile(std::u16string_view path, const uint8_t* data, size_t size);
// A folder, its parents made; whatever else stood there goes.
void PutFolder(std::u16string_view path);
// An entry that is no regular file and no folder (a FIFO, a device), its
// folders made; whatever stood there goes.
void PutSpecial(std::u16string_view path);
// Removes the entry and everything below it; false when there was none.
bool Remove(std::u16string_view path);
bool Exists(std::u16string_view path);
// The bytes of a regular file; nothing for anything else.
std::optional<std::vector<uint8_t>> ReadFile(std::u16string_view path);

}  // namespace orvo::sim::drives
