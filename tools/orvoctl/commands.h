// What the commands that read and change the library's state share: the
// read-back report of a change, the wait for the library's own change report,
// and small forms of values.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "tool.h"

namespace orvoctl {

inline std::string Number(uint32_t v) { return v == ORVO_ERROR ? "-" : std::to_string(static_cast<int32_t>(v)); }
inline Json JsonNumber(uint32_t v) { return v == ORVO_ERROR ? Json() : Json(static_cast<int32_t>(v)); }
inline std::optional<int64_t> Read(uint32_t v) {
    if (v == ORVO_ERROR) return std::nullopt;
    return static_cast<int32_t>(v);
}
inline std::string Plain(int64_t v) { return std::to_string(v); }
inline std::string OnOff(int64_t v) { return v ? "on" : "off"; }

inline std::optional<std::string> Positional(const Args& a, size_t i) {
    if (i < a.positional.size()) return a.positional[i];
    return std::nullopt;
}

inline void TooMany(const Args& a, size_t allowed) {
    if (a.positional.size() > allowed)
        Fail(kExitUsage, "unexpected argument \"" + a.positional[allowed] + "\" (see --help)");
}

constexpr const char* kEffectRefused =
    "the library refused (is an effect processor registered on the selected playback endpoint?)";

// What a set did, told from the value read back afterwards: the value the
// library now reports, or that it left the old one (exit 1, with `why` when
// the tool can tell). `show` writes a value with its unit; `json` gives the
// JSON form of a value.
template <class Show, class ToJson>
int ReportSet(const Args& a, Json j, const std::string& what, const std::string& key, std::optional<int64_t> before,
              int64_t requested, std::optional<int64_t> after, Show show, ToJson json, const std::string& why = {}) {
    if (!after) Fail(kExitFailed, what + ": the library took the value, but it cannot be read back");
    if (*after != requested && before && *after == *before)
        Fail(kExitFailed, what + " left unchanged at " + show(*after) + " (asked for " + show(requested) + ")" +
                              (why.empty() ? "" : ": " + why));
    if (a.json) {
        j[key] = json(*after);
        j["requested"] = json(requested);
        j["changed"] = !before || *after != *before;
        PrintJson(j);
    } else if (*after == requested) {
        std::printf("%s: %s%s\n", what.c_str(), show(*after).c_str(),
                    before && *before == *after ? " (unchanged)" : "");
    } else {
        std::printf("%s: %s (asked for %s)\n", what.c_str(), show(*after).c_str(), show(requested).c_str());
    }
    return 0;
}

template <class Show>
int ReportSet(const Args& a, Json j, const std::string& what, const std::string& key, std::optional<int64_t> before,
              int64_t requested, std::optional<int64_t> after, Show show) {
    return ReportSet(a, std::move(j), what, key, before, requested, after, show, [](int64_t v) { return Json(v); });
}

// Volume, mute and the speaker mode follow the platform's report of a change,
// which the library hears on a thread of its own (the process that made the
// change hears of it too): a read-back waits for that report, and no longer.
class ChangeReport {
public:
    ChangeReport(uint32_t code, uint32_t index) : code_(code), index_(index) {
        registered_ = orvoRegisterNotificationCallback(OnNotify, this, 0) != ORVO_ERROR;
    }
    ~ChangeReport() {
        if (registered_) orvoUnregisterNotificationCallback();
    }
    ChangeReport(const ChangeReport&) = delete;
    ChangeReport& operator=(const ChangeReport&) = delete;

    bool Registered() const { return registered_; }
    // False when no report came within the time.
    bool Wait(std::chrono::milliseconds timeout) {
        if (!registered_) return false;
        std::unique_lock lock(mutex_);
        return seen_.wait_for(lock, timeout, [this] { return arrived_; });
    }

private:
    static void ORVO_CALL OnNotify(void* context, uint32_t code, uint32_t index) {
        auto* self = static_cast<ChangeReport*>(context);
        if (code != self->code_ || index != self->index_) return;
        std::lock_guard lock(self->mutex_);
        self->arrived_ = true;
        self->seen_.notify_all();
    }

    const uint32_t code_, index_;
    bool registered_ = false;
    std::mutex mutex_;
    std::condition_variable seen_;
    bool arrived_ = false;
};

// How long a volume or mute read-back waits for the report (it comes within
// milliseconds; the bound is for a platform that never sends it).
constexpr std::chrono::seconds kReportTimeout{3};

}  // namespace orvoctl
