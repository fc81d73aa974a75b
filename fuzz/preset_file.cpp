// Preset files through the library's reader: any bytes as reference preset n,
// as the endpoint's own preset n, or in OEM mode as the OEM preset or the base
// preset beneath it, read and laid over a block. The region comes from offset
// 2012 of the file as far as the file reaches, the region's defaults beneath,
// the rest of the block untouched; a preset that is no regular file (a FIFO no
// writer ever opens, a folder) is refused at once; a number beyond the ten, or
// an endpoint id that could leave the preset folder, finds no file. No library
// start-up is needed: the reader works on the preset folder alone.
// (preset_calls takes preset files through the exports.)
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/param_block.h"
#include "core/state.h"
#include "presets/preset_files.h"
#include "support.h"

using namespace orvo;

namespace {

constexpr size_t kRegionOffset = 2012;

std::u16string Decimal(int32_t n) { return sim::ToUtf16(std::to_string(n)); }

using fuzz::Entry;

void Place(const std::u16string& path, Entry entry, const std::vector<uint8_t>& bytes) {
    fuzz::PlacePreset(path, entry, bytes);
}

// The block a read of `file` laid over `before` must give.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& before, const std::vector<uint8_t>& file) {
    ParamBlock defaults{};
    SetPresetRegionDefaults(defaults);
    std::vector<uint8_t> expected(kParamBlockBytes);
    BlockToBytes(defaults, expected.data());
    const size_t got = file.size() > kRegionOffset ? std::min(kPresetRegionBytes, file.size() - kRegionOffset) : 0;
    std::copy_n(file.begin() + static_cast<long>(std::min(file.size(), kRegionOffset)), got, expected.begin());
    std::copy(before.begin() + kPresetRegionBytes, before.end(), expected.begin() + kPresetRegionBytes);
    return expected;
}

std::vector<uint8_t> Bytes(const ParamBlock& block) {
    std::vector<uint8_t> bytes(kParamBlockBytes);
    BlockToBytes(block, bytes.data());
    return bytes;
}

// Reads preset n and lays it over a block of the input's bytes; checks both.
void ReadAndApply(int32_t n, bool fromUser, const std::u16string& id, const std::vector<uint8_t>& file,
                  const std::vector<uint8_t>& before, const char* what) {
    PresetRegion region;
    FUZZ_CHECK(ReadPreset(n, fromUser, id, region) == 0, std::string("read of ") + what);
    const size_t reach = file.size() > kRegionOffset ? file.size() - kRegionOffset : 0;
    FUZZ_CHECK(region.size == std::min(kPresetRegionBytes, reach), std::string("region size of ") + what);
    ParamBlock block{};
    BlockFromBytes(block, before.data(), before.size());
    ApplyPreset(block, region);
    FUZZ_CHECK(Bytes(block) == Expected(before, file), std::string("block after ") + what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    const uint8_t kind = in.ConsumeIntegral<uint8_t>();
    std::vector<uint8_t> before = in.ConsumeBytes<uint8_t>(kParamBlockBytes);
    before.resize(kParamBlockBytes, 0x5a);
    const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
    const int32_t n = 1 + pick % 10;
    const std::u16string speakers(fuzz::kSpeakers);
    const std::u16string ref = fuzz::PresetPath(u"RefPreset" + Decimal(n) + u".OVP");
    const std::u16string user = fuzz::PresetPath(speakers + u"\\Preset" + Decimal(n) + u".OVP");
    State().oemMode.store(0);

    switch (kind % 6) {
    case 0:  // the reference preset
        Place(ref, Entry::File, file);
        ReadAndApply(n, false, std::u16string(), file, before, "a reference preset");
        break;
    case 1:  // the endpoint's own preset
        Place(user, Entry::File, file);
        ReadAndApply(n, true, speakers, file, before, "an endpoint's own preset");
        break;
    case 2:  // OEM mode: the OEM preset, whatever the number
        Place(fuzz::PresetPath(u"OEMPreset.OVP"), Entry::File, file);
        State().oemMode.store(1);
        ReadAndApply(static_cast<int32_t>(pick), false, std::u16string(), file, before, "the OEM preset");
        break;
    case 3:  // OEM mode without an OEM preset: the base preset
        Place(fuzz::PresetPath(u"OEMPreset.OVP"), Entry::Missing, file);
        Place(fuzz::PresetPath(u"BasePreset.OVP"), Entry::File, file);
        State().oemMode.store(1);
        ReadAndApply(n, false, std::u16string(), file, before, "the base preset");
        {
            PresetRegion region;
            FUZZ_CHECK(ReadPreset(n, true, speakers, region) != 0, "an endpoint's own preset read in OEM mode");
        }
        break;
    case 4: {  // the endpoint's own preset is no regular file, or missing: refused, nothing waits
        const Entry entry = kind & 0x40 ? Entry::Folder : kind & 0x80 ? Entry::Fifo : Entry::Missing;
        Place(user, entry, file);
        PresetRegion region;
        FUZZ_CHECK(ReadPreset(n, true, speakers, region) != 0, "an endpoint's own preset that is no file");
        Place(user, Entry::Missing, file);
        break;
    }
    default: {  // numbers beyond the ten and ids that could leave the folder find nothing
        static constexpr int32_t kHostile[] = {0, -1, 11, 16, INT_MAX, INT_MIN};
        static const std::u16string kIds[] = {u"", u"..", u"a\\..\\b", u"x/y", u"c:x", std::u16string(300, u'x')};
        PresetRegion region;
        FUZZ_CHECK(ReadPreset(kHostile[pick % 6], false, std::u16string(), region) != 0,
                   "a reference preset beyond the ten");
        FUZZ_CHECK(ReadPreset(n, true, kIds[kind / 6 % 6], region) != 0, "an endpoint id that leaves the folder");
        break;
    }
    }
    State().oemMode.store(0);
    return 0;
}
