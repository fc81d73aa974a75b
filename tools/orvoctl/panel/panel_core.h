// The parts of `orvoctl panel` that need neither the library nor the HTTP
// library: who may talk to the server, what a request body may hold, and the
// stream of events that every open page follows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvoctl::panel {

using Json = nlohmann::ordered_json;

// A per-run secret: 32 hex digits from the system's random source.
std::string NewToken();
// Compares without an early exit, so that the time taken tells nothing of the token.
bool TokenMatches(std::string_view given, std::string_view token);

// Which Host and Origin headers the server answers. A page of another site
// can reach a loopback server only through the browser, and the browser then
// names that site: in Origin for its requests, and in Host when a name of the
// attacker's own resolves to this machine (DNS rebinding). So the server
// answers only the names of this machine's loopback address (and IP
// literals, when it listens beyond loopback), on its own port.
class AccessPolicy {
public:
    // `listen`: the address the server listens on ("127.0.0.1", "::1",
    // "0.0.0.0", ...); `port`: the port it listens on.
    AccessPolicy(std::string listen, int port);

    bool HostAllowed(std::string_view host) const;
    // No Origin at all is a request from a program, not from a page: allowed.
    bool OriginAllowed(const std::optional<std::string>& origin) const;
    // The address as a URL host part: brackets around IPv6.
    std::string UrlHost() const;
    int Port() const { return port_; }
    bool Loopback() const { return loopback_; }

private:
    bool NameAllowed(std::string_view name) const;
    std::string listen_;
    int port_;
    bool loopback_;
};

// True for the text of an IPv4 address in dotted form, or of an IPv6 address
// (without brackets).
bool IsIpv4Literal(std::string_view text);
bool IsIpv6Literal(std::string_view text);

// One member a request body may hold.
struct Field {
    enum Kind { kInteger, kBoolean };
    const char* name;
    Kind kind = kInteger;
    int64_t minimum = INT32_MIN;
    int64_t maximum = INT32_MAX;
    bool required = true;
};

// The body of a change request: a JSON object with only the members named,
// each of its kind and range, the required ones present. Booleans come back
// as 0 or 1. An error is one line, for the reply.
struct Body {
    std::optional<std::string> error;
    std::vector<std::pair<std::string, int64_t>> values;

    bool Has(std::string_view name) const;
    int64_t Get(std::string_view name) const;  // 0 when absent
};
Body ParseBody(std::string_view text, std::initializer_list<Field> fields);

// A whole decimal number of at most nine digits (an index of a path), or nothing.
std::optional<uint32_t> ParseIndex(std::string_view text);

// Events for the pages, numbered from 1. A page that falls further behind
// than the ring holds is told to read everything again instead of being sent
// what it missed: memory stays bounded whatever a page does.
class EventHub {
public:
    struct Event {
        uint64_t seq = 0;
        std::string type;  // "notify", "change"
        std::string data;  // one line of JSON
    };
    struct Batch {
        std::vector<Event> events;
        bool lost = false;     // events after `after` are gone from the ring
        bool stopped = false;  // the hub is stopping: end the stream
    };

    explicit EventHub(size_t capacity = 1024, size_t maxStreams = 16);

    // Adds an event; `data` gets its number as "seq". Returns the number.
    uint64_t Publish(std::string type, Json data);
    // The events after `after`, waiting up to `timeout` for the first one.
    Batch Wait(uint64_t after, std::chrono::milliseconds timeout);
    uint64_t LastSeq() const;
    void Stop();
    bool Stopped() const;

    // A stream takes a slot for its lifetime; false when all are taken.
    bool Join();
    void Leave();
    size_t Streams() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> ring_;
    size_t capacity_;
    size_t maxStreams_;
    size_t streams_ = 0;
    uint64_t last_ = 0;
    bool stopped_ = false;
};

// Microseconds since the epoch of the system clock: what a page compares with
// its own clock (performance.timeOrigin + performance.now()).
int64_t WallMicros();

// A reply of the API: a status and a JSON body (an error is {"error": "..."}).
struct Reply {
    int status = 200;
    Json body;
};
Reply ErrorReply(int status, std::string message);

}  // namespace orvoctl::panel
