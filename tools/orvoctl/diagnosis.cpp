// What orvoInit needs of the machine, told after it failed: the same rules the
// library follows while it starts, applied to what the tool can see. orvoInit
// seeds every playback endpoint it lists (active, disabled or unplugged) that
// has no settings in the store yet from a preset file, and fails when there is
// none to seed it from. The endpoints themselves are no need (with none it
// comes up with none), preset files are no need once every endpoint has its
// settings, and a store that refuses a first block costs that endpoint its
// block, not the start-up.
// The facts come from the platform here on Windows and from sim.cpp on the
// Linux build.
#include <algorithm>

#include "core/state.h"
#include "platform/sim/sim_text.h"
#include "platform/types.h"
#include "tool.h"

#if defined(_WIN32)
#include "platform/platform.h"
#endif

namespace orvoctl {

namespace {

// The longest ProgramData the library reads (its buffer holds 80 units, the
// terminator included).
constexpr size_t kProgramDataUnits = 79;

// The files the first settings of an endpoint can come from: reference
// preset 1, or without it (the library then runs without numbered presets)
// the OEM preset, failing that the base preset. An endpoint's own saved
// preset 1 only counts beside reference preset 1, so it never decides.
constexpr const char* kFirstPresets[] = {"RefPreset1.OVP", "OEMPreset.OVP", "BasePreset.OVP"};

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& labels) {
    std::string text;
    for (size_t i = 0; i < labels.size(); ++i)
        text += (i == 0 ? "" : i + 1 == labels.size() ? " and " : ", ") + labels[i];
    return text;
}

}  // namespace

std::string PresetFolder(std::string* why) {
    const std::optional<ProgramData> pd = ReadProgramData();
    if (!pd) {
        if (why) *why = "ProgramData is not set";
        return {};
    }
    if (pd->units > kProgramDataUnits) {
        if (why) *why = "ProgramData is longer than " + std::to_string(kProgramDataUnits) + " characters";
        return {};
    }
    return pd->value + "\\Orvolan\\Presets\\";
}

std::string MissingPreconditions() {
    const PlaybackTable table = ReadPlaybackTable();
    if (!table.unlisted.empty()) return table.unlisted;
    // Every endpoint has its settings: no preset file is needed.
    if (table.firstStarts.empty()) return {};
    const bool one = table.firstStarts.size() == 1;
    const std::string unseeded = std::string(one ? "playback endpoint " : "playback endpoints ") +
                                 Listed(table.firstStarts) + (one ? " has" : " have") +
                                 " no settings in the store yet: " + (one ? "its" : "their") + " first start ";
    std::vector<std::string> missing;
    std::string why;
    const std::string folder = PresetFolder(&why);
    if (folder.empty()) {
        missing.push_back(why + ", so the library finds no preset file, and " + unseeded + "needs one");
    } else if (std::none_of(std::begin(kFirstPresets), std::end(kFirstPresets),
                            [&](const char* name) { return WindowsFileExists(folder + name); })) {
        missing.push_back("no preset files: " + folder + " holds neither RefPreset1.OVP nor OEMPreset.OVP nor " +
                          "BasePreset.OVP, and " + unseeded + "needs one of them");
    }
    std::string text;
    for (const std::string& m : missing) text += (text.empty() ? "" : "; ") + m;
    return text;
}

#if defined(_WIN32)

namespace {

namespace platform = orvo::platform;
using platform::Ref;

// The endpoint's settings as the library reads them back while it starts: the
// "ParamData" value of its key, opened for all access in the 64-bit view, a
// binary value no longer than the block.
bool HasStoredSettings(const std::u16string& id) {
    std::unique_ptr<platform::RegistryKey> key;
    if (platform::Sys().RegOpenKey((u"Software\\Orvolan\\" + id).c_str(), platform::kKeyAllAccess64, key) !=
        platform::kErrorSuccess)
        return false;
    uint8_t bytes[orvo::kParamBlockBytes];
    uint32_t size = sizeof bytes;
    return key->GetValue(u"ParamData", platform::kRrfRtRegBinary, nullptr, bytes, size) == platform::kErrorSuccess;
}

std::string Description(platform::Device& device) {
    Ref<platform::PropertyStore> store;
    platform::PropVariant v;
    if (!device.OpenPropertyStore(store) || !store->GetValue(platform::kPkeyDeviceDesc, v) ||
        v.type != platform::VarType::LpWStr)
        return {};
    return orvo::sim::ToUtf8(v.str);
}

}  // namespace

PlaybackTable ReadPlaybackTable() {
    PlaybackTable table;
    platform::System& sys = platform::Sys();
    sys.InitComThread();
    Ref<platform::DeviceEnumerator> enumerator;
    if (!sys.CreateDeviceEnumerator(enumerator)) {
        table.unlisted = "the audio service's endpoint enumerator cannot be created";
        return table;
    }
    Ref<platform::DeviceCollection> list;
    uint32_t count = 0;
    if (!enumerator->EnumAudioEndpoints(platform::kRender, platform::kScanStateMask, list) || !list->GetCount(count)) {
        table.unlisted = "the audio service cannot list its playback endpoints";
        return table;
    }
    for (uint32_t i = 0; i < count && i < orvo::kMaxEndpoints; ++i) {
        Ref<platform::Device> device;
        std::u16string id;
        if (!list->Item(i, device) || !device->GetId(id)) {
            table.unlisted = "the audio service cannot give playback endpoint " + std::to_string(i) + " or its id";
            return table;
        }
        // The library's table ends at an id it cannot hold; an id that cannot
        // name a store key gets no settings, and needs none.
        if (id.size() >= orvo::kIdUnits) break;
        const std::string id8 = orvo::sim::ToUtf8(id);
        if (!StoreKeyName(id8) || HasStoredSettings(id)) continue;
        uint32_t state = 0;
        device->GetState(state);
        table.firstStarts.push_back(EndpointStartLabel(i, Description(*device), id8, state));
    }
    return table;
}

std::optional<ProgramData> ReadProgramData() {
    std::u16string value;
    // As the library reads it, in a buffer large enough to tell a value too long for it.
    if (!platform::Sys().GetEnvironmentVariable(u"ProgramData", 32768, value) || value.empty()) return std::nullopt;
    return ProgramData{orvo::sim::ToUtf8(value), value.size()};
}

bool WindowsFileExists(const std::string& path) {
    return platform::Sys().OpenFile(orvo::sim::ToUtf16(path).c_str(), "rb") != nullptr;
}

#endif

bool StoreKeyName(const std::string& id) {
    return !id.empty() && id.find_first_of("\\/:") == std::string::npos && id.find("..") == std::string::npos;
}

std::string EndpointStartLabel(uint32_t index, const std::string& name, const std::string& id, uint32_t state) {
    std::string label = std::to_string(index) + " " + (name.empty() ? id : "\"" + name + "\"");
    if (state == orvo::platform::kStateDisabled) label += " (disabled)";
    if (state == orvo::platform::kStateUnplugged) label += " (unplugged)";
    return label;
}

}  // namespace orvoctl
