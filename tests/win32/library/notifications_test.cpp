// Notifications between two real processes through Wine's registry and the
// named event "Global\ORVOEvent". The second process is this program again,
// running a scenario. Every change it makes is followed by a fence, a change
// of Ambience, which it makes only once this process has seen the first
// change: all that the first change raised arrives before the fence's code.
#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/library_support.h"
#include "support/notification_recorder.h"
#include "support/scenario.h"
#include "support/wine_fixture.h"

namespace {

using namespace std::chrono_literals;
using orvo::wine::NamedSignal;
using orvo::wine::Notification;
using orvo::wine::NotificationRecorder;
using orvo::wine::RepeatUntilSeen;
using orvo::wine::WineTest;

constexpr int32_t kOtherWidth = 4321;
constexpr int32_t kOwnWidth = 1234;
constexpr int32_t kFenceAmbience = -77;
constexpr wchar_t kWidthSeen[] = L"Local\\OrvoWineTestWidthSeen";
constexpr wchar_t kFenceSeen[] = L"Local\\OrvoWineTestFenceSeen";

ORVO_SCENARIO(OtherProcessSetsWidth) {
    if (orvoInit() != 0) return 2;
    if (!RepeatUntilSeen(kWidthSeen, [] { orvoSetWidth(kOtherWidth); })) return 3;
    if (!RepeatUntilSeen(kFenceSeen, [] { orvoSetAmbience(kFenceAmbience); })) return 4;
    return 0;
}

ORVO_SCENARIO(OtherProcessSetsFenceOnly) {
    if (orvoInit() != 0) return 2;
    if (!RepeatUntilSeen(kFenceSeen, [] { orvoSetAmbience(kFenceAmbience); })) return 4;
    return 0;
}

class CrossProcess : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        orvo::wine::WriteReferencePresets();
        ASSERT_EQ(orvoInit(), 0u);
        ASSERT_NE(orvoGetWidth(), static_cast<uint32_t>(kOtherWidth));
        ASSERT_NE(orvoGetAmbience(), static_cast<uint32_t>(kFenceAmbience));
    }

    // Starts the scenario in a second process.
    void Start(const char* scenario) {
        child_ = std::async(std::launch::async, [scenario] { return orvo::wine::RunScenario(scenario); });
    }

    // Lets a child that waits for this process finish, and stops the library
    // from calling into a recorder that goes away.
    void TearDown() override {
        widthSeen_.Raise();
        fenceSeen_.Raise();
        if (child_.valid()) child_.wait();
        orvoUnregisterNotificationCallback();
        orvoUnregisterNotificationWindow();
    }

    void ExpectChildSucceeded() {
        const orvo::wine::ScenarioRun run = child_.get();
        ASSERT_TRUE(run.record.finished);
        EXPECT_EQ(run.record.exitCode, 0u);
    }

    NotificationRecorder recorder_;
    NamedSignal widthSeen_{kWidthSeen};
    NamedSignal fenceSeen_{kFenceSeen};
    std::future<orvo::wine::ScenarioRun> child_;
};

TEST_F(CrossProcess, OtherProcessWidthReachesTheCallbackAsCode19Alone) {
    NotificationRecorder& recorder = recorder_;
    ASSERT_EQ(recorder.Register(), 0u);
    Start("OtherProcessSetsWidth");
    ASSERT_TRUE(recorder.WaitForCode(ORVO_NOTIFY_WIDTH, 30s));
    widthSeen_.Raise();
    ASSERT_TRUE(recorder.WaitForCode(ORVO_NOTIFY_AMBIENCE, 30s));
    fenceSeen_.Raise();
    ExpectChildSucceeded();

    EXPECT_EQ(recorder.All(), (std::vector<Notification>{{ORVO_NOTIFY_WIDTH, 0}, {ORVO_NOTIFY_AMBIENCE, 0}}));
    // The block followed the store.
    EXPECT_EQ(orvoGetWidth(), static_cast<uint32_t>(kOtherWidth));
}

TEST_F(CrossProcess, SetterInThisProcessRaisesNothingHere) {
    NotificationRecorder& recorder = recorder_;
    ASSERT_EQ(recorder.Register(), 0u);
    ASSERT_EQ(orvoSetWidth(kOwnWidth), 0u);
    Start("OtherProcessSetsFenceOnly");
    ASSERT_TRUE(recorder.WaitForCode(ORVO_NOTIFY_AMBIENCE, 30s));
    fenceSeen_.Raise();
    ExpectChildSucceeded();

    EXPECT_EQ(recorder.All(), (std::vector<Notification>{{ORVO_NOTIFY_AMBIENCE, 0}}));
    EXPECT_EQ(orvoGetWidth(), static_cast<uint32_t>(kOwnWidth));
}

// A window registered instead of a callback receives the same codes as posted
// messages: (message, code, index).
TEST_F(CrossProcess, OtherProcessWidthIsPostedToTheWindow) {
    constexpr UINT kMessage = WM_APP + 9;
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(orvoRegisterNotificationWindow(window, kMessage, 0), 0u);
    Start("OtherProcessSetsWidth");

    std::vector<Notification> posted;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (posted.size() < 2 || posted.back().code != ORVO_NOTIFY_AMBIENCE) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_POSTMESSAGE);
        MSG msg;
        while (PeekMessageW(&msg, window, kMessage, kMessage, PM_REMOVE)) {
            posted.push_back({static_cast<uint32_t>(msg.wParam), static_cast<uint32_t>(msg.lParam)});
            if (msg.wParam == ORVO_NOTIFY_WIDTH) widthSeen_.Raise();
            if (msg.wParam == ORVO_NOTIFY_AMBIENCE) fenceSeen_.Raise();
        }
    }
    widthSeen_.Raise();
    fenceSeen_.Raise();
    ExpectChildSucceeded();
    orvoUnregisterNotificationWindow();
    DestroyWindow(window);
    EXPECT_EQ(posted, (std::vector<Notification>{{ORVO_NOTIFY_WIDTH, 0}, {ORVO_NOTIFY_AMBIENCE, 0}}));
}

}  // namespace
