// The baseline of the panel's latency figure: the same HTTP library serving
// the same kind of event stream with nothing else around it. POST /trigger
// stamps the time (as the panel stamps a library callback) and sends one event
// to every open stream; GET / is a page that announces each event with its
// arrival time, as the panel's page does.
//
//   orvo_bench_panel_bare PORT_FILE     (listens on a free loopback port, writes it to PORT_FILE;
//                                        ends on SIGTERM)
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

namespace {

const char kPage[] = R"(<!doctype html><meta charset="utf-8"><title>bare</title><script>
const source = new EventSource('/events');
source.addEventListener('notify', (m) => {
  const data = JSON.parse(m.data);
  window.dispatchEvent(new CustomEvent('orvo-event', { detail: { type: 'notify', data, arrived: performance.timeOrigin + performance.now() } }));
});
source.addEventListener('hello', () => { document.title = 'ready'; });
</script>)";

struct Hub {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> events;  // the last ones, numbered from `first`
    uint64_t first = 1;
    uint64_t last = 0;
};

int64_t WallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT_FILE\n", argv[0]);
        return 2;
    }
    Hub hub;
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPage, "text/html"); });
    server.Post("/trigger", [&](const httplib::Request&, httplib::Response& res) {
        const int64_t at = WallMicros();
        {
            std::lock_guard lock(hub.mutex);
            ++hub.last;
            hub.events.push_back("{\"seq\":" + std::to_string(hub.last) +
                                 ",\"code\":27,\"index\":0,\"at\":" + std::to_string(at) + "}");
            if (hub.events.size() > 1024) {
                hub.events.pop_front();
                ++hub.first;
            }
        }
        hub.changed.notify_all();
        res.set_content("{}", "application/json");
    });
    server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
        auto after = std::make_shared<uint64_t>(0);
        auto first = std::make_shared<bool>(true);
        {
            std::lock_guard lock(hub.mutex);
            *after = hub.last;
        }
        res.set_chunked_content_provider("text/event-stream", [&hub, after, first](size_t, httplib::DataSink& sink) {
            std::string text;
            if (*first) {
                *first = false;
                text = "event: hello\ndata: {}\n\n";
            } else {
                std::unique_lock lock(hub.mutex);
                hub.changed.wait_for(lock, std::chrono::milliseconds(250), [&] { return hub.last > *after; });
                for (uint64_t seq = std::max(*after + 1, hub.first); seq <= hub.last; ++seq)
                    text += "event: notify\ndata: " + hub.events[seq - hub.first] + "\n\n";
                *after = hub.last;
            }
            if (text.empty()) return sink.is_writable();
            return sink.write(text.data(), text.size());
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    std::ofstream(argv[1]) << port << "\n";
    server.listen_after_bind();
    return 0;
}
