// orvoctl's common parts: arguments, errors, output and the library session.
// The tool is a client of include/orvocomm.h and the shared library only.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "orvocomm.h"

namespace orvoctl {

using Json = nlohmann::ordered_json;

// Exit statuses.
constexpr int kExitFailed = 1;       // the library refused or failed an action
constexpr int kExitUsage = 2;        // a bad command line: unknown name, index out of range, bad value
constexpr int kExitUnavailable = 3;  // the library could not be brought up
constexpr int kExitNotBuilt = 4;     // the command needs an export that is not built yet

// A failure that ends the command: one line on stderr and the exit status.
struct Error : std::runtime_error {
    Error(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};
[[noreturn]] void Fail(int status, const std::string& message);

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // --name value, --name=value
    std::set<std::string> flags;                 // --name
    bool json = false;
    bool help = false;

    bool Flag(const std::string& name) const { return flags.count(name) > 0; }
    std::optional<std::string> Option(const std::string& name) const;
    const std::string& At(size_t i, const char* what) const;  // fails with usage when missing
};

// Splits the arguments after the command name. `valued` names the options
// that take a value; every other --name is a flag, and unknown ones fail.
Args ParseArgs(const std::vector<std::string>& argv, const std::set<std::string>& valued,
               const std::set<std::string>& flagNames);

int32_t ParseInt(const std::string& text, const char* what);
bool ParseOnOff(const std::string& text, const char* what);

// ---- the grammar every command shares

// A name folded for comparison: lower case, without '-', '_', '.' and spaces,
// so that "deep-bass-freq", "DeepBassFreq" and "deep bass freq" are one name.
std::string Fold(std::string_view name);
std::string Lower(std::string_view text);
// The candidate closest to `given` when it is near enough to be a slip of
// the keyboard (or the start of exactly one candidate); empty otherwise.
std::string ClosestName(const std::string& given, const std::vector<std::string>& candidates);
// " (did you mean \"x\"?)", or empty.
std::string DidYouMean(const std::string& given, const std::vector<std::string>& candidates);
// A switch: on, off, toggle (or 1/0, true/false, yes/no). `toggle` turns the
// current state over and fails when that cannot be read.
bool IsSwitchWord(const std::string& text);
bool SwitchArg(const std::string& text, std::optional<bool> current, const std::string& what);
// A value that can move: "20" or "=20" sets 20, "+5" and "-5" move by 5 from
// the current value. `unit` ("%", "dB") may follow the number in any case.
struct Amount {
    bool relative = false;
    double value = 0;
};
std::optional<Amount> ParseAmount(const std::string& text, std::string_view unit);

// Prints a JSON document as one line on stdout.
void PrintJson(const Json& j);

// Exports that the library does not provide yet; a command that needs one of
// them says so instead of pretending to work. Empty once every export is built.
bool NotBuilt(std::string_view exportName);
void RequireBuilt(std::initializer_list<std::string_view> exports, const std::string& command);

// orvoInit for the lifetime of the object, orvoFree at its end.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

enum Direction { kPlayback = 0, kRecord = 1 };
const char* DirectionName(Direction d);  // "playback" / "record"
uint32_t EndpointCount(Direction d);
// The endpoint an argument names, checked against the count; the selected one when absent.
int32_t EndpointArg(Direction d, const std::optional<std::string>& text);

// An endpoint as a person names it: its index, its id, or its name (without
// regard to case; a part of the name when no name is the whole). An unknown or
// ambiguous one fails with usage, listing the candidates.
int32_t ResolveEndpoint(Direction d, const std::string& text);
// The endpoint of a per-endpoint command: --endpoint, else the positional
// argument, else the selected one.
int32_t ChosenEndpoint(Direction d, const Args& a, const std::optional<std::string>& positional);

// An endpoint of either direction. With `only` the name is looked up in that
// direction alone; without, a name (or id) that only one direction has
// implies the direction, and a bare index is a playback one.
struct EndpointRef {
    Direction direction = kPlayback;
    int32_t index = 0;
};
EndpointRef ResolveAnyEndpoint(const std::string& text, std::optional<Direction> only);
// --record or --playback, when given.
std::optional<Direction> DirectionFlag(const Args& a);
// As ChosenEndpoint, with the direction taken from the flags or the name;
// the selected playback endpoint when none is named.
EndpointRef ChosenAnyEndpoint(const Args& a, const std::optional<std::string>& positional);
// The playback endpoint the effect settings act on: the one --endpoint names,
// selected first, else the selected one.
int32_t SettingsEndpoint(const Args& a);
// The platform's id of the endpoint at this index, when the platform lists it.
std::optional<std::string> EndpointId(Direction d, int32_t index);
std::string EndpointLabel(Direction d, int32_t index);  // playback endpoint 0 "Speakers"
Json EndpointRefJson(Direction d, int32_t index);       // direction, index, name, id

struct LibraryVersion {
    std::string version;  // empty when it cannot be told
    std::string path;
    std::string source;  // where the version was read
};
LibraryVersion GetLibraryVersion();

// What orvoInit needs and this machine lacks, as one line; empty when no
// missing piece was found (diagnosis.cpp).
std::string MissingPreconditions();
// "<ProgramData>\Orvolan\Presets\" as the library reads it; empty, with `why`
// set, when ProgramData is not set or too long for the library.
std::string PresetFolder(std::string* why = nullptr);

// ---- the facts the diagnosis reads, from each build's platform

// The playback endpoints orvoInit goes through, in its order.
struct PlaybackTable {
    std::string unlisted;                  // why they cannot be listed; empty when they were
    std::vector<std::string> firstStarts;  // those without settings in the store yet, labelled
};
PlaybackTable ReadPlaybackTable();
struct ProgramData {
    std::string value;  // UTF-8
    size_t units = 0;   // its length as the library counts it (UTF-16 units)
};
// "ProgramData" as the library reads it (on the simulated machine with its
// default); nothing when it is not set or empty.
std::optional<ProgramData> ReadProgramData();
// Whether the file at this Windows path can be opened (on the Linux build: on
// the simulated machine's drives).
bool WindowsFileExists(const std::string& path);
// Whether the library gives an endpoint with this id settings of its own (the
// id must name a store key and a preset folder).
bool StoreKeyName(const std::string& id);
// 1 "Headphones" (unplugged): an endpoint of the library's table, its
// platform state (a DEVICE_STATE_* bit) told when it is not active.
std::string EndpointStartLabel(uint32_t index, const std::string& name, const std::string& id, uint32_t state);
// The machine the platform refused to start (a machine file that does not
// parse, on the Linux build), as one line; empty when it started.
std::string RefusedMachine();
// The trace switch the library reads at orvoInit.
std::string TraceSwitchPlace();
std::optional<bool> ReadTraceSwitch();  // nothing when the value is missing
void WriteTraceSwitch(bool on);
#if !defined(_WIN32)
std::vector<std::string> SimEndpointIds(Direction d);  // the shared simulated machine's ids, in its order
#endif

// Ctrl-C, SIGTERM and SIGHUP (on Windows the console's events) call onStop on
// a thread of their own. Call it before the library's threads start.
void OnStopSignals(void (*onStop)());

// The library's ANSI text as UTF-8.
std::string AnsiToUtf8(const std::string& text);

struct EndpointInfo {
    std::string name, adapter;
    uint32_t effectKind = ORVO_EFFECT_NONE;
    bool ok = false;
};
EndpointInfo GetEndpointInfo(Direction d, int32_t index);
const char* EffectKindName(uint32_t kind);  // "playback-1" ... "none"
const char* StateName(uint32_t state);      // "active" ... or nullptr

struct Volume {
    bool present = false;
    uint32_t master = 0;
    uint32_t mute = 0;
    uint32_t channels = 0;
    std::vector<uint32_t> channelVolumes;
};
Volume GetVolume(Direction d, int32_t index);
std::string Percent(uint32_t units);  // "80%"

struct ControlInfo {
    std::string name;
    uint32_t type = 0;
    int32_t minimum = 0, maximum = 0, step = 0;
    std::optional<int32_t> value;
};
std::vector<ControlInfo> GetControls(Direction d, int32_t index);
const char* ControlTypeName(uint32_t type);  // "agc", "loudness", "volume"

// The effect settings by their readable names.
struct Setting {
    const char* name;   // "width", "deep-bass-freq", ...
    const char* field;  // "Width", "DeepBassFreq", ...
    uint32_t (*get)();
    uint32_t (*set)(int32_t);  // null: read-only here
    int code;                  // the notification code of its changes, or -1
};
const std::vector<Setting>& Settings();
// By its name or field, without regard to case or dashes ("Width", "deep-bass-freq").
const Setting* FindSetting(std::string_view name);
// Settings that switch something on or off ("power", "user-eq-power").
bool IsSwitchSetting(const Setting& s);
const Setting* SettingOfCode(uint32_t code);

// ---- shared by the commands

// Columns padded to their widest cell.
class Table {
public:
    explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void Print() const;

private:
    std::vector<std::vector<std::string>> rows_;
};

// Control levels everywhere in dB with one decimal; the library counts tenths.
std::string Db(int64_t tenths);  // "20.0 dB"
double DbNumber(int32_t tenths);

// Command entry points.
int CmdDevices(const std::vector<std::string>& argv);
int CmdVolume(const std::vector<std::string>& argv);
int CmdMute(const std::vector<std::string>& argv);
int CmdGet(const std::vector<std::string>& argv);
int CmdSet(const std::vector<std::string>& argv);
int CmdEq(const std::vector<std::string>& argv);
int CmdPreset(const std::vector<std::string>& argv);
int CmdSpeakers(const std::vector<std::string>& argv);
int CmdBass(const std::vector<std::string>& argv);
int CmdControls(const std::vector<std::string>& argv);
int CmdJacks(const std::vector<std::string>& argv);
int CmdWatch(const std::vector<std::string>& argv);
int CmdDumpMachine(const std::vector<std::string>& argv);
int CmdSim(const std::vector<std::string>& argv);
int CmdTrace(const std::vector<std::string>& argv);
int CmdPanel(const std::vector<std::string>& argv);  // panel/panel.cpp

}  // namespace orvoctl
