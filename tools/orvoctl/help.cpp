/*
 * Holds the help pages as constant strings and hands out pointers to them. kHelp pairs a command's
 * name with its page, and kGeneral is the page for the tool as a whole; CommandHelp searches the
 * first and falls back to the second, which GeneralHelp returns directly. main.cpp calls both
 * functions and does the printing, so nothing here writes output or allocates memory. The strings
 * last as long as the program, so the pointers stay valid and a caller must not free them. No
 * set-up is needed, and the calls can come in any order.
 */
#include "help.h"

#include <cstring>

namespace orvoctl {

namespace {

// One help page and the name it is found under. The name alone links it to the command table in
// main.cpp: the two tables stand in different orders (panel is first here and last there), so a
// position in one means nothing in the other. The compiler does not compare them. A command added
// to kCommands but not here would still run, but its --help would print the general page and end
// with status 0, so nothing would report the gap.
struct Help {
    // Must be spelled exactly as in main.cpp's table, in lower case and with its dashes, as in
    // "dump-machine", because the comparison is byte for byte. main lowers the case of the typed
    // word, finds its own table entry and passes that entry's name on, so other spellings need no
    // entry here. It must not be null, since strcmp reads it. If a name stood here twice, the
    // later entry would not be reached.
    const char* command;
    // The full page, which main prints as it stands with std::fputs. It begins right after the
    // opening parenthesis, so no blank line comes first, and it ends with a line break, because
    // fputs adds none. The pages contain percent signs ("50%"), so they must not be given to
    // printf as the format. Backslashes and quotes are literal in a raw string, as in
    // "Software\Orvolan" on the trace page, but a closing parenthesis directly followed by a
    // double quote ends it, so new text has to keep those two apart.
    const char* text;
};

// Each text starts with its usage line(s), then a blank line and the
// description; the man page (make-man.sh) is made from these texts.
const Help kHelp[] = {
    {"panel", R"(usage: orvoctl panel [--port N] [--listen ADDR] [--no-browser] [--meters] [--json]

Serves a control panel over the library's whole surface to a browser, and
opens it: both directions' endpoints with their volumes, mutes, channels,
jacks and controls; the effect settings, the equaliser with its curve,
presets, speaker mode and bass management of the selected playback endpoint;
levels and meters; every notification as it arrives, in every open page.
--port N (default 8164; 0 takes a free one); --listen ADDR listens on another
address than 127.0.0.1 (an IP address; 0.0.0.0 for every one); --no-browser
only prints the address; --meters turns meter notifications on from the start
(the page has a switch). The printed address carries a token for this run:
every API request needs it (header X-Orvo-Token, or ?token= on GET), and
requests from other sites are refused. --json prints the address, port and
token as one JSON line. Ctrl-C ends it; the library is freed on the way out.
)"},
    {"devices", R"(usage: orvoctl devices [--json]

Lists the playback and record endpoints, one row each: index, marks (D
default, * selected by this process), description, adapter, state, effect
kind, legacy wave device number, jack count, master volume (percent and units
0..32767), mute and channel count. --json gives each endpoint's id too (the
platform's id, as --endpoint takes it).

The selection belongs to each process that uses the library: it starts at
the default endpoint, --endpoint changes it for one command, and another
program (a watch, a control panel) keeps its own.
)"},
    {"volume", R"(usage: orvoctl volume [EP] [VALUE] [--endpoint EP] [--record|--playback] [--channel N]
                      [--units] [--json]

Shows or sets the volume of an endpoint (the selected playback endpoint when
none is given; a name that only a record endpoint has means that one).
VALUE: percent 0..100 (50 or 50%); +N% or -N% (or +N, -N) moves the volume
by N points and stops at 0% and 100%; with --units 0..32767 (also +N, -N).
--channel N (0 to the endpoint's channel count - 1) works on one channel
instead of the master volume. After a change the volume is read back and
shown; a volume the library left as it was is an error (exit 1). "volume 50"
with no endpoint 50 is refused with a hint: a volume is written 50%.
)"},
    {"mute", R"(usage: orvoctl mute [EP] [on|off|toggle] [--endpoint EP] [--record|--playback] [--json]

Shows or sets the mute of an endpoint (the selected playback endpoint when
none is given); toggle turns it over. The mute is read back after a change
and shown as on or off.
)"},
    {"get", R"(usage: orvoctl get [SETTING] [--endpoint EP] [--json]

Shows one effect setting of the selected playback endpoint (or of EP), or all
of them. Settings: power dynamics brilliance solo deep-bass deep-bass-freq
deep-bass-q audio-contrast width ambience reflections low-cut-power
low-cut-freq user-eq-power sub-xover-freq room-depth surround-fader-x
surround-fader-y center-level center-sub-swap speaker-test bass-mgmt-mode
preset. A name matches without regard to case and dashes, so the spelling
watch prints (Width, DeepBassFreq, UserEQPower) works too; a near miss is
answered with the name meant. Values are the effect processor's own numbers
(signed 32-bit; the library reports no unit or range for them).
)"},
    {"set", R"(usage: orvoctl set SETTING VALUE [--endpoint EP] [--json]

Sets an effect setting (names as for get) of the selected playback endpoint,
or of EP, which is selected first. VALUE is a signed 32-bit number, passed to
the effect processor unchanged (the library reports no unit or range); the
switches power, low-cut-power and user-eq-power also take on, off and toggle.
The setting is read back and shown with the endpoint; a value the library
left as it was is an error (exit 1). Other processes that use the library
hear of it by its notification code.
)"},
    {"eq", R"(usage: orvoctl eq [on|off|toggle] [--endpoint EP] [--json]
       orvoctl eq BAND [--freq F] [--q Q] [--gain G] [--endpoint EP] [--json]

Without arguments: the user equaliser's switch and its bands as a table.
on, off and toggle switch the equaliser (the setting user-eq-power). With a
band (0 to the band count the library reports - 1, normally 0..6) alone: that
band; with --freq, --q and/or --gain: sets its frequency (Hz), quality factor
and/or gain, in the effect processor's numbers (a preset's defaults: Q 10 in
every band, gain 0, band 6 -6). Each value is read back.
)"},
    {"preset", R"(usage: orvoctl preset [list | apply N | save | reset] [--endpoint EP] [--json]

Without an action: the current preset of the selected playback endpoint (or
EP). list: the numbered presets (1..10 with the reference presets), the
current one marked. apply N: applies preset N (the endpoint's saved version if
there is one), read back. save: saves the current settings as the endpoint's
version of the preset. reset: drops the saved version and applies the
reference preset again.

Without reference presets (no RefPreset1.OVP) the library runs on the OEM
preset (OEMPreset.OVP, or BasePreset.OVP without it) and has no numbered
presets: reset loads that preset again and stores it, and the tool names the
file; the other actions are refused (exit 1, "no numbered presets"). When the
file a reset loads is missing, the settings stay as they were (exit 1).
)"},
    {"speakers", R"(usage: orvoctl speakers [set MODE] [--endpoint EP] [--json]

Shows the speaker modes the selected playback endpoint (or EP) supports and
the mode in use, or sets one. MODE: 0 (stereo, mode 0), 1 or stereo, 2 or
quad, 3 or 5.1, 4 or 7.1; a mode the endpoint's jacks do not support is
refused (exit 2). The library sets the mode as a channel configuration on the
endpoint's device topology and starts the ping (rundll32.exe
orvocomm64.dll,orvoPing), which opens the audio path again; the endpoint's
device format then follows, and the mode is read back from it. The tool waits
for the library's report of the new format (at most 10 s). When the mode stays
as it was it says why, as far as it can see: no part on the endpoint's path
takes a channel configuration, or the format did not follow in time.
)"},
    {"bass", R"(usage: orvoctl bass [set MODE] [--endpoint EP] [--json]

Shows or sets the bass management mode of the selected playback endpoint (or
EP); read back after a change.
)"},
    {"controls", R"(usage: orvoctl controls [list [EP]] [--endpoint EP] [--record|--playback] [--json]
       orvoctl controls get EP CONTROL [--record|--playback] [--json]
       orvoctl controls set EP CONTROL VALUE [--record|--playback] [--json]

Topology controls of an endpoint: automatic gain control and loudness
(switches: on, off or toggle) and stepped volume stages, whose levels are
in dB with one decimal (20, 20dB) within the stage's range and steps (see
list); +N and -N move a level by N dB, and =-12.5 sets a level below 0 dB. With
--endpoint the EP argument is left out. CONTROL is the control's number or
its name, matched as endpoints are: without regard to case, a part of the name
when it names one control. A level outside the range or between steps is
refused (exit 2); the value is read back after a change.
)"},
    {"jacks", R"(usage: orvoctl jacks [EP] [--endpoint EP] [--record|--playback] [--json]

The jacks behind an endpoint (the selected playback endpoint when none is
given), as read when the library last listed the endpoints: the speaker
positions of each jack (FL FR FC LFE BL BR SL SR ...), its color, connection
(3.5 mm, optical, ...), location (rear, front, HDMI, ...), placement (primary
box, internal, separate), port (jack, integrated) and whether it is
connected. --json gives the platform's numbers and the names.
)"},
    {"watch", R"(usage: orvoctl watch [--endpoint EP | --follow-default] [--meters] [--json] [--count N]
                     [--timeout SECONDS]

Registers for notifications and prints one line for each: the time, the code,
its name, the index and what changed where a getter can tell it ("Width
changed to 25"; for a volume, the channel when only one channel moved; control
levels in dB). Effect settings are heard for the selected playback endpoint
of this process only: --endpoint EP selects the endpoint to watch, and
--follow-default selects the default endpoint and follows it when it moves.
A rebuild line says when the default moved with it (an unplugged default).
--meters also asks for the meter codes 25 and 33. --json prints one JSON
object per line. Ends on Ctrl-C, after N notifications, or after the
time-out, and frees the library on the way out.
)"},
    {"dump-machine", R"(usage: orvoctl dump-machine [--output FILE] [--json]

Writes the machine as the platform reports it (endpoint ids, names, states,
defaults per role, effect kinds, formats, volumes, jacks, channel
configuration, topology controls, wave devices) as a simulated-machine file;
--json writes it as one line. On Windows it captures the real machine, so it
can be reproduced on Linux (ORVO_SIM_MACHINE=FILE).
)"},
    {"sim", R"(usage: orvoctl sim COMMAND ... [--record|--playback] [--json]

Changes the shared simulated machine, as the system would: every process that
uses the same ORVO_SIM_DIR hears of it through its notifications. On Windows
it changes the machine of a Wine prefix prepared for the stand-in audio
platform (tests/win32/standin/make-prefix.sh); there reset is refused.

  list                               the endpoints of the machine with their ids
  plug EP | unplug EP | disable EP   changes an endpoint's state
  remove EP                          takes an endpoint away
  add playback|record NAME [--adapter A] [--id ID] [--channels N]
      [--effect KIND] [--default]    plugs in a new endpoint (and its wave device)
  default EP                         makes EP the default of its direction
  volume EP PERCENT [--channel N]    moves a volume in the system mixer (+N, -N move it)
  mute EP on|off|toggle              mutes or unmutes in the system mixer
  control EP CONTROL VALUE           switches a control (on, off, toggle; dB for a
                                     stage, +N and -N move it)
  status EP [--levels L0,L1,...] [--state N] [--value N]
                                     the effect processor publishes a status record
  reset                              starts the machine again from its source
                                     (where none runs yet: starts one)
  file                               prints the path of the machine's file

EP is as everywhere: an index, an id or a name (with --record for a record
index), and also playback:N or record:N. KIND is playback-1, playback-2,
playback-3, record-1, record-2 or none.
)"},
    {"trace", R"(usage: orvoctl trace [on|off|status] [--json]

Sets or shows the library's trace switch, the REG_DWORD "ORVOCommTraceOutput"
under HKEY_LOCAL_MACHINE "Software\Orvolan" (on Windows this needs an
administrator). A program reads it when it calls orvoInit; then every call
writes one line to the debugger channel (OutputDebugString on Windows; on
Linux ORVO_SIM_TRACE=stderr or =FILE shows them).
)"},
};

