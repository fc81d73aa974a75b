// Shared pieces of the backend tests. The Windows headers come first, through
// the backend's own header, so the seam keeps its method names.
#pragma once

#include "platform/win32/com_listeners.h"
// The platform headers come first (see win_handles.h).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/wine_fixture.h"

namespace orvo::wine {

template <size_t N>
std::set<std::u16string> FixtureIds16(const FixtureEndpoint (&endpoints)[N]) {
    std::set<std::u16string> ids;
    for (const FixtureEndpoint& e : endpoints) ids.insert(reinterpret_cast<const char16_t*>(e.id));
    return ids;
}

inline const char16_t* U16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

inline std::string Narrow16(const std::u16string& s) {
    return Narrow(std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size()));
}

// Waits for something another thread reports, with a time-out for the case
// where it never comes.
class Signal {
public:
    void Raise() {
        std::lock_guard<std::mutex> hold(lock_);
        ++count_;
        changed_.notify_all();
    }
    bool WaitFor(int count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, timeout, [&] { return count_ >= count; });
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int count_ = 0;
};

}  // namespace orvo::wine
