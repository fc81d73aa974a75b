// Keeping the module of the simulated machine loaded once it runs threads of
// its own (the machine is linked into the Linux library, and into the Wine
// tests' stand-in server).
// Before the platform headers, whose macros would rename its declarations.
#include "platform/sim/sim_internal.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>

namespace orvo::sim::detail {

void KeepModuleLoaded() {
    static std::atomic<bool> kept{false};
    if (kept.exchange(true)) return;
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &self);
#else
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &info) || !info.dli_fname) return;
    // Only promotes the object already loaded (none when the machine is linked
    // into a program); the reference is never given back.
    dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

}  // namespace orvo::sim::detail
