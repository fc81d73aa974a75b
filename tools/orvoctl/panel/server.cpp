// The only file that includes the HTTP library.
#include "server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

namespace orvoctl::panel {

namespace {

constexpr size_t kMaxBody = 4096;
constexpr size_t kWorkers = 32;  // the event streams' slots and room for the requests beside them
// The longest one call of the stream's provider waits for events, and so roughly how late a closed
// connection or a stop is noticed.
constexpr auto kStreamPoll = std::chrono::milliseconds(250);
// Silence on a stream after which a comment line is sent, so that the connection does not look
// dead.
constexpr auto kKeepAliveComment = std::chrono::seconds(15);

using httplib::Request;
using httplib::Response;

void SendJson(Response& res, int status, const Json& body) {
    res.status = status;
    // With the replace handler, text that is not valid UTF-8 gets replacement characters; the
    // default would throw in the middle of a reply.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", "application/json");
}

void Send(Response& res, const Reply& reply) { SendJson(res, reply.status, reply.body); }

void SendError(Response& res, int status, const std::string& message) { Send(res, ErrorReply(status, message)); }

std::optional<std::string> Header(const Request& req, const char* name) {
    // Absent and empty are kept apart: a request without Origin is allowed, one with an empty
    // Origin is not.
    if (!req.has_header(name)) return std::nullopt;
    return req.get_header_value(name);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "application/json", with parameters (a charset) or without.
bool IsJsonType(const std::string& type) {
    // Without a ';' find gives npos and substr takes the whole text.
    std::string t = Lower(type.substr(0, type.find(';')));
    const size_t first = t.find_first_not_of(' ');
    const size_t last = t.find_last_not_of(' ');
    // The npos test must come first: substr throws on a start beyond the end, which a blank type
    // would cause.
    return first != std::string::npos && t.substr(first, last - first + 1) == "application/json";
}

std::optional<Direction> DirectionOf(const std::string& text) {
    if (text == "playback") return kPlayback;
    if (text == "record") return kRecord;
    return std::nullopt;
}

// Added to replies after routing. The content policy lets the page load scripts and styles from
// this server only, so inline ones do not run and must go into files of their own.
const char* kSecurityHeaders[][2] = {
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
};

}  // namespace

// State shared by the route handlers, the listening thread and Stop. api and hub are references
// and must outlive the server. policy stays empty until Bind knows the real port, and the handlers
// dereference it unchecked, so nothing may be served before that.
struct Server::Impl {
    Api& api;
    EventHub& hub;
    ServerOptions options;
    httplib::Server http;
    std::optional<AccessPolicy> policy;
    int port = 0;
    std::thread thread;
    // Tells Stop that the listening call is over, even if it failed at once; otherwise Stop could
    // wait forever for a loop that will not run.
    std::atomic<bool> listenReturned{false};
    std::atomic<bool> stopped{false};

    Impl(Api& a, EventHub& h, ServerOptions o) : api(a), hub(h), options(std::move(o)) {}

    // Origin and token: the checks of every API request. A change also needs
    // a JSON body, which a cross-site form cannot send.
    bool Allowed(const Request& req, Response& res, bool change) {
        // On false the error reply is already written, so the caller must add nothing to the
        // response.
        if (!policy->OriginAllowed(Header(req, "Origin"))) {
            SendError(res, 403,
                      "requests from other sites are refused (Origin " + req.get_header_value("Origin") + ")");
            return false;
        }
        // Browsers set this header themselves and a page's script cannot change it. Programs that
        // do not send it pass on to the token check.
        if (const auto site = Header(req, "Sec-Fetch-Site"); site && *site == "cross-site") {
            SendError(res, 403, "requests from other sites are refused");
            return false;
        }
        std::string token = req.get_header_value("X-Orvo-Token");
        // A browser's EventSource cannot set headers, so reads may carry the token in the query. A
        // change must send it in the header.
        if (token.empty() && !change) token = req.get_param_value("token");
        if (!TokenMatches(token, options.token)) {
            SendError(res, 401,
                      token.empty() ? "the token is missing: use the address orvoctl panel printed"
                                    : "the token is wrong: use the address orvoctl panel printed");
            return false;
        }
        // An empty body needs no type, since ParseBody takes it as {}.
        if (change && !req.body.empty() && !IsJsonType(req.get_header_value("Content-Type"))) {
            SendError(res, 415, "the body must be sent as application/json");
            return false;
        }
        return true;
    }

