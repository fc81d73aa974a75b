// platform::Sys() for Linux: the simulated machine's system services, the
// debugger channel capture, the clock, simulated windows and text conversion.
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shared.h"

namespace orvo::sim {

namespace detail {

namespace {

// ---- debugger channel

// The latest lines only: a process that traces for hours (orvoctl watch with
// the trace on) keeps a bounded amount, while a test sees all it wrote.
constexpr size_t kKeptDebugLines = 10000;

// The mutex guards lines. Capture may run on several threads while a test reads or clears the
// list.
struct TraceCapture {
    std::mutex mutex;
    std::deque<std::u16string> lines;
};

// The capture is allocated once and never deleted, so a line written while static objects are
// being destroyed at exit still finds a live mutex and queue.
TraceCapture& Trace() {
    static TraceCapture* t = new TraceCapture;
    return *t;
}

// ---- clock

std::atomic<bool> gTickFixed{false};
// Read only while gTickFixed is true; SetTickCount writes it before it raises that flag.
std::atomic<uint32_t> gTickValue{0};

// ---- windows

struct WindowQueue {
    // Grows with each post and is never trimmed: taken is the index of the next message
    // WaitMessage hands out, so taken <= all.size(), and Messages can still show what was already
    // taken.
    std::vector<Message> all;
    size_t taken = 0;
};

// One mutex guards the map, the queues in it and next. One condition variable serves all windows,
// so a waiter has to check its own queue after each wake-up.
struct Windows {
    std::mutex mutex;
    std::condition_variable posted;
    std::map<uintptr_t, WindowQueue> windows;
    // Handles run 0x10000, 0x10010, 0x10020 and are not reused after a window goes, so a late post
    // to a destroyed window cannot land in a newer one's queue.
    uintptr_t next = 0x10000;
};

Windows& Wins() {
    static Windows* w = new Windows;
    return *w;
}

// Mostly a forwarding layer onto the simulated machine's free functions; the environment lookup,
// the clock and the two text conversions do their work here. Where a member and a free function
// share a name, the detail:: qualifier is required: unqualified lookup would stop at the member
// and never reach the free function.
class SimSystem final : public platform::System {
public:
    void InitComThread() override {}
    bool CreateDeviceEnumerator(platform::Ref<platform::DeviceEnumerator>& out) override {
        return CreateEnumerator(out);
    }

    long RegOpenKey(const char16_t* subkey, uint32_t, std::unique_ptr<platform::RegistryKey>& out) override {
        // Open and create go to the same function and differ only in the flag. The access argument
        // is ignored, so a key behaves the same whatever rights were asked for.
        return detail::RegOpenKey(subkey, false, out);
    }
    long RegCreateKey(const char16_t* subkey, uint32_t, std::unique_ptr<platform::RegistryKey>& out) override {
        return detail::RegOpenKey(subkey, true, out);
    }

    std::shared_ptr<platform::Event> CreateCommitEvent() override { return detail::CreateCommitEvent(); }
    std::shared_ptr<platform::Event> CreateLocalEvent() override { return detail::CreateLocalEvent(); }
    bool WaitAny(platform::Event* const* events, size_t count, uint32_t timeoutMs) override {
        return detail::WaitAny(events, count, timeoutMs);
    }

    std::unique_ptr<platform::File> OpenFile(const char16_t* path, const char* mode) override {
        return detail::OpenFile(path, mode);
    }
    platform::CreateDirectoryResult CreateDirectory(const char16_t* path) override {
        return detail::CreateDirectory(path);
    }
    bool CopyFile(const char16_t* from, const char16_t* to, bool failIfExists) override {
        return detail::CopyFile(from, to, failIfExists);
    }
    bool DeleteFile(const char16_t* path) override { return detail::DeleteFile(path); }
    bool CreateTemporaryFile(const char16_t* folder, std::u16string& path) override {
        return detail::CreateTemporaryFile(folder, path);
    }
    bool MoveFileReplacing(const char16_t* from, const char16_t* to) override {
        return detail::MoveFileReplacing(from, to);
    }

