/*
 * Decides who may talk to the panel server, checks what a request body holds, and hands numbered
 * events to the streams that follow them. An Origin is reduced to its host part and then takes the
 * same path as a Host header: the port is split off and compared, then the name is matched. A body
 * is checked against a list of fields and comes back as integers or as one error line. The event
 * hub keeps its ring and counters under one mutex; a reader passes the last number it has and gets
 * what follows, or word that it is gone.
 */
#include "panel_core.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace orvoctl::panel {

std::string NewToken() {
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        uint32_t word = random();
        // A word gives eight digits, lowest four bits first (0x1234abcd adds "dcba4321"), so four
        // words make the 32 digits.
        for (int n = 0; n < 8; ++n, word >>= 4) token.push_back(kHex[word & 15]);
    }
    return token;
}

bool TokenMatches(std::string_view given, std::string_view token) {
    // An empty token matches nothing, not even an empty one given, so a server set up without a
    // token refuses its API requests.
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

bool IsIpv4Literal(std::string_view text) {
    int parts = 0;
    size_t i = 0;
    // The bound is <= so that a trailing dot gets one more pass: "1.2.3." comes back with i at the
    // size, finds no digit and is refused. Empty text fails the same way.
    while (i <= text.size()) {
        size_t start = i;
        int value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + (text[i] - '0');
            // Tested before i moves on: at a fourth digit i - start is 3. This also keeps value
            // from overflowing.
            if (i - start >= 3 || value > 255) return false;
            ++i;
        }
        if (i == start) return false;
        ++parts;
        if (i == text.size()) break;
        if (text[i] != '.') return false;
        ++i;
    }
    return parts == 4;
}

bool IsIpv6Literal(std::string_view text) {
    // The longest form has six full groups with their colons (6 * 5 = 30) and a dotted tail of 15,
    // which makes 45.
    if (text.size() < 2 || text.size() > 45 || text.find(':') == std::string_view::npos) return false;
    // An IPv4 tail (::ffff:127.0.0.1) is checked as such.
    const size_t lastColon = text.rfind(':');
    std::string_view head = text, tail;
    if (text.find('.') != std::string_view::npos) {
        tail = text.substr(lastColon + 1);
        if (!IsIpv4Literal(tail)) return false;
        head = text.substr(0, lastColon + 1);
    }
    int groups = 0;
    bool gap = false;
    size_t i = 0;
    while (i < head.size()) {
        if (head[i] == ':') {
            if (i + 1 < head.size() && head[i + 1] == ':') {
                if (gap) return false;  // one "::" at most
                gap = true;
                i += 2;
                continue;
            }
            if (i == 0) return false;  // a lone leading colon
            ++i;
            if (i == head.size() && tail.empty()) return false;  // a lone trailing colon
            continue;
        }
        size_t start = i;
        while (i < head.size() && std::isxdigit(static_cast<unsigned char>(head[i]))) ++i;
        if (i == start || i - start > 4) return false;
        ++groups;
        if (i < head.size() && head[i] != ':') return false;
    }
    if (!tail.empty()) groups += 2;
    return gap ? groups < 8 : groups == 8;
}

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool IsLoopbackAddress(std::string_view address) {
    return address == "::1" || (IsIpv4Literal(address) && address.substr(0, 4) == "127.");
}

}  // namespace

// loopback_ is worked out from the lowered listen_, which is ready by then because it is declared
// first.
AccessPolicy::AccessPolicy(std::string listen, int port)
    : listen_(Lower(listen)), port_(port), loopback_(IsLoopbackAddress(listen_)) {}

std::string AccessPolicy::UrlHost() const {
    // The wildcard addresses mean "every interface" and are no destination for a browser, so the
    // URL names loopback instead.
    if (listen_ == "0.0.0.0") return "127.0.0.1";
    if (listen_ == "::") return "[::1]";
    return IsIpv6Literal(listen_) ? "[" + listen_ + "]" : listen_;
}

bool AccessPolicy::NameAllowed(std::string_view name) const {
    const std::string n = Lower(name);
    if (n == "localhost" || n == "127.0.0.1" || n == "[::1]") return true;
    // A Host header puts brackets around an IPv6 address while listen_ has none, hence the second
    // form.
    if (n == listen_ || n == "[" + listen_ + "]") return true;
    // Beyond loopback the server is reached by this machine's addresses; a
    // rebinding page's Host is a name, never an address.
    if (!loopback_) {
        if (IsIpv4Literal(n)) return true;
        if (n.size() > 2 && n.front() == '[' && n.back() == ']' && IsIpv6Literal(n.substr(1, n.size() - 2)))
            return true;
    }
    return false;
}

bool AccessPolicy::HostAllowed(std::string_view host) const {
    if (host.empty()) return false;
    // name:port, [v6]:port; a missing port is port 80.
    std::string_view name = host, port;
    const size_t close = host.rfind(']');
    const size_t colon = host.rfind(':');
    // Only a colon after the bracket starts a port: "[::1]:8080" splits into "[::1]" and "8080",
    // while "[::1]" stays whole.
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    }
    if (port.empty()) {
        // A colon with nothing behind it, as in "localhost:", is refused even on port 80.
        if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) return false;
        if (port_ != 80) return false;
    } else {
        const std::optional<uint32_t> p = ParseIndex(port);
        // ParseIndex takes at most nine digits, so the value fits an int.
        if (!p || static_cast<int>(*p) != port_) return false;
    }
    return NameAllowed(name);
}

