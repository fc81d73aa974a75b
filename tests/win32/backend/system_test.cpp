// The system services of the Windows backend against Wine's real registry,
// events, files, environment, debugger channel, wave devices and windows.
#include "backend/backend_support.h"
// The platform headers come first (see win_handles.h).
#include <aclapi.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/scenario.h"

namespace {

using namespace std::chrono_literals;
using orvo::platform::CreateDirectoryResult;
using orvo::platform::Event;
using orvo::platform::RegistryKey;
using orvo::platform::Sys;
using orvo::wine::Signal;
using orvo::wine::WineTest;

// The path names no root. The access test makes the key with CreateHklmKey and opens it through
// RegOpenKey, so both have to resolve it below HKEY_LOCAL_MACHINE.
constexpr char16_t kTestKey[] = u"Software\\Orvolan\\BackendTest";

class BackendRegistry : public WineTest {};

// Nothing creates the key here, so the test holds only while no other test's key is left behind
// when it starts. The output pointer must stay empty on failure.
TEST_F(BackendRegistry, MissingKeyIsNotFound) {
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(Sys().RegOpenKey(kTestKey, orvo::platform::kKeyAllAccess64, key), orvo::platform::kErrorFileNotFound);
    EXPECT_FALSE(key);
}

TEST_F(BackendRegistry, ValuesRoundTripWithTypeRestrictions) {
    std::unique_ptr<RegistryKey> created;
    ASSERT_EQ(Sys().RegCreateKey(kTestKey, orvo::platform::kKeyAllAccess64, created), 0);
    // Four different bytes, so a swapped or shortened value cannot compare equal.
    const uint32_t dword = 0x01020304;
    const uint8_t blob[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(created->SetValue(u"D", orvo::platform::kRegDword, &dword, 4), 0);
    ASSERT_EQ(created->SetValue(u"B", orvo::platform::kRegBinary, blob, 5), 0);
    // The writing handle is closed first, so the values below are read back through a second,
    // independent open of the key.
    created.reset();

    std::unique_ptr<RegistryKey> key;
    ASSERT_EQ(Sys().RegOpenKey(kTestKey, orvo::platform::kKeyAllAccess64, key), 0);
    // The size goes in as the room in bytes and comes back as the size of the value, so it has to
    // be set again before a call that depends on it.
    uint32_t type = 0, value = 0, size = 4;
    EXPECT_EQ(key->GetValue(u"D", orvo::platform::kRrfRtRegDword, &type, &value, size), 0);
    EXPECT_EQ(type, orvo::platform::kRegDword);
    EXPECT_EQ(value, dword);
    EXPECT_EQ(size, 4u);

    // The room is 8 bytes and the value has 5, so the size must come down from 8 to 5.
    uint8_t read[8] = {};
    size = sizeof read;
    EXPECT_EQ(key->GetValue(u"B", orvo::platform::kRrfRtRegBinary, nullptr, read, size), 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 5), std::vector<uint8_t>(blob, blob + 5));

    // With room for 2 of the 5 bytes the call fails, but the size still reports the 5 bytes a
    // second try would need.
    size = 2;
    EXPECT_EQ(key->GetValue(u"B", orvo::platform::kRrfRtRegBinary, nullptr, read, size),
              orvo::platform::kErrorMoreData);
    EXPECT_EQ(size, 5u);

    // The value is binary and the call accepts only a DWORD. Its 5 bytes would not fit in 4
    // either, yet the type error is the answer expected, not the one for too little room.
    size = 4;
    EXPECT_EQ(key->GetValue(u"B", orvo::platform::kRrfRtRegDword, nullptr, &value, size),
              orvo::platform::kErrorUnsupportedType);
    EXPECT_EQ(key->GetValue(u"Missing", orvo::platform::kRrfRtRegDword, nullptr, &value, size),
              orvo::platform::kErrorFileNotFound);
}

TEST_F(BackendRegistry, TheAccessGivenIsTheAccessGranted) {
    ASSERT_EQ(orvo::wine::CreateHklmKey(reinterpret_cast<const wchar_t*>(kTestKey)), ERROR_SUCCESS);
    std::unique_ptr<RegistryKey> key;
    // The mask asks for reading in the 64-bit view of the registry and for no right to set values.
    // The write below must therefore be refused, although this process was able to create the key.
    ASSERT_EQ(Sys().RegOpenKey(kTestKey, KEY_READ | KEY_WOW64_64KEY, key), 0);
    const uint32_t one = 1;
    EXPECT_EQ(key->SetValue(u"D", orvo::platform::kRegDword, &one, 4), orvo::platform::kErrorAccessDenied);
}

// ---- events ----------------------------------------------------------------------------------

TEST(BackendEvents, LocalEventIsManualResetAndStartsClear) {
    auto e = Sys().CreateLocalEvent();
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->IsSet());
    EXPECT_TRUE(e->Set());
    EXPECT_TRUE(e->IsSet());
    // A wait that tests an auto-reset event also clears it. Asking twice shows that the query
    // leaves this event set until Reset.
    EXPECT_TRUE(e->IsSet());
    EXPECT_TRUE(e->Reset());
    EXPECT_FALSE(e->IsSet());
}

