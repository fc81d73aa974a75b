// Events of the simulated machine: local manual-reset events, and the commit
// event that a pulse in any process sharing the state directory releases.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/child_process.h"
#include "support/sim_sandbox.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;
using platform::Event;
using platform::Sys;

// Runs WaitAny on a thread of its own; Done() tells whether it came back.
class Waiter {
public:
    explicit Waiter(std::vector<Event*> events)
        : events_(std::move(events)),
          done_(std::async(std::launch::async, [this] { Sys().WaitAny(events_.data(), events_.size()); })) {}
    bool Done(std::chrono::milliseconds timeout = 10s) { return done_.wait_for(timeout) == std::future_status::ready; }

private:
    std::vector<Event*> events_;
    std::future<void> done_;
};

std::vector<std::string> EventSockets() {
    std::vector<std::string> names;
    if (DIR* d = opendir((sim::StateDir() + "/events/ORVOEvent").c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

class Events : public test::SimTest {};

TEST_F(Events, SetReleasesEveryWaiterAndStaysSetUntilReset) {
    auto quit = Sys().CreateLocalEvent();
    auto other = Sys().CreateLocalEvent();
    ASSERT_TRUE(quit && other);
    Waiter a({other.get(), quit.get()});
    Waiter b({quit.get()});
    ASSERT_TRUE(sim::WaitForWaitingThreads(2));
    EXPECT_FALSE(quit->IsSet());

    ASSERT_TRUE(quit->Set());
    EXPECT_TRUE(a.Done());
    EXPECT_TRUE(b.Done());
    EXPECT_TRUE(quit->IsSet());
    EXPECT_FALSE(other->IsSet());
    // Still set: a new wait returns at once.
    EXPECT_TRUE(Waiter({quit.get()}).Done());

    ASSERT_TRUE(quit->Reset());
    EXPECT_FALSE(quit->IsSet());
}

TEST_F(Events, PulseOfALocalEventReleasesTheWaitersAndLeavesItClear) {
    auto e = Sys().CreateLocalEvent();
    Waiter a({e.get()});
    Waiter b({e.get()});
    ASSERT_TRUE(sim::WaitForWaitingThreads(2));
    ASSERT_TRUE(e->Pulse());
    EXPECT_TRUE(a.Done());
    EXPECT_TRUE(b.Done());
    EXPECT_FALSE(e->IsSet());
}

TEST_F(Events, ACommitPulseFromThisProcessWakesItsOwnWaiters) {
    auto commit = Sys().CreateCommitEvent();
    auto local = Sys().CreateLocalEvent();
    ASSERT_TRUE(commit && local);
    // Two threads on the same event object and one on an object of its own.
    auto second = Sys().CreateCommitEvent();
    Waiter a({local.get(), commit.get()});
    Waiter b({commit.get()});
    Waiter c({second.get()});
    ASSERT_TRUE(sim::WaitForCommitWaiters(3));

    const uint32_t before = sim::CommitPulses();
    ASSERT_TRUE(commit->Pulse());
    EXPECT_TRUE(a.Done());
    EXPECT_TRUE(b.Done());
    EXPECT_TRUE(c.Done());
    EXPECT_EQ(sim::CommitPulses(), before + 1);
    EXPECT_FALSE(commit->IsSet());
    EXPECT_FALSE(local->IsSet());
}

TEST_F(Events, APulseKeptOnRequestWakesTheNextWait) {
    sim::SetStrictPulse(false);
    auto commit = Sys().CreateCommitEvent();
    sim::PulseCommitEvent();
    EXPECT_TRUE(Waiter({commit.get()}).Done());
}

TEST_F(Events, APulseThatFindsNoWaiterIsLost) {
    auto commit = Sys().CreateCommitEvent();
    auto local = Sys().CreateLocalEvent();
    sim::PulseCommitEvent();
    Waiter w({commit.get(), local.get()});
    ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    EXPECT_FALSE(w.Done(200ms));  // a bounded look for a wake-up that must not come
    local->Set();
    EXPECT_TRUE(w.Done());
}

// A wait with a time-out says whether an event ended it or the time ran out;
// for a pulse, only one that comes while it waits counts.
TEST_F(Events, AWaitWithATimeOutTellsAWakeFromTheTimeRunningOut) {
    auto commit = Sys().CreateCommitEvent();
    auto local = Sys().CreateLocalEvent();
    ASSERT_TRUE(commit && local);
    Event* const both[] = {local.get(), commit.get()};
    auto timedWait = [&](uint32_t timeoutMs) {
        return std::async(std::launch::async, [&, timeoutMs] { return Sys().WaitAny(both, 2, timeoutMs); });
    };

    const uint32_t timeouts = sim::CommitWaitTimeouts();
    EXPECT_FALSE(timedWait(20).get()) << "nothing happened";
    EXPECT_EQ(timeouts + 1, sim::CommitWaitTimeouts());

    sim::PulseCommitEvent();
    EXPECT_FALSE(timedWait(20).get()) << "a pulse before the wait";

    auto pulsed = timedWait(60000);
    ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    sim::PulseCommitEvent();
    EXPECT_TRUE(pulsed.get()) << "a pulse during the wait";

    ASSERT_TRUE(local->Set());
    EXPECT_TRUE(timedWait(60000).get()) << "an event set before the wait";
    EXPECT_EQ(timeouts + 2, sim::CommitWaitTimeouts());
}

// The action runs once, on the next thread that begins a wait on a commit
// event, and a pulse it sends is lost for that wait.
TEST_F(Events, AnActionBeforeTheNextCommitWaitRunsOnceAndItsPulseIsLost) {
    auto commit = Sys().CreateCommitEvent();
    auto local = Sys().CreateLocalEvent();
    ASSERT_TRUE(commit && local);
    Event* const both[] = {local.get(), commit.get()};
    Event* const localOnly[] = {local.get()};
    std::atomic<int> runs{0};
    sim::BeforeNextCommitWait([&] {
        ++runs;
        sim::PulseCommitEvent();
    });
    // A wait without a commit event leaves it for later.
    EXPECT_FALSE(Sys().WaitAny(localOnly, 1, 1));
    EXPECT_EQ(0, runs);
    EXPECT_FALSE(Sys().WaitAny(both, 2, 20));
    EXPECT_EQ(1, runs);
    EXPECT_FALSE(Sys().WaitAny(both, 2, 1));
    EXPECT_EQ(1, runs);
}

TEST_F(Events, APulseWakesAWaiterInAnotherProcessAndLeavesTheEventClear) {
    test::ChildProcess peer(test::HelperPath("sim_peer"), {"wait"});
    ASSERT_TRUE(peer.Started());
    ASSERT_EQ(peer.ReadLine(), "ready");
    auto commit = Sys().CreateCommitEvent();
    ASSERT_TRUE(commit->Pulse());
    EXPECT_EQ(peer.ReadLine(), "woken");
    EXPECT_EQ(peer.WaitExit(), 0);
}

TEST_F(Events, APulseFromAnotherProcessWakesTheWaitersHere) {
    auto commit = Sys().CreateCommitEvent();
    Waiter a({commit.get()});
    ASSERT_TRUE(sim::WaitForCommitWaiters(1));
    test::ChildProcess peer(test::HelperPath("sim_peer"), {"pulse"});
    ASSERT_TRUE(peer.Started());
    EXPECT_EQ(peer.WaitExit(), 0);
    EXPECT_TRUE(a.Done());
    EXPECT_FALSE(commit->IsSet());
}

TEST_F(Events, ASocketLeftByAProcessThatDiedIsRemovedByTheNextPulse) {
    test::ChildProcess peer(test::HelperPath("sim_peer"), {"hold"});
    ASSERT_TRUE(peer.Started());
    ASSERT_EQ(peer.ReadLine(), "ready");
    const std::string prefix = std::to_string(peer.Pid()) + "-";
    auto ownedByPeer = [&] {
        for (const auto& n : EventSockets())
            if (n.rfind(prefix, 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(ownedByPeer());
    peer.Kill();
    ASSERT_TRUE(peer.WaitExit().has_value());

    sim::PulseCommitEvent();
    EXPECT_FALSE(ownedByPeer());
}

TEST_F(Events, CreatingEventsCanBeMadeToFail) {
    machine.Fail(sim::Op::CreateLocalEvent, {}, 1, 1);  // the second one
    EXPECT_TRUE(Sys().CreateLocalEvent());
    EXPECT_FALSE(Sys().CreateLocalEvent());
    EXPECT_TRUE(Sys().CreateLocalEvent());
    machine.Fail(sim::Op::CreateCommitEvent);
    EXPECT_FALSE(Sys().CreateCommitEvent());
}

}  // namespace
}  // namespace orvo