bool AccessPolicy::OriginAllowed(const std::optional<std::string>& origin) const {
    if (!origin) return true;
    const std::string o = Lower(*origin);
    static const std::string kScheme = "http://";
    if (o.compare(0, kScheme.size(), kScheme) != 0) return false;
    const std::string host = o.substr(kScheme.size());
    if (host.find('/') != std::string::npos) return false;
    return HostAllowed(host);
}

bool Body::Has(std::string_view name) const {
    return std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
}

int64_t Body::Get(std::string_view name) const {
    for (const auto& v : values)
        if (v.first == name) return v.second;
    return 0;
}

Body ParseBody(std::string_view text, std::initializer_list<Field> fields) {
    Body body;
    Json j;
    // A blank body counts as {}, so a request whose fields are all optional, or that has none, may
    // send nothing.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        j = Json::object();
    } else {
        // The last argument turns exceptions off; a syntax error gives a discarded value instead.
        j = Json::parse(text.begin(), text.end(), nullptr, false);
        if (j.is_discarded()) {
            body.error = "the body is not JSON";
            return body;
        }
    }
    if (!j.is_object()) {
        body.error = "the body must be a JSON object";
        return body;
    }
    // An error leaves the values read so far in the body, so callers must look at error before
    // they use them.
    for (const auto& [name, value] : j.items()) {
        const Field* f = nullptr;
        for (const Field& candidate : fields)
            if (name == candidate.name) f = &candidate;
        if (!f) {
            std::string names;
            for (const Field& candidate : fields) names += std::string(names.empty() ? "" : ", ") + candidate.name;
            body.error = "unknown member \"" + name + "\"" +
                         (names.empty() ? " (the body takes none)" : " (takes " + names + ")");
            return body;
        }
        if (f->kind == Field::kBoolean) {
            if (!value.is_boolean()) {
                body.error = "\"" + name + "\" must be true or false";
                return body;
            }
            body.values.emplace_back(name, value.get<bool>() ? 1 : 0);
            continue;
        }
        if (!value.is_number_integer()) {
            body.error = "\"" + name + "\" must be a whole number";
            return body;
        }
        int64_t v = 0;
        bool inRange = true;
        if (value.is_number_unsigned()) {
            const uint64_t u = value.get<uint64_t>();
            // The parser keeps non-negative numbers as unsigned. One above INT64_MAX would turn
            // negative in the cast and could slip under the maximum, so it is caught first.
            inRange = u <= static_cast<uint64_t>(INT64_MAX);
            v = inRange ? static_cast<int64_t>(u) : 0;
        } else {
            v = value.get<int64_t>();
        }
        if (!inRange || v < f->minimum || v > f->maximum) {
            body.error =
                "\"" + name + "\" must be in " + std::to_string(f->minimum) + ".." + std::to_string(f->maximum);
            return body;
        }
        body.values.emplace_back(name, v);
    }
    for (const Field& f : fields) {
        if (f.required && !body.Has(f.name)) {
            body.error = std::string("\"") + f.name + "\" is missing";
            return body;
        }
    }
    return body;
}

std::optional<uint32_t> ParseIndex(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

EventHub::EventHub(size_t capacity, size_t maxStreams)
    : capacity_(std::max<size_t>(capacity, 1)), maxStreams_(maxStreams) {}

uint64_t EventHub::Publish(std::string type, Json data) {
    // The text is made outside the lock; only the number is put in under it.
    if (!data.is_object()) data = Json{{"value", std::move(data)}};
    // A "seq" of the caller's would appear twice in the text once the hub's own number is put in
    // front.
    data.erase("seq");
    const std::string rest = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    uint64_t seq;
    {
        std::lock_guard lock(mutex_);
        seq = ++last_;
        std::string text = "{\"seq\":" + std::to_string(seq);
        // "{}" has size 2 and only needs closing. Otherwise the opening brace is replaced:
        // {"value":3} as event 5 becomes {"seq":5,"value":3}.
        if (rest.size() > 2)
            text += "," + rest.substr(1);
        else
            text += "}";
        ring_.push_back({seq, std::move(type), std::move(text)});
        if (ring_.size() > capacity_) ring_.pop_front();
    }
    changed_.notify_all();
    return seq;
}

EventHub::Batch EventHub::Wait(uint64_t after, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A time-out is no error: the batch comes back empty and the caller asks again with the same
    // number.
    changed_.wait_for(lock, timeout, [&] { return stopped_ || last_ > after; });
    Batch batch;
    batch.stopped = stopped_;
    if (stopped_ || last_ <= after) return batch;
    // With 7..1030 in the ring, after = 6 still gets everything, since 7 is next; after = 5 has
    // missed 6 and is told so.
    if (ring_.empty() || ring_.front().seq > after + 1) {
        batch.lost = true;
        return batch;
    }
    for (const Event& e : ring_)
        if (e.seq > after) batch.events.push_back(e);
    return batch;
}

uint64_t EventHub::LastSeq() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void EventHub::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that a waiter cannot test the flag, miss the change and then
        // sleep through the notification.
        stopped_ = true;
    }
    changed_.notify_all();
}

bool EventHub::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool EventHub::Join() {
    std::lock_guard lock(mutex_);
    // Refusing after Stop keeps new streams from starting while the server waits for the old ones
    // to end.
    if (streams_ >= maxStreams_ || stopped_) return false;
    ++streams_;
    return true;
}

void EventHub::Leave() {
    std::lock_guard lock(mutex_);
    // The count is unsigned; without the test a surplus Leave would wrap it and block later joins.
    if (streams_) --streams_;
}

size_t EventHub::Streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

int64_t WallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Reply ErrorReply(int status, std::string message) { return {status, Json{{"error", std::move(message)}}}; }

}  // namespace orvoctl::panel
