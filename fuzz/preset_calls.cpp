// Preset files: any bytes as a reference preset or as the selected endpoint's
// own preset, applied, saved over, applied again and reset. After each step
// the in-memory block and the stored "ParamData" are checked against the
// bytes of the files: the region comes from offset 2012 of the file as far as
// the file reaches, the defaults beneath, the rest of the block untouched.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/param_block.h"
#include "support.h"

using namespace orvo;

namespace {

constexpr size_t kRegionOffset = 2012;
constexpr size_t kRegionBytes = 136;

std::u16string Decimal(int32_t n) { return sim::ToUtf16(std::to_string(n)); }
std::u16string RefPath(int32_t n) { return fuzz::PresetPath(u"RefPreset" + Decimal(n) + u".OVP"); }
std::u16string UserPath(int32_t n) {
    return fuzz::PresetPath(std::u16string(fuzz::kSpeakers) + u"\\Preset" + Decimal(n) + u".OVP");
}

std::vector<uint8_t> Stored() {
    auto v = fuzz::StoredValue(fuzz::StoreKey(fuzz::kSpeakers), u"ParamData");
    FUZZ_CHECK(v.has_value(), "no stored block");
    FUZZ_CHECK(v->type == platform::kRegBinary, "stored block is not binary");
    return v->data;
}

// The block a load of `file` gives when the block was `before` and the
// preset number becomes n.
std::vector<uint8_t> Loaded(const std::vector<uint8_t>& before, const std::vector<uint8_t>& file, int32_t n) {
    ParamBlock defaults{};
    SetPresetRegionDefaults(defaults);
    std::vector<uint8_t> expected(kParamBlockBytes);
    BlockToBytes(defaults, expected.data());
    const size_t got = file.size() > kRegionOffset ? std::min(kRegionBytes, file.size() - kRegionOffset) : 0;
    std::copy_n(file.begin() + static_cast<long>(std::min(file.size(), kRegionOffset)), got, expected.begin());
    std::copy(before.begin() + kRegionBytes, before.end(), expected.begin() + kRegionBytes);
    for (size_t b = 0; b < 4; ++b) expected[164 + b] = static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * b));
    return expected;
}

void ExpectBlock(const std::vector<uint8_t>& expected, const char* step) {
    FUZZ_CHECK(fuzz::BlockBytes() == expected, std::string("block after ") + step);
    FUZZ_CHECK(Stored() == expected, std::string("stored block after ") + step);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpSandbox();
    fuzz::BuildReferenceMachine();
    if (orvoInit() != 0 || orvoGetNumPresets() != 10) fuzz::Fail("the library does not start on the reference machine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();

    // Numbers beyond the ten presets find no file and change nothing.
    static constexpr int32_t kHostile[] = {0, -1, 11, 16, INT_MAX, INT_MIN};
    if (pick >= 250) {
        const std::vector<uint8_t> before = fuzz::BlockBytes(), stored = Stored();
        FUZZ_CHECK(orvoSetPreset(kHostile[pick % 6]) == ORVO_ERROR, "a preset number without a file");
        FUZZ_CHECK(fuzz::BlockBytes() == before && Stored() == stored, "a refused preset changed the block");
        return 0;
    }
    const int32_t n = 1 + pick % 10;
    if (flags & 4) {
        // The endpoint's own preset is no regular file (a FIFO that no writer
        // ever opens, or a folder): it is refused at once and the reference
        // applies; a save cannot copy onto it. Nothing waits.
        fuzz::PlacePreset(RefPath(n), fuzz::Entry::File, file);
        const std::u16string user = UserPath(n);
        fuzz::PlacePreset(user, flags & 8 ? fuzz::Entry::Folder : fuzz::Entry::Fifo);
        const std::vector<uint8_t> before = fuzz::BlockBytes();
        FUZZ_CHECK(orvoSetPreset(n) == 0, "apply beside a preset that is no file");
        ExpectBlock(Loaded(before, file, n), "apply beside a preset that is no file");
        FUZZ_CHECK(orvoSavePreset() == ORVO_ERROR, "a save onto a preset that is no file");
        fuzz::PlacePreset(user, fuzz::Entry::Missing);
        return 0;
    }
    const bool asUser = flags & 1;
    const std::vector<uint8_t> reference = asUser ? fuzz::ReferencePresetFile(n) : file;
    fuzz::PlacePreset(RefPath(n), fuzz::Entry::File, reference);
    fuzz::PlacePreset(UserPath(n), asUser ? fuzz::Entry::File : fuzz::Entry::Missing, file);

    // Apply: the user's file when there is one, else the reference.
    const std::vector<uint8_t> before = fuzz::BlockBytes();
    FUZZ_CHECK(orvoSetPreset(n) == 0, "apply");
    const std::vector<uint8_t> applied = Loaded(before, file, n);
    ExpectBlock(applied, "apply");
    FUZZ_CHECK(orvoGetPreset() == static_cast<uint32_t>(n), "preset number after apply");

    // Save: the reference copied, its region replaced by the block's.
    FUZZ_CHECK(orvoSavePreset() == 0, "save");
    std::vector<uint8_t> saved = reference;
    saved.resize(std::max(saved.size(), kRegionOffset + kRegionBytes), 0);
    std::copy_n(applied.begin(), kRegionBytes, saved.begin() + kRegionOffset);
    bool exists = false;
    FUZZ_CHECK(fuzz::ReadPresetFile(UserPath(n), &exists) == saved && exists, "saved file");
    ExpectBlock(applied, "save");

    // Applying the saved file again gives the same block.
    if (flags & 2) {
        FUZZ_CHECK(orvoSetPreset(n) == 0, "apply of the saved preset");
        ExpectBlock(applied, "apply of the saved preset");
    }

    // Reset: the user's file goes, the reference comes back.
    FUZZ_CHECK(orvoResetPreset() == 0, "reset");
    fuzz::ReadPresetFile(UserPath(n), &exists);
    FUZZ_CHECK(!exists, "the saved file survived a reset");
    ExpectBlock(Loaded(applied, reference, n), "reset");
    return 0;
}