    // Wraps a handler that writes its own response, run only once the checks have passed. f is
    // copied into the handler because the route outlives this call.
    template <typename F>
    httplib::Server::Handler Read(F f) {
        return [this, f](const Request& req, Response& res) {
            if (Allowed(req, res, false)) f(req, res);
        };
    }
    // Like Read, but with the stricter checks of a change, and f returns a Reply that is sent
    // here.
    template <typename F>
    httplib::Server::Handler Change(F f) {
        return [this, f](const Request& req, Response& res) {
            if (Allowed(req, res, true)) Send(res, f(req));
        };
    }

    void Routes();
    void Stream(const Request& req, Response& res);
};

void Server::Impl::Routes() {
    // Before a route is chosen: the Host, and bodies whose length is told.
    http.set_pre_routing_handler([this](const Request& req, Response& res) -> httplib::Server::HandlerResponse {
        // This runs for the page's files too, which need no token, so it is the one check they
        // share with the API.
        if (!policy->HostAllowed(req.get_header_value("Host"))) {
            SendError(res, 403, "the Host header names no address of this server");
            return httplib::Server::HandlerResponse::Handled;
        }
        // OPTIONS is let through to reach its own route below, which refuses it with the same
        // message.
        if (req.method != "GET" && req.method != "HEAD" && req.method != "POST" && req.method != "OPTIONS") {
            SendError(res, 405, "this server answers GET and POST only");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Chunked bodies are refused, and a POST without a body must still say Content-Length: 0.
        if (req.has_header("Transfer-Encoding") || (req.method == "POST" && !req.has_header("Content-Length"))) {
            SendError(res, 411, "a request body needs a Content-Length");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_post_routing_handler([](const Request&, Response& res) {
        // set_header adds a second line rather than replacing the first, so a header the handler
        // has set, such as Cache-Control on the stream, is left alone.
        for (const auto& h : kSecurityHeaders)
            if (!res.has_header(h[0])) res.set_header(h[0], h[1]);
    });
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request& req, Response& res) {
        // The library calls this for error statuses, including those set through SendError. A body
        // already there is the more exact message and is kept.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string message;
        switch (res.status) {
        case 404:
            message = "nothing at " + req.method + " " + req.path;
            break;
        case 413:
            message = "the body is larger than " + std::to_string(kMaxBody) + " bytes";
            break;
        default:
            message = httplib::detail::status_message(res.status);
        }
        SendJson(res, res.status, {{"error", message}});
        return httplib::Server::HandlerResponse::Handled;
    }));
    // The exception's own text is left out of the reply.
    http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        SendError(res, 500, "the request failed inside the panel");
    });

    // The page.
    http.Get(R"(/|/[a-z0-9.-]+)", [](const Request& req, Response& res) {
        // Not wrapped in Read: the files load without a token. The pattern allows a single path
        // segment, so it cannot catch an /api/ address.
        const Asset* a = FindAsset(req.path == "/" ? "/index.html" : req.path);
        if (!a) {
            SendError(res, 404, "nothing at " + req.path);
            return;
        }
        res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->type);
    });

    // Reads.
    http.Get("/api/state", Read([this](const Request&, Response& res) { SendJson(res, 200, api.State()); }));
    http.Get("/api/effects", Read([this](const Request&, Response& res) { SendJson(res, 200, api.Effects()); }));
    http.Get(R"(/api/endpoints/([a-z]+))", Read([this](const Request& req, Response& res) {
                 const auto d = DirectionOf(req.matches[1]);
                 if (!d)
                     return SendError(res, 404,
                                      "no direction \"" + std::string(req.matches[1]) + "\" (playback, record)");
                 SendJson(res, 200, api.DirectionJson(*d));
             }));
    http.Get(R"(/api/endpoints/([a-z]+)/([^/]+))", Read([this](const Request& req, Response& res) {
                 const auto d = DirectionOf(req.matches[1]);
                 // An index such as "12a" or one of ten digits gives nothing and ends in the same
                 // 404 as an endpoint that does not exist.
                 const auto i = ParseIndex(std::string(req.matches[2]));
                 std::optional<Json> e;
                 if (d && i) e = api.EndpointJson(*d, *i);
                 if (!e)
                     return SendError(res, 404,
                                      "no endpoint " + std::string(req.matches[1]) + "/" + std::string(req.matches[2]));
                 SendJson(res, 200, *e);
             }));
    http.Get("/api/server", Read([this](const Request&, Response& res) {
                 // port is the one really bound; options.port may be 0.
                 SendJson(res, 200,
                          {{"orvoctl", options.version},
                           {"listen", options.listen},
                           {"port", port},
                           {"streams", hub.Streams()},
                           {"registered", api.Registered()},
                           {"meters", api.MetersOn()},
                           {"seq", hub.LastSeq()}});
             }));
    http.Get("/api/events", Read([this](const Request& req, Response& res) { Stream(req, res); }));

