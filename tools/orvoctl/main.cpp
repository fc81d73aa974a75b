// orvoctl: drive and watch OrvoComm64 from the command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "help.h"
#include "tool.h"

namespace {

using namespace orvoctl;

// The braces in kCommands initialise needs directly, so the array it refers to lives as long as
// the table. An initializer_list does not own its elements: giving this struct a constructor that
// takes the list would leave needs pointing at an array that is gone.
struct Command {
    const char* name;
    // Gets the words after the command's name and returns the exit status of the process.
    int (*run)(const std::vector<std::string>&);
    // The exports the command cannot do without.
    std::initializer_list<std::string_view> needs;
};

const Command kCommands[] = {
    {"devices",
     CmdDevices,
     {"orvoGetNumPlaybackDevices", "orvoGetPlaybackDeviceInfo", "orvoGetPlaybackDeviceState",
      "orvoGetSelectedPlaybackDevice", "orvoGetDefaultPlaybackDevice", "orvoGetWaveOutDeviceIndex",
      "orvoGetNumPlaybackJacks", "orvoGetMasterPlaybackVolume"}},
    {"volume",
     CmdVolume,
     {"orvoGetMasterPlaybackVolume", "orvoSetMasterPlaybackVolume", "orvoSetPlaybackChannelVolume"}},
    {"mute", CmdMute, {"orvoGetMasterPlaybackMute", "orvoSetMasterPlaybackMute"}},
    {"get", CmdGet, {"orvoGetWidth"}},
    {"set", CmdSet, {"orvoSetWidth"}},
    {"eq", CmdEq, {"orvoGetUserEQBandGain", "orvoSetUserEQBandGain"}},
    {"preset", CmdPreset, {"orvoGetPreset", "orvoSetPreset", "orvoSavePreset", "orvoResetPreset"}},
    {"speakers", CmdSpeakers, {"orvoGetSupportedSpeakerModes", "orvoGetSpeakerMode", "orvoSetSpeakerMode"}},
    {"bass", CmdBass, {"orvoGetBassMgmtMode", "orvoSetBassMgmtMode"}},
    {"controls",
     CmdControls,
     {"orvoGetNumPlaybackControls", "orvoGetPlaybackControlValue", "orvoSetPlaybackControlValue"}},
    {"jacks", CmdJacks, {"orvoGetNumPlaybackJacks", "orvoGetPlaybackJackInfo"}},
    {"watch", CmdWatch, {"orvoRegisterNotificationCallback", "orvoUnregisterNotificationCallback"}},
    {"dump-machine",
     CmdDumpMachine,
     {"orvoGetPlaybackDeviceInfo", "orvoGetNumPlaybackControls", "orvoGetPlaybackJackInfo"}},
    {"sim", CmdSim, {}},
    {"trace", CmdTrace, {}},
    {"panel", CmdPanel, {"orvoRegisterNotificationCallback", "orvoGetPlaybackDeviceInfo", "orvoGetUserEQBandGain"}},
};

// Returns 0 even when the library's version is unknown; empty fields then become null in the JSON
// form.
int Version(bool json) {
    const std::string tool = std::to_string(ORVOCOMM_VERSION_MAJOR) + "." + std::to_string(ORVOCOMM_VERSION_MINOR) +
                             "." + std::to_string(ORVOCOMM_VERSION_PATCH);
    const LibraryVersion lib = GetLibraryVersion();
    if (json) {
        PrintJson({{"orvoctl", tool},
                   {"library", lib.version.empty() ? Json() : Json(lib.version)},
                   {"path", lib.path.empty() ? Json() : Json(lib.path)},
                   {"from", lib.source.empty() ? Json() : Json(lib.source)}});
        return 0;
    }
    std::printf("orvoctl %s (built against orvocomm.h %s)\n", tool.c_str(), tool.c_str());
    // The string built around the path is a temporary that lasts until printf returns, so its
    // c_str() may be passed here but not kept.
    if (lib.version.empty())
        std::printf("library: version unknown%s\n", lib.path.empty() ? "" : (" (" + lib.path + ")").c_str());
    else
        std::printf("library: OrvoComm64 %s (%s of %s)\n", lib.version.c_str(), lib.source.c_str(), lib.path.c_str());
    return 0;
}

// The one line of a failure on standard error and, under --json, the same as
// a JSON object on standard output, so that a script reading stdout sees it.
int Failed(const std::string& command, const std::string& message, int status, bool json) {
    // Flushed first so that output already printed comes before the error line when both streams
    // go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "orvoctl%s%s: %s\n", command.empty() ? "" : " ", command.c_str(), message.c_str());
    if (json) {
        Json j{{"error", message}, {"status", status}};
        // The key is left out when the failure belongs to no known command.
        if (!command.empty()) j["command"] = command;
        PrintJson(j);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Options of the whole tool may come before the command: --json goes to the
    // command wherever it stands.
    bool json = false;
    // Takes leading options until another word comes. --version answers at once, so a --json
    // behind it has to be searched for in the rest.
    while (!args.empty() && (args[0] == "--json" || args[0] == "--version")) {
        if (args[0] == "--json") {
            json = true;
            args.erase(args.begin());
        } else {
            return Version(json || std::find(args.begin(), args.end(), "--json") != args.end());
        }
    }
    // Puts the option back behind the command, turning "--json mute on" into "mute on --json".
    // With nothing left it must stop here, or the option itself would be taken for the command's
    // name.
    if (json) {
        if (args.empty()) {
            std::fputs(GeneralHelp(), stderr);
            return Failed("", "no command given (orvoctl --help lists the commands)", kExitUsage, true);
        }
        args.push_back("--json");
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // "help volume" becomes "volume --help" and takes the usual path below.
        if (args.size() >= 2)
            args = {args[1], "--help"};
        else {
            std::fputs(GeneralHelp(), args.empty() ? stderr : stdout);
            return args.empty() ? kExitUsage : 0;
        }
    }
    // Lowers the case but keeps dashes: "Dump-Machine" runs, while "dumpmachine" only gets the
    // hint, because ClosestName folds dashes away.
    const std::string name = Lower(args[0]);
    args.erase(args.begin());
    // This flag shapes the failure reports below; the command finds --json in args itself.
    json = json || std::find(args.begin(), args.end(), "--json") != args.end();
    for (const Command& c : kCommands) {
        if (name != c.name) continue;
        // Help is answered before RequireBuilt, so it does not depend on the exports the command
        // needs.
        for (const std::string& a : args) {
            if (a == "--help" || a == "-h") {
                std::fputs(CommandHelp(c.name), stdout);
                return 0;
            }
        }
        // The check for the needed exports is inside the try, so what it throws is reported like a
        // failure of the command. An Error brings its own status; other standard exceptions end
        // with kExitFailed.
        try {
            RequireBuilt(c.needs, "this command");
            return c.run(args);
        } catch (const Error& e) {
            return Failed(c.name, e.what(), e.status, json);
        } catch (const std::exception& e) {
            return Failed(c.name, e.what(), kExitFailed, json);
        }
    }
    // The names for the hint come from the same table, so "volum" is answered with "volume" and a
    // new command is covered without a change here.
    std::vector<std::string> names;
    for (const Command& c : kCommands) names.push_back(c.name);
    return Failed("",
                  "unknown command \"" + name + "\"" + DidYouMean(name, names) + "; orvoctl --help lists the commands",
                  kExitUsage, json);
}
