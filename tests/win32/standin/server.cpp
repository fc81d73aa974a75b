// The in-process server: the class object of the stand-in enumerator, handed
// out for the stand-in's own class id and for the enumerator's (a prefix
// points the one at the other with TreatAs, see make-prefix.sh).
//
// Wine's WinMM builds its wave devices on the platform's own enumerator and
// its audio clients, which the stand-in has not got. A request that comes
// from winmm.dll (found on the calling stack) is therefore served by the
// system's mmdevapi.dll, loaded by path: WinMM keeps Wine's devices while
// every other caller sees the machine. Such a request is also where a
// process opens the audio path again (the ping): the other processes hear of
// it (machine_channel.h).
#include <windows.h>

#include <atomic>

#include "com_objects.h"
#include "machine_channel.h"
#include "platform/sim/sim_machine.h"
#include "standin_ids.h"

namespace {

using namespace orvo::standin;

bool CalledFromWinmm() {
    HMODULE winmm = GetModuleHandleW(L"winmm.dll");
    if (!winmm) return false;
    void* frames[62];
    const USHORT n = RtlCaptureStackBackTrace(0, 62, frames, nullptr);
    for (USHORT i = 0; i < n; ++i) {
        HMODULE owner = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(frames[i]), &owner) &&
            owner == winmm)
            return true;
    }
    return false;
}

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

HRESULT SystemClassObject(REFIID iid, void** out) {
    static GetClassObjectFn get = [] {
        wchar_t path[MAX_PATH];
        const UINT n = GetSystemDirectoryW(path, MAX_PATH);
        if (n == 0 || n + 14 >= MAX_PATH) return GetClassObjectFn{};
        lstrcatW(path, L"\\mmdevapi.dll");
        HMODULE system = LoadLibraryW(path);  // kept for the life of the process
        if (!system) return GetClassObjectFn{};
        // GetProcAddress returns a generic function pointer; this one has the known signature.
        return reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(system, "DllGetClassObject")));
    }();
    if (!get) return CLASS_E_CLASSNOTAVAILABLE;
    return get(kClsidMMDeviceEnumerator, iid, out);
}

// One static class object; its count never frees it.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid != kIidUnknown && iid != kIidClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return CreateEnumerator(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != kClsidStandin && clsid != kClsidMMDeviceEnumerator) return CLASS_E_CLASSNOTAVAILABLE;
    if (CalledFromWinmm()) {
        orvo::standin::channel::AnnounceReopen();
        return SystemClassObject(iid, out);
    }
    static Factory factory;
    return factory.QueryInterface(iid, out);
}

// How often the machine was called for one operation of the platform seam
// (sim::Op) in this process, whoever called: the tests learn from it which of
// the Windows backend's wrappers the library went through. Not part of any
// platform interface.
extern "C" __declspec(dllexport) uint32_t STDAPICALLTYPE OrvoStandinCalls(uint32_t op) {
    if (op >= static_cast<uint32_t>(orvo::sim::Op::kCount)) return 0;
    return orvo::sim::Machine::Get().Calls(static_cast<orvo::sim::Op>(op));
}

// The machine's threads run for the life of the process: never unloaded.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