    // Three sources in order: Fails may refuse the name outright, then the process environment is
    // asked, then the machine's default. A variable set to an empty string counts as unset and
    // falls through to the default.
    bool GetEnvironmentVariable(const char16_t* name, size_t capacity, std::u16string& out) override {
        if (!name || Fails(Op::GetEnvironmentVariable, name)) return false;
        const char* value = std::getenv(ToUtf8(name).c_str());
        std::u16string text;
        if (value && *value)
            text = ToUtf16(value);
        else if (!DefaultEnvironment(name, text))
            return false;
        // The capacity includes the terminator, as in the Windows call: a value of 3 units needs a
        // capacity of 4. On failure out keeps its old content.
        if (text.size() >= capacity) return false;
        out = std::move(text);
        return true;
    }

    void OutputDebugString(const char16_t* line) override {
        if (line) Capture(line);
    }

    uint32_t TickCount() override {
        if (gTickFixed.load()) return gTickValue.load();
        timespec ts;
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        // The sum is made in 64 bits and then cut to 32, so the count wraps about every 49.7 days
        // as on Windows: 4294968 seconds give 4294968000 ms, which comes out as 704. Callers
        // should compare ticks by unsigned subtraction.
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                     static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
    }

    uint32_t WaveGetNumDevs(int direction) override { return WaveNumDevs(direction); }
    uint32_t WaveMessage(int direction, uint32_t device, uint32_t message, uintptr_t param1,
                         uintptr_t param2) override {
        return detail::WaveMessage(direction, device, message, param1, param2);
    }
    uint32_t WaveOutOpen(uint32_t device, const platform::WaveFormat& format,
                         std::unique_ptr<platform::WaveOutHandle>& out) override {
        return detail::WaveOutOpen(device, format, out);
    }

    void StartPingProcess() override { StartPing(); }

    void PostMessage(platform::WindowHandle window, uint32_t message, uintptr_t wparam, uintptr_t lparam) override {
        PostToWindow(window, message, wparam, lparam);
    }

    // Code page 1252 as the machine's ANSI code page: a unit below 256 is its
    // own byte, anything else becomes '?' (a surrogate pair one '?').
    int WideToAnsi(const char16_t* src, uint32_t, char* dst, int dstSize) override {
        if (!src || dstSize < 0) return 0;
        std::string bytes;
        // The loop has no end condition because the terminator must be copied and counted too: two
        // characters give 3 bytes, and 3 is what a size query returns.
        for (const char16_t* p = src;; ++p) {
            char16_t c = *p;
            // Steps over the low half while c keeps the high half, which is above 255 and so
            // yields a single '?'. Reading p[1] stays inside the string, since c is not the
            // terminator.
            if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) ++p;
            bytes.push_back(c < 256 ? static_cast<char>(c) : '?');
            if (!c) break;
        }
        const int needed = static_cast<int>(bytes.size());
        if (dstSize == 0) return needed;         // asks for the size
        if (!dst || needed > dstSize) return 0;  // ERROR_INSUFFICIENT_BUFFER
        std::copy(bytes.begin(), bytes.end(), dst);
        return needed;
    }

