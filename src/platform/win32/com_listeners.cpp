/*
 * Turns plain listener pointers into COM callback objects and passes what the platform reports on
 * to them. The three exported functions share one template, which searches a list kept per wrapper
 * type and adds a wrapper when the listener has none. Asking again with the same listener
 * therefore yields the same pointer, which lets a caller unregister exactly what it registered.
 * The callbacks take no lock here, translate COM types to the core's, and return S_OK whatever the
 * listener does.
 */
#include "platform/win32/com_listeners.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/threads.h"
#include "platform/win32/win_handles.h"

namespace orvo::platform::win32 {

namespace {

// The IUnknown part every wrapper shares. The count starts at the wrapper's own
// reference and the object is never deleted, whatever the count says.
template <class Interface, class Listener>
class ListenerObject : public Interface {
public:
    explicit ListenerObject(Listener* listener) : listener_(listener) {}
    ListenerObject(const ListenerObject&) = delete;
    ListenerObject& operator=(const ListenerObject&) = delete;
    virtual ~ListenerObject() = default;

    Listener* Target() const { return listener_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Only the wrapped interface itself and IUnknown are answered; for other ids the caller
        // gets E_NOINTERFACE and the null stored above.
        if (!IsEqualIID(iid, __uuidof(Interface)) && !IsEqualIID(iid, __uuidof(IUnknown))) return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    // fetch_add yields the old value, so the first AddRef on a new wrapper returns 2.
    ULONG STDMETHODCALLTYPE AddRef() override { return count_.fetch_add(1) + 1; }
    // Reaching 0 triggers nothing: the pointer stays usable and a later AddRef counts from 0 to 1
    // again.
    ULONG STDMETHODCALLTYPE Release() override { return count_.fetch_sub(1) - 1; }

protected:
    // Borrowed, and called without a null check, so the listener must outlive the wrapper.
    Listener* const listener_;

private:
    std::atomic<ULONG> count_{1};
};

class VolumeCallback final : public ListenerObject<IAudioEndpointVolumeCallback, VolumeListener> {
public:
    using ListenerObject::ListenerObject;
    // The notification data is dropped; the listener learns only that something changed.
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA) override {
        listener_->OnVolumeNotify();
        return S_OK;
    }
};

class ControlCallback final : public ListenerObject<IControlChangeNotify, ControlListener> {
public:
    using ListenerObject::ListenerObject;
    HRESULT STDMETHODCALLTYPE OnNotify(DWORD, LPCGUID) override {
        listener_->OnControlNotify();
        return S_OK;
    }
};

class NotificationClient final : public ListenerObject<IMMNotificationClient, DeviceListener> {
public:
    using ListenerObject::ListenerObject;
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR id, DWORD newState) override {
        listener_->OnDeviceStateChanged(U(id), newState);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR id) override {
        listener_->OnDeviceAdded(U(id));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR id) override {
        listener_->OnDeviceRemoved(U(id));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) override {
        // The casts keep the numeric values, so both sets of enumerators must agree;
        // published_ids.cpp asserts that at compile time.
        listener_->OnDefaultDeviceChanged(static_cast<Flow>(flow), static_cast<Role>(role), U(id));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR id, const PROPERTYKEY key) override {
        PropertyKey k;
        k.fmtid.data1 = key.fmtid.Data1;
        k.fmtid.data2 = key.fmtid.Data2;
        k.fmtid.data3 = key.fmtid.Data3;
        for (int i = 0; i < 8; ++i) k.fmtid.data4[i] = key.fmtid.Data4[i];
        k.pid = key.pid;
        listener_->OnPropertyValueChanged(U(id), k);
        return S_OK;
    }
};

// One wrapper per listener, for the life of the process. The core has a
// handful of static listeners, so a short list searched under a lock is enough.
template <class Wrapper, class Listener>
Wrapper* WrapperFor(Listener* listener) {
    // Null gets no wrapper, which is what lets the callbacks use their listener unchecked.
    if (!listener) return nullptr;
    // Both are constant-initialised: no first-use guard. The list is made
    // under the lock and outlives every static destructor.
    static platform::Mutex lock;
    static std::vector<Wrapper*>* made = nullptr;
    // Held over both search and insertion, so two threads asking first for one listener cannot
    // each make a wrapper.
    std::lock_guard hold(lock);
    if (!made) made = new std::vector<Wrapper*>();
    for (Wrapper* w : *made)
        if (w->Target() == listener) return w;
    // The list stores pointers, so its growth never moves a wrapper already handed out.
    made->push_back(new Wrapper(listener));
    return made->back();
}

}  // namespace

IAudioEndpointVolumeCallback* VolumeCallbackFor(VolumeListener* listener) {
    return WrapperFor<VolumeCallback>(listener);
}

IControlChangeNotify* ControlCallbackFor(ControlListener* listener) { return WrapperFor<ControlCallback>(listener); }

IMMNotificationClient* NotificationClientFor(DeviceListener* listener) {
    return WrapperFor<NotificationClient>(listener);
}

}  // namespace orvo::platform::win32
