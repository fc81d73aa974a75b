/*
 * Turns command-line text into checked values and the library's answers into plain structures and
 * strings for the commands to print. Bad input and a library that will not start end in Fail,
 * which throws, while a failed read of endpoints, volumes or controls comes back as an empty, zero
 * or partly filled result. A Session brackets the library calls: its constructor starts the
 * library and its destructor frees it. Index arguments go through EndpointArg, names through
 * AnsiToUtf8, and the settings table ties a name typed by the user to its getter, setter and
 * notification code.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tool.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace orvoctl {

// Leaves by throwing, so code after a failed check does not run: At can index right after its
// test, and ParseOnOff needs no value after its last line.
void Fail(int status, const std::string& message) { throw Error(status, message); }

std::optional<std::string> Args::Option(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

// The reference points into this Args, so it must not outlive it. `what` names the absent argument
// in the message.
const std::string& Args::At(size_t i, const char* what) const {
    if (i >= positional.size()) Fail(kExitUsage, std::string("missing ") + what + " (see --help)");
    return positional[i];
}

// Sorts the arguments in one pass. What is not an option is kept as a positional in its order, and
// that includes a lone "--" and a negative number such as "-5", since options need two dashes and
// at least one more character.
Args ParseArgs(const std::vector<std::string>& argv, const std::set<std::string>& valued,
               const std::set<std::string>& flagNames) {
    Args a;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& s = argv[i];
        if (s == "--json") {
            a.json = true;
        } else if (s == "--help" || s == "-h") {
            a.help = true;
        } else if (s.size() > 2 && s.rfind("--", 0) == 0) {
            std::string name = s.substr(2), value;
            // Splits at the first '=', so "--a=b=c" gives the name "a" and the value "b=c", and
            // "--a=" gives an empty value.
            const size_t eq = name.find('=');
            const bool inlineValue = eq != std::string::npos;
            if (inlineValue) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            if (valued.count(name)) {
                if (!inlineValue) {
                    if (i + 1 >= argv.size()) Fail(kExitUsage, "--" + name + " needs a value");
                    // Takes the next argument whatever it looks like, even one that starts with
                    // dashes, and moves i past it so that it is not parsed again.
                    value = argv[++i];
                }
                // A repeated option keeps its last value.
                a.options[name] = value;
            } else if (flagNames.count(name) && !inlineValue) {
                // A flag written with "=value" does not get here; it is refused below as unknown.
                a.flags.insert(name);
            } else {
                Fail(kExitUsage, "unknown option --" + name + " (see --help)");
            }
        } else {
            a.positional.push_back(s);
        }
    }
    return a;
}

int32_t ParseInt(const std::string& text, const char* what) {
    // strtoll on empty text leaves `end` at the terminating zero, which would pass the test below
    // as a valid 0.
    if (text.empty()) Fail(kExitUsage, std::string(what) + " must be a number");
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    // Base 0 reads the prefix: "0x10" is 16 and "010" is 8. The wide result lets 3000000000 be
    // seen as out of range instead of being cut to 32 bits.
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end || errno || v < INT32_MIN || v > INT32_MAX)
        Fail(kExitUsage, std::string(what) + " must be a 32-bit whole number, not \"" + text + "\"");
    return static_cast<int32_t>(v);
}

// The match is exact and case-sensitive, so "On" is refused.
bool ParseOnOff(const std::string& text, const char* what) {
    if (text == "on" || text == "1" || text == "true" || text == "yes") return true;
    if (text == "off" || text == "0" || text == "false" || text == "no") return false;
    Fail(kExitUsage, std::string(what) + " must be on or off, not \"" + text + "\"");
}

void PrintJson(const Json& j) {
    // Writes compact JSON on one line. The replace handler puts U+FFFD in place of invalid UTF-8,
    // where the default handler would throw.
    std::fputs(j.dump(-1, ' ', false, Json::error_handler_t::replace).c_str(), stdout);
    std::fputc('\n', stdout);
    // Stdout is usually buffered when it is a pipe; the flush hands over each object at once.
    std::fflush(stdout);
}

namespace {

// Exports whose stubs still answer ORVO_ERROR in this tree (their sources say
// "Not built yet"). Keep it in step with src/ and empty it as they land.
const std::set<std::string_view> kNotBuilt = {};

}  // namespace

bool NotBuilt(std::string_view exportName) { return kNotBuilt.count(exportName) > 0; }

// Fails on the first listed export found in kNotBuilt; while that set is empty, no command is
// stopped here.
void RequireBuilt(std::initializer_list<std::string_view> exports, const std::string& command) {
    for (std::string_view e : exports)
        if (NotBuilt(e))
            Fail(kExitNotBuilt,
                 command + " is not available yet: the library does not build " + std::string(e) + " yet");
}

Session::Session() {
    if (orvoInit() == ORVO_ERROR) {
        // The destructor does not run for an object whose constructor throws, so the failed start
        // is freed here, before any Fail.
        orvoFree();
        // A machine that was refused is the cause, whatever else is missing:
        // nothing after it was tried.
        if (const std::string refused = RefusedMachine(); !refused.empty())
            Fail(kExitUnavailable, "the library is not available: " + refused);
        // orvoInit says only that it failed: look at what it needs, one by one.
        const std::string missing = MissingPreconditions();
        Fail(kExitUnavailable,
             "the library is not available: " +
                 (missing.empty()
                      ? std::string("orvoInit failed, although the tool finds none of its needs missing: every "
                                    "playback endpoint the platform lists has its settings in the store, "
                                    "or a preset file for its first start")
                      : missing) +
                 " (see \"Running on Windows\" in the README)");
    }
}

Session::~Session() { orvoFree(); }

const char* DirectionName(Direction d) { return d == kRecord ? "record" : "playback"; }

// An error counts as no endpoints, which lets callers use the result as a loop bound or an upper
// limit.
uint32_t EndpointCount(Direction d) {
    const uint32_t n = d == kRecord ? orvoGetNumRecordDevices() : orvoGetNumPlaybackDevices();
    return n == ORVO_ERROR ? 0 : n;
}

// Without text the selected endpoint is used; with text the choice is left to ResolveEndpoint.
int32_t EndpointArg(Direction d, const std::optional<std::string>& text) {
    const uint32_t count = EndpointCount(d);
    if (!text) {
        const uint32_t s = d == kRecord ? orvoGetSelectedRecordDevice() : orvoGetSelectedPlaybackDevice();
        // With a count of 0 any selected index is refused, so a stale selection is not returned.
        if (s == ORVO_ERROR || s >= count)
            Fail(kExitFailed, std::string("there is no ") + DirectionName(d) + " endpoint");
        return static_cast<int32_t>(s);
    }
    return ResolveEndpoint(d, *text);
}

std::string AnsiToUtf8(const std::string& text) {
#if defined(_WIN32)
    // Converts by way of UTF-16. The length -1 makes both size queries count the terminating zero,
    // so a result of 0 means failure, and the text is then returned unconverted.
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (wide <= 0) return text;
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, w.data(), wide);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return text;
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    // Drops the terminating zero that was counted in `bytes`, which would otherwise stay inside
    // the string.
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
#else
    // The simulated machine's ANSI code page keeps every unit below 256 as its own byte.
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Two-byte UTF-8 form: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
#endif
}

// Tries again with larger buffers, three calls at most, so a library that keeps asking for more
// cannot hold the loop. `ok` is set only after a successful call, and callers must test it before
// using the names.
EndpointInfo GetEndpointInfo(Direction d, int32_t index) {
    EndpointInfo info;
    std::vector<char> name(256), adapter(256);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int32_t nameSize = static_cast<int32_t>(name.size()), adapterSize = static_cast<int32_t>(adapter.size());
        uint32_t kind = ORVO_EFFECT_NONE;
        const uint32_t r =
            d == kRecord
                ? orvoGetRecordDeviceInfo(index, &nameSize, name.data(), &adapterSize, adapter.data(), &kind)
                : orvoGetPlaybackDeviceInfo(index, &nameSize, name.data(), &adapterSize, adapter.data(), &kind);
        if (r != ORVO_ERROR) {
            // Forces a zero into the last byte, so reading the names as C strings cannot run past
            // the buffers.
            name.back() = adapter.back() = '\0';
            info.name = AnsiToUtf8(name.data());
            info.adapter = AnsiToUtf8(adapter.data());
            info.effectKind = kind;
            info.ok = true;
            return info;
        }
        // A size written back means the buffer was too small: room for it, its zero and a margin.
        const bool grew =
            static_cast<size_t>(nameSize) >= name.size() || static_cast<size_t>(adapterSize) >= adapter.size();
        if (!grew) break;
        // A returned size of 300 gives a buffer of 602 bytes. The max keeps a buffer that was
        // already large enough from shrinking.
        name.resize(std::max(name.size(), static_cast<size_t>(nameSize) * 2 + 2));
        adapter.resize(std::max(adapter.size(), static_cast<size_t>(adapterSize) * 2 + 2));
    }
    return info;
}

const char* EffectKindName(uint32_t kind) {
    switch (kind) {
    case ORVO_EFFECT_PLAYBACK_1:
        return "playback-1";
    case ORVO_EFFECT_PLAYBACK_2:
        return "playback-2";
    case ORVO_EFFECT_PLAYBACK_3:
        return "playback-3";
    case ORVO_EFFECT_RECORD_1:
        return "record-1";
    case ORVO_EFFECT_RECORD_2:
        return "record-2";
    default:
        return "none";
    }
}

// Returns null for a state outside 0 to 3, unlike the other name functions here, so callers must
// check before printing.
const char* StateName(uint32_t state) {
    switch (state) {
    case 0:
        return "active";
    case 1:
        return "disabled";
    case 2:
        return "notpresent";
    case 3:
        return "unplugged";
    default:
        return nullptr;
    }
}

// Channel count, master and mute are read separately, and master or mute may still hold ORVO_ERROR
// in a volume marked present.
Volume GetVolume(Direction d, int32_t index) {
    Volume v;
    const bool rec = d == kRecord;
    const uint32_t channels = rec ? orvoGetRecordVolumeChannelCount(index) : orvoGetPlaybackVolumeChannelCount(index);
    const uint32_t master = rec ? orvoGetMasterRecordVolume(index) : orvoGetMasterPlaybackVolume(index);
    // An endpoint may give its master volume alone (no channel count, no mute).
    if (channels == ORVO_ERROR && master == ORVO_ERROR) return v;
    v.present = true;
    v.channels = channels == ORVO_ERROR ? 0 : channels;
    v.master = master;
    v.mute = rec ? orvoGetMasterRecordMute(index) : orvoGetMasterPlaybackMute(index);
    // At most 8 channel volumes are read while `channels` keeps the full count, so loop over
    // channelVolumes by its own size.
    for (uint32_t c = 0; c < v.channels && c < 8; ++c) {
        const uint32_t cv = rec ? orvoGetRecordChannelVolume(index, static_cast<int32_t>(c))
                                : orvoGetPlaybackChannelVolume(index, static_cast<int32_t>(c));
        v.channelVolumes.push_back(cv);
    }
    return v;
}

// Full scale is 32767, and the result is rounded to the nearest whole percent: 16384 gives 50%,
// 164 gives 1% and 163 gives 0%.
std::string Percent(uint32_t units) {
    if (units == ORVO_ERROR) return "?";
    return std::to_string(static_cast<int>(std::lround(static_cast<int32_t>(units) * 100.0 / 32767.0))) + "%";
}

// Each control gets an entry even when its name or value cannot be read, so a position in the
// result is also the control's index in the library.
std::vector<ControlInfo> GetControls(Direction d, int32_t index) {
    std::vector<ControlInfo> out;
    const bool rec = d == kRecord;
    const uint32_t n = rec ? orvoGetNumRecordControls(index) : orvoGetNumPlaybackControls(index);
    if (n == ORVO_ERROR) return out;
    for (uint32_t c = 0; c < n; ++c) {
        ControlInfo info;
        std::vector<char> name(256, '\0');
        // Offers one byte less than the zero-filled buffer holds, which keeps a zero at the end.
        int32_t size = static_cast<int32_t>(name.size() - 1);
        uint32_t type = 0;
        const int32_t ci = static_cast<int32_t>(c);
        uint32_t r = rec ? orvoGetRecordControlInfo(index, ci, &size, name.data(), &type)
                         : orvoGetPlaybackControlInfo(index, ci, &size, name.data(), &type);
        if (r == ORVO_ERROR && size >= static_cast<int32_t>(name.size() - 1)) {
            // One retry only: a returned size of 300 gives a zeroed buffer of 602 bytes, of which
            // 601 are offered.
            name.assign(static_cast<size_t>(size) * 2 + 2, '\0');
            size = static_cast<int32_t>(name.size() - 1);
            r = rec ? orvoGetRecordControlInfo(index, ci, &size, name.data(), &type)
                    : orvoGetPlaybackControlInfo(index, ci, &size, name.data(), &type);
        }
        info.name = r == ORVO_ERROR ? std::string("control ") + std::to_string(c) : AnsiToUtf8(name.data());
        info.type = type;
        if (rec)
            orvoGetRecordControlRange(index, ci, &info.minimum, &info.maximum, &info.step);
        else
            orvoGetPlaybackControlRange(index, ci, &info.minimum, &info.maximum, &info.step);
        const uint32_t v = rec ? orvoGetRecordControlValue(index, ci) : orvoGetPlaybackControlValue(index, ci);
        if (v != ORVO_ERROR) info.value = static_cast<int32_t>(v);
        out.push_back(info);
    }
    return out;
}

const char* ControlTypeName(uint32_t type) {
    switch (type) {
    case 1:
        return "agc";
    case 2:
        return "loudness";
    case 3:
        return "volume";
    default:
        return "unknown";
    }
}

// Built on the first call and kept until the program ends, so pointers into it from FindSetting
// and SettingOfCode stay valid. A code of -1 marks a setting without a notification code. The
// second column is more than a label: IsSwitchSetting decides by its ending.
const std::vector<Setting>& Settings() {
    static const std::vector<Setting> kSettings = {
        {"power", "Power", orvoGetPower, orvoSetPower, ORVO_NOTIFY_POWER},
        {"dynamics", "Dynamics", orvoGetDynamics, orvoSetDynamics, ORVO_NOTIFY_DYNAMICS},
        {"brilliance", "Brilliance", orvoGetBrilliance, orvoSetBrilliance, ORVO_NOTIFY_BRILLIANCE},
        {"solo", "Solo", orvoGetSolo, orvoSetSolo, ORVO_NOTIFY_SOLO},
        {"deep-bass", "DeepBass", orvoGetDeepBass, orvoSetDeepBass, ORVO_NOTIFY_DEEP_BASS},
        {"deep-bass-freq", "DeepBassFreq", orvoGetDeepBassFreq, orvoSetDeepBassFreq, ORVO_NOTIFY_DEEP_BASS_FREQ},
        {"deep-bass-q", "DeepBassQ", orvoGetDeepBassQ, orvoSetDeepBassQ, ORVO_NOTIFY_DEEP_BASS_Q},
        {"audio-contrast", "AudioContrast", orvoGetAudioContrast, orvoSetAudioContrast, ORVO_NOTIFY_AUDIO_CONTRAST},
        {"width", "Width", orvoGetWidth, orvoSetWidth, ORVO_NOTIFY_WIDTH},
        {"ambience", "Ambience", orvoGetAmbience, orvoSetAmbience, ORVO_NOTIFY_AMBIENCE},
        {"reflections", "Reflections", orvoGetReflections, orvoSetReflections, ORVO_NOTIFY_REFLECTIONS},
        {"low-cut-power", "LowCutPower", orvoGetLowCutPower, orvoSetLowCutPower, ORVO_NOTIFY_LOW_CUT_POWER},
        {"low-cut-freq", "LowCutFreq", orvoGetLowCutFreq, orvoSetLowCutFreq, ORVO_NOTIFY_LOW_CUT_FREQ},
        {"user-eq-power", "UserEQPower", orvoGetUserEQPower, orvoSetUserEQPower, ORVO_NOTIFY_USER_EQ_POWER},
        {"sub-xover-freq", "SubXoverFreq", orvoGetSubXoverFreq, orvoSetSubXoverFreq, ORVO_NOTIFY_SUB_XOVER_FREQ},
        {"room-depth", "RoomDepth", orvoGetRoomDepth, orvoSetRoomDepth, ORVO_NOTIFY_ROOM_DEPTH},
        {"surround-fader-x", "SurroundFaderX", orvoGetSurroundFaderX, orvoSetSurroundFaderX,
         ORVO_NOTIFY_SURROUND_FADER_X},
        {"surround-fader-y", "SurroundFaderY", orvoGetSurroundFaderY, orvoSetSurroundFaderY,
         ORVO_NOTIFY_SURROUND_FADER_Y},
        {"center-level", "CenterLevel", orvoGetCenterLevel, orvoSetCenterLevel, ORVO_NOTIFY_CENTER_LEVEL},
        {"center-sub-swap", "CenterSubSwapState", orvoGetCenterSubSwapState, orvoSetCenterSubSwapState, -1},
        {"speaker-test", "SpeakerTest", orvoGetSpeakerTest, orvoSetSpeakerTest, -1},
        {"bass-mgmt-mode", "BassMgmtMode", orvoGetBassMgmtMode, orvoSetBassMgmtMode, ORVO_NOTIFY_BASS_MGMT_MODE},
        {"preset", "Preset", orvoGetPreset, orvoSetPreset, ORVO_NOTIFY_PRESET},
    };
    return kSettings;
}

// Both sides go through Fold before comparing, and either the option-style name or the field name
// will do. Returns null for no match or for text that folds to nothing.
const Setting* FindSetting(std::string_view name) {
    const std::string wanted = Fold(name);
    if (wanted.empty()) return nullptr;
    for (const Setting& s : Settings())
        if (wanted == Fold(s.name) || wanted == Fold(s.field)) return &s;
    return nullptr;
}

// True for fields ending in "Power", such as "LowCutPower" or "Power" itself; "Solo" and
// "SpeakerTest" are not matched. The length test comes first because size() - 5 would wrap on a
// shorter name and make substr throw.
bool IsSwitchSetting(const Setting& s) {
    const std::string_view field = s.field;
    return field.size() >= 5 && field.substr(field.size() - 5) == "Power";
}

// Codes below zero are skipped before the cast, since -1 would become 0xFFFFFFFF and match a code
// of that value. Returns null when no setting has the code.
const Setting* SettingOfCode(uint32_t code) {
    for (const Setting& s : Settings())
        if (s.code >= 0 && static_cast<uint32_t>(s.code) == code) return &s;
    return nullptr;
}

}  // namespace orvoctl
