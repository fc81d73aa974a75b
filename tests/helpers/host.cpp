// A host that loads the shared library at run time (dlopen), as a plug-in
// host does, and leaves it in one of the ways a host can:
//
//   host <library> unload             init, dlclose without orvoFree (on a second
//                                     thread, with a time limit), then load, init,
//                                     free and unload again; exits 0
//   host <library> exit               init, then exit(42) without orvoFree
//   host <library> exit-thread        init, then exit(42) from another thread
//   host <library> exit-after-unload  init, dlclose without orvoFree, exit(42)
//
// Every start-up registers a callback. A step that fails exits with 1; an
// unload that does not return within the limit exits with 3.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "orvocomm.h"

namespace {

using namespace std::chrono_literals;

constexpr int kExitCode = 42;

using Call0 = uint32_t (*)();
using RegisterCallback = uint32_t (*)(orvo_notify_callback, void*, uint32_t);

void IgnoreCode(void*, uint32_t, uint32_t) {}

[[noreturn]] void Fail(const std::string& what) {
    std::printf("failed: %s\n", what.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

// Loads the library and brings it up with a callback registered.
void* LoadAndInit(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) Fail(std::string("dlopen: ") + dlerror());
    auto init = reinterpret_cast<Call0>(dlsym(lib, "orvoInit"));
    auto reg = reinterpret_cast<RegisterCallback>(dlsym(lib, "orvoRegisterNotificationCallback"));
    if (!init || !reg) Fail("dlsym");
    if (init() != 0) Fail("orvoInit");
    if (reg(IgnoreCode, nullptr, 0) != 0) Fail("orvoRegisterNotificationCallback");
    return lib;
}

// dlclose on a thread of its own, waited for with a limit.
void UnloadWithinLimit(void* lib) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread unloader([&] {
        dlclose(lib);
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, 20s, [&] { return done; })) {
        std::printf("failed: dlclose did not return\n");
        std::fflush(stdout);
        std::_Exit(3);
    }
    lock.unlock();
    unloader.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) Fail("usage: host <library> unload|exit|exit-thread|exit-after-unload");
    const char* path = argv[1];
    const std::string mode = argv[2];
    void* lib = LoadAndInit(path);
    if (mode == "unload") {
        UnloadWithinLimit(lib);
        // Its threads still run, so it must still be mapped.
        void* mapped = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (!mapped) Fail("the library was unmapped while its threads ran");
        dlclose(mapped);
        // The library is still up (its monitor thread kept it loaded): a new
        // load finds it, and orvoFree takes it down.
        void* again = LoadAndInit(path);
        auto free = reinterpret_cast<Call0>(dlsym(again, "orvoFree"));
        if (!free || free() != 0) Fail("orvoFree");
        if (free() != ORVO_ERROR) Fail("a second orvoFree");
        UnloadWithinLimit(again);
        std::printf("done\n");
        return 0;
    }
    if (mode == "exit") std::exit(kExitCode);
    if (mode == "exit-thread") {
        std::thread exiter([] { std::exit(kExitCode); });
        exiter.join();
        return 1;  // not reached: the process ends while this thread waits
    }
    if (mode == "exit-after-unload") {
        dlclose(lib);
        std::exit(kExitCode);
    }
    Fail("unknown mode " + mode);
}
