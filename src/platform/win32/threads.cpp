// Threads and locks of the Windows build, on the platform's own primitives.
#include "platform/win32/win_handles.h"
// The platform headers come first (see win_handles.h).
#include <new>
#include <utility>

#include "platform/threads.h"

namespace orvo::platform {

// Implements locks, per-thread words and threads on Win32 calls. A lock lives in a plain pointer
// field reinterpreted as an SRWLOCK, so the two sizes must match. Start hands a new thread its
// body and a module reference in one heap record; ThreadMain runs the body, frees the record and
// gives the reference back as it exits. Join waits for that exit, then closes the handle.
static_assert(sizeof(SRWLOCK) == sizeof(void*));

namespace {

PSRWLOCK Srw(void*& p) noexcept { return reinterpret_cast<PSRWLOCK>(&p); }

struct StartInfo {
    std::function<void()> body;
    HMODULE module;
};

DWORD WINAPI ThreadMain(void* param) {
    auto* start = static_cast<StartInfo*>(param);
    const HMODULE module = start->module;
    start->body();
    // Deleted by hand because the exit call never returns; whatever the body captured is destroyed
    // on this thread, while the module is still loaded.
    delete start;
    // The module may go with this reference; nothing of it runs after the call.
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace

// Not recursive: a thread that already holds the lock in either mode blocks forever here.
void SharedMutex::lock() noexcept { AcquireSRWLockExclusive(Srw(srw_)); }
bool SharedMutex::try_lock() noexcept { return TryAcquireSRWLockExclusive(Srw(srw_)) != 0; }
void SharedMutex::unlock() noexcept { ReleaseSRWLockExclusive(Srw(srw_)); }
void SharedMutex::lock_shared() noexcept { AcquireSRWLockShared(Srw(srw_)); }
bool SharedMutex::try_lock_shared() noexcept { return TryAcquireSRWLockShared(Srw(srw_)) != 0; }
void SharedMutex::unlock_shared() noexcept { ReleaseSRWLockShared(Srw(srw_)); }

uint64_t CurrentThreadId() noexcept { return GetCurrentThreadId(); }

ThreadWord::ThreadWord() noexcept {
    const DWORD slot = TlsAlloc();
    valid_ = slot != TLS_OUT_OF_INDEXES;
    // Slot 0 is one TlsAlloc can hand out, so valid_ alone tells failure apart.
    slot_ = valid_ ? slot : 0;
}

ThreadWord::~ThreadWord() {
    if (valid_) TlsFree(slot_);
}

uintptr_t ThreadWord::Get() const noexcept { return valid_ ? reinterpret_cast<uintptr_t>(TlsGetValue(slot_)) : 0; }

void ThreadWord::Set(uintptr_t value) noexcept {
    if (valid_) TlsSetValue(slot_, reinterpret_cast<void*>(value));
}

Thread::Thread(Thread&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), id_(std::exchange(other.id_, 0)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = std::exchange(other.handle_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

bool Thread::Start(std::function<void()> body, Thread& out) {
    HMODULE module = nullptr;
    // The thread's own reference, taken before it exists: the host may unload
    // the library the moment this call returns.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadMain), &module))
        return false;
    auto* start = new (std::nothrow) StartInfo{std::move(body), module};
    if (!start) {
        FreeLibrary(module);
        return false;
    }
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, ThreadMain, start, 0, &id);
    if (!handle) {
        // ThreadMain will not run, so the record and the module reference are still owned here.
        delete start;
        FreeLibrary(module);
        return false;
    }
    // Reached only once the new thread exists, so a failed start leaves `out` as it was. A thread
    // that `out` held before runs on; only its handle is closed.
    out.Release();
    out.handle_ = handle;
    out.id_ = id;
    return true;
}

bool Thread::Joinable() const noexcept { return handle_ != nullptr; }

bool Thread::IsCurrent() const noexcept { return handle_ && id_ == GetCurrentThreadId(); }

void Thread::Join() noexcept {
    if (!handle_) return;
    // A thread waiting on its own handle would never wake, so a join from inside the body just
    // drops the handle.
    if (!IsCurrent()) WaitForSingleObject(handle_, INFINITE);
    Release();
}

void Thread::Release() noexcept {
    if (HANDLE h = std::exchange(handle_, nullptr)) CloseHandle(h);
    id_ = 0;
}

}  // namespace orvo::platform