    // wcstombs in the "C" locale: ASCII only.
    size_t WideToMultibyte(char* dst, const char16_t* src, size_t dstSize) override {
        if (!src) return static_cast<size_t>(-1);
        size_t n = 0;
        for (const char16_t* p = src; *p; ++p) {
            // Room is checked before the character, so a non-ASCII unit beyond the buffer is not
            // an error. A null dst skips this check and measures the whole string.
            if (dst && n >= dstSize) return n;
            if (*p >= 0x80) return static_cast<size_t>(-1);
            if (dst) dst[n] = static_cast<char>(*p);
            ++n;
        }
        // The terminator is written only if it fits and is not counted: "abc" returns 3 for a size
        // of 3 or 4, but only the size of 4 leaves a terminated string.
        if (dst && n < dstSize) dst[n] = 0;
        return n;
    }
};

}  // namespace

// Keeps the line in memory first, then also writes it to stderr or appends it to a file if
// ORVO_SIM_TRACE says so. The variable is read on each call, and the text goes out as given, with
// no newline added.
void Capture(const char16_t* line) {
    std::u16string text(line);
    {
        std::lock_guard lock(Trace().mutex);
        if (Trace().lines.size() == kKeptDebugLines) Trace().lines.pop_front();
        Trace().lines.push_back(text);
    }
    const char* where = std::getenv("ORVO_SIM_TRACE");
    if (!where || !*where) return;
    const std::string utf8 = ToUtf8(text);
    if (std::string_view(where) == "stderr") {
        std::fputs(utf8.c_str(), stderr);
        return;
    }
    // A lock of its own keeps file writes from holding up DebugLines and other captures. The file
    // is opened in append mode and closed again for each line, so lines reach it at once and add
    // to what is there; if it cannot be opened, the line stays in memory only.
    static std::mutex fileMutex;
    std::lock_guard lock(fileMutex);
    if (FILE* f = std::fopen(where, "ae")) {
        std::fputs(utf8.c_str(), f);
        std::fclose(f);
    }
}

void PostToWindow(platform::WindowHandle window, uint32_t message, uintptr_t wparam, uintptr_t lparam) {
    Windows& w = Wins();
    std::lock_guard lock(w.mutex);
    auto it = w.windows.find(reinterpret_cast<uintptr_t>(window));
    if (it == w.windows.end()) return;  // no such window: the post fails
    it->second.all.push_back({message, wparam, lparam});
    // Wakes every waiter, because waiters of different windows share the condition variable:
    // waking just one could pick the wrong window's thread and leave the right one asleep.
    w.posted.notify_all();
}

}  // namespace detail

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// tracing.
std::vector<std::u16string> DebugLines() {
    std::lock_guard lock(detail::Trace().mutex);
    return {detail::Trace().lines.begin(), detail::Trace().lines.end()};
}

void ClearDebugLines() {
    std::lock_guard lock(detail::Trace().mutex);
    detail::Trace().lines.clear();
}

void SetTickCount(std::optional<uint32_t> value) {
    detail::gTickValue.store(value.value_or(0));
    // Stored after the value, so a thread that sees the clock become fixed reads the new value and
    // not an older one. Passing nullopt returns TickCount to the monotonic clock.
    detail::gTickFixed.store(value.has_value());
}

Window::Window() {
    auto& w = detail::Wins();
    std::lock_guard lock(w.mutex);
    const uintptr_t h = w.next;
    w.next += 0x10;
    // Indexing creates the empty queue, and that entry is what makes the handle known to
    // PostToWindow.
    w.windows[h];
    handle_ = reinterpret_cast<platform::WindowHandle>(h);
}

Window::~Window() {
    auto& w = detail::Wins();
    std::lock_guard lock(w.mutex);
    w.windows.erase(reinterpret_cast<uintptr_t>(handle_));
}

std::optional<Message> Window::WaitMessage(std::chrono::milliseconds timeout) {
    auto& w = detail::Wins();
    std::unique_lock lock(w.mutex);
    // This reference stays valid while the wait gives up the lock: a std::map does not move its
    // entries when other windows are added or removed. The Window must outlive the wait, as its
    // destructor erases the entry.
    auto& q = w.windows[reinterpret_cast<uintptr_t>(handle_)];
    // The predicate is tested before sleeping, so a message posted earlier returns at once, even
    // with a zero timeout.
    if (!w.posted.wait_for(lock, timeout, [&] { return q.taken < q.all.size(); })) return std::nullopt;
    return q.all[q.taken++];
}

std::vector<Message> Window::Messages() const {
    auto& w = detail::Wins();
    std::lock_guard lock(w.mutex);
    return w.windows[reinterpret_cast<uintptr_t>(handle_)].all;
}

}  // namespace orvo::sim

namespace orvo::platform {

// The one System of the process, made on first use and never destroyed, so code that runs during
// exit can still call it.
System& Sys() {
    static System* system = new sim::detail::SimSystem;
    return *system;
}

}  // namespace orvo::platform
