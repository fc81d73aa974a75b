// orvoctl watch: every notification as a readable line (or a JSON object).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "tool.h"

namespace orvoctl {

namespace {

// Prints a line of text or a JSON object for each library notification until a count, a timeout or
// a stop request ends the watch. Setup picks the endpoints, records the current volumes and
// defaults as a baseline, and only then registers the callback. The callback asks the getters what
// changed, compares the answer with the baseline where that helps, and prints under a mutex. The
// main thread sleeps on a condition variable that shares this mutex, and wakes to end the watch or
// to move the selection to a new default.
struct CodeName {
    uint32_t code;
    const char* name;
};

// The names of the notification codes.
constexpr CodeName kCodeNames[] = {
    {0, "PlaybackReinit"},  {1, "DefaultPlayback"},
    {2, "Power"},           {3, "BassMgmtMode"},
    {4, "DeviceFormat"},    {6, "SubXoverFreq"},
    {7, "RoomDepth"},       {10, "SurroundFaderX"},
    {11, "SurroundFaderY"}, {12, "CenterLevel"},
    {13, "Preset"},         {14, "Dynamics"},
    {15, "Brilliance"},     {16, "Solo"},
    {17, "DeepBass"},       {18, "AudioContrast"},
    {19, "Width"},          {20, "Ambience"},
    {21, "Reflections"},    {22, "UserEQBandFreq"},
    {23, "UserEQBandQ"},    {24, "UserEQBandGain"},
    {25, "PlaybackMeters"}, {26, "UserEQPower"},
    {27, "PlaybackVolume"}, {28, "RecordVolume"},
    {29, "RecordReinit"},   {30, "DefaultRecord"},
    {31, "PlaybackMute"},   {32, "RecordMute"},
    {33, "RecordMeters"},   {34, "LowCutPower"},
    {35, "LowCutFreq"},     {36, "DeepBassFreq"},
    {37, "DeepBassQ"},      {38, "PlaybackControl"},
    {39, "RecordControl"},  {40, "ProcessingState"},
};

// A linear search over the table. The codes have gaps, so 5 or 8, for instance, gives "Unknown"
// rather than a null pointer, and callers can print the result unchecked.
const char* CodeNameOf(uint32_t code) {
    for (const CodeName& c : kCodeNames)
        if (c.code == code) return c.name;
    return "Unknown";
}

struct WatchState {
    // The three options are written before the callback is registered and not changed afterwards,
    // which is why OnNotify may read followDefault before it takes the mutex.
    bool json = false;
    bool followDefault = false;
    uint64_t limit = 0;  // 0: no limit
    std::mutex mutex;    // one line at a time; guards everything below
    std::condition_variable stop;
    uint64_t count = 0;
    // Once true it stays true: OnNotify then drops whatever still arrives, and the loop in
    // CmdWatch ends.
    bool stopping = false;
    bool defaultMoved[2] = {false, false};  // --follow-default: select the new default
};

// Local wall-clock time with milliseconds, such as 09:05:07.042. Seconds and milliseconds come
// from one clock reading, so they belong to the same moment.
std::string Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
#if defined(_WIN32)
    // The Windows function takes the result first and the time second, the reverse of localtime_r.
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buffer;
}

// The name in brackets with a leading space, ready to follow an index. It is empty when the lookup
// fails, so the line then shows the bare index.
std::string EndpointName(Direction d, uint32_t index) {
    const EndpointInfo info = GetEndpointInfo(d, static_cast<int32_t>(index));
    return info.ok ? " (" + info.name + ")" : "";
}

// The volumes last seen per endpoint, so that a volume code can tell which
// value moved: the master, or one channel.
struct VolumeCache {
    std::mutex mutex;
    // Keyed by direction and endpoint index. An index holds only until the endpoints are rebuilt,
    // so RememberVolumes must refill the map at that point.
    std::map<std::pair<int, uint32_t>, Volume> seen;
};
VolumeCache& Volumes() {
    static VolumeCache cache;
    return cache;
}

// The default endpoint of each direction as last seen (its id, or its name
// where the platform lists no ids), so that a rebuild can say that it moved.
struct DefaultCache {
    std::mutex mutex;
    // Indexed by Direction, so its values must be 0 and 1. An empty optional means that no default
    // could be identified.
    std::optional<std::string> seen[2];
};
DefaultCache& Defaults() {
    static DefaultCache cache;
    return cache;
}

// Identifies the default by id or name because an index can't show a move. With endpoints A, B, C
// and B as default, losing A turns index 1 into 0 although B is still the default; if B goes
// instead, index 1 may remain and now mean C.
std::optional<std::string> DefaultIdentity(Direction d) {
    const uint32_t def = d == kRecord ? orvoGetDefaultRecordDevice() : orvoGetDefaultPlaybackDevice();
    if (def == ORVO_ERROR || def >= EndpointCount(d)) return std::nullopt;
    if (std::optional<std::string> id = EndpointId(d, static_cast<int32_t>(def))) return id;
    const EndpointInfo info = GetEndpointInfo(d, static_cast<int32_t>(def));
    return info.ok ? std::optional<std::string>(info.name) : std::nullopt;
}

// Takes note of the default now; true when it differs from the one noted before.
bool DefaultMoved(Direction d) {
    const std::optional<std::string> now = DefaultIdentity(d);
    std::lock_guard lock(Defaults().mutex);
    const bool moved = Defaults().seen[d] != now;
    Defaults().seen[d] = now;
    return moved;
}

std::string DefaultText(Direction d) {
    const uint32_t def = d == kRecord ? orvoGetDefaultRecordDevice() : orvoGetDefaultPlaybackDevice();
    if (def == ORVO_ERROR || def >= EndpointCount(d)) return "none";
    return std::to_string(def) + EndpointName(d, def);
}

// Rebuilds the cache from scratch for both directions, so no entry of an endpoint that went
// survives. The lock is held throughout; a volume notification arriving meanwhile waits for the
// full set.
void RememberVolumes() {
    std::lock_guard lock(Volumes().mutex);
    Volumes().seen.clear();
    for (Direction d : {kPlayback, kRecord})
        for (uint32_t i = 0; i < EndpointCount(d); ++i) Volumes().seen[{d, i}] = GetVolume(d, static_cast<int32_t>(i));
}

// What changed, as far as the getters can tell; `value` receives the new value
// where there is one.
std::string Describe(uint32_t code, uint32_t index, Json& value, bool& defaultMoved) {
    // Plain settings share this one path. The preset is kept out of it because its own case below
    // words the line differently.
    if (const Setting* s = SettingOfCode(code); s && code != ORVO_NOTIFY_PRESET) {
        const uint32_t v = s->get();
        if (v == ORVO_ERROR) return std::string(s->field) + " changed";
        // The getters return signed values in an unsigned type: 0xFFFFFFF6 becomes -10. The error
        // value has to be tested before this conversion.
        value = static_cast<int32_t>(v);
        return std::string(s->field) + " changed to " + std::to_string(static_cast<int32_t>(v));
    }
    switch (code) {
    case ORVO_NOTIFY_PLAYBACK_REINIT:
    case ORVO_NOTIFY_RECORD_REINIT: {
        RememberVolumes();  // the indices name other endpoints now
        const Direction d = code == ORVO_NOTIFY_RECORD_REINIT ? kRecord : kPlayback;
        const uint32_t n = EndpointCount(d);
        const uint32_t sel = d == kRecord ? orvoGetSelectedRecordDevice() : orvoGetSelectedPlaybackDevice();
        value = n;
        std::string text = std::string(DirectionName(d)) + " endpoints re-initialised: " + std::to_string(n) +
                           " endpoint" + (n == 1 ? "" : "s") + ", ";
        // For the two rebuild codes the index is a flag, not an endpoint: nonzero means that the
        // selection was kept.
        text += index ? "the selected one kept" : "another one selected";
        if (sel != ORVO_ERROR && sel < n) text += " (" + std::to_string(sel) + EndpointName(d, sel) + ")";
        // An endpoint that went took the default with it: the platform moved it.
        if (DefaultMoved(d)) {
            text += "; the default is now " + DefaultText(d);
            defaultMoved = true;
        }
        return text;
    }
    case ORVO_NOTIFY_DEFAULT_PLAYBACK:
    case ORVO_NOTIFY_DEFAULT_RECORD: {
        const Direction d = code == ORVO_NOTIFY_DEFAULT_RECORD ? kRecord : kPlayback;
        const uint32_t def = d == kRecord ? orvoGetDefaultRecordDevice() : orvoGetDefaultPlaybackDevice();
        // Called only to update the cached default; the result is dropped because the code itself
        // announces the change. Without this, the next rebuild would report the same move again.
        DefaultMoved(d);
        defaultMoved = true;
        if (def == ORVO_ERROR) return std::string("default ") + DirectionName(d) + " endpoint changed: none now";
        value = def;
        return std::string("default ") + DirectionName(d) + " endpoint is now " + std::to_string(def) +
               EndpointName(d, def);
    }
    case ORVO_NOTIFY_PRESET: {
        const uint32_t p = orvoGetPreset();
        if (p == ORVO_ERROR) return "preset settings changed";
        value = static_cast<int32_t>(p);
        return "preset settings changed (preset " + std::to_string(static_cast<int32_t>(p)) + ")";
    }
    case ORVO_NOTIFY_DEVICE_FORMAT: {
        const uint32_t m = orvoGetSpeakerMode();
        if (m == ORVO_ERROR) return "device format of the selected playback endpoint changed";
        value = m;
        return "device format of the selected playback endpoint changed (speaker mode " + std::to_string(m) + ")";
    }
    case ORVO_NOTIFY_USER_EQ_BAND_FREQ:
    case ORVO_NOTIFY_USER_EQ_BAND_Q:
    case ORVO_NOTIFY_USER_EQ_BAND_GAIN: {
        const int32_t band = static_cast<int32_t>(index);
        const uint32_t v = code == ORVO_NOTIFY_USER_EQ_BAND_FREQ ? orvoGetUserEQBandFreq(band)
                           : code == ORVO_NOTIFY_USER_EQ_BAND_Q  ? orvoGetUserEQBandQ(band)
                                                                 : orvoGetUserEQBandGain(band);
        const std::string what = std::string(CodeNameOf(code)) + " of band " + std::to_string(index) + " changed";
        if (v == ORVO_ERROR) return what;
        value = static_cast<int32_t>(v);
        return what + " to " + std::to_string(static_cast<int32_t>(v));
    }
    case ORVO_NOTIFY_PLAYBACK_VOLUME:
    case ORVO_NOTIFY_RECORD_VOLUME: {
        const Direction d = code == ORVO_NOTIFY_RECORD_VOLUME ? kRecord : kPlayback;
        const Volume now = GetVolume(d, static_cast<int32_t>(index));
        Volume before;
        {
            std::lock_guard lock(Volumes().mutex);
            // Reads the old entry and stores the new one under a single lock, so two notifications
            // for one endpoint can't both compare with the same old volume. An endpoint not seen
            // before gets a default-constructed entry here.
            auto& seen = Volumes().seen[{d, index}];
            before = seen;
            seen = now;
        }
        const std::string where =
            std::string(DirectionName(d)) + " endpoint " + std::to_string(index) + EndpointName(d, index);
        if (!now.present || now.master == ORVO_ERROR) return "volume of " + where + " changed";
        // One channel moved and the master stayed: name the channel.
        std::vector<size_t> moved;
        // Channels can be compared one by one only if both readings have the same number of them;
        // otherwise `moved` stays empty and the master is reported.
        if (before.present && before.channelVolumes.size() == now.channelVolumes.size())
            for (size_t c = 0; c < now.channelVolumes.size(); ++c)
                if (before.channelVolumes[c] != now.channelVolumes[c]) moved.push_back(c);
        // With the master at 50 both times and channels going from {50, 50} to {50, 30}, `moved`
        // is {1} and the line names channel 1. If both channels changed, or the master did, the
        // line gives the master volume instead.
        if (before.present && before.master == now.master && moved.size() == 1) {
            const uint32_t v = now.channelVolumes[moved[0]];
            value = Json{{"channel", moved[0]}, {"volume", v}};
            return "volume of " + where + " channel " + std::to_string(moved[0]) + " changed to " + Percent(v) + " (" +
                   std::to_string(v) + ")";
        }
        value = now.master;
        return "volume of " + where + " changed to " + Percent(now.master) + " (" + std::to_string(now.master) + ")";
    }
    case ORVO_NOTIFY_PLAYBACK_MUTE:
    case ORVO_NOTIFY_RECORD_MUTE: {
        const Direction d = code == ORVO_NOTIFY_RECORD_MUTE ? kRecord : kPlayback;
        const int32_t i = static_cast<int32_t>(index);
        const uint32_t m = d == kRecord ? orvoGetMasterRecordMute(i) : orvoGetMasterPlaybackMute(i);
        const std::string what =
            std::string(DirectionName(d)) + " endpoint " + std::to_string(index) + EndpointName(d, index);
        if (m == ORVO_ERROR) return "mute of " + what + " changed";
        value = m == 1;
        return what + (m == 1 ? " muted" : " unmuted");
    }
    case ORVO_NOTIFY_PLAYBACK_METERS:
    case ORVO_NOTIFY_RECORD_METERS: {
        const bool rec = code == ORVO_NOTIFY_RECORD_METERS;
        const int32_t i = static_cast<int32_t>(index);
        Json levels = Json::array();
        std::string text = std::string("status record of ") + (rec ? "record" : "playback") + " endpoint " +
                           std::to_string(index) + ", levels";
        for (int32_t l = 0; l < 8; ++l) {
            const uint32_t v = rec ? orvoGetRecordLevel(i, l) : orvoGetLevel(i, l);
            // A level that can't be read still takes its place, as null in JSON and "?" in the
            // text, so position l always means level l.
            levels.push_back(v == ORVO_ERROR ? Json() : Json(static_cast<int32_t>(v)));
            text += " " + (v == ORVO_ERROR ? std::string("?") : std::to_string(static_cast<int32_t>(v)));
        }
        value = levels;
        return text;
    }
    case ORVO_NOTIFY_PROCESSING_STATE: {
        uint32_t state = 0, v = 0;
        if (orvoGetProcessingInfo(static_cast<int32_t>(index), &state, &v) == ORVO_ERROR)
            return "processing state of playback endpoint " + std::to_string(index) + " changed";
        value = state;
        return "processing state of playback endpoint " + std::to_string(index) + " is now " + std::to_string(state) +
               " (value " + std::to_string(v) + ")";
    }
    case ORVO_NOTIFY_PLAYBACK_CONTROL:
    case ORVO_NOTIFY_RECORD_CONTROL: {
        // The code names neither the endpoint nor the control: show the selected endpoint's.
        const Direction d = code == ORVO_NOTIFY_RECORD_CONTROL ? kRecord : kPlayback;
        std::string text = std::string("a ") + DirectionName(d) + " topology control changed";
        const uint32_t sel = d == kRecord ? orvoGetSelectedRecordDevice() : orvoGetSelectedPlaybackDevice();
        if (sel == ORVO_ERROR) return text;
        const std::vector<ControlInfo> controls = GetControls(d, static_cast<int32_t>(sel));
        if (controls.empty()) return text;
        text += "; endpoint " + std::to_string(sel) + ":";
        Json values = Json::object();
        for (const ControlInfo& c : controls) {
            // Levels in dB with one decimal, switches as on and off, as everywhere.
            const bool stage = c.type == 3;
            values[c.name] = !c.value ? Json() : stage ? Json(DbNumber(*c.value)) : Json(*c.value);
            text += " " + c.name + "=" +
                    (!c.value ? std::string("?")
                     : stage  ? Db(*c.value)
                              : (*c.value ? "on" : "off"));
        }
        value = values;
        return text;
    }
    default:
        return std::string(CodeNameOf(code));
    }
}

// The callback handed to the library, with the WatchState as its context. Describe runs before the
// mutex is taken, so slow getters don't hold up the main thread or another callback's output. The
// selection isn't touched here; a flag asks the main thread to do that.
void ORVO_CALL OnNotify(void* context, uint32_t code, uint32_t index) {
    auto* w = static_cast<WatchState*>(context);
    Json value;
    bool defaultMoved = false;
    std::string text = Describe(code, index, value, defaultMoved);
    // Matters only when defaultMoved is set, which happens just for the default and rebuild codes.
    // For other codes the playback result goes unused.
    const Direction d = code == ORVO_NOTIFY_DEFAULT_RECORD || code == ORVO_NOTIFY_RECORD_REINIT ? kRecord : kPlayback;
    if (w->followDefault && defaultMoved) text += "; following it";
    std::lock_guard lock(w->mutex);
    // Checked under the mutex, so with --count 3 a fourth notification that was already being
    // described prints nothing.
    if (w->stopping) return;
    if (w->followDefault && defaultMoved) {
        // The selection is changed on the watch's own thread, not inside the callback.
        w->defaultMoved[d] = true;
        w->stop.notify_all();
    }
    if (w->json) {
        Json j{{"time", Now()}, {"code", code}, {"name", CodeNameOf(code)}, {"index", index}, {"text", text}};
        // The key is left out when there is no value, so a reader of the JSON must not expect it
        // on every object.
        if (!value.is_null()) j["value"] = value;
        PrintJson(j);
    } else {
        std::printf("%s  code %2u  %-16s index %u  %s\n", Now().c_str(), code, CodeNameOf(code), index, text.c_str());
        std::fflush(stdout);
    }
    ++w->count;
    // The line just printed counts, so the limit is reached after exactly that many lines. A limit
    // of 0 skips the test.
    if (w->limit && w->count >= w->limit) {
        w->stopping = true;
        w->stop.notify_all();
    }
}

// RequestStop takes no argument, so it finds the state through this pointer, which must be set
// before the stop handler is installed.
WatchState* gWatch = nullptr;

// Sets the flag under the mutex so that the wake-up can't slip in between the main thread's test
// and its sleep. The mutex isn't recursive: a caller must not already hold it.
void RequestStop() {
    if (!gWatch) return;
    std::lock_guard lock(gWatch->mutex);
    gWatch->stopping = true;
    gWatch->stop.notify_all();
}

// Selects the default endpoint of each direction (where there is one).
void SelectDefaults() {
    const uint32_t playback = orvoGetDefaultPlaybackDevice(), record = orvoGetDefaultRecordDevice();
    if (playback != ORVO_ERROR && playback < EndpointCount(kPlayback))
        orvoSetSelectedPlaybackDevice(static_cast<int32_t>(playback));
    if (record != ORVO_ERROR && record < EndpointCount(kRecord))
        orvoSetSelectedRecordDevice(static_cast<int32_t>(record));
}

}  // namespace

