// Listening processes and storms of commits, through Wine's registry and
// "Global\ORVOEvent". A pulse releases only the threads that wait at that
// moment, so one that meets a monitor thread in its pass is lost; the change
// it stood for must still arrive. Each listener is this program again, running
// a scenario; the test tells it when to look and it answers through events.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "orvocomm.h"
#include "support/library_support.h"
#include "support/notification_recorder.h"
#include "support/scenario.h"
#include "support/wine_fixture.h"

namespace {

using namespace std::chrono_literals;
using orvo::wine::FixtureEndpoint;
using orvo::wine::Notification;
using orvo::wine::NotificationRecorder;
using orvo::wine::WineTest;

constexpr int kListeners = 4;

// The events between the test and listener i: it is up (ready), look now
// (go), it has looked (done); and for all of them: one found its block behind
// the store (stale), the test is over (end).
std::wstring EventName(const wchar_t* what, int listener = -1) {
    std::wstring name = std::wstring(L"Local\\OrvoStorm") + what;
    if (listener >= 0) name += std::to_wstring(listener);
    return name;
}

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : h_(h) {}
    ~Handle() {
        if (h_) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HANDLE h_;
};

HANDLE OpenNamed(const std::wstring& name) { return OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str()); }

struct Changes {
    std::mutex mutex;
    std::condition_variable changed;
    DWORD callbackTakesMs = 0;
};
Changes gChanges;

void ORVO_CALL OnCode(void*, uint32_t, uint32_t) {
    // A busy client keeps its monitor thread in the pass.
    if (gChanges.callbackTakesMs) Sleep(gChanges.callbackTakesMs);
    std::lock_guard lock(gChanges.mutex);
    gChanges.changed.notify_all();
}

// A listening process: on each "go" it reads the Width the store holds and
// waits (20 s at most) until its own block has it.
int ListenUntilEnd(int index, DWORD callbackTakesMs) {
    const Handle ready(OpenNamed(EventName(L"Ready", index))), go(OpenNamed(EventName(L"Go", index))),
        done(OpenNamed(EventName(L"Done", index))), stale(OpenNamed(EventName(L"Stale"))),
        end(OpenNamed(EventName(L"End")));
    if (!ready || !go || !done || !stale || !end) return 2;
    if (orvoInit() != 0) return 3;
    const FixtureEndpoint* selected = orvo::wine::SelectedRenderEndpoint();
    gChanges.callbackTakesMs = callbackTakesMs;
    if (!selected || orvoRegisterNotificationCallback(&OnCode, nullptr, 0) != 0) return 3;
    SetEvent(ready.get());
    for (;;) {
        const HANDLE either[] = {end.get(), go.get()};
        const DWORD woke = WaitForMultipleObjects(2, either, FALSE, 300000);
        if (woke == WAIT_OBJECT_0) break;
        if (woke != WAIT_OBJECT_0 + 1) return 4;
        const auto stored = orvo::wine::StoredBlock(selected->id);
        if (!stored) return 5;
        const int32_t want = orvo::wine::WordAt(*stored, orvo::wine::kWidthOffset);
        // Every change of Width alone raises code 19, so a block that gets
        // there announces it.
        std::unique_lock lock(gChanges.mutex);
        gChanges.changed.wait_for(lock, 20s, [&] { return static_cast<int32_t>(orvoGetWidth()) == want; });
        const auto own = static_cast<int32_t>(orvoGetWidth());
        lock.unlock();
        if (own != want) {
            orvo::wine::Note("listener " + std::to_string(index) + ": width " + std::to_string(own) + ", stored " +
                             std::to_string(want));
            SetEvent(stale.get());
        }
        SetEvent(done.get());
    }
    orvoUnregisterNotificationCallback();
    orvoFree();
    return 0;
}

