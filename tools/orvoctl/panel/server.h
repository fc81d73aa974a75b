// The panel's HTTP server: the static page, the JSON API and the event stream.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api.h"
#include "panel_core.h"

namespace orvoctl::panel {

// The page's files, compiled into the program.
struct Asset {
    const char* path;  // "/panel.js"
    const char* type;  // "text/javascript; charset=utf-8"
    const unsigned char* data;
    size_t size;
};
const Asset* FindAsset(const std::string& path);

struct ServerOptions {
    std::string listen = "127.0.0.1";
    int port = 0;  // 0: a free port
    std::string token;
    std::string version;               // orvoctl's, for /api/server
    std::function<void()> onShutdown;  // POST /api/shutdown
};

class Server {
public:
    Server(Api& api, EventHub& hub, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the listening socket; false with a one-line reason.
    bool Bind(std::string& error);
    int Port() const;
    // The page's address with the token.
    std::string Url() const;
    // Serves on a thread of its own until Stop.
    void Start();
    // Ends the event streams, stops listening and waits for the requests in
    // progress (a kept-alive connection ends within its idle time-out).
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvoctl::panel
