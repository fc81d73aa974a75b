// orvoctl panel: the library's whole surface, live, in a browser page.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "../tool.h"
#include "api.h"
#include "server.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the browser
// gets the desktop's variables.
extern char** environ;
#endif

namespace orvoctl {

namespace {

constexpr int kDefaultPort = 8164;
// How often a refused registration is tried again (it needs an effect
// processor on the selected playback endpoint).
constexpr auto kRegisterRetry = std::chrono::seconds(1);

// Joins the callbacks that ask for the end with the main thread that waits for it. The flag stays
// set, so a request made before the wait begins is not lost.
struct StopSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;

    void Request() {
        {
            // Set under the mutex so that the change cannot fall between the waiter's test of the
            // flag and its going to sleep, which would lose the wake-up.
            std::lock_guard lock(mutex);
            stop = true;
        }
        cv.notify_all();
    }
};
// Global, so that callbacks without captures can reach it at any time. Nothing sets the flag back,
// so a process runs the panel once.
StopSignal gStop;

// The user's browser, as the desktop opens a link; the address is printed
// either way.
bool OpenBrowser(const std::string& url) {
#if defined(_WIN32)
    const std::wstring wide(url.begin(), url.end());  // the address is ASCII
    // ShellExecuteW reports success as a value above 32; smaller values are error codes.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) >
           32;
#else
    // Without a desktop there is no browser to show the page.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser's own messages would otherwise mix with the panel's output, which may be JSON
    // that another program reads.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with no signal blocked, as any program expects.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the empty mask set above would be ignored and the child would inherit the
    // caller's.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // The argument array wants writable strings, so the address and the program name are passed as
    // local copies.
    std::string copy = url;
    char name[] = "xdg-open";
    char* args[] = {name, copy.data(), nullptr};
    // Returns an error number directly. Zero says only that the program was started, not that a
    // page was shown.
    const int rc = posix_spawnp(&pid, name, &actions, &attributes, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return false;
    // Collects the child when it ends, so that it does not stay behind as a zombie, without making
    // the panel wait for it.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
#endif
}

std::string Version() {
    return std::to_string(ORVOCOMM_VERSION_MAJOR) + "." + std::to_string(ORVOCOMM_VERSION_MINOR) + "." +
           std::to_string(ORVOCOMM_VERSION_PATCH);
}

}  // namespace

int CmdPanel(const std::vector<std::string>& argv) {
    const Args a = ParseArgs(argv, {"port", "listen"}, {"no-browser", "meters"});
    if (!a.positional.empty()) Fail(kExitUsage, "unexpected argument \"" + a.positional[0] + "\" (see --help)");
    int port = kDefaultPort;
    if (auto p = a.Option("port")) {
        port = ParseInt(*p, "--port");
        if (port < 0 || port > 65535) Fail(kExitUsage, "--port must be 0..65535 (0: a free port)");
    }
    const std::string listen = a.Option("listen").value_or("127.0.0.1");
    if (!panel::IsIpv4Literal(listen) && !panel::IsIpv6Literal(listen))
        Fail(kExitUsage, "--listen takes an IP address (127.0.0.1, ::1, 0.0.0.0), not \"" + listen + "\"");

    // In place before the library and the server start, so a stop asked for during the start is
    // kept and ends the wait below at once.
    OnStopSignals([] { gStop.Request(); });
    // Declared before the session, so that they outlive the library's threads.
    panel::EventHub hub;
    panel::Api api(hub);
    // Optional, so that the library can be freed at a chosen point below instead of at the end of
    // the scope.
    std::optional<Session> session;
    session.emplace();
    const bool meters = a.Flag("meters");
    // The result is not tested: a refusal does not end the panel, since the loop below tries
    // again.
    api.Register(meters);

    panel::ServerOptions options;
    options.listen = listen;
    options.port = port;
    options.token = panel::NewToken();
    options.version = Version();
    options.onShutdown = [] { gStop.Request(); };
    panel::Server server(api, hub, options);
    std::string error;
    // Binding comes before the address is printed, so a port that is taken ends the command with
    // an error and no address is shown.
    if (!server.Bind(error)) Fail(kExitFailed, error);
    server.Start();

    const std::string url = server.Url();
    if (a.json) {
        // The port comes from the server, since with --port 0 the number in use is known only
        // after binding.
        PrintJson({{"url", url}, {"listen", listen}, {"port", server.Port()}, {"token", options.token}});
    } else {
        std::printf("orvoctl panel: %s  (Ctrl-C ends)\n", url.c_str());
        if (listen != "127.0.0.1" && listen != "::1")
            std::printf("orvoctl panel: listening on %s: other machines can reach it; the token guards every request\n",
                        listen.c_str());
    }
    // Output to a pipe is buffered in full, and a program waiting for the address would otherwise
    // see nothing until the panel ends.
    std::fflush(stdout);
    if (!api.Registered())
        std::fprintf(stderr,
                     "orvoctl panel: the library refuses notifications for now (no effect processor on the selected "
                     "playback endpoint?); the page follows changes once it takes them\n");
    if (!a.Flag("no-browser") && !OpenBrowser(url))
        std::fprintf(stderr, "orvoctl panel: no browser could be started; open the address above\n");

    {
        std::unique_lock lock(gStop.mutex);
        while (!gStop.stop) {
            // Returns at once on a stop request and otherwise after a second, when a registration
            // still missing is tried again.
            gStop.cv.wait_for(lock, kRegisterRetry, [] { return gStop.stop; });
            if (!gStop.stop && !api.Registered()) {
                // The mutex is released during the library call, so that a stop request need not
                // wait for it.
                lock.unlock();
                api.Register(api.MetersOn());
                lock.lock();
            }
        }
    }
    // The order matters: the server stops first so that no request is still using the library,
    // then the callback is withdrawn while the library exists, and only then is it freed.
    server.Stop();
    api.Unregister();
    session.reset();  // orvoFree
    if (a.json)
        PrintJson({{"stopped", true}, {"freed", true}});
    else
        std::printf("orvoctl panel: stopped; the library is freed\n");
    return 0;
}

}  // namespace orvoctl
