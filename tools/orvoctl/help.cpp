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
--json gives each endpoint's id too (the platform's id, as --endpoint takes it).
)"},
    {"volume", R"(usage: orvoctl volume [ENDPOINT] [VALUE] [--endpoint EP] [--record] [--channel N] [--units] [--json]

Shows or sets the volume of an endpoint (the selected one when none is given).
VALUE: percent 0..100 (50 or 50%); +N% or -N% moves the volume by N points and
stops at 0% and 100%; with --units 0..32767 (also +N, -N). --channel N (0 to the
endpoint's channel count - 1) works on one channel instead of the master volume.
After a change the volume is read back and shown; a volume the library left as
it was is an error (exit 1).
)"},
    {"mute", R"(usage: orvoctl mute [ENDPOINT] [on|off|toggle] [--endpoint EP] [--record] [--json]

Shows or sets the mute of an endpoint (the selected one when none is given);
toggle turns it over. The mute is read back after a change.
)"},
    {"get", R"(usage: orvoctl get [SETTING] [--endpoint EP] [--json]

Shows one effect setting of the selected playback endpoint (or of EP), or all
of them. Settings: power dynamics brilliance solo deep-bass deep-bass-freq
deep-bass-q audio-contrast width ambience reflections low-cut-power
low-cut-freq user-eq-power sub-xover-freq room-depth surround-fader-x
surround-fader-y center-level center-sub-swap speaker-test bass-mgmt-mode
preset. Values are the effect processor's own numbers (signed 32-bit; the
library reports no unit or range for them).
)"},
    {"set", R"(usage: orvoctl set SETTING VALUE [--endpoint EP] [--json]

Sets an effect setting (names as for get) of the selected playback endpoint,
or of EP, which is selected first. VALUE is a signed 32-bit number, passed to
the effect processor unchanged (the library reports no unit or range). The
setting is read back and shown with the endpoint; a value the library left as
it was is an error (exit 1). Other processes that use the library hear of it
by its notification code.
)"},
    {"eq", R"(usage: orvoctl eq [BAND [--freq F] [--q Q] [--gain G]] [--endpoint EP] [--json]

Without a band: the user equaliser's switch and its bands as a table. With a
band (0 to the band count the library reports - 1, normally 0..6): sets its
frequency (Hz), quality factor and/or gain, in the effect processor's numbers
(a preset's defaults: Q 10 in every band, gain 0, band 6 -6). Each value is
read back.
)"},
    {"preset", R"(usage: orvoctl preset [list | apply N | save | reset] [--endpoint EP] [--json]

  (none)   the current preset of the selected playback endpoint (or EP)
  list     the numbered presets (1..10 with the reference presets), the current one marked
  apply N  applies preset N (the endpoint's saved version if there is one), read back
  save     saves the current settings as the endpoint's version of the preset
  reset    drops the saved version and applies the reference preset again
)"},
    {"speakers", R"(usage: orvoctl speakers [set MODE] [--endpoint EP] [--json]

Shows the speaker modes the selected playback endpoint (or EP) supports and the
mode in use, or sets one. MODE: 0 (stereo, mode 0), 1 or stereo, 2 or quad, 3
or 5.1, 4 or 7.1; a mode the endpoint's jacks do not support is refused (exit
2). The mode is read back after a change.
)"},
    {"bass", R"(usage: orvoctl bass [set MODE] [--endpoint EP] [--json]

Shows or sets the bass management mode of the selected playback endpoint (or
EP); read back after a change.
)"},
    {"controls", R"(usage: orvoctl controls [list [ENDPOINT] | get ENDPOINT CONTROL | set ENDPOINT CONTROL VALUE]
                        [--endpoint EP] [--record] [--json]

Topology controls of an endpoint: automatic gain control and loudness (off or
on) and stepped volume stages, whose levels are in dB with one decimal (20,
-12.5, 20dB) within the stage's range and steps (see list). With --endpoint the
ENDPOINT argument is left out. CONTROL is the control's number or its name. A
level outside the range or between steps is refused (exit 2); the value is read
back after a change.
)"},
    {"jacks", R"(usage: orvoctl jacks [ENDPOINT] [--endpoint EP] [--record] [--json]

The jacks behind an endpoint (the selected one when none is given), as read at
the last scan.
)"},
    {"watch", R"(usage: orvoctl watch [--meters] [--json] [--count N] [--timeout SECONDS]

Registers for notifications and prints one line for each: the time, the code,
its name, the index and what changed where a getter can tell it ("Width changed
to 25"; for a volume, the channel when only one channel moved). --meters also
asks for the meter codes 25 and 33. --json prints one JSON object per line.
Ends on Ctrl-C, after N notifications, or after the time-out, and frees the
library on the way out.
)"},
    {"dump-machine", R"(usage: orvoctl dump-machine [--output FILE] [--json]

Writes the machine as the platform reports it (endpoint ids, names, states,
defaults per role, effect kinds, formats, volumes, jacks, channel configuration,
topology controls, wave devices) as a simulated-machine file; --json writes it
as one line. On Windows it captures the real machine, so it can be reproduced on
Linux (ORVO_SIM_MACHINE=FILE).
)"},
    {"sim", R"(usage: orvoctl sim COMMAND ... [--json]

Changes the shared simulated machine, as the system would: every process that
uses the same ORVO_SIM_DIR hears of it through its notifications. On Windows it
changes the machine of a Wine prefix prepared for the stand-in audio platform
(tests/win32/standin/make-prefix.sh); there `reset` is refused.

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
    {"trace", R"(usage: orvoctl trace [on|off|status] [--json]

Sets or shows the library's trace switch, the REG_DWORD "ORVOCommTraceOutput"
under HKEY_LOCAL_MACHINE "Software\Orvolan" (on Windows this needs an
administrator). A program reads it when it calls orvoInit; then every call
writes one line to the debugger channel (OutputDebugString on Windows; on Linux
ORVO_SIM_TRACE=stderr or =FILE shows them).
)"},
};

const char* kGeneral = R"(usage: orvoctl [--json] COMMAND [ARGS] [--json] [--help]
       orvoctl --version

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
  sim            changes the simulated machine (or a stand-in prefix's)
  trace          switches the library's trace on or off

EP (--endpoint, or the ENDPOINT argument) is an index, the endpoint's id, or
its name without regard to case (a part of it will do when it names only one).
Every command takes --help and --json (before or after the command; one JSON
document on one line). Exit status: 0 done, 1 the library refused or left the
value unchanged, 2 bad arguments, 3 library not available, 4 not built yet.
)";

}  // namespace

const char* GeneralHelp() { return kGeneral; }

const char* CommandHelp(const char* command) {
    for (const Help& h : kHelp)
        if (std::strcmp(h.command, command) == 0) return h.text;
    return kGeneral;
}

}  // namespace orvoctl
