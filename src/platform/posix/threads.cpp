// Threads of the Linux build: the standard library's, with the module kept
// loaded while a thread of it runs.
#include "platform/threads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <system_error>
#include <utility>

namespace orvo::platform {

namespace {

// A reference to the shared object this code is in (none in a program the
// library is linked into, which is never unloaded).
void* PinThisModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&PinThisModule), &info) || !info.dli_fname) return nullptr;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

// Given up when the thread ends. The C library keeps a module whose
// thread-local destructors are still to run loaded until they have run, so
// the code of this destructor is still there while it drops the reference.
struct ModulePin {
    void* handle = nullptr;
    ~ModulePin() {
        if (handle) dlclose(handle);
    }
};
thread_local ModulePin tPin;

}  // namespace

uint64_t CurrentThreadId() noexcept { return static_cast<uint64_t>(pthread_self()); }

static_assert(sizeof(pthread_key_t) <= sizeof(uint32_t));

ThreadWord::ThreadWord() noexcept {
    pthread_key_t key{};
    valid_ = pthread_key_create(&key, nullptr) == 0;
    slot_ = valid_ ? static_cast<uint32_t>(key) : 0;
}

ThreadWord::~ThreadWord() {
    if (valid_) pthread_key_delete(static_cast<pthread_key_t>(slot_));
}

uintptr_t ThreadWord::Get() const noexcept {
    return valid_ ? reinterpret_cast<uintptr_t>(pthread_getspecific(static_cast<pthread_key_t>(slot_))) : 0;
}

void ThreadWord::Set(uintptr_t value) noexcept {
    if (valid_) pthread_setspecific(static_cast<pthread_key_t>(slot_), reinterpret_cast<void*>(value));
}

Thread::Thread(Thread&& other) noexcept : thread_(std::move(other.thread_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Release();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

bool Thread::Start(std::function<void()> body, Thread& out) {
    // Taken before the thread exists: the host may unload the library the
    // moment this call returns.
    void* pin = PinThisModule();
    try {
        std::thread thread([pin, body = std::move(body)] {
            tPin.handle = pin;
            body();
        });
        out.Release();
        out.thread_ = std::move(thread);
    } catch (const std::system_error&) {
        if (pin) dlclose(pin);
        return false;
    }
    return true;
}

bool Thread::Joinable() const noexcept { return thread_.joinable(); }

bool Thread::IsCurrent() const noexcept { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

void Thread::Join() noexcept {
    if (!thread_.joinable()) return;
    if (IsCurrent()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

void Thread::Release() noexcept {
    if (thread_.joinable()) thread_.detach();
}

}  // namespace orvo::platform