int CmdWatch(const std::vector<std::string>& argv) {
    const Args a =
        ParseArgs(argv, {"count", "timeout", "endpoint"}, {"meters", "follow-default", "record", "playback"});
    if (!a.positional.empty()) Fail(kExitUsage, "unexpected argument \"" + a.positional[0] + "\" (see --help)");
    if (a.Option("endpoint") && a.Flag("follow-default"))
        Fail(kExitUsage, "--endpoint and --follow-default exclude each other");
    // Static, so that gWatch and the context given to the library stay valid after this function
    // returns, and so that the wait predicate can use it without a capture.
    static WatchState w;
    w.json = a.json;
    w.followDefault = a.Flag("follow-default");
    if (auto c = a.Option("count")) {
        const int32_t n = ParseInt(*c, "--count");
        if (n < 1) Fail(kExitUsage, "--count must be at least 1");
        w.limit = static_cast<uint64_t>(n);
    }
    std::optional<std::chrono::milliseconds> timeout;
    if (auto t = a.Option("timeout")) {
        const int32_t s = ParseInt(*t, "--timeout");
        if (s < 1) Fail(kExitUsage, "--timeout must be at least 1 second");
        timeout = std::chrono::seconds(s);
    }
    const bool meters = a.Flag("meters");
    if (meters) RequireBuilt({"orvoGetLevel", "orvoGetRecordLevel"}, "watch --meters");
    gWatch = &w;

    // Installed before the session opens. A stop request during setup is kept in `stopping`, and
    // the loop then ends at its first test instead of waiting.
    OnStopSignals(RequestStop);

    // Lives until the function returns, so the callback is unregistered while the session still
    // exists.
    Session session;
    // The effect settings heard are those of the selected playback endpoint,
    // and the selection is this process's own: --endpoint chooses it, and
    // --follow-default keeps it on the default endpoint.
    std::string selected;
    if (const std::optional<std::string> named = a.Option("endpoint")) {
        const EndpointRef ref = ResolveAnyEndpoint(*named, DirectionFlag(a));
        const uint32_t r = ref.direction == kRecord ? orvoSetSelectedRecordDevice(ref.index)
                                                    : orvoSetSelectedPlaybackDevice(ref.index);
        if (r == ORVO_ERROR)
            Fail(kExitFailed, "the library refused to select " + EndpointLabel(ref.direction, ref.index));
        // Only a record endpoint needs this extra note, since the text built below names the
        // selected playback endpoint anyway. That text is put in front of this one.
        if (ref.direction == kRecord) selected = "; " + EndpointLabel(kRecord, ref.index) + " selected";
    }
    {
        // Done before the selection is read back, so the startup message names the endpoint that
        // is really selected.
        if (w.followDefault) SelectDefaults();
        const uint32_t sel = orvoGetSelectedPlaybackDevice();
        selected =
            "; effect settings of " +
            (sel != ORVO_ERROR && sel < EndpointCount(kPlayback) ? EndpointLabel(kPlayback, static_cast<int32_t>(sel))
                                                                 : std::string("no endpoint")) +
            (w.followDefault ? " (following the default)" : "") + selected;
    }
    // Both caches are filled before the callback is registered. Otherwise the first volume change
    // would have no earlier reading to compare with, and the first rebuild would report a moved
    // default merely because none had been noted.
    RememberVolumes();
    for (Direction d : {kPlayback, kRecord}) DefaultMoved(d);
    if (orvoRegisterNotificationCallback(OnNotify, &w, meters ? 1 : 0) == ORVO_ERROR)
        Fail(
            kExitFailed,
            "cannot register for notifications (is an effect processor registered on the selected playback endpoint?)");
    // Goes to stderr, which keeps it out of the notification lines when stdout is piped or saved.
    std::fprintf(stderr, "watching %u playback and %u record endpoints%s%s; Ctrl-C ends\n", EndpointCount(kPlayback),
                 EndpointCount(kRecord), meters ? " with meters" : "", selected.c_str());
    std::fflush(stderr);
    {
        // Held whenever this thread looks at the shared state. Waiting releases it, which is what
        // lets OnNotify print.
        std::unique_lock lock(w.mutex);
        // The deadline is fixed once, outside the loop. With --timeout 10 and a default that moves
        // after 7 seconds, 3 seconds remain, not another 10.
        const auto end =
            timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
        for (;;) {
            // Testing the flags themselves covers spurious wake-ups and a flag that was set before
            // the wait began.
            auto woken = [] { return w.stopping || w.defaultMoved[0] || w.defaultMoved[1]; };
            if (timeout) {
                // False means that the deadline passed with no flag set. If a flag is set by then,
                // the result is true and the flag is still handled.
                if (!w.stop.wait_until(lock, end, woken)) break;
            } else {
                w.stop.wait(lock, woken);
            }
            // Stopping comes first: if the last counted line also reported a moved default, the
            // watch ends without changing the selection.
            if (w.stopping) break;
            // Cleared before the mutex is released. A default that moves during SelectDefaults
            // sets its flag again and causes another round; clearing afterwards would lose that
            // move.
            w.defaultMoved[0] = w.defaultMoved[1] = false;
            // The selection calls run without the mutex, so a notification that arrives because of
            // them can be printed and doesn't block.
            lock.unlock();
            SelectDefaults();
            lock.lock();
        }
        // Needed for the timeout, which leaves the loop with the flag still false. From here on
        // late callbacks return without printing.
        w.stopping = true;
    }
    // Reached after the block above has released the mutex, so a callback still waiting for it can
    // finish.
    orvoUnregisterNotificationCallback();
    return 0;  // the session frees the library
}

}  // namespace orvoctl