// The command list in this page is written by hand, not made from kCommands in main.cpp, so a new
// command goes in three places: that table, kHelp and this list. The notes on output and exit
// status restate code as well: Failed in main.cpp builds the error object with the keys error,
// status and command, and main returns kExitUsage for a missing or unknown command. A change to
// those keys or to the values of the exit constants has to be repeated here.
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
  panel          a live control panel in the browser, and its JSON API

Endpoints: EP (--endpoint EP, or the EP argument) is an index, the endpoint's
id, or its name without regard to case (a part of it will do when it names
only one). A name that only a record endpoint has means that one; --record and
--playback choose the direction of an index or of a name both have.

Selection: each process that uses the library has a selected playback and
record endpoint of its own, starting at the defaults. The effect settings
(get, set, eq, preset, speakers, bass) are those of the selected playback
endpoint; --endpoint selects another one for that command only, and other
programs keep their selection.

Values: names of commands, settings and controls match without regard to
case, and a near miss is answered with the name meant. Switches take on, off
and toggle. Values that can move take +N and -N: percent for volumes, dB for
control levels.

Output: every command takes --help and --json (before or after the command;
one JSON document on one line). Under --json an error is also one JSON object
on standard output: {"error": "...", "status": 2, "command": "..."}.

Exit status: 0 done, 1 the library refused or left the value unchanged, 2 bad
arguments, 3 library not available, 4 not built yet.

