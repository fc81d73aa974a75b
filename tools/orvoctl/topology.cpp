// orvoctl controls and jacks: what the device topology of an endpoint offers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"

namespace orvoctl {

namespace {

// Each number is a position in the vector passed in, counted from 0, so the full list of an
// endpoint shows the numbers that ControlArg takes. An empty vector reads "none", which keeps the
// error texts that embed it whole.
std::string ControlList(const std::vector<ControlInfo>& controls) {
    std::string list;
    for (size_t i = 0; i < controls.size(); ++i)
        list += std::string(list.empty() ? "" : ", ") + std::to_string(i) + " \"" + controls[i].name + "\"";
    return list.empty() ? "none" : list;
}

// A control by its number, or by its name as endpoints are named: the whole
// name without regard to case (or spelling), else a part of one name.
int32_t ControlArg(const std::vector<ControlInfo>& controls, const std::string& text, const std::string& label) {
    // Text made only of digits is an index and is not tried as a name, so a control whose name is
    // a plain number can be reached by index only.
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int32_t c = ParseInt(text, "the control");
        // With three controls, 0 to 2 pass and "3" fails, with the list in the message. On an
        // endpoint without controls every number fails here, so a returned index can be used on
        // the vector without another check.
        if (static_cast<size_t>(c) >= controls.size())
            Fail(kExitUsage, "control " + text + " does not exist (" + label + " has " +
                                 std::to_string(controls.size()) + ": " + ControlList(controls) + ")");
        return c;
    }
    const std::string wanted = Lower(text), folded = Fold(text);
    std::vector<int32_t> whole, part;
    std::vector<std::string> names;
    for (size_t i = 0; i < controls.size(); ++i) {
        const std::string name = Lower(controls[i].name);
        // Text made only of separators, such as "--", folds to nothing. Without the test for empty
        // it would equal any name that folds to nothing too.
        if (name == wanted || (!folded.empty() && Fold(controls[i].name) == folded))
            whole.push_back(static_cast<int32_t>(i));
        // The part is sought in the lower-case name, not the folded one, so dashes and spaces
        // count here. An empty text is kept out because find would report it in every name.
        if (!wanted.empty() && name.find(wanted) != std::string::npos) part.push_back(static_cast<int32_t>(i));
        names.push_back(controls[i].name);
    }
    // The kind of control names it too ("agc", "loudness") when one control is of that kind.
    std::vector<int32_t> ofKind;
    for (size_t i = 0; i < controls.size(); ++i)
        if (Fold(ControlTypeName(controls[i].type)) == folded) ofKind.push_back(static_cast<int32_t>(i));
    // The first group that is not empty decides, and the groups are not mixed. With "Bass" and
    // "Bass Boost", the text "bass" is a part of both but the whole of one, so it names "Bass"
    // without being ambiguous.
    const std::vector<int32_t>& found = !whole.empty() ? whole : !part.empty() ? part : ofKind;
    if (found.size() == 1) return found[0];
    if (found.empty())
        Fail(kExitUsage, "no control of " + label + " is called \"" + text + "\"" + DidYouMean(text, names) +
                             " (its controls: " + ControlList(controls) + ")");
    std::vector<ControlInfo> fitting;
    for (int32_t i : found) fitting.push_back(controls[static_cast<size_t>(i)]);
    Fail(kExitUsage, "\"" + text + "\" names more than one control of " + label + ": " + ControlList(fitting) +
                         "; give the number");
}

// Type 3 is the one kind held as a level in tenths of a dB; other types are shown as switches. A
// value that could not be read shows as "?", so one unreadable control does not stop the listing.
std::string ValueText(const ControlInfo& c) {
    if (!c.value) return "?";
    if (c.type == 3) return Db(*c.value);
    return OnOff(*c.value);
}

std::string RangeText(const ControlInfo& c) {
    if (c.type != 3) return "off/on";
    // The last three characters, " dB", are cut from the minimum so that the unit stands once per
    // range: -120, 120 and 15 give "-12.0..12.0 dB in steps of 1.5 dB".
    return Db(c.minimum).substr(0, Db(c.minimum).size() - 3) + ".." + Db(c.maximum) + " in steps of " + Db(c.step);
}

// Levels leave here in dB and switches as the raw integers of the library. An unreadable value
// becomes null, and its key stays in the object.
Json ControlJson(size_t i, const ControlInfo& c) {
    Json j{{"control", i}, {"name", c.name}, {"type", ControlTypeName(c.type)}};
    if (c.type == 3) {
        j["unit"] = "dB";
        j["minimum"] = DbNumber(c.minimum);
        j["maximum"] = DbNumber(c.maximum);
        j["step"] = DbNumber(c.step);
        j["value"] = c.value ? Json(DbNumber(*c.value)) : Json();
    } else {
        j["minimum"] = c.minimum;
        j["maximum"] = c.maximum;
        j["step"] = c.step;
        j["value"] = c.value ? Json(*c.value) : Json();
    }
    return j;
}

// A level in dB with at most one decimal, in tenths: "20", "20dB" or "=-12.5"
// set it, "+10" and "-10" move it from `current`.
int32_t LevelArg(const std::string& text, std::optional<int32_t> current, const std::string& what) {
    const std::optional<Amount> amount = ParseAmount(text, "dB");
    const double tenths = amount ? amount->value * 10.0 : 0;
    // The missing amount is tested first because the later tests use the number taken from it. The
    // bound keeps the rounded result inside int32_t. The tolerance lets through the tiny error of
    // a binary fraction but not a second decimal: "12.5" gives 125, while "0.25" gives 2.5 and is
    // refused.
    if (!amount || std::fabs(tenths) > 2147483647.0 || std::fabs(tenths - std::round(tenths)) > 1e-6)
        Fail(kExitUsage,
             "the level must be in dB with at most one decimal (20, =-12.5 for a level below 0 dB, or a move like +10 "
             "or -10), not \"" +
                 text + "\"");
    const int64_t level = std::lround(tenths);
    // A set level does not need the current one, so it works on a control whose value cannot be
    // read. Only a move needs it.
    if (!amount->relative) return static_cast<int32_t>(level);
    if (!current) Fail(kExitFailed, "cannot move " + what + ": its level cannot be read");
    // The sum is taken in 64 bits, so a move past the int32_t limits is caught below instead of
    // overflowing. Whether the result suits the control is left to the caller, which knows its
    // range and step.
    const int64_t moved = *current + level;
    if (moved < INT32_MIN || moved > INT32_MAX) Fail(kExitUsage, "the level of " + what + " cannot move that far");
    return static_cast<int32_t>(moved);
}

}  // namespace

