// The stop requests of a command that runs until it is told to end.
#include <thread>

#include "tool.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace orvoctl {

namespace {

void (*gOnStop)() = nullptr;

#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD) {
    if (gOnStop) gOnStop();
    return TRUE;
}
#endif

}  // namespace

void OnStopSignals(void (*onStop)()) {
    gOnStop = onStop;
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    // Blocked before the library's threads start, which inherit the mask: only
    // the thread below takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        if (gOnStop) gOnStop();
    }).detach();
#endif
}

}  // namespace orvoctl
