// The panel's JSON API over the library: what a page reads, and the changes it
// asks for. Every value is read through the public header; every change is
// checked in full before the first library call, so that a bad request
// changes nothing.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../tool.h"
#include "panel_core.h"

namespace orvoctl::panel {

class Api {
public:
    explicit Api(EventHub& hub);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Registers the notification callback (meter notifications as asked);
    // false while the library refuses it (no effect processor on the selected
    // playback endpoint). Unregister before the library is freed.
    bool Register(bool meters);
    void Unregister();
    bool Registered() const { return registered_.load(); }
    bool MetersOn() const { return meters_.load(); }

    Json State();
    Json DirectionJson(Direction d);
    std::optional<Json> EndpointJson(Direction d, uint32_t index);
    Json Effects();

    // The changes; `body` is the request's text. A change of an effect
    // setting, a preset, the speakers, the bass management or a selection
    // raises no notification in the process that made it, so its success
    // publishes a "change" event for every page to read the value again; the
    // library reports volume, mute and control changes here as everywhere.
    Reply Select(Direction d, std::string_view index, std::string_view body);
    Reply Volume(Direction d, std::string_view index, std::string_view body);
    Reply Mute(Direction d, std::string_view index, std::string_view body);
    Reply Control(Direction d, std::string_view index, std::string_view control, std::string_view body);
    Reply Setting(std::string_view name, std::string_view body);
    Reply EqBand(std::string_view band, std::string_view body);
    Reply Preset(std::string_view action, std::string_view body);
    Reply Speakers(std::string_view body);
    Reply Bass(std::string_view body);
    Reply Meters(std::string_view body);

    // Called by the library's notification threads.
    void OnNotify(uint32_t code, uint32_t index);

private:
    // The endpoint a path names: its index, or an error reply.
    std::optional<Reply> CheckEndpoint(Direction d, std::string_view text, int32_t& index);
    std::optional<std::string> Id(Direction d, int32_t index);
    void Changed(const char* scope, Json what);

    EventHub& hub_;
    std::atomic<bool> registered_{false};
    std::atomic<bool> meters_{false};
    // The platform's endpoint ids by index, read again after each rebuild.
    std::mutex idsMutex_;
    std::map<int, std::vector<std::optional<std::string>>> ids_;
};

// The settings of the page's settings table: the effect settings by their
// names in orvoctl, without the preset and the bass management mode (which
// have requests of their own).
bool IsPlainSetting(const orvoctl::Setting& s);

}  // namespace orvoctl::panel