int CmdControls(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {"record", "playback"});
    const std::string action = a.positional.empty() ? "list" : Lower(a.positional[0]);
    const std::vector<std::string> actions = {"list", "get", "set"};
    if (std::find(actions.begin(), actions.end(), action) == actions.end())
        Fail(kExitUsage,
             "unknown controls action \"" + a.positional[0] + "\"" + DidYouMean(action, actions) + " (list, get, set)");
    const bool byOption = a.Option("endpoint").has_value();
    // With --endpoint the endpoint's place among the arguments stays empty.
    const size_t shift = byOption ? 0 : 1;
    // The allowed count covers the action word, the control and the value, plus one for a
    // positional endpoint: "set" takes three words with --endpoint and four without.
    TooMany(a, (action == "list" ? 1 : action == "get" ? 2 : 3) + shift);
    // The library is brought up only after the action and the argument count have passed, so those
    // mistakes are reported without it.
    Session session;
    std::optional<std::string> where;
    // "list" may leave the endpoint out, and ChosenAnyEndpoint then falls back to the selected
    // one. "get" and "set" must name it, because otherwise the control would be taken for the
    // endpoint.
    if (!byOption) where = action == "list" ? Positional(a, 1) : std::optional(a.At(1, "the endpoint"));
    const EndpointRef ref = ChosenAnyEndpoint(a, where);
    const Direction d = ref.direction;
    const int32_t index = ref.index;
    const bool rec = d == kRecord;
    const std::string label = EndpointLabel(d, index);
    // This is read once, before any change. The values in it serve as the start of a move or a
    // toggle and as the earlier value in the report of "set".
    const std::vector<ControlInfo> controls = GetControls(d, index);
    if (action == "list") {
        if (a.json) {
            Json list = Json::array();
            for (size_t i = 0; i < controls.size(); ++i) list.push_back(ControlJson(i, controls[i]));
            PrintJson({{"endpoint", EndpointRefJson(d, index)},
                       {"direction", DirectionName(d)},
                       {"index", index},
                       {"controls", list}});
            return 0;
        }
        std::printf("%s: %zu control%s\n", label.c_str(), controls.size(), controls.size() == 1 ? "" : "s");
        if (controls.empty()) return 0;
        Table t({"  #", "name", "type", "range", "value"});
        for (size_t i = 0; i < controls.size(); ++i) {
            const ControlInfo& c = controls[i];
            t.Add({"  " + std::to_string(i), c.name, ControlTypeName(c.type), RangeText(c), ValueText(c)});
        }
        t.Print();
        return 0;
    }
    const int32_t control = ControlArg(controls, a.At(1 + shift, "the control"), label);
    const ControlInfo& c = controls[static_cast<size_t>(control)];
    if (action == "get") {
        // Here an unreadable value ends the command with a failure, unlike in the list, since it
        // is all that was asked for.
        if (!c.value)
            Fail(kExitFailed, "cannot read control " + std::to_string(control) + " (" + c.name + ") from the device");
        if (a.json) {
            Json j = ControlJson(static_cast<size_t>(control), c);
            j["endpoint"] = EndpointRefJson(d, index);
            PrintJson(j);
        } else {
            std::printf("%s of %s: %s\n", c.name.c_str(), label.c_str(), ValueText(c).c_str());
        }
        return 0;
    }
    const std::string& text = a.At(2 + shift, "the value");
    const std::string what = c.name + " of " + label;
    int32_t value;
    if (c.type == 3) {
        value = LevelArg(text, c.value, what);
        // Steps count from the minimum, not from 0: with a minimum of -125 and a step of 10, a
        // level of 5 fits because 130 divides evenly. A step of 0 skips the remainder, which would
        // otherwise divide by zero.
        if (value < c.minimum || value > c.maximum || (c.step > 0 && (value - c.minimum) % c.step != 0))
            Fail(kExitUsage, "the level of " + c.name + " must be " + RangeText(c) + ", not " + Db(value));
    } else {
        // The current state matters for "toggle" only; nullopt tells SwitchArg that it could not
        // be read.
        value = SwitchArg(text, c.value ? std::optional<bool>(*c.value != 0) : std::nullopt, c.name) ? 1 : 0;
    }
    const uint32_t r =
        rec ? orvoSetRecordControlValue(index, control, value) : orvoSetPlaybackControlValue(index, control, value);
    if (r == ORVO_ERROR)
        Fail(kExitFailed, "cannot set control " + std::to_string(control) + " (" + c.name + "): the walk to it failed");
    // The value is read back from the library after the set, so the report rests on what the
    // control now holds and not on what was asked for.
    const uint32_t now = rec ? orvoGetRecordControlValue(index, control) : orvoGetPlaybackControlValue(index, control);
    Json j{{"endpoint", EndpointRefJson(d, index)},
           {"direction", DirectionName(d)},
           {"index", index},
           {"control", control},
           {"name", c.name}};
    std::optional<int64_t> before;
    // The copy widens the value to the 64 bits ReportSet works with, and stays empty when the
    // first read failed.
    if (c.value) before = *c.value;
    if (c.type == 3) {
        // Levels in dB in JSON as in the text.
        j["unit"] = "dB";
        return ReportSet(a, j, what, "value", before, value, Read(now), Db,
                         [](int64_t v) { return Json(DbNumber(static_cast<int32_t>(v))); });
    }
    return ReportSet(a, j, what, "value", before, value, Read(now), OnOff);
}