Environment: on the Linux build, ORVO_SIM_DIR is the folder of the shared
simulated machine, ORVO_SIM_MACHINE=default or a machine file starts it, and
ORVO_SIM_TRACE=stderr or =FILE shows the trace lines.
)";

}  // namespace

// kGeneral is in the unnamed namespace, so other files reach the text through the functions below
// it. The stream is the caller's choice: main sends the page to standard output when help was
// asked for, and to standard error with status kExitUsage when no command was given, so that a
// script reading the output does not take the page for a result.
const char* GeneralHelp() { return kGeneral; }

// Does not return null, so the result can go straight to fputs. The argument must be a terminated
// string and not null, because strcmp reads it at once. Case and near misses are not handled here:
// main deals with them earlier, with Lower for the case and DidYouMean for a name it does not
// know, and calls this with a name from its own table.
const char* CommandHelp(const char* command) {
    // Goes through the entries in order and stops at the first match: "eq" is compared with six
    // other names and found at the seventh. As the names differ, the order of the entries does not
    // change the result, and a new page can be put anywhere. The whole name has to match, so
    // "dump" does not find "dump-machine".
    for (const Help& h : kHelp)
        if (std::strcmp(h.command, command) == 0) return h.text;
    // A name without an entry is no error at this level: "EQ" in capitals ends here just as a
    // misspelt word does, and the caller gets the same pointer as from GeneralHelp. A caller that
    // must tell the cases apart has to check the name first, as main does, which answers an
    // unknown command with kExitUsage and does not ask for its page.
    return kGeneral;
}

}  // namespace orvoctl