#define ORVO_STORM_LISTENER(i)                                       \
    ORVO_SCENARIO(StormListener##i) { return ListenUntilEnd(i, 0); } \
    ORVO_SCENARIO(BusyStormListener##i) { return ListenUntilEnd(i, 1); }
ORVO_STORM_LISTENER(0)
ORVO_STORM_LISTENER(1)
ORVO_STORM_LISTENER(2)
ORVO_STORM_LISTENER(3)

class Storm : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        orvo::wine::WriteReferencePresets();
        for (int i = 0; i < kListeners; ++i) {
            ready_[i] = std::make_unique<Handle>(CreateEventW(nullptr, TRUE, FALSE, EventName(L"Ready", i).c_str()));
            go_[i] = std::make_unique<Handle>(CreateEventW(nullptr, FALSE, FALSE, EventName(L"Go", i).c_str()));
            done_[i] = std::make_unique<Handle>(CreateEventW(nullptr, FALSE, FALSE, EventName(L"Done", i).c_str()));
            ASSERT_TRUE(*ready_[i] && *go_[i] && *done_[i]);
        }
        ASSERT_TRUE(stale_ && end_);
        ASSERT_EQ(orvoInit(), 0u);
        selected_ = orvo::wine::SelectedRenderEndpoint();
        ASSERT_NE(selected_, nullptr);
    }

    void TearDown() override {
        orvoUnregisterNotificationCallback();
        SetEvent(end_.get());
        for (auto& child : children_) {
            const orvo::wine::ScenarioRun run = child.get();
            EXPECT_TRUE(run.record.finished);
            EXPECT_EQ(run.record.exitCode, 0u);
            for (const std::string& note : run.notes) ADD_FAILURE() << note;
        }
    }

    // Starts listener i; true once it listens.
    bool StartListener(int i, bool busy) {
        names_.push_back(std::string(busy ? "BusyStormListener" : "StormListener") + std::to_string(i));
        const char* name = names_.back().c_str();
        children_.push_back(std::async(std::launch::async, [name] { return orvo::wine::RunScenario(name); }));
        return WaitForSingleObject(ready_[i]->get(), 120000) == WAIT_OBJECT_0;
    }

    // Asks listener i to look; true when its block equals the store.
    bool ListenerCaughtUp(int i) {
        SetEvent(go_[i]->get());
        return WaitForSingleObject(done_[i]->get(), 120000) == WAIT_OBJECT_0 &&
               WaitForSingleObject(stale_.get(), 0) == WAIT_TIMEOUT;
    }

    int32_t StoredWidth() const {
        const auto stored = orvo::wine::StoredBlock(selected_->id);
        return stored ? orvo::wine::WordAt(*stored, orvo::wine::kWidthOffset) : INT32_MIN;
    }

    std::unique_ptr<Handle> ready_[kListeners], go_[kListeners], done_[kListeners];
    Handle stale_{CreateEventW(nullptr, TRUE, FALSE, EventName(L"Stale").c_str())};
    Handle end_{CreateEventW(nullptr, TRUE, FALSE, EventName(L"End").c_str())};
    const FixtureEndpoint* selected_ = nullptr;
    std::deque<std::string> names_;  // grows without moving what it holds
    std::vector<std::future<orvo::wine::ScenarioRun>> children_;
};

struct StormCase {
    const char* name;
    bool busyClients;
    DWORD pauseMs;  // between two commits
    int commits;    // per storm
    int storms;
};

void PrintTo(const StormCase& c, std::ostream* os) { *os << c.name; }

class Storms : public Storm, public ::testing::WithParamInterface<StormCase> {};

TEST_P(Storms, EveryListenerEndsWithTheStoresValue) {
    const StormCase& c = GetParam();
    for (int i = 0; i < kListeners; ++i) ASSERT_TRUE(StartListener(i, c.busyClients)) << "listener " << i;
    int32_t width = static_cast<int32_t>(orvoGetWidth());
    for (int storm = 0; storm < c.storms; ++storm) {
        for (int n = 0; n < c.commits; ++n) {
            ASSERT_EQ(orvoSetWidth(++width), 0u);
            if (c.pauseMs) Sleep(c.pauseMs);
        }
        ASSERT_EQ(StoredWidth(), width);
        for (int i = 0; i < kListeners; ++i)
            ASSERT_TRUE(ListenerCaughtUp(i)) << "listener " << i << ", storm " << storm;
    }
}

const StormCase kStormCases[] = {
    {"BackToBack", false, 0, 100, 8},
    // Most pulses meet a monitor thread in its pass, the last one too.
    {"BackToBackWithBusyClients", true, 0, 100, 8},
    {"AtOneKilohertzWithBusyClients", true, 1, 40, 8},
    // Commits paced to meet the monitor thread's first look at the store.
    {"AtTheFirstLooksPace", false, 10, 10, 8},
};

INSTANTIATE_TEST_SUITE_P(Cases, Storms, ::testing::ValuesIn(kStormCases),
                         [](const ::testing::TestParamInfo<StormCase>& info) { return info.param.name; });

