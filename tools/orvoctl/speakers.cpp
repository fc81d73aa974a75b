// orvoctl speakers and bass: the speaker layout and the bass management of a
// playback endpoint.
//
// A speaker mode is set as a channel configuration on the device topology and
// takes effect when the ping process opens the audio path again; the mode is
// then read back from the endpoint's new device format, which the library
// hears of as a format change (code 4). The tool waits for that report, and
// when the mode stays as it was it says why, from what it can see of the path.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "commands.h"
#include "dump_capture.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace orvoctl {

namespace {

const char* kModeNames[] = {"stereo (mode 0)", "stereo", "quad", "5.1", "7.1"};
constexpr int kModeChannels[] = {2, 2, 4, 6, 8};

// How long the format may take to follow: the ping is a process of its own.
constexpr std::chrono::seconds kFormatTimeout{10};

int32_t ModeArg(const std::string& text) {
    const std::string t = Lower(text);
    if (t == "stereo") return 1;
    if (t == "quad") return 2;
    if (t == "5.1") return 3;
    if (t == "7.1") return 4;
    if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0])) && t.find('.') == std::string::npos) {
        const int32_t m = ParseInt(text, "the speaker mode");
        if (m >= 0 && m <= 4) return m;
    }
    Fail(kExitUsage, "speaker mode " + text + " does not exist" + DidYouMean(text, {"stereo", "quad", "5.1", "7.1"}) +
                         " (the modes are 0..4: stereo, quad, 5.1, 7.1)");
}

std::string ModeText(int64_t m) {
    if (m < 0 || m > 4) return std::to_string(m);
    return std::to_string(m) + " (" + kModeNames[m] + ")";
}

std::string SupportedText(uint32_t supported) {
    std::string list;
    for (int m = 0; m < 5; ++m)
        if (supported != ORVO_ERROR && (supported >> m & 1))
            list += std::string(list.empty() ? "" : ", ") + ModeText(m);
    return list.empty() ? "none" : list;
}


