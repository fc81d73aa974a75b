// What the library tells a client, for the tests that link the DLL: a callback
// that records every (code, index) and lets the test wait for one with a
// time-out; and named events through which a child process learns that the
// parent has seen what the child caused.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "orvocomm.h"

namespace orvo::wine {

struct Notification {
    uint32_t code;
    uint32_t index;
    bool operator==(const Notification& o) const { return code == o.code && index == o.index; }
};

inline std::ostream& operator<<(std::ostream& os, const Notification& n) {
    return os << "(" << n.code << ", " << n.index << ")";
}

class NotificationRecorder {
public:
    static void ORVO_CALL Callback(void* context, uint32_t code, uint32_t index) {
        static_cast<NotificationRecorder*>(context)->Add({code, index});
    }

    uint32_t Register(int32_t meterNotify = 0) {
        return orvoRegisterNotificationCallback(&NotificationRecorder::Callback, this, meterNotify);
    }

    void Add(Notification n) {
        std::lock_guard hold(lock_);
        seen_.push_back(n);
        changed_.notify_all();
    }

    // Waits until a notification with `code` has arrived (the first one that
    // was not already there when `after` notifications had been recorded).
    bool WaitForCode(uint32_t code, std::chrono::milliseconds timeout, size_t after = 0) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, timeout, [&] {
            return std::any_of(seen_.begin() + static_cast<std::ptrdiff_t>(std::min(after, seen_.size())), seen_.end(),
                               [&](const Notification& n) { return n.code == code; });
        });
    }

    std::vector<Notification> All() {
        std::lock_guard hold(lock_);
        return seen_;
    }

    size_t Count() {
        std::lock_guard hold(lock_);
        return seen_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Notification> seen_;
};

// A manual-reset event in the session's namespace that a parent creates and a
// child it starts opens by name.
class NamedSignal {
public:
    explicit NamedSignal(const std::wstring& name, bool create = true)
        : handle_(create ? CreateEventW(nullptr, TRUE, FALSE, name.c_str())
                         : OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str())) {}
    ~NamedSignal() {
        if (handle_) CloseHandle(handle_);
    }
    NamedSignal(const NamedSignal&) = delete;
    NamedSignal& operator=(const NamedSignal&) = delete;

    bool Valid() const { return handle_ != nullptr; }
    void Raise() { SetEvent(handle_); }
    bool WaitFor(DWORD milliseconds) { return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

private:
    HANDLE handle_;
};

// In a child: repeats `change` until the parent raises `seen`, or gives up
// after the time-out. A commit's pulse reaches only a monitor thread that
// waits at that moment, so a change the parent has not seen is made again;
// making it again changes nothing for a parent that has seen it.
template <class Change>
bool RepeatUntilSeen(const std::wstring& seen, Change change, DWORD timeoutMs = 20000) {
    NamedSignal signal(seen, false);
    if (!signal.Valid()) return false;
    const DWORD start = GetTickCount();
    do {
        change();
        if (signal.WaitFor(100)) return true;
    } while (GetTickCount() - start < timeoutMs);
    return false;
}

}  // namespace orvo::wine
