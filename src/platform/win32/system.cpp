// The system services of the Windows backend: COM start-up, the registry,
// events, files, the environment, the debugger channel, WinMM, the ping
// process, window messages and text conversion.
#include "platform/win32/win_handles.h"
// The platform headers come first (see win_handles.h).
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/win32/audio_objects.h"

namespace orvo::platform {

namespace win32 {
namespace {

// The commit event is shared by every process on the machine that uses the
// library, and their libraries open it asking full access: Built-in Users get
// generic-all, as those processes rely on. This process's own handle asks only
// for what it uses (wait and pulse) and is not inherited.
constexpr wchar_t kCommitEventSddl[] = L"G:BUD:(A;CIOI;GA;;;BU)";
constexpr wchar_t kCommitEventName[] = L"Global\\ORVOEvent";
constexpr DWORD kCommitEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;

// Every commit and every pass of the monitor thread opens and closes a key:
// the objects are kept for the next key instead of going back to the heap.
class KeyRecycler {
public:
    void* Take(size_t bytes) {
        for (auto& slot : slots_)
            if (void* p = slot.exchange(nullptr, std::memory_order_acquire)) return p;
        return ::operator new(bytes);
    }
    void Give(void* p) {
        for (auto& slot : slots_) {
            void* empty = nullptr;
            if (slot.compare_exchange_strong(empty, p, std::memory_order_release)) return;
        }
        ::operator delete(p);
    }

private:
    std::atomic<void*> slots_[8] = {};
};

constinit KeyRecycler gKeyObjects;

class Win32RegistryKey final : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : key_(key) {}
    static void* operator new(size_t bytes) { return gKeyObjects.Take(bytes); }
    static void operator delete(void* p) { gKeyObjects.Give(p); }
    long GetValue(const char16_t* name, uint32_t typeRestriction, uint32_t* type, void* data, uint32_t& size) override {
        DWORD t = 0;
        DWORD n = size;
        const LSTATUS r = RegGetValueW(key_.get(), nullptr, W(name), typeRestriction, &t, data, &n);
        if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) size = n;
        if (r == ERROR_SUCCESS && type) *type = t;
        return r;
    }
    long SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size) override {
        return RegSetValueExW(key_.get(), W(name), 0, type, static_cast<const BYTE*>(data), size);
    }

private:
    UniqueHkey key_;
};

class Win32Event final : public Event {
public:
    explicit Win32Event(HANDLE h) : h_(h) {}
    bool Set() override { return SetEvent(h_.get()) != 0; }
    bool Reset() override { return ResetEvent(h_.get()) != 0; }
    bool Pulse() override { return PulseEvent(h_.get()) != 0; }
    bool IsSet() override { return WaitForSingleObject(h_.get(), 0) == WAIT_OBJECT_0; }
    HANDLE Handle() const { return h_.get(); }

private:
    UniqueHandle h_;
};

class Win32File final : public File {
public:
    explicit Win32File(FILE* f) : f_(f) {}
    bool Seek(int64_t offsetFromStart) override { return f_ && _fseeki64(f_.get(), offsetFromStart, SEEK_SET) == 0; }
    size_t Read(void* buffer, size_t bytes) override { return f_ ? fread(buffer, 1, bytes, f_.get()) : 0; }
    size_t Write(const void* buffer, size_t bytes) override { return f_ ? fwrite(buffer, 1, bytes, f_.get()) : 0; }
    // _commit is FlushFileBuffers on the descriptor's handle.
    bool Flush() override { return f_ && fflush(f_.get()) == 0 && _commit(_fileno(f_.get())) == 0; }
    bool Close() override { return f_ && fclose(f_.release()) == 0; }

private:
    UniqueFilePtr f_;
};

// A path in the device namespace ("\\.\pipe\...", "\\?\..." aside from
// drive paths) names no ordinary file.
bool IsDevicePath(const char16_t* path) {
    return path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'.' || path[2] == u'?');
}

// Opens a file only when it is a file on a disk: a pipe, a console, another
// device or a directory is refused (the preset calls read and write files, and
// a pipe whose other end never writes would stall them for good).
HANDLE OpenDiskFile(const char16_t* path, DWORD access, DWORD disposition) {
    if (!path) return nullptr;
    HANDLE h = CreateFileW(W(path), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return h;
}

class Win32WaveOut final : public WaveOutHandle {
public:
    explicit Win32WaveOut(HWAVEOUT h) : h_(h) {}
    ~Win32WaveOut() override {
        if (h_) waveOutClose(h_);
    }
    uint32_t Close() override {
        if (!h_) return MMSYSERR_INVALHANDLE;
        return waveOutClose(std::exchange(h_, nullptr));
    }

private:
    HWAVEOUT h_;
};

// The full path of the module that holds this code (the DLL, or a program the
// backend is linked into), however long it is.
std::wstring OwnModulePath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnModulePath), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring SystemDirectory() {
    std::wstring dir(MAX_PATH, L'\0');
    const UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
    if (n == 0 || n >= dir.size()) return {};
    dir.resize(n);
    return dir;
}