// The two objects must stand for one kernel event: a set through the first is seen through the
// second, and a reset through the second is seen through the first.
TEST(BackendEvents, CommitEventIsOneEventForEveryCreator) {
    auto first = Sys().CreateCommitEvent();
    auto second = Sys().CreateCommitEvent();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    ASSERT_TRUE(first->Set());
    EXPECT_TRUE(second->IsSet());
    ASSERT_TRUE(second->Reset());
    EXPECT_FALSE(first->IsSet());
}

// Other processes' libraries open the event asking full access as standard
// users: the descriptor names Built-in Users as group and gives them generic-all,
// inherited by containers and objects, and nothing else.
TEST(BackendEvents, CommitEventGivesBuiltInUsersFullAccess) {
    // A named event exists only while a handle to it is open, so this object has to live until the
    // last OpenEventW below.
    auto commit = Sys().CreateCommitEvent();
    ASSERT_TRUE(commit);
    // READ_CONTROL is the right that lets the group and the access list be read; nothing here
    // signals the event.
    HANDLE h = OpenEventW(READ_CONTROL, FALSE, L"Global\\ORVOEvent");
    ASSERT_NE(h, nullptr);
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The group and the list come back as pointers into the one descriptor block, which the caller
    // frees. The block is a copy, so the event handle can be closed while they are still in use.
    ASSERT_EQ(GetSecurityInfo(h, SE_KERNEL_OBJECT, GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              &group, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(h);
    // A null access list would let everyone in, which is different from a list that names the
    // users, so it must not pass for one.
    ASSERT_NE(dacl, nullptr);

    BYTE users[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof users;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size));
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(EqualSid(group, users));
    // With exactly one entry, the checks on entry 0 cover everything the descriptor grants.
    ASSERT_EQ(dacl->AceCount, 1);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    // SidStart is the first part of a SID stored inside the entry itself, so its address serves as
    // the SID pointer.
    EXPECT_TRUE(EqualSid(&ace->SidStart, users));
    // Windows maps generic rights to the object's own rights when it applies a descriptor to an
    // object, so the mask may read back in either form.
    EXPECT_TRUE(ace->Mask == GENERIC_ALL || ace->Mask == EVENT_ALL_ACCESS) << std::hex << ace->Mask;
    // From here on the group, the list and the entry point into freed memory.
    LocalFree(sd);

    // What another process's library asks for.
    HANDLE full = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\ORVOEvent");
    EXPECT_NE(full, nullptr);
    if (full) CloseHandle(full);
}

// The event that is set is the second in the array, so a wait on the first alone would not pass.
// The order of the threads does not matter: a manual-reset event set before the wait begins ends
// the wait at once.
TEST(BackendEvents, WaitAnyReturnsWhenOneEventIsSet) {
    auto a = Sys().CreateLocalEvent();
    auto b = Sys().CreateLocalEvent();
    Signal woke;
    std::thread waiter([&] {
        Event* events[] = {a.get(), b.get()};
        Sys().WaitAny(events, 2);
        woke.Raise();
    });
    b->Set();
    EXPECT_TRUE(woke.WaitFor(1, 10s));
    waiter.join();
    // The wait must consume nothing: b is still set after it, and a was never touched.
    EXPECT_FALSE(a->IsSet());
    EXPECT_TRUE(b->IsSet());
}

// A wait with a time-out says whether an event ended it or the time ran out;
// a pulse that came before it began does not count.
TEST(BackendEvents, WaitAnyWithATimeOutTellsAWakeFromTheTimeRunningOut) {
    auto commit = Sys().CreateCommitEvent();
    auto local = Sys().CreateLocalEvent();
    ASSERT_TRUE(commit && local);
    // The array holds plain pointers; the two objects above own the events and outlive the waiting
    // thread, which is joined before the test ends.
    Event* events[] = {local.get(), commit.get()};
    // False means the 20 ms ran out with neither event set.
    EXPECT_FALSE(Sys().WaitAny(events, 2, 20)) << "nothing happened";
    ASSERT_TRUE(commit->Pulse());
    EXPECT_FALSE(Sys().WaitAny(events, 2, 20)) << "a pulse before the wait";
    ASSERT_TRUE(local->Set());
    // With a limit of 60 seconds, a true result comes from the event, which is already set when
    // the wait starts.
    EXPECT_TRUE(Sys().WaitAny(events, 2, 60000)) << "an event set before the wait";
    // Without this reset the waiter below would return at once because of the local event, and the
    // pulse would not be tested.
    ASSERT_TRUE(local->Reset());

    // Written by the waiting thread and read by the pulsing loop at the same time, hence atomic.
    std::atomic<bool> woken{false};
    std::thread waiter([&] { woken = Sys().WaitAny(events, 2, 60000); });
    // Repeated until the waiter has met one while it waited.
    for (int i = 0; i < 1000 && !woken; ++i) {
        ASSERT_TRUE(commit->Pulse());
        // The pause gives the waiter time to get into its wait. At 1000 rounds of 20 ms the loop
        // gives up after about 20 seconds, and the waiter's own limit of 60 seconds then lets the
        // join return.
        Sleep(20);
    }
    waiter.join();
    EXPECT_TRUE(woken) << "a pulse during the wait";
}

// A pulse releases a thread that waits at that moment and leaves the event
// clear. A pulse that comes before the thread waits is lost, so it is repeated
// until the thread has woken.
TEST(BackendEvents, PulseWakesAWaiterAndLeavesTheEventClear) {
    auto commit = Sys().CreateCommitEvent();
    auto quit = Sys().CreateLocalEvent();
    Signal woke;
    std::thread waiter([&] {
        // Quit is never set in this test, so only a pulse of the commit event can end the wait.
        Event* events[] = {quit.get(), commit.get()};
        Sys().WaitAny(events, 2);
        woke.Raise();
    });
    // The loop's WaitFor doubles as the pause between pulses: one pulse about every 20 ms until
    // the waiter has raised its signal or 20 seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!woke.WaitFor(1, 20ms) && std::chrono::steady_clock::now() < deadline) ASSERT_TRUE(commit->Pulse());
    waiter.join();
    EXPECT_EQ(woke.Count(), 1);
    // Both events are manual-reset, so a commit event that had been set rather than pulsed would
    // still read as set here.
    EXPECT_FALSE(commit->IsSet());
    EXPECT_FALSE(quit->IsSet());
}

// The test creates this event and the child process opens it by name, to report that it is about
// to wait.
constexpr wchar_t kReadyEventName[] = L"Local\\OrvoBackendTestReady";

// Runs in the child process. Exit code 0 is reached only after the wait has ended, and 2 means
// that one of the events was not to be had.
ORVO_SCENARIO(WaitForCommitPulse) {
    auto commit = Sys().CreateCommitEvent();
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, kReadyEventName);
    if (!commit || !ready) return 2;
    // This comes just before the wait, not during it, so the first pulse of the parent can still
    // be too early. That is why the parent repeats it.
    SetEvent(ready);
    Event* events[] = {commit.get()};
    Sys().WaitAny(events, 1);
    return 0;
}