    // Changes.
    const std::string ep = R"(/api/endpoints/([a-z]+)/([^/]+))";
    // Builds the handler for the Api methods that share this signature. The direction is checked
    // here, while the endpoint and the body go on as text for the method to judge.
    auto perEndpoint = [this](Reply (Api::*f)(Direction, std::string_view, std::string_view)) {
        return Change([this, f](const Request& req) {
            const auto d = DirectionOf(req.matches[1]);
            if (!d) return ErrorReply(404, "no direction \"" + std::string(req.matches[1]) + "\" (playback, record)");
            return (api.*f)(*d, std::string(req.matches[2]), req.body);
        });
    };
    http.Post(ep + "/select", perEndpoint(&Api::Select));
    http.Post(ep + "/volume", perEndpoint(&Api::Volume));
    http.Post(ep + "/mute", perEndpoint(&Api::Mute));
    // Has a third path part, the control, so it does not fit perEndpoint.
    http.Post(ep + "/controls/([^/]+)", Change([this](const Request& req) {
                  const auto d = DirectionOf(req.matches[1]);
                  if (!d)
                      return ErrorReply(404, "no direction \"" + std::string(req.matches[1]) + "\" (playback, record)");
                  return api.Control(*d, std::string(req.matches[2]), std::string(req.matches[3]), req.body);
              }));
    http.Post(R"(/api/effects/settings/([^/]+))",
              Change([this](const Request& req) { return api.Setting(std::string(req.matches[1]), req.body); }));
    http.Post(R"(/api/effects/eq/([^/]+))",
              Change([this](const Request& req) { return api.EqBand(std::string(req.matches[1]), req.body); }));
    http.Post(R"(/api/effects/preset/([^/]+))",
              Change([this](const Request& req) { return api.Preset(std::string(req.matches[1]), req.body); }));
    http.Post("/api/effects/speakers", Change([this](const Request& req) { return api.Speakers(req.body); }));
    http.Post("/api/effects/bass", Change([this](const Request& req) { return api.Bass(req.body); }));
    http.Post("/api/meters", Change([this](const Request& req) { return api.Meters(req.body); }));
    http.Post("/api/shutdown", Change([this](const Request& req) {
                  // The empty field list means that only a blank body or {} is accepted.
                  const Body body = ParseBody(req.body, {});
                  if (body.error) return ErrorReply(400, *body.error);
                  // Runs on the worker that still has to send this reply. The callback should only
                  // signal another thread: Server::Stop called from here would wait for the
                  // listening thread, which waits for this worker.
                  if (options.onShutdown) options.onShutdown();
                  return Reply{200, {{"ok", true}, {"stopping", true}}};
              }));
    // No other method is answered: a preflight from another site gets no
    // permission to send what the API takes.
    http.Options(R"(.*)",
                 [](const Request&, Response& res) { SendError(res, 405, "this server answers GET and POST only"); });
}