// A listener that comes up while the commits go on (its start-up reads the
// store and its monitor thread begins to wait at moments of their own) ends
// with the final value too.
TEST_F(Storm, AListenerStartedDuringAStormEndsWithTheFinalValue) {
    std::atomic<bool> up{false};
    std::atomic<int32_t> last{static_cast<int32_t>(orvoGetWidth())};
    std::atomic<bool> failed{false};
    std::thread storm([&] {
        int32_t width = last;
        // Commits go on until the listener listens, and a while after.
        for (int after = 0; after < 300 && !failed; after += up ? 1 : 0) {
            if (orvoSetWidth(++width) != 0) failed = true;
            last = width;
        }
    });
    const bool started = StartListener(0, false);
    up = true;
    storm.join();
    ASSERT_TRUE(started);
    ASSERT_FALSE(failed);
    ASSERT_EQ(StoredWidth(), last.load());
    EXPECT_TRUE(ListenerCaughtUp(0));
}

// Inside the pass that reports another process's Width, a further commit
// from outside is pulsed: the monitor thread is in the client's callback, so
// the pulse is lost for it, and no other pulse follows. The change arrives all
// the same.
TEST_F(Storm, AChangeWhosePulseCameDuringAPassStillArrives) {
    const Handle seen(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        stopped(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const Handle commit(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"Global\\ORVOEvent"));
    ASSERT_TRUE(seen && stopped && commit);
    const std::wstring key = orvo::wine::EndpointStoreKey(selected_->id);
    // What another process's commit does: "ParamDataTime", the block, the pulse.
    auto commitFromOutside = [&](size_t offset) {
        auto block = orvo::wine::StoredBlock(selected_->id);
        if (!block) return false;
        orvo::wine::PutWord(*block, offset, orvo::wine::WordAt(*block, offset) + 1);
        return orvo::wine::WriteHklmDword(key.c_str(), L"ParamDataTime", GetTickCount()) == ERROR_SUCCESS &&
               orvo::wine::WriteHklmBinary(key.c_str(), L"ParamData", *block) == ERROR_SUCCESS &&
               PulseEvent(commit.get());
    };
    constexpr size_t kSoloOffset = 8;
    struct Client {
        NotificationRecorder recorder;
        std::function<bool()> commitSolo;
        HANDLE seen, stopped;
        std::atomic<bool> committed{false}, ok{false};
    } client;
    client.commitSolo = [&] { return commitFromOutside(kSoloOffset); };
    client.seen = seen.get();
    client.stopped = stopped.get();
    auto callback = [](void* context, uint32_t code, uint32_t index) {
        auto* c = static_cast<Client*>(context);
        if (code == ORVO_NOTIFY_WIDTH && !c->committed.exchange(true)) {
            SetEvent(c->seen);
            // No pulse of the test's own comes after this one.
            c->ok = WaitForSingleObject(c->stopped, 60000) == WAIT_OBJECT_0 && c->commitSolo();
        }
        NotificationRecorder::Callback(&c->recorder, code, index);
    };
    ASSERT_EQ(orvoRegisterNotificationCallback(callback, &client, 0), 0u);
    const uint32_t solo = orvoGetSolo();

    // The Width commit, pulsed until the monitor thread has met a pulse while
    // it waited.
    auto block = orvo::wine::StoredBlock(selected_->id);
    ASSERT_TRUE(block);
    orvo::wine::PutWord(*block, orvo::wine::kWidthOffset, orvo::wine::WordAt(*block, orvo::wine::kWidthOffset) + 1);
    ASSERT_EQ(orvo::wine::WriteHklmBinary(key.c_str(), L"ParamData", *block), ERROR_SUCCESS);
    for (int i = 0; i < 1000 && WaitForSingleObject(seen.get(), 20) == WAIT_TIMEOUT; ++i) PulseEvent(commit.get());
    SetEvent(stopped.get());
    ASSERT_TRUE(client.recorder.WaitForCode(ORVO_NOTIFY_WIDTH, 30s));

    EXPECT_TRUE(client.recorder.WaitForCode(ORVO_NOTIFY_SOLO, 30s));
    EXPECT_TRUE(client.ok);
    EXPECT_EQ(orvoGetSolo(), solo + 1);
    EXPECT_EQ(client.recorder.All(), (std::vector<Notification>{{ORVO_NOTIFY_WIDTH, 0}, {ORVO_NOTIFY_SOLO, 0}}));
}

}  // namespace
