/*
 * Collects the notification codes and debug lines a test waits for or counts. The library calls
 * Callback with the recorder as context, and Add appends to all_ and taken_ under the mutex and
 * wakes the waiters. The waiting methods sleep on arrived_, which frees the mutex meanwhile, so
 * deliveries from other threads can get in. Trace lines are not stored here: each query reads them
 * afresh from the simulated machine.
 */
#include "support/recorders.h"

#include "orvocomm.h"
#include "platform/sim/sim_machine.h"

namespace orvo::test {

// Only a successful Register sets registered_, so a test that passes Callback to the library by
// hand must also unregister it by hand.
NotificationRecorder::~NotificationRecorder() {
    if (registered_) orvoUnregisterNotificationCallback();
}

uint32_t NotificationRecorder::Register(bool meterNotify) {
    const uint32_t r = orvoRegisterNotificationCallback(&NotificationRecorder::Callback, this, meterNotify ? 1 : 0);
    registered_ = r == 0;
    return r;
}

uint32_t NotificationRecorder::Unregister() {
    registered_ = false;
    return orvoUnregisterNotificationCallback();
}

void NotificationRecorder::Callback(void* context, uint32_t code, uint32_t index) {
    static_cast<NotificationRecorder*>(context)->Add(code, index);
}

void NotificationRecorder::Add(uint32_t code, uint32_t index) {
    std::lock_guard lock(mutex_);
    // Callback calls Add directly, so this is the id of the delivering thread.
    all_.push_back({code, index, std::this_thread::get_id()});
    // Kept the same length as all_: entry i tells whether a WaitFor has already consumed
    // notification i.
    taken_.push_back(false);
    arrived_.notify_all();
}

// Takes the oldest untaken match. With codes 5, 7, 5 recorded, two waits for 5 take entries 0 and
// 2, and a third waits for a new one.
bool NotificationRecorder::WaitFor(uint32_t code, std::optional<uint32_t> index, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    size_t found = 0;
    const bool ok = arrived_.wait_for(lock, timeout, [&] {
        for (size_t i = 0; i < all_.size(); ++i) {
            if (!taken_[i] && all_[i].code == code && (!index || all_[i].index == *index)) {
                found = i;
                return true;
            }
        }
        return false;
    });
    // The mutex is held again once wait_for returns, so found still points at the matched entry.
    if (ok) taken_[found] = true;
    return ok;
}

bool NotificationRecorder::WaitForCount(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return all_.size() >= count; });
}

bool NotificationRecorder::QuietFor(std::chrono::milliseconds window) {
    std::unique_lock lock(mutex_);
    const size_t before = all_.size();
    return !arrived_.wait_for(lock, window, [&] { return all_.size() != before; });
}

// The count is read before WaitIdle, so whatever the queue delivers counts as new. The mutex must
// be free during WaitIdle, or Add would block the delivery being waited for.
bool NotificationRecorder::QuietAfterIdle(std::chrono::milliseconds window) {
    size_t before;
    {
        std::lock_guard lock(mutex_);
        before = all_.size();
    }
    sim::Machine::Get().WaitIdle();
    std::unique_lock lock(mutex_);
    return !arrived_.wait_for(lock, window, [&] { return all_.size() != before; });
}

std::vector<Notification> NotificationRecorder::All() const {
    std::lock_guard lock(mutex_);
    return all_;
}

std::vector<uint32_t> NotificationRecorder::Codes() const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> codes;
    for (const auto& n : all_) codes.push_back(n.code);
    return codes;
}

size_t NotificationRecorder::Count(uint32_t code, std::optional<uint32_t> index) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& x : all_)
        if (x.code == code && (!index || x.index == *index)) ++n;
    return n;
}

void NotificationRecorder::Clear() {
    std::lock_guard lock(mutex_);
    all_.clear();
    taken_.clear();
}

std::vector<std::string> TraceRecorder::Lines() const {
    std::vector<std::string> out;
    for (const auto& l : sim::DebugLines()) out.push_back(sim::ToUtf8(l));
    return out;
}

void TraceRecorder::Clear() { sim::ClearDebugLines(); }

size_t TraceRecorder::Count(const std::string& line) const {
    size_t n = 0;
    for (const auto& l : Lines())
        if (l == line) ++n;
    return n;
}

std::vector<std::string> TraceRecorder::StartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the line.
    for (const auto& l : Lines())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

}  // namespace orvo::test