TEST(BackendEvents, PulseWakesAnotherProcess) {
    // Created before the child starts, because the child only opens it. It is manual-reset and
    // starts clear, so the child's signal stays until this process looks.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kReadyEventName);
    ASSERT_NE(ready, nullptr);
    auto commit = Sys().CreateCommitEvent();
    ASSERT_TRUE(commit);
    // RunScenario hands back the completed run, so it has to work on another thread while this one
    // sends the pulses the child is waiting for.
    auto child = std::async(std::launch::async, [] { return orvo::wine::RunScenario("WaitForCommitPulse"); });
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waiting on the future paces the pulses and notices the end of the child in one step.
    while (child.wait_for(20ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
        commit->Pulse();
    const orvo::wine::ScenarioRun run = child.get();
    CloseHandle(ready);
    ASSERT_TRUE(run.record.finished);
    EXPECT_EQ(run.record.exitCode, 0u);
    EXPECT_FALSE(commit->IsSet());
}

// ---- files and environment ------------------------------------------------------------------------

class BackendFiles : public WineTest {
protected:
    // The folder already ends in a backslash, so the leaf is simply appended.
    std::u16string Path(const char16_t* leaf) const { return folder_ + leaf; }
    void SetUp() override {
        WineTest::SetUp();
        // Only the parent folder is made here. The Files folder is left to the tests, whose first
        // CreateDirectory must answer Created.
        const std::wstring base = orvo::wine::ProgramDataFolder() + L"\\Orvolan";
        CreateDirectoryW(base.c_str(), nullptr);
        folder_ = std::u16string(reinterpret_cast<const char16_t*>(base.c_str())) + u"\\Files\\";
    }
    std::u16string folder_;
};

TEST_F(BackendFiles, DirectoryIsCreatedOnceThenAlreadyExists) {
    // The stored path ends in a backslash, which is cut off to give the name of the directory
    // itself.
    const std::u16string dir = folder_.substr(0, folder_.size() - 1);
    EXPECT_EQ(Sys().CreateDirectory(dir.c_str()), CreateDirectoryResult::Created);
    EXPECT_EQ(Sys().CreateDirectory(dir.c_str()), CreateDirectoryResult::AlreadyExists);
    // One level is created per call: the missing parent is not made on the way, so the answer is
    // Failed.
    EXPECT_EQ(Sys().CreateDirectory((folder_ + u"no\\such\\parent").c_str()), CreateDirectoryResult::Failed);
}

TEST_F(BackendFiles, ReadSeekWriteCopyDelete) {
    ASSERT_EQ(Sys().CreateDirectory(folder_.substr(0, folder_.size() - 1).c_str()), CreateDirectoryResult::Created);
    // Opening for reading must not create the file.
    EXPECT_FALSE(Sys().OpenFile(Path(u"a.bin").c_str(), "rb"));
    std::vector<uint8_t> bytes(3000);
    // The pattern wraps at 256: byte 1 is 13, and byte 20 is 260 - 256 = 4. As 13 is odd it
    // repeats only every 256 bytes, so a read from a slightly wrong offset shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    ASSERT_TRUE(orvo::wine::WritePresetFile(reinterpret_cast<const wchar_t*>(Path(u"a.bin").c_str()), bytes));

    auto f = Sys().OpenFile(Path(u"a.bin").c_str(), "rb+");
    ASSERT_TRUE(f);
    // From 2012 the 136 bytes reach up to 2148, the range compared below.
    ASSERT_TRUE(f->Seek(2012));
    uint8_t region[136];
    EXPECT_EQ(f->Read(region, sizeof region), sizeof region);
    EXPECT_EQ(std::vector<uint8_t>(region, region + 136),
              std::vector<uint8_t>(bytes.begin() + 2012, bytes.begin() + 2148));
    // The file has 3000 bytes, so 10 are left from here, fewer than the 136 asked for.
    ASSERT_TRUE(f->Seek(2990));
    EXPECT_EQ(f->Read(region, sizeof region), 10u);  // short at the end of the file
    // The patch overwrites bytes 0 to 3 in place. The mode keeps the rest, so the copy is still
    // expected to have 3000 bytes.
    ASSERT_TRUE(f->Seek(0));
    const uint8_t patch[4] = {1, 2, 3, 4};
    EXPECT_EQ(f->Write(patch, 4), 4u);
    EXPECT_TRUE(f->Close());

    // The last argument refuses an existing target: the first copy makes b.bin, the second fails
    // because it is there, and the third, with false, replaces it.
    EXPECT_TRUE(Sys().CopyFile(Path(u"a.bin").c_str(), Path(u"b.bin").c_str(), true));
    EXPECT_FALSE(Sys().CopyFile(Path(u"a.bin").c_str(), Path(u"b.bin").c_str(), true));
    EXPECT_TRUE(Sys().CopyFile(Path(u"a.bin").c_str(), Path(u"b.bin").c_str(), false));
    const auto copy = orvo::wine::ReadWholeFile(reinterpret_cast<const wchar_t*>(Path(u"b.bin").c_str()));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->size(), bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(copy->begin(), copy->begin() + 4), std::vector<uint8_t>(patch, patch + 4));

    EXPECT_TRUE(Sys().DeleteFile(Path(u"b.bin").c_str()));
    EXPECT_FALSE(Sys().DeleteFile(Path(u"b.bin").c_str()));
}

// Only files on a disk are opened or copied: a named pipe (whose writer may
// never write), a device and a directory are refused, so a preset read cannot stall.
TEST_F(BackendFiles, PipesDevicesAndDirectoriesAreNotFiles) {
    ASSERT_EQ(Sys().CreateDirectory(folder_.substr(0, folder_.size() - 1).c_str()), CreateDirectoryResult::Created);
    ASSERT_TRUE(orvo::wine::WritePresetFile(reinterpret_cast<const wchar_t*>(Path(u"a.bin").c_str()),
                                            std::vector<uint8_t>(2148, 7)));
    constexpr char16_t kPipe[] = u"\\\\.\\pipe\\orvo-backend-test";
    // The pipe has a live server end, so opening its name could succeed. Without it the refusal
    // below might only mean that there is no such pipe.
    HANDLE server = CreateNamedPipeW(reinterpret_cast<const wchar_t*>(kPipe), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::u16string dir = folder_.substr(0, folder_.size() - 1);
    const char16_t* const notFiles[] = {kPipe, u"NUL", dir.c_str()};
    for (const char16_t* path : notFiles) {
        SCOPED_TRACE(orvo::wine::Narrow(reinterpret_cast<const wchar_t*>(path)));
        for (const char* mode : {"rb", "rb+"}) EXPECT_FALSE(Sys().OpenFile(path, mode)) << mode;
        // The target is an ordinary free name, so the source alone is the reason to refuse. The
        // same name is checked for leftovers further down.
        EXPECT_FALSE(Sys().CopyFile(path, Path(u"copy.bin").c_str(), false));
    }
    EXPECT_FALSE(Sys().CopyFile(Path(u"a.bin").c_str(), kPipe, false));
    EXPECT_FALSE(Sys().CopyFile(Path(u"a.bin").c_str(), u"NUL", false));
    EXPECT_FALSE(Sys().OpenFile(Path(u"copy.bin").c_str(), "rb")) << "no copy was made";
    CloseHandle(server);
    // A file on the disk still opens.
    EXPECT_TRUE(Sys().OpenFile(Path(u"a.bin").c_str(), "rb"));
    EXPECT_TRUE(Sys().CopyFile(Path(u"a.bin").c_str(), Path(u"copy.bin").c_str(), false));
}

// A file built beside another and moved over it in one step: the name gives
// the new bytes, and they are another file's (its file index is new). While
// a reader holds the old file open (as on Windows, sharing deletion or not),
// or when the name holds a folder or a device, or the file to move is not
// there, the move fails and changes nothing.
TEST_F(BackendFiles, ATemporaryFileBesideIsMovedOverTheOldOne) {
    const std::u16string dir = folder_.substr(0, folder_.size() - 1);
    ASSERT_EQ(Sys().CreateDirectory(dir.c_str()), CreateDirectoryResult::Created);
    std::u16string a, b;
    ASSERT_TRUE(Sys().CreateTemporaryFile(dir.c_str(), a));
    ASSERT_TRUE(Sys().CreateTemporaryFile(dir.c_str(), b));
    EXPECT_NE(a, b);
    // A search that may start only at position 0 finds the folder exactly when the path begins
    // with it.
    EXPECT_EQ(0u, a.rfind(folder_, 0)) << "in the folder asked for";
    // Both character types are 16 bits wide on Windows, so copying them unit by unit keeps the
    // text unchanged.
    const auto wide = [](const std::u16string& s) { return std::wstring(s.begin(), s.end()); };
    ASSERT_TRUE(orvo::wine::ReadWholeFile(wide(a))) << "the temporary file exists";
    // The index identifies a file on its volume whatever its name, so it tells a moved file from
    // one whose bytes were copied. The two 32-bit halves are joined into one number.
    const auto fileIndex = [&](const std::u16string& path) {
        HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    };

    // Old and new differ in length and in content, so a partly replaced target matches neither.
    const std::vector<uint8_t> oldBytes(3000, 0x11), newBytes(2148, 0x22);
    const std::u16string target = Path(u"target.bin");
    ASSERT_TRUE(orvo::wine::WritePresetFile(wide(target), oldBytes));
    auto f = Sys().OpenFile(a.c_str(), "wb");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Write(newBytes.data(), newBytes.size()), newBytes.size());
    EXPECT_TRUE(f->Flush());
    // Closed before the first move, so this handle cannot be the reason a move is refused.
    EXPECT_TRUE(f->Close());

    for (const DWORD share : {FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}) {
        SCOPED_TRACE(share);
        HANDLE reader = CreateFileW(wide(target).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Sys().MoveFileReplacing(a.c_str(), target.c_str()));
        // The reader goes before the next round, so each sharing mode is tried alone, and the move
        // after the loop finds the target free.
        CloseHandle(reader);
        EXPECT_EQ(orvo::wine::ReadWholeFile(wide(target)), oldBytes);
    }
    // Taken before the move, because afterwards nothing exists under this name.
    const uint64_t before = fileIndex(a);
    EXPECT_TRUE(Sys().MoveFileReplacing(a.c_str(), target.c_str()));
    EXPECT_EQ(orvo::wine::ReadWholeFile(wide(target)), newBytes);
    EXPECT_EQ(fileIndex(target), before) << "the file moved is the file at the name";
    EXPECT_FALSE(orvo::wine::ReadWholeFile(wide(a))) << "the temporary file is gone";

    EXPECT_TRUE(Sys().MoveFileReplacing(b.c_str(), Path(u"fresh.bin").c_str())) << "onto a name with no file";
    // The other two temporary files have been moved away, so the refused moves need a new one.
    std::u16string c;
    ASSERT_TRUE(Sys().CreateTemporaryFile(dir.c_str(), c));
    ASSERT_EQ(Sys().CreateDirectory(Path(u"folder").c_str()), CreateDirectoryResult::Created);
    EXPECT_FALSE(Sys().MoveFileReplacing(c.c_str(), Path(u"folder").c_str()));
    // AlreadyExists proves that the refused move left the folder standing.
    EXPECT_EQ(Sys().CreateDirectory(Path(u"folder").c_str()), CreateDirectoryResult::AlreadyExists);
    EXPECT_FALSE(Sys().MoveFileReplacing(c.c_str(), u"NUL"));
    EXPECT_FALSE(Sys().MoveFileReplacing(Path(u"missing.bin").c_str(), target.c_str()));
    EXPECT_TRUE(orvo::wine::ReadWholeFile(wide(c))) << "a failed move keeps its file";
    EXPECT_EQ(orvo::wine::ReadWholeFile(wide(target)), newBytes);
}

// A write the file takes nothing of is reported short, so a save that meets it fails.
TEST_F(BackendFiles, AWriteThatCannotHappenIsReportedShort) {
    ASSERT_EQ(Sys().CreateDirectory(folder_.substr(0, folder_.size() - 1).c_str()), CreateDirectoryResult::Created);
    ASSERT_TRUE(orvo::wine::WritePresetFile(reinterpret_cast<const wchar_t*>(Path(u"a.bin").c_str()),
                                            std::vector<uint8_t>(2148, 7)));
    auto f = Sys().OpenFile(Path(u"a.bin").c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Seek(2012));
    // The first byte is 1 and the others are 0, while the file holds 7 throughout, so a write that
    // went through would change the contents checked at the end.
    const uint8_t region[136] = {1};
    EXPECT_LT(f->Write(region, sizeof region), sizeof region);
    f->Close();
    EXPECT_EQ(orvo::wine::ReadWholeFile(reinterpret_cast<const wchar_t*>(Path(u"a.bin").c_str())),
              std::vector<uint8_t>(2148, 7));
}

// One row for the capacity test. The capacity counts characters and includes the terminator.
struct EnvCase {
    const char* name;
    const wchar_t* value;  // null: the variable is not set
    size_t capacity;
    bool found;
};

// Lets a failure print the case by its name.
std::ostream& operator<<(std::ostream& os, const EnvCase& c) { return os << c.name; }

// The text abc needs 4 characters with its terminator: a capacity of 4 finds it and 3 does not. A
// variable that is set but empty counts as not found, just like a missing one.
const EnvCase kEnvCases[] = {
    {"Fits", L"abc", 4, true}, {"NoRoomForTheTerminator", L"abc", 3, false}, {"Missing", nullptr, 80, false},
    {"Empty", L"", 80, false}, {"ZeroCapacity", L"abc", 0, false},
};

class BackendEnvironment : public testing::TestWithParam<EnvCase> {};

TEST_P(BackendEnvironment, CapacityRule) {
    const EnvCase& c = GetParam();
    // A null value removes the variable from the environment, which makes the Missing case.
    ASSERT_TRUE(SetEnvironmentVariableW(L"ORVO_BACKEND_TEST", c.value));
    // The text put in beforehand shows whether a call that finds nothing leaves the output alone.
    std::u16string out = u"unchanged";
    EXPECT_EQ(Sys().GetEnvironmentVariable(u"ORVO_BACKEND_TEST", c.capacity, out), c.found);
    if (c.found)
        EXPECT_EQ(out, std::u16string(reinterpret_cast<const char16_t*>(c.value)));
    else
        EXPECT_EQ(out, u"unchanged");
}

// The case name becomes the last part of the test name, so it has to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, BackendEnvironment, testing::ValuesIn(kEnvCases),
                         [](const testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

// ---- debugger channel, text, windows ----------------------------------------------------------------

ORVO_SCENARIO(DebugLine) {
    Sys().OutputDebugString(u"orvoSetWidth(25)\n");
    Sys().OutputDebugString(u"Caf\u00e9\n");
    return 0;
}

TEST(BackendDebugChannel, LinesArriveInOrderInTheAnsiCodePage) {
    const orvo::wine::ScenarioRun run = orvo::wine::RunScenario("DebugLine");
    ASSERT_TRUE(run.record.finished);
    // Each call arrives as one entry with its newline kept, and the accented letter is the single
    // byte E9, not the two bytes of UTF-8.
    EXPECT_EQ(run.traceLines, (std::vector<std::string>{"orvoSetWidth(25)\n", "Caf\xe9\n"}));
}

TEST(BackendText, WideToAnsiUsesTheSystemCodePage) {
    // The expected bytes below are those of code page 1252, so a system set to another one stops
    // the test here.
    ASSERT_EQ(GetACP(), 1252u);
    char out[16] = {};
    // The count includes the terminator: 4 characters and 1 make 5.
    EXPECT_EQ(Sys().WideToAnsi(u"Caf\u00e9", WC_NO_BEST_FIT_CHARS, out, sizeof out), 5);
    EXPECT_STREQ(out, "Caf\xe9");
    EXPECT_EQ(Sys().WideToAnsi(u"Caf\u00e9", 0, out, 3), 0);  // no room: nothing counts as written
    // Empty text still writes its terminator, so success is 1 and stays distinct from the 0 of a
    // failure.
    EXPECT_EQ(Sys().WideToAnsi(u"", 0, out, sizeof out), 1);
}

TEST(BackendText, WideToMultibyteConvertsAscii) {
    char out[8] = {};
    // Unlike WideToAnsi, this count leaves the terminator out: 4 for Line.
    EXPECT_EQ(Sys().WideToMultibyte(out, u"Line", sizeof out), 4u);
    EXPECT_STREQ(out, "Line");
}

TEST(BackendWindows, PostedMessageArrivesWithItsParameters) {
    // A message-only window is never shown. It belongs to this thread, so the posted message lands
    // in the queue that PeekMessageW reads below.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Sys().PostMessage(window, WM_APP + 7, 25, 0xFFFFFFFFu);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, window, WM_APP + 7, WM_APP + 7, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 25u);
    // The upper half must be zero in a 64-bit process: a value widened as a signed number would
    // arrive with all its bits set.
    EXPECT_EQ(static_cast<uintptr_t>(msg.lParam), 0xFFFFFFFFu);
    DestroyWindow(window);
}

// ---- wave devices ---------------------------------------------------------------------------------------

std::u16string WaveId(int direction, uint32_t device) {
    // The id is fetched in two steps, first its size in bytes and then the text. An error in
    // either step, or a size below one character, gives an empty string.
    uint32_t size = 0;
    if (Sys().WaveMessage(direction, device, orvo::platform::kDrvQueryFunctionInstanceIdSize,
                          reinterpret_cast<uintptr_t>(&size), 0) != 0 ||
        size < 2)
        return {};
    // The size is in bytes and a character takes 2, so the string gets half as many.
    std::u16string id(size / 2, u'\0');
    if (Sys().WaveMessage(direction, device, orvo::platform::kDrvQueryFunctionInstanceId,
                          reinterpret_cast<uintptr_t>(id.data()), size) != 0)
        return {};
    // Cuts the string at its first terminator; otherwise trailing zero characters would make it
    // unequal to the fixture's id.
    id.resize(std::char_traits<char16_t>::length(id.c_str()));
    return id;
}

TEST(BackendWave, DevicesNameTheirEndpoints) {
    ASSERT_EQ(Sys().WaveGetNumDevs(0), std::size(orvo::wine::kRenderEndpoints));
    ASSERT_EQ(Sys().WaveGetNumDevs(1), std::size(orvo::wine::kCaptureEndpoints));
    // Sets make the order of the devices irrelevant. Because the counts are checked first, a
    // repeated id would leave a set too small, and an empty id from a failed query would match
    // nothing.
    std::set<std::u16string> out, in;
    for (uint32_t d = 0; d < Sys().WaveGetNumDevs(0); ++d) out.insert(WaveId(0, d));
    for (uint32_t d = 0; d < Sys().WaveGetNumDevs(1); ++d) in.insert(WaveId(1, d));
    EXPECT_EQ(out, orvo::wine::FixtureIds16(orvo::wine::kRenderEndpoints));
    EXPECT_EQ(in, orvo::wine::FixtureIds16(orvo::wine::kCaptureEndpoints));
}

TEST(BackendWave, OpenAndCloseEveryWaveOutDevice) {
    for (uint32_t d = 0; d < Sys().WaveGetNumDevs(0); ++d) {
        std::unique_ptr<orvo::platform::WaveOutHandle> h;
        ASSERT_EQ(Sys().WaveOutOpen(d, orvo::platform::WaveFormat{}, h), orvo::platform::kMmsyserrNoError) << d;
        ASSERT_TRUE(h);
        EXPECT_EQ(h->Close(), orvo::platform::kMmsyserrNoError);
    }
    std::unique_ptr<orvo::platform::WaveOutHandle> none;
    // A number past the last device must give an error and leave no handle behind.
    EXPECT_NE(Sys().WaveOutOpen(Sys().WaveGetNumDevs(0) + 5, orvo::platform::WaveFormat{}, none), 0u);
    EXPECT_FALSE(none);
}

// ---- the ping process -------------------------------------------------------------------------------------

ORVO_SCENARIO(StartPing) {
    Sys().StartPingProcess();
    return 0;
}

// Windows paths ignore case, so the paths of images and modules are compared in lower case.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

// The host comes from the system folder by its full path, and it loads the
// module that holds the backend by its full path (here the test program), so
// neither is looked up on the search path.
TEST(BackendPing, StartsTheSystemsRundll32OnThisModule) {
    orvo::wine::DebuggeeOptions options;
    // The process to look at is a child of the scenario's process, so its image, command line and
    // modules are recorded only if children are debugged too.
    options.debugChildren = true;
    const orvo::wine::ScenarioRun run = orvo::wine::RunScenario("StartPing", options);
    ASSERT_TRUE(run.record.finished);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring host = std::wstring(system) + L"\\rundll32.exe";
    const std::wstring self = orvo::wine::OwnExecutablePath();
    ASSERT_EQ(run.record.children.size(), 1u);
    EXPECT_EQ(Lower(run.record.children[0].imagePath), Lower(host));
    // Both paths stand in quotes, so a space in either does not split it. The export name follows
    // the second path after a comma, the form in which rundll32 takes its target.
    EXPECT_EQ(run.record.children[0].commandLine, L"\"" + host + L"\" \"" + self + L"\",orvoPing");
    bool loadedSelf = false;
    for (const std::wstring& m : run.record.loadedModules) loadedSelf = loadedSelf || Lower(m) == Lower(self);
    EXPECT_TRUE(loadedSelf) << "rundll32 did not load " << orvo::wine::Narrow(self);
}

}  // namespace
