// A client that records every notification and, on the first delivery of one
// code, runs an action inside the callback, on the thread that delivered it:
// orvoFree, orvoInit, or whatever a test means to do there. Header-only, so
// that the test programs of both builds can use it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "orvocomm.h"

namespace orvo::test {

class ActingClient {
public:
    static constexpr uint32_t kNoCode = 0xFFFFFFFFu;

    // The next delivery of `code` runs `act` (once).
    void ActOn(uint32_t code, std::function<void()> act) {
        std::lock_guard lock(mutex_);
        actOn_ = code;
        act_ = std::move(act);
        acted_ = actDone_ = false;
    }
    uint32_t Register() { return orvoRegisterNotificationCallback(&ActingClient::Callback, this, 0); }

    // Waits until the action has run and returned.
    bool WaitActed(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return actDone_; });
    }
    // Waits for a code delivered since the last Clear or Forget.
    bool WaitFor(uint32_t code, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return std::find(codes_.begin() + static_cast<std::ptrdiff_t>(seenFrom_), codes_.end(), code) !=
                   codes_.end();
        });
    }
    std::vector<uint32_t> Codes() {
        std::lock_guard lock(mutex_);
        return codes_;
    }
    // The codes delivered after the one the action ran in.
    std::vector<uint32_t> CodesAfterAct() {
        std::lock_guard lock(mutex_);
        return std::vector<uint32_t>(codes_.begin() + static_cast<std::ptrdiff_t>(std::min(actAt_, codes_.size())),
                                     codes_.end());
    }
    // Drops every code recorded so far.
    void Clear() {
        std::lock_guard lock(mutex_);
        codes_.clear();
        seenFrom_ = 0;
        actAt_ = kNever;
    }
    // Keeps the codes, but WaitFor looks only at later ones.
    void Forget() {
        std::lock_guard lock(mutex_);
        seenFrom_ = codes_.size();
    }

private:
    static constexpr size_t kNever = static_cast<size_t>(-1);

    static void ORVO_CALL Callback(void* context, uint32_t code, uint32_t) {
        auto* self = static_cast<ActingClient*>(context);
        std::function<void()> act;
        {
            std::lock_guard lock(self->mutex_);
            self->codes_.push_back(code);
            self->changed_.notify_all();
            if (code != self->actOn_ || self->acted_) return;
            self->acted_ = true;
            self->actAt_ = self->codes_.size();
            act = self->act_;
        }
        if (act) act();
        std::lock_guard lock(self->mutex_);
        self->actDone_ = true;
        self->changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> codes_;
    size_t seenFrom_ = 0;
    uint32_t actOn_ = kNoCode;
    std::function<void()> act_;
    bool acted_ = false, actDone_ = false;
    size_t actAt_ = kNever;
};

}  // namespace orvo::test
