// Recorders for what reaches a client asynchronously: notification codes and
// the trace lines on the debugger channel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvo::test {

using namespace std::chrono_literals;

struct Notification {
    uint32_t code;
    uint32_t index;
    std::thread::id thread;  // the thread that delivered it
};

// Registers itself with orvoRegisterNotificationCallback (after orvoInit) and
// records every (code, index). Keep it alive until the library is freed or
// the recorder is unregistered.
class NotificationRecorder {
public:
    NotificationRecorder() = default;
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    // Returns orvoRegisterNotificationCallback's result.
    uint32_t Register(bool meterNotify = false);
    uint32_t Unregister();

    // Waits until a code (with that index, if given) has arrived that no earlier
    // WaitFor took; false after the time-out.
    bool WaitFor(uint32_t code, std::optional<uint32_t> index = std::nullopt, std::chrono::milliseconds timeout = 10s);
    // Waits until at least `count` notifications have arrived in total.
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout = 10s);
    // True when nothing new arrives within `window` (a bounded wait for an absence).
    bool QuietFor(std::chrono::milliseconds window = 300ms);
    // Lets the simulated machine deliver what it has queued, then waits a short
    // window: true when nothing new arrived in the meantime.
    bool QuietAfterIdle(std::chrono::milliseconds window = 100ms);

    std::vector<Notification> All() const;
    std::vector<uint32_t> Codes() const;
    size_t Count(uint32_t code, std::optional<uint32_t> index = std::nullopt) const;
    void Clear();

    // The callback itself, for tests that register it by hand.
    static void Callback(void* context, uint32_t code, uint32_t index);

private:
    void Add(uint32_t code, uint32_t index);

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Notification> all_;
    std::vector<bool> taken_;
    bool registered_ = false;
};

// The debugger channel of the simulated machine, as UTF-8.
class TraceRecorder {
public:
    std::vector<std::string> Lines() const;
    void Clear();
    // Lines written since the last Clear() (or since the start) that equal `line`.
    size_t Count(const std::string& line) const;
    bool Contains(const std::string& line) const { return Count(line) > 0; }
    // Lines that start with `prefix`, in order.
    std::vector<std::string> StartingWith(const std::string& prefix) const;
};

}  // namespace orvo::test