class Win32System final : public System {
public:
    void InitComThread() override { CoInitialize(nullptr); }

    bool CreateDeviceEnumerator(Ref<DeviceEnumerator>& out) override {
        ComPtr<IMMDeviceEnumerator> p;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    p.PutVoid())) ||
            !p)
            return false;
        out = WrapEnumerator(std::move(p));
        return true;
    }

    long RegOpenKey(const char16_t* subkey, uint32_t access, std::unique_ptr<RegistryKey>& out) override {
        HKEY key = nullptr;
        const LSTATUS r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(subkey), 0, access, &key);
        if (r == ERROR_SUCCESS) out = std::make_unique<Win32RegistryKey>(key);
        return r;
    }
    long RegCreateKey(const char16_t* subkey, uint32_t access, std::unique_ptr<RegistryKey>& out) override {
        HKEY key = nullptr;
        const LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(subkey), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                          nullptr, &key, nullptr);
        if (r == ERROR_SUCCESS) out = std::make_unique<Win32RegistryKey>(key);
        return r;
    }

    std::shared_ptr<Event> CreateCommitEvent() override {
        PSECURITY_DESCRIPTOR raw = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kCommitEventSddl, SDDL_REVISION_1, &raw, nullptr))
            return nullptr;
        UniqueLocal descriptor(raw);
        SECURITY_ATTRIBUTES sa{sizeof sa, descriptor.get(), FALSE};
        HANDLE h = CreateEventExW(&sa, kCommitEventName, CREATE_EVENT_MANUAL_RESET, kCommitEventAccess);
        if (!h) return nullptr;
        return std::make_shared<Win32Event>(h);
    }
    std::shared_ptr<Event> CreateLocalEvent() override {
        HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!h) return nullptr;
        return std::make_shared<Win32Event>(h);
    }
    bool WaitAny(Event* const* events, size_t count, uint32_t timeoutMs) override {
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return true;
        for (size_t i = 0; i < count; ++i) handles[i] = static_cast<Win32Event*>(events[i])->Handle();
        static_assert(kWaitForever == INFINITE);
        return WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, timeoutMs) != WAIT_TIMEOUT;
    }

    std::unique_ptr<File> OpenFile(const char16_t* path, const char* mode) override {
        if (!path || !mode) return nullptr;
        const std::string m(mode);
        DWORD access = 0, disposition = OPEN_EXISTING;
        int flags = _O_BINARY;
        if (m == "rb") {
            access = GENERIC_READ;
            flags |= _O_RDONLY;
        } else if (m == "rb+" || m == "r+b") {
            access = GENERIC_READ | GENERIC_WRITE;
            flags |= _O_RDWR;
        } else if (m == "wb") {
            access = GENERIC_WRITE;
            disposition = CREATE_ALWAYS;
            flags |= _O_WRONLY;
        } else if (m == "wb+" || m == "w+b") {
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = CREATE_ALWAYS;
            flags |= _O_RDWR;
        } else {
            return nullptr;
        }
        UniqueHandle file(OpenDiskFile(path, access, disposition));
        if (!file) return nullptr;
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), flags);
        if (fd == -1) return nullptr;
        file.release();  // the descriptor owns the handle now
        FILE* f = _fdopen(fd, mode);
        if (!f) {
            _close(fd);
            return nullptr;
        }
        return std::make_unique<Win32File>(f);
    }
    CreateDirectoryResult CreateDirectory(const char16_t* path) override {
        if (CreateDirectoryW(W(path), nullptr)) return CreateDirectoryResult::Created;
        return GetLastError() == ERROR_ALREADY_EXISTS ? CreateDirectoryResult::AlreadyExists
                                                      : CreateDirectoryResult::Failed;
    }
    bool CopyFile(const char16_t* from, const char16_t* to, bool failIfExists) override {
        // Both ends must be files on a disk: a pipe or a device is refused before the copy.
        if (!UniqueHandle(OpenDiskFile(from, GENERIC_READ, OPEN_EXISTING))) return false;
        if (GetFileAttributesW(W(to)) != INVALID_FILE_ATTRIBUTES || IsDevicePath(to)) {
            if (!UniqueHandle(OpenDiskFile(to, FILE_READ_ATTRIBUTES, OPEN_EXISTING))) return false;
        }
        return CopyFileW(W(from), W(to), failIfExists ? TRUE : FALSE) != 0;
    }
    bool DeleteFile(const char16_t* path) override { return DeleteFileW(W(path)) != 0; }
    bool CreateTemporaryFile(const char16_t* folder, std::u16string& path) override {
        if (!folder) return false;
        wchar_t name[MAX_PATH];
        if (GetTempFileNameW(W(folder), L"~ov", 0, name) == 0) return false;
        path.assign(reinterpret_cast<const char16_t*>(name));
        return true;
    }
    bool MoveFileReplacing(const char16_t* from, const char16_t* to) override {
        if (!from || !to) return false;
        // What the move replaces must be a file on a disk: a pipe, a device or
        // a folder in its place stays as it is.
        if (GetFileAttributesW(W(to)) != INVALID_FILE_ATTRIBUTES || IsDevicePath(to)) {
            if (!UniqueHandle(OpenDiskFile(to, FILE_READ_ATTRIBUTES, OPEN_EXISTING))) return false;
        }
        return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool GetEnvironmentVariable(const char16_t* name, size_t capacity, std::u16string& out) override {
        // No value is longer than 32767 units, so a larger buffer is never needed.
        const DWORD units = static_cast<DWORD>(capacity < 32768 ? capacity : 32768);
        if (units == 0) return false;
        std::u16string buffer(units, u'\0');
        const DWORD n = GetEnvironmentVariableW(W(name), reinterpret_cast<wchar_t*>(buffer.data()), units);
        // 0: missing or empty; capacity or more: the size it would need, so too long.
        if (n == 0 || n >= capacity) return false;
        buffer.resize(n);
        out = std::move(buffer);
        return true;
    }

    void OutputDebugString(const char16_t* line) override { OutputDebugStringW(W(line)); }
    uint32_t TickCount() override { return timeGetTime(); }

    uint32_t WaveGetNumDevs(int direction) override {
        return direction == 0 ? waveOutGetNumDevs() : waveInGetNumDevs();
    }
    uint32_t WaveMessage(int direction, uint32_t device, uint32_t message, uintptr_t param1,
                         uintptr_t param2) override {
        if (direction == 0)
            return waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(device)), message, param1, param2);
        return waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(device)), message, param1, param2);
    }
    uint32_t WaveOutOpen(uint32_t device, const WaveFormat& format, std::unique_ptr<WaveOutHandle>& out) override {
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = format.formatTag;
        wfx.nChannels = format.channels;
        wfx.nSamplesPerSec = format.samplesPerSec;
        wfx.nAvgBytesPerSec = format.avgBytesPerSec;
        wfx.nBlockAlign = format.blockAlign;
        wfx.wBitsPerSample = format.bitsPerSample;
        wfx.cbSize = format.cbSize;
        HWAVEOUT h = nullptr;
        const MMRESULT r = waveOutOpen(&h, device, &wfx, 0, 0, CALLBACK_NULL);
        if (r == MMSYSERR_NOERROR) out = std::make_unique<Win32WaveOut>(h);
        return r;
    }

    // rundll32 is named by its full path in the system folder, and this module
    // by its own full path, so nothing is looked up on the search path or in
    // the client's current folder, where a planted copy could be waiting.
    void StartPingProcess() override {
        const std::wstring systemDir = SystemDirectory();
        const std::wstring module = OwnModulePath();
        if (systemDir.empty() || module.empty()) return;
        const std::wstring host = systemDir + L"\\rundll32.exe";
        std::wstring commandLine = L"\"" + host + L"\" \"" + module + L"\",orvoPing";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(host.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, systemDir.c_str(),
                            &si, &pi))
            return;
        UniqueHandle process(pi.hProcess);
        UniqueHandle thread(pi.hThread);
    }

    void PostMessage(WindowHandle window, uint32_t message, uintptr_t wparam, uintptr_t lparam) override {
        PostMessageW(static_cast<HWND>(window), message, wparam, lparam);
    }

    int WideToAnsi(const char16_t* src, uint32_t flags, char* dst, int dstSize) override {
        const int n = WideCharToMultiByte(CP_ACP, flags, W(src), -1, dst, dstSize, nullptr, nullptr);
        // A UTF-8 system code page takes no conversion flags at all.
        if (n == 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS)
            return WideCharToMultiByte(CP_ACP, 0, W(src), -1, dst, dstSize, nullptr, nullptr);
        return n;
    }
    size_t WideToMultibyte(char* dst, const char16_t* src, size_t dstSize) override {
        return wcstombs(dst, W(src), dstSize);
    }
};

}  // namespace
}  // namespace win32

namespace {
// Made while the module loads (no first-use guard) and used until the module goes.
win32::Win32System* const gSystem = new win32::Win32System();
}  // namespace

System& Sys() { return *gSystem; }

}  // namespace orvo::platform
