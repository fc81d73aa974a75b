#include "help.h"

#include <cstring>

namespace orvoctl {

namespace {

struct Help {
    const char* command;
    const char* text;
};

const Help kHelp[] = {
    {"devices", R"(usage: orvoctl devices [--json]

Lists the playback and record endpoints, one row each: index, marks (* selected,
D default), description, adapter, state, effect kind, legacy wave device number,
jack count, master volume (percent and units 0..32767), mute and channel count.
)"},
    {"volume", R"(usage: orvoctl volume [INDEX [VALUE]] [--record] [--channel N] [--units] [--json]

Shows or sets the volume of an endpoint (the selected one when INDEX is left
out). VALUE is a percentage (50 or 50%), or with --units a value 0..32767.
--channel N works on one channel instead of the master volume.
)"},
    {"mute", R"(usage: orvoctl mute [INDEX [on|off]] [--record] [--json]

Shows or sets the mute of an endpoint (the selected one when INDEX is left out).
)"},
    {"get", R"(usage: orvoctl get [SETTING] [--json]

Shows one effect setting of the selected playback endpoint, or all of them.
Settings: power dynamics brilliance solo deep-bass deep-bass-freq deep-bass-q
audio-contrast width ambience reflections low-cut-power low-cut-freq
user-eq-power sub-xover-freq room-depth surround-fader-x surround-fader-y
center-level center-sub-swap speaker-test bass-mgmt-mode preset
)"},
    {"set", R"(usage: orvoctl set SETTING VALUE [--json]

Sets an effect setting of the selected playback endpoint (names as for get);
the value is a signed 32-bit number, passed to the effect processor unchanged.
Other processes that use the library hear of it by its notification code.
)"},
    {"eq", R"(usage: orvoctl eq [BAND [--freq F] [--q Q] [--gain G]] [--json]

Without a band: the user equaliser's switch and its seven bands (0..6) as a
table. With a band: sets its frequency, quality factor and/or gain.
)"},
    {"preset", R"(usage: orvoctl preset [list | apply N | save | reset] [--json]

  (none)   the current preset of the selected playback endpoint
  list     the numbered presets, the current one marked
  apply N  applies preset N (the endpoint's saved version if there is one)
  save     saves the current settings as the endpoint's version of the preset
  reset    drops the saved version and applies the reference preset again
)"},
    {"speakers", R"(usage: orvoctl speakers [set MODE] [--json]

Shows the speaker modes the selected playback endpoint supports and the mode in
use, or sets one. MODE: 0 (stereo, mode 0), 1 or stereo, 2 or quad, 3 or 5.1,
4 or 7.1.
)"},
    {"bass", R"(usage: orvoctl bass [set MODE] [--json]

Shows or sets the bass management mode of the selected playback endpoint.
)"},
    {"controls", R"(usage: orvoctl controls [list [INDEX] | get INDEX CONTROL | set INDEX CONTROL VALUE]
                        [--record] [--json]

Topology controls of an endpoint: automatic gain control and loudness (0 off,
1 on; "on" and "off" work too) and stepped volume stages (tenths of a dB).
CONTROL is the control's number or its name.
)"},
    {"jacks", R"(usage: orvoctl jacks [INDEX] [--record] [--json]

The jacks behind an endpoint (the selected one when INDEX is left out), as read
at the last scan.
)"},
    {"watch", R"(usage: orvoctl watch [--meters] [--json] [--count N] [--timeout SECONDS]

Registers for notifications and prints one line for each: the time, the code,
its name, the index and what changed where a getter can tell it ("Width changed
to 25"). --meters also asks for the meter codes 25 and 33. --json prints one
JSON object per line. Ends on Ctrl-C, after N notifications, or after the
time-out, and frees the library on the way out.
)"},
    {"dump-machine", R"(usage: orvoctl dump-machine [--output FILE]

Writes the machine as the library sees it (endpoints, names, states, defaults,
effect kinds, formats, volumes, jacks, topology controls, wave devices) as a
simulated-machine file. On Windows it captures the real machine, so it can be
reproduced on Linux (ORVO_SIM_MACHINE=FILE). The library does not tell endpoint
ids, so the file names endpoints by direction and position.
)"},
    {"sim", R"(usage: orvoctl sim COMMAND ... [--json]        (Linux build only)

Changes the shared simulated machine, as the system would: every process that
uses the same ORVO_SIM_DIR hears of it through its notifications.

  list                               the endpoints of the machine with their ids
  plug EP | unplug EP | disable EP   changes an endpoint's state
  remove EP                          takes an endpoint away
  add playback|record NAME [--adapter A] [--id ID] [--channels N]
      [--effect KIND] [--default]    plugs in a new endpoint (and its wave device)
  default EP                         makes EP the default of its direction
  volume EP PERCENT [--channel N]    moves a volume in the system mixer
  mute EP on|off                     mutes or unmutes in the system mixer
  control EP CONTROL VALUE           switches a control (on/off, or dB for a stage)
  status EP [--levels L0,L1,...] [--state N] [--value N]
                                     the effect processor publishes a status record
  reset                              starts the machine again from its source
  file                               prints the path of the machine's file

EP is playback:N or record:N (the library's endpoint index) or an endpoint id.
KIND is playback-1, playback-2, playback-3, record-1, record-2 or none.
)"},
};

const char* kGeneral = R"(usage: orvoctl COMMAND [ARGS] [--json] [--help]

Drives and watches the OrvoComm64 library.

  devices        the playback and record endpoints
  volume, mute   volume and mute of an endpoint
  get, set       effect settings by name (width, deep-bass-freq, ...)
  eq             the seven-band user equaliser
  preset         list, apply, save and reset presets
  speakers       speaker modes
  bass           bass management
  controls       topology controls (automatic gain, loudness, stepped gain)
  jacks          the jacks behind an endpoint
  watch          prints every notification as it arrives
  dump-machine   writes the machine as a simulated-machine file
  sim            changes the simulated machine (Linux build)

Every command takes --help and --json. Exit status: 0 done, 1 the library
refused, 2 bad arguments, 3 library not available, 4 not built yet.
)";

}  // namespace

const char* GeneralHelp() { return kGeneral; }

const char* CommandHelp(const char* command) {
    for (const Help& h : kHelp)
        if (std::strcmp(h.command, command) == 0) return h.text;
    return kGeneral;
}

}  // namespace orvoctl