// Sets the mode and waits for the format to follow. Returns why it did not,
// from what can be seen, or nothing when the report came (or none was due).
std::string SetAndWait(int32_t endpoint, int32_t mode, std::optional<int64_t> before) {
    const std::optional<std::string> id = EndpointId(kPlayback, endpoint);
    const ChannelConfigPath path = id ? FindChannelConfig(*id) : ChannelConfigPath{};
    // Between the two stereo modes, and for the mode in use, the format stays.
    const bool formatChanges = !before || *before < 0 || *before > 4 || kModeChannels[*before] != kModeChannels[mode];
    ChangeReport report(ORVO_NOTIFY_DEVICE_FORMAT, 0);
    if (orvoSetSpeakerMode(mode) == ORVO_ERROR) Fail(kExitFailed, "the library refused the speaker mode");
    if (!formatChanges) return {};
    if (path.found && !path.topology)
        return "the endpoint has no device topology to take a channel configuration, so its format cannot follow";
    if (path.found && !path.part)
        return "no part on the endpoint's path takes a channel configuration (the adapter part and the parts "
               "before it), so its format cannot follow";
    const std::string ping = "rundll32.exe orvocomm64.dll,orvoPing";
    if (report.Registered()) {
        if (report.Wait(kFormatTimeout)) return {};
    } else {
        // No report to wait for (the library refused the registration for the
        // moment): look at the mode until it changes or the time is up.
        const auto end = std::chrono::steady_clock::now() + kFormatTimeout;
        while (std::chrono::steady_clock::now() < end) {
            if (Read(orvoGetSpeakerMode()) != before) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const std::string where = path.part ? " on the part \"" + *path.part + "\"" : std::string();
    return "the channel configuration was set" + where + ", but the device format did not follow within " +
           std::to_string(kFormatTimeout.count()) + " s (it follows once the ping, " + ping +
           ", has opened the audio path again)";
}

}  // namespace

int CmdSpeakers(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    const bool set = !a.positional.empty();
    if (set && Lower(a.positional[0]) != "set")
        Fail(kExitUsage, "unknown speakers action \"" + a.positional[0] + "\"" + DidYouMean(a.positional[0], {"set"}) +
                             " (set MODE)");
    TooMany(a, set ? 2 : 0);
    const int32_t mode = set ? ModeArg(a.At(1, "the speaker mode")) : 0;
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const std::string label = EndpointLabel(kPlayback, endpoint);
    const uint32_t supported = orvoGetSupportedSpeakerModes();
    if (set) {
        if (supported == ORVO_ERROR || !(supported >> mode & 1))
            Fail(kExitUsage, "speaker mode " + ModeText(mode) + " is not supported by " + label +
                                 " (supported: " + SupportedText(supported) + ")");
        const std::optional<int64_t> before = Read(orvoGetSpeakerMode());
        const std::string why = SetAndWait(endpoint, mode, before);
        Json j{{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"name", kModeNames[mode]}};
        return ReportSet(
            a, j, "speaker mode of " + label, "mode", before, mode, Read(orvoGetSpeakerMode()), ModeText,
            [](int64_t v) { return Json(v); }, why);
    }
    const uint32_t current = orvoGetSpeakerMode();
    Json modes = Json::array();
    if (supported != ORVO_ERROR)
        for (int m = 0; m < 5; ++m)
            if (supported >> m & 1) modes.push_back({{"mode", m}, {"name", kModeNames[m]}});
    const bool known = current != ORVO_ERROR && current <= 4;
    if (a.json) {
        PrintJson({{"endpoint", EndpointRefJson(kPlayback, endpoint)},
                   {"supported", modes},
                   {"mode", known ? Json(current) : Json()},
                   {"name", known ? Json(kModeNames[current]) : Json()}});
        return 0;
    }
    std::printf("speakers of %s\n", label.c_str());
    std::printf("supported modes: %s\n",
                supported == ORVO_ERROR ? "none (the jacks name no speaker layout)" : SupportedText(supported).c_str());
    std::printf("current mode: %s\n", known ? ModeText(current).c_str() : "unknown");
    return 0;
}

int CmdBass(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {});
    const bool set = !a.positional.empty();
    if (set && Lower(a.positional[0]) != "set")
        Fail(kExitUsage,
             "unknown bass action \"" + a.positional[0] + "\"" + DidYouMean(a.positional[0], {"set"}) + " (set MODE)");
    TooMany(a, set ? 2 : 0);
    const int32_t mode = set ? ParseInt(a.At(1, "the bass management mode"), "the bass management mode") : 0;
    Session session;
    const int32_t endpoint = SettingsEndpoint(a);
    const std::string label = EndpointLabel(kPlayback, endpoint);
    if (set) {
        const std::optional<int64_t> before = Read(orvoGetBassMgmtMode());
        if (orvoSetBassMgmtMode(mode) == ORVO_ERROR)
            Fail(kExitFailed, "the library refused the bass management mode (no store for the selected endpoint?)");
        return ReportSet(a, {{"endpoint", EndpointRefJson(kPlayback, endpoint)}}, "bass management mode of " + label,
                         "bassMgmtMode", before, mode, Read(orvoGetBassMgmtMode()), Plain);
    }
    const uint32_t m = orvoGetBassMgmtMode();
    if (m == ORVO_ERROR) Fail(kExitFailed, std::string("cannot read the bass management mode: ") + kEffectRefused);
    if (a.json)
        PrintJson({{"endpoint", EndpointRefJson(kPlayback, endpoint)}, {"bassMgmtMode", static_cast<int32_t>(m)}});
    else
        std::printf("bass management mode of %s: %d\n", label.c_str(), static_cast<int32_t>(m));
    return 0;
}

}  // namespace orvoctl
