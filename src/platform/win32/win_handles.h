// Owners for the Windows resources the backend touches: COM interfaces, kernel
// handles, registry keys, C files, memory the platform allocates for us and
// property values. Each one frees exactly once, so an early return anywhere in
// the backend can never leak.
#pragma once

#include <windows.h>
// The headers below build on windows.h.
#include <audioclient.h>
#include <devicetopology.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>
#include <objbase.h>
#include <propidl.h>
#include <propsys.h>
#include <sddl.h>

// The seam's method names are also names of the platform's A/W macros; every
// backend file includes the platform headers through this one, so the seam's
// declarations keep their own names.
#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef GetEnvironmentVariable
#undef OutputDebugString
#undef PostMessage
#undef RegCreateKey
#undef RegOpenKey

#include <cstdio>
#include <memory>
#include <utility>

namespace orvo::platform::win32 {

// A move-only owner of one COM interface reference.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // For out parameters: drops what is held and lends the slot.
    T** Put() noexcept {
        Reset();
        return &p_;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // QueryInterface for another interface of the same object.
    template <class U>
    HRESULT As(ComPtr<U>& out) const noexcept {
        return p_ ? p_->QueryInterface(__uuidof(U), out.PutVoid()) : E_POINTER;
    }

private:
    T* p_ = nullptr;
};

struct HandleCloser {
    void operator()(HANDLE h) const noexcept {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct KeyCloser {
    void operator()(HKEY k) const noexcept { RegCloseKey(k); }
};
using UniqueHkey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

struct FileCloser {
    void operator()(FILE* f) const noexcept { fclose(f); }
};
using UniqueFilePtr = std::unique_ptr<FILE, FileCloser>;

struct LocalFreer {
    void operator()(void* p) const noexcept { LocalFree(p); }
};
using UniqueLocal = std::unique_ptr<void, LocalFreer>;

struct CoTaskMemFreer {
    void operator()(void* p) const noexcept { CoTaskMemFree(p); }
};
using UniqueCoTaskString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

// A PROPVARIANT that is cleared (PropVariantClear) when it goes.
class ScopedPropVariant {
public:
    ScopedPropVariant() noexcept { PropVariantInit(&value_); }
    ScopedPropVariant(const ScopedPropVariant&) = delete;
    ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
    ~ScopedPropVariant() { PropVariantClear(&value_); }

    PROPVARIANT* Receive() noexcept {
        PropVariantClear(&value_);
        return &value_;
    }
    const PROPVARIANT& Get() const noexcept { return value_; }

private:
    PROPVARIANT value_;
};

// The platform's UTF-16 and ours share one representation.
inline const wchar_t* W(const char16_t* s) noexcept { return reinterpret_cast<const wchar_t*>(s); }
inline const char16_t* U(const wchar_t* s) noexcept { return reinterpret_cast<const char16_t*>(s); }

}  // namespace orvo::platform::win32