namespace {

// The platform's names of a jack's fields.
std::string ConnectionName(uint32_t v) {
    static const char* kNames[] = {"unknown",     "3.5 mm",        "1/4 inch",     "internal (ATAPI)", "RCA",
                                   "optical",     "other digital", "other analog", "multichannel DIN", "XLR",
                                   "RJ-11 modem", "combination"};
    // A number past the table is shown as it is, such as "type 12", so an unfamiliar value does
    // not read beyond the array. The lookups below do the same.
    return v < std::size(kNames) ? kNames[v] : "type " + std::to_string(v);
}

std::string LocationName(uint32_t v) {
    static const char* kNames[] = {"",          "rear",   "front",           "left",  "right",
                                   "top",       "bottom", "rear panel",      "riser", "inside the lid",
                                   "drive bay", "HDMI",   "outside the lid", "ATAPI"};
    // Entry 0 is only a filler that keeps the other names at their own numbers; 0 itself gives
    // "location 0".
    return v >= 1 && v < std::size(kNames) ? kNames[v] : "location " + std::to_string(v);
}

std::string PlacementName(uint32_t v) {
    static const char* kNames[] = {"primary box", "internal", "separate", "other"};
    return v < std::size(kNames) ? kNames[v] : "placement " + std::to_string(v);
}

std::string PortName(uint32_t v) {
    static const char* kNames[] = {"jack", "integrated", "integrated and jack", "unknown"};
    return v < std::size(kNames) ? kNames[v] : "port " + std::to_string(v);
}

// The speaker positions of a channel mask, in the platform's order.
std::vector<std::string> SpeakerNames(uint32_t mask) {
    static const char* kNames[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                   "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
    std::vector<std::string> out;
    // All 32 bits are walked, though only bits 0 to 17 have names, so a higher one appears as "bit
    // 18" and is not lost. A mask of 0x60F gives FL, FR, FC, LFE, SL and SR.
    for (size_t bit = 0; bit < 32; ++bit) {
        if (!(mask >> bit & 1)) continue;
        out.push_back(bit < std::size(kNames) ? kNames[bit] : "bit " + std::to_string(bit));
    }
    return out;
}

}  // namespace

int CmdJacks(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"endpoint"}, {"record", "playback"});
    TooMany(a, 1);
    Session session;
    const EndpointRef ref = ChosenAnyEndpoint(a, Positional(a, 0));
    const Direction d = ref.direction;
    const int32_t index = ref.index;
    const bool rec = d == kRecord;
    const uint32_t n = rec ? orvoGetNumRecordJacks(index) : orvoGetNumPlaybackJacks(index);
    // A failed count must stop here: as a number it would drive the loop below. A count of 0 is no
    // failure and gives an empty list.
    if (n == ORVO_ERROR) Fail(kExitFailed, "cannot read the jacks");
    Json list = Json::array();
    Table t({"  #", "channels", "color", "connection", "location", "placement", "port", "connected"});
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t f[7] = {};
        const uint32_t r =
            rec ? orvoGetRecordJackInfo(index, static_cast<int32_t>(j), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6])
                : orvoGetPlaybackJackInfo(index, static_cast<int32_t>(j), &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                                          &f[6]);
        // A jack that cannot be read is left out, and the others keep the library's index, so the
        // numbers shown may have a gap.
        if (r == ORVO_ERROR) continue;
        const std::vector<std::string> speakers = SpeakerNames(f[0]);
        std::string channels;
        for (const std::string& s : speakers) channels += (channels.empty() ? "" : " ") + s;
        char color[16];
        // Only the low 24 bits make the color, padded to six digits: 0xFF becomes "#0000ff". The
        // JSON also carries the number unmasked.
        std::snprintf(color, sizeof color, "#%06x", f[1] & 0xFFFFFF);
        list.push_back({{"jack", j},
                        {"channelMapping", f[0]},
                        {"speakers", speakers},
                        {"color", f[1]},
                        {"colorHex", color},
                        {"connectionType", f[2]},
                        {"connection", ConnectionName(f[2])},
                        {"geoLocation", f[3]},
                        {"location", LocationName(f[3])},
                        {"genLocation", f[4]},
                        {"placement", PlacementName(f[4])},
                        {"portConnection", f[5]},
                        {"port", PortName(f[5])},
                        {"isConnected", f[6]}});
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%x", f[0]);
        // Every set bit yields a name, so the channels are empty only for a mask of 0, which is
        // then shown alone as "0x0".
        t.Add({"  " + std::to_string(j), channels.empty() ? std::string(mask) : channels + " (" + mask + ")", color,
               ConnectionName(f[2]), LocationName(f[3]), PlacementName(f[4]), PortName(f[5]), f[6] ? "yes" : "no"});
    }
    if (a.json) {
        PrintJson({{"endpoint", EndpointRefJson(d, index)},
                   {"direction", DirectionName(d)},
                   {"index", index},
                   {"jacks", list}});
        return 0;
    }
    std::printf("%s: %u jack%s (as read when the library last listed the endpoints)\n", EndpointLabel(d, index).c_str(),
                n, n == 1 ? "" : "s");
    if (n) t.Print();
    return 0;
}

}  // namespace orvoctl
