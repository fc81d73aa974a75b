// How the processes of a prepared prefix share one machine: the Windows form
// of the shared simulated machine of the Linux build.
//
// The machine lives in C:\ProgramData\OrvoStandin\machine.json (the machine
// file format with a "generation" that every change raises). A change is made
// while holding the named mutex "OrvoStandinMachineLock", written to a
// temporary file and moved over the old one, and announced by setting the
// event "OrvoStandinMachine.<pid>" of every process listed (by an empty file
// named after its process id) in machine.d\. Each process's stand-in waits on
// its own auto-reset event on a thread of its own, so an announcement made
// while it is busy is kept until it looks again; a listed process that has
// gone is dropped from the list by the next announcement.
//
// A process that opens the audio path (WinMM asking for the enumerator: the
// ping does) announces that by setting the event "OrvoStandinReopen.<pid>" of
// every listed process: each then makes the channel configurations it set
// since the endpoints' formats, as the audio engine takes up a driver's new
// speaker layout when a stream is opened.
//
// Header-only: the stand-in, the Windows tests and `orvoctl.exe sim` use it.
#pragma once

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

namespace orvo::standin::channel {

inline std::wstring Folder() { return L"C:\\ProgramData\\OrvoStandin"; }
inline std::wstring MachinePath() { return Folder() + L"\\machine.json"; }
inline std::wstring ListFolder() { return Folder() + L"\\machine.d"; }
inline std::wstring EventName(DWORD pid) { return L"OrvoStandinMachine." + std::to_wstring(pid); }
inline std::wstring ReopenEventName(DWORD pid) { return L"OrvoStandinReopen." + std::to_wstring(pid); }

// The named mutex held for the lifetime of the object.
class Lock {
public:
    Lock() : mutex_(CreateMutexW(nullptr, FALSE, L"OrvoStandinMachineLock")) {
        // A holder that died leaves the mutex abandoned; the file it wrote is
        // whole either way (it is replaced by a move).
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~Lock() {
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return mutex_ != nullptr; }

private:
    HANDLE mutex_;
};

// Reads a whole file, sharing it fully: a reader never keeps a writer from
// replacing the file.
inline std::optional<std::string> ReadWholeFile(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    bool ok = true;
    while ((ok = ::ReadFile(f, buffer, sizeof buffer, &n, nullptr) != FALSE) && n > 0) text.append(buffer, n);
    CloseHandle(f);
    if (!ok) return std::nullopt;
    return text;
}

inline std::optional<std::string> ReadMachine() { return ReadWholeFile(MachinePath()); }

// Replaces the machine file as a whole (call with the lock held).
inline bool WriteMachine(const std::string& text) {
    CreateDirectoryW(Folder().c_str(), nullptr);
    const std::wstring path = MachinePath();
    const std::wstring tmp = path + L".~" + std::to_wstring(GetCurrentProcessId());
    FILE* f = _wfopen(tmp.c_str(), L"wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) {
        DeleteFileW(tmp.c_str());
        return false;
    }
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(tmp.c_str());
        return false;
    }
    return true;
}

// Wakes every listed process (this one included).
inline void Announce() {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((ListFolder() + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD pid = static_cast<DWORD>(wcstoul(name.c_str(), nullptr, 10));
        HANDLE event = pid ? OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(pid).c_str()) : nullptr;
        if (event) {
            SetEvent(event);
            CloseHandle(event);
        } else {
            DeleteFileW((ListFolder() + L"\\" + name).c_str());
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Tells every listed process that the audio path was opened again.
inline void AnnounceReopen() {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((ListFolder() + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const DWORD pid = static_cast<DWORD>(wcstoul(found.cFileName, nullptr, 10));
        HANDLE event = pid ? OpenEventW(EVENT_MODIFY_STATE, FALSE, ReopenEventName(pid).c_str()) : nullptr;
        if (event) {
            SetEvent(event);
            CloseHandle(event);
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// This process's event for AnnounceReopen; null when it cannot be made.
inline HANDLE ListenForReopen() {
    return CreateEventW(nullptr, FALSE, FALSE, ReopenEventName(GetCurrentProcessId()).c_str());
}

// This process's event, listed for announcements; null when it cannot be made.
inline HANDLE Listen() {
    const DWORD pid = GetCurrentProcessId();
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, EventName(pid).c_str());
    if (!event) return nullptr;
    CreateDirectoryW(Folder().c_str(), nullptr);
    CreateDirectoryW(ListFolder().c_str(), nullptr);
    HANDLE entry = CreateFileW((ListFolder() + L"\\" + std::to_wstring(pid)).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (entry == INVALID_HANDLE_VALUE) {
        CloseHandle(event);
        return nullptr;
    }
    CloseHandle(entry);
    return event;
}

}  // namespace orvo::standin::channel