// Server-sent events: "hello" first, then every event of the hub as it comes;
// "resync" when the page must read everything again. The stream ends when
// the page goes away (a closed connection is seen within a poll) or the
// server stops.
void Server::Impl::Stream(const Request& req, Response& res) {
    // From here on a slot is held, and the last lambda gives it back when the library is done with
    // the response. An open stream also keeps one of the kWorkers threads busy for its whole life,
    // so the hub's limit must stay below that number.
    if (!hub.Join()) return SendError(res, 503, "too many event streams are open");
    struct State {
        uint64_t after = 0;
        bool first = true;
        bool resync = false;
        std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    // The provider is called again and again and may be copied as a std::function; the shared
    // pointer keeps one position for the stream.
    auto state = std::make_shared<State>();
    const uint64_t last = hub.LastSeq();
    // A new page starts at the present and gets only later events; it reads the state itself.
    state->after = last;
    // A page that reconnects names the last event it has; it gets what it
    // missed when the ring still holds it.
    if (const auto resume = ParseIndex(req.get_header_value("Last-Event-ID")); resume && *resume <= last) {
        // With last = 40, a page naming 35 gets 36..40. A number above last, perhaps from an
        // earlier run of the server, is ignored, as the stream would stay silent until the count
        // had passed it.
        state->after = *resume;
    }
    res.set_header("Cache-Control", "no-store");
    // Asks a reverse proxy that knows this header to pass events on at once instead of collecting
    // them.
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, state](size_t, httplib::DataSink& sink) {
            std::string text;
            // The greeting goes out without waiting, so the page knows at once that the stream
            // works.
            if (state->first) {
                state->first = false;
                // This number may already be above state->after. The events in between are not
                // skipped; the next call sends them.
                const Json hello{{"seq", hub.LastSeq()}, {"registered", api.Registered()}, {"meters", api.MetersOn()}};
                // retry tells the browser to wait 1000 ms before it reconnects.
                text = "retry: 1000\nevent: hello\ndata: " + hello.dump() + "\n\n";
            } else {
                EventHub::Batch batch = hub.Wait(state->after, kStreamPoll);
                if (batch.stopped) {
                    sink.done();
                    return true;
                }
                if (batch.lost) {
                    // Moving to the newest number ends the gap; with the old one each later call
                    // would report a loss again. A lost batch has no events, so the loop below
                    // adds nothing.
                    state->after = hub.LastSeq();
                    text = "event: resync\ndata: {\"seq\":" + std::to_string(state->after) + "}\n\n";
                }
                for (const EventHub::Event& e : batch.events) {
                    // The browser sends the last id back as Last-Event-ID when it reconnects. A
                    // blank line ends an event, so data has to stay on one line, as the hub's
                    // compact dump makes it.
                    text += "id: " + std::to_string(e.seq) + "\nevent: " + e.type + "\ndata: " + e.data + "\n\n";
                    state->after = e.seq;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (text.empty()) {
                // Nothing to send yet: returning false for a closed connection ends the stream,
                // and true leads to the next poll.
                if (now - state->lastWrite < kKeepAliveComment) return sink.is_writable();
                // In an event stream a line that starts with a colon is a comment, which the
                // browser drops.
                text = ": still here\n\n";
            }
            state->lastWrite = now;
            return sink.write(text.data(), text.size());
        },
        [this](bool) { hub.Leave(); });
}

Server::Server(Api& api, EventHub& hub, ServerOptions options)
    : impl_(std::make_unique<Impl>(api, hub, std::move(options))) {}

// A joinable std::thread that is destroyed ends the program, so the thread must be joined before
// impl_ goes.
Server::~Server() { Stop(); }

// The order matters: limits first, then the socket, then the policy, which needs the port really
// bound, then the routes that use the policy. Call it once, before Url and Start.
bool Server::Bind(std::string& error) {
    Impl& s = *impl_;
    // The library takes ownership of the pool and deletes it when listening ends.
    s.http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    s.http.set_payload_max_length(kMaxBody);
    // Seconds an idle connection may hold a worker, which also bounds how long Stop waits for it.
    s.http.set_keep_alive_timeout(3);
    s.http.set_keep_alive_max_count(100);
    s.http.set_read_timeout(5, 0);
    s.http.set_write_timeout(5, 0);
    s.http.set_tcp_nodelay(true);
    // Port 0 lets the system choose, and the number it chose is what Url and the Host check use.
    if (s.options.port == 0) {
        s.port = s.http.bind_to_any_port(s.options.listen);
        if (s.port <= 0) {
            error = "cannot listen on " + s.options.listen;
            return false;
        }
    } else {
        if (!s.http.bind_to_port(s.options.listen, s.options.port)) {
            error = "cannot listen on " + s.options.listen + " port " + std::to_string(s.options.port) +
                    " (in use? --port 0 takes a free one)";
            return false;
        }
        s.port = s.options.port;
    }
    s.policy.emplace(s.options.listen, s.port);
    s.Routes();
    return true;
}

int Server::Port() const { return impl_->port; }

std::string Server::Url() const {
    // Needs a successful Bind, as policy is empty before it. The token travels in the query, so
    // the result is itself a secret.
    return "http://" + impl_->policy->UrlHost() + ":" + std::to_string(impl_->port) + "/?token=" + impl_->options.token;
}

void Server::Start() {
    impl_->thread = std::thread([this] {
        // Blocks until http.stop() or a failure; the flag is set in both cases.
        impl_->http.listen_after_bind();
        impl_->listenReturned.store(true);
    });
}

void Server::Stop() {
    // Only the first call does the work. A later or concurrent one returns at once and does not
    // wait for the first to finish.
    if (impl_->stopped.exchange(true)) return;
    // Done before the join below: open streams wake, see stopped and finish, which frees their
    // workers. Without this they would go on polling and the listening thread could not end.
    impl_->hub.Stop();
    // stop() does nothing until the listening loop has begun.
    if (impl_->thread.joinable())
        while (!impl_->http.is_running() && !impl_->listenReturned.load()) std::this_thread::yield();
    impl_->http.stop();
    // The listening call returns only after its workers are done, so no handler uses api or hub
    // past this point.
    if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace orvoctl::panel
