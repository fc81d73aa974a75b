// Changes made by another process of the prefix reach this one as the
// platform's reports: the system's side through `orvoctl.exe sim` (the
// machine's file and announcement), and another client of the library
// setting a volume or a control through its own stand-in.
#include <windows.h>

#include <string>

#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

// Runs orvoctl.exe (beside this program) with the arguments; its exit status.
DWORD RunTool(const std::wstring& args) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    dir.resize(dir.find_last_of(L'\\') + 1);
    std::wstring command = L"\"" + dir + L"orvoctl.exe\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start orvoctl.exe";
        return 0xFFFFFFFFu;
    }
    DWORD rc = 0xFFFFFFFFu;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &rc);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return rc;
}

using OtherProcess = MachineTest;

TEST_F(OtherProcess, SimCommandsAreReportedHere) {
    Start(BaseMachine());
    ASSERT_EQ(RunTool(L"sim mute playback:0 on"), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_MUTE, 0)) << recorder.Describe();
    EXPECT_EQ(orvoGetMasterPlaybackMute(0), 1u);

    ASSERT_EQ(RunTool(L"sim control record:0 \"Automatic Gain Control\" off"), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetRecordControlValue(0, 0), 0u);

    ASSERT_EQ(RunTool(L"sim unplug playback:1"), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT)) << recorder.Describe();
    EXPECT_EQ(orvoGetPlaybackDeviceState(1), 3u);
}

TEST_F(OtherProcess, AnotherClientsVolumeAndControlSetsAreReportedHere) {
    Start(BaseMachine());
    ASSERT_EQ(RunTool(L"volume 1 25"), 0u);
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_VOLUME, 1)) << recorder.Describe();
    EXPECT_EQ(orvoGetMasterPlaybackVolume(1), Units(0.25f));

    ASSERT_EQ(RunTool(L"controls set 0 1 30 --record"), 0u);  // dB, as the tool gives levels
    EXPECT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_CONTROL)) << recorder.Describe();
    EXPECT_EQ(orvoGetRecordControlValue(0, 1), 300u);
}

}  // namespace
}  // namespace orvo::behaviour
