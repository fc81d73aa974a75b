// Threads and locks behind the seam.
//
// The library is loaded and unloaded by its host, possibly many times in one
// process. The Windows build therefore uses the platform's own primitives (slim
// reader/writer locks, CreateThread): the statically linked threading runtime
// behind std::thread and std::mutex keeps a thread handle and an event per
// load/unload cycle, and its thread exit runs code of this module. The Linux
// build uses the standard library's.
//
// The locks meet the standard's Lockable (and SharedLockable) requirements, so
// std::lock_guard, std::unique_lock and std::shared_lock work with them.
#pragma once

#include <cstdint>
#include <functional>

#if defined(_WIN32)
#include <atomic>
#else
#include <mutex>
#include <shared_mutex>
#include <thread>
#endif

namespace orvo::platform {

#if defined(_WIN32)

// A slim reader/writer lock (SRWLOCK); needs no handle and no clean-up.
class SharedMutex {
public:
    constexpr SharedMutex() noexcept = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;
    void lock_shared() noexcept;
    bool try_lock_shared() noexcept;
    void unlock_shared() noexcept;

private:
    void* srw_ = nullptr;  // SRWLOCK_INIT
};

class Mutex {
public:
    constexpr Mutex() noexcept = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() noexcept { lock_.lock(); }
    bool try_lock() noexcept { return lock_.try_lock(); }
    void unlock() noexcept { lock_.unlock(); }

private:
    SharedMutex lock_;
};

uint64_t CurrentThreadId() noexcept;

class RecursiveMutex {
public:
    constexpr RecursiveMutex() noexcept = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() noexcept {
        const uint64_t self = CurrentThreadId();
        if (owner_.load(std::memory_order_relaxed) != self) {
            lock_.lock();
            owner_.store(self, std::memory_order_relaxed);
        }
        ++depth_;
    }
    bool try_lock() noexcept {
        const uint64_t self = CurrentThreadId();
        if (owner_.load(std::memory_order_relaxed) != self) {
            if (!lock_.try_lock()) return false;
            owner_.store(self, std::memory_order_relaxed);
        }
        ++depth_;
        return true;
    }
    void unlock() noexcept {
        if (--depth_ != 0) return;
        owner_.store(0, std::memory_order_relaxed);
        lock_.unlock();
    }

private:
    Mutex lock_;
    // Only the owner writes it, and a thread compares it only with its own id.
    std::atomic<uint64_t> owner_{0};
    uint32_t depth_ = 0;
};

#else

using Mutex = std::mutex;
using SharedMutex = std::shared_mutex;
using RecursiveMutex = std::recursive_mutex;

uint64_t CurrentThreadId() noexcept;

#endif

// One word per thread, 0 on every thread until that thread sets it. Made at
// namespace scope, so that it exists before any thread of the library. (On
// Windows a slot of the platform's thread-local storage: thread_local goes
// through the threading runtime there.)
class ThreadWord {
public:
    ThreadWord() noexcept;
    ~ThreadWord();
    ThreadWord(const ThreadWord&) = delete;
    ThreadWord& operator=(const ThreadWord&) = delete;

    uintptr_t Get() const noexcept;
    void Set(uintptr_t value) noexcept;

private:
    uint32_t slot_ = 0;
    bool valid_ = false;
};

// Whether the handler that runs when the library is unloaded, or when the
// process exits, may wait for a thread to end. Not on Windows, where it runs
// under the loader lock: a thread cannot finish ending while that is held.
#if defined(_WIN32)
inline constexpr bool kMayWaitForThreadsAtUnload = false;
#else
inline constexpr bool kMayWaitForThreadsAtUnload = true;
#endif

// A thread of the library. While it runs it holds its own reference to this
// module, given up only after its last instruction here (on Windows it leaves
// through FreeLibraryAndExitThread), so a host that unloads the library without
// shutting it down never unmaps code a thread still runs. Dropping a Thread
// object (or Release) never waits and never ends the thread; Join waits.
class Thread {
public:
    Thread() noexcept = default;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { Release(); }

    // False when the thread could not be started.
    static bool Start(std::function<void()> body, Thread& out);

    bool Joinable() const noexcept;
    // Whether the calling thread is this one.
    bool IsCurrent() const noexcept;
    // Waits until the thread has ended, then lets the object go.
    void Join() noexcept;
    // Lets the object go without waiting; the thread runs on.
    void Release() noexcept;

private:
#if defined(_WIN32)
    void* handle_ = nullptr;
    uint64_t id_ = 0;
#else
    std::thread thread_;
#endif
};

}  // namespace orvo::platform
