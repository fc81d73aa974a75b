// orvoctl: drive and watch OrvoComm64 from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "help.h"
#include "tool.h"

namespace {

using namespace orvoctl;

struct Command {
    const char* name;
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
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() >= 2)
            args = {args[1], "--help"};
        else {
            std::fputs(GeneralHelp(), args.empty() ? stderr : stdout);
            return args.empty() ? kExitUsage : 0;
        }
    }
    const std::string name = args[0];
    args.erase(args.begin());
    for (const Command& c : kCommands) {
        if (name != c.name) continue;
        for (const std::string& a : args) {
            if (a == "--help" || a == "-h") {
                std::fputs(CommandHelp(c.name), stdout);
                return 0;
            }
        }
        try {
            RequireBuilt(c.needs, "this command");
            return c.run(args);
        } catch (const Error& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "orvoctl %s: %s\n", c.name, e.what());
            return e.status;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "orvoctl %s: %s\n", c.name, e.what());
            return kExitFailed;
        }
    }
    std::fprintf(stderr, "orvoctl: unknown command \"%s\" (orvoctl --help lists the commands)\n", name.c_str());
    return kExitUsage;
}
