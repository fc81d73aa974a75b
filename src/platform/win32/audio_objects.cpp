/*
 * Adapts the Windows audio COM objects to the library's own reference-counted interfaces. Control
 * enters through WrapEnumerator; from the enumerator a caller reaches devices, and from a device
 * its properties, its endpoint volume and its topology of connectors and parts, each step
 * returning a new adapter. An adapter holds one COM pointer and turns an HRESULT into a bool,
 * writing its output arguments only on success. Listeners are passed to the platform as the COM
 * callback objects that the com_listeners functions supply.
 */
#include "platform/win32/audio_objects.h"

#include "platform/win32/com_listeners.h"

namespace orvo::platform::win32 {

// Copied field by field, with no change of byte order, so FromWinGuid gives back the same value.
GUID ToWinGuid(const Guid& g) {
    GUID w;
    w.Data1 = g.data1;
    w.Data2 = g.data2;
    w.Data3 = g.data3;
    for (int i = 0; i < 8; ++i) w.Data4[i] = g.data4[i];
    return w;
}

Guid FromWinGuid(const GUID& w) {
    Guid g;
    g.data1 = w.Data1;
    g.data2 = w.Data2;
    g.data3 = w.Data3;
    for (int i = 0; i < 8; ++i) g.data4[i] = w.Data4[i];
    return g;
}

PROPERTYKEY ToWinKey(const PropertyKey& k) {
    PROPERTYKEY w;
    w.fmtid = ToWinGuid(k.fmtid);
    w.pid = k.pid;
    return w;
}

// Copies the payload, so the result does not depend on the PROPVARIANT, which the caller may clear
// afterwards.
void ToPropVariant(const PROPVARIANT& in, PropVariant& out) {
    // Resets every field first, so a reused out does not keep the string or blob of an earlier
    // value.
    out = PropVariant{};
    switch (in.vt) {
    case VT_EMPTY:
        out.type = VarType::Empty;
        break;
    case VT_LPWSTR:
        out.type = VarType::LpWStr;
        // Keeps a null string apart from an empty one: both leave str empty, but only the empty
        // one has a payload.
        out.hasPayload = in.pwszVal != nullptr;
        if (in.pwszVal) out.str = U(in.pwszVal);
        break;
    case VT_UI4:
        out.type = VarType::UI4;
        out.hasPayload = true;
        out.ui4 = in.ulVal;
        break;
    case VT_BLOB:
        out.type = VarType::Blob;
        out.hasPayload = in.blob.pBlobData != nullptr;
        // A non-null buffer of zero bytes gives an empty blob that still counts as having a
        // payload.
        if (in.blob.pBlobData) out.blob.assign(in.blob.pBlobData, in.blob.pBlobData + in.blob.cbSize);
        break;
    default:
        // Only the fact that some other type was there survives; its value is dropped and
        // hasPayload stays false.
        out.type = VarType::Other;
        break;
    }
}

// The toolchain's declaration of IAudioAutoGainControl names and types both of
// its methods wrongly; the platform's object has these two in those slots. It
// is declared outside the anonymous namespace: implemented nowhere in this
// program, it must not look to the compiler like a class nobody can derive from.
struct AutoGainControl : public IUnknown {
    // These two must stay first and in this order: calls go by vtable position, right after the
    // three methods of IUnknown. The struct has no interface id of its own, so an object is
    // requested with the id of IAudioAutoGainControl and then used through this type.
    virtual HRESULT STDMETHODCALLTYPE GetEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEnabled(BOOL enable, LPCGUID eventContext) = 0;
};

namespace {

// Shared by the calls that return a string the caller must free. A null string counts as failure
// even when hr reports success.
bool CopyCoTaskString(HRESULT hr, wchar_t* raw, std::u16string& out) {
    // Takes ownership before hr is looked at, so the early return cannot leak the string.
    UniqueCoTaskString owned(raw);
    if (FAILED(hr) || !owned) return false;
    out = U(owned.get());
    return true;
}

// ---- property store and endpoint volume -------------------------------------

class Win32PropertyStore final : public RefCounted<PropertyStore> {
public:
    explicit Win32PropertyStore(ComPtr<IPropertyStore> p) : p_(std::move(p)) {}
    bool GetValue(const PropertyKey& key, PropVariant& out) override {
        const PROPERTYKEY k = ToWinKey(key);
        ScopedPropVariant value;
        // A key the store does not have is normally no error for the platform: the call succeeds
        // with VT_EMPTY, so callers have to look at the type as well as at the returned bool.
        if (FAILED(p_->GetValue(k, value.Receive()))) return false;
        ToPropVariant(value.Get(), out);
        return true;
    }

private:
    ComPtr<IPropertyStore> p_;
};

// Master and channel levels here are scalars from 0.0 to 1.0, unlike the decibels of
// Win32VolumeLevel.
class Win32EndpointVolume final : public RefCounted<EndpointVolume> {
public:
    explicit Win32EndpointVolume(ComPtr<IAudioEndpointVolume> p) : p_(std::move(p)) {}
    bool GetMasterVolumeLevelScalar(float& out) override {
        float v = 0;
        if (FAILED(p_->GetMasterVolumeLevelScalar(&v))) return false;
        out = v;
        return true;
    }
    bool SetMasterVolumeLevelScalar(float level) override {
        // With a null event context the change notification carries an all-zero GUID, so a
        // listener cannot tell by the context that this library made the change. The other setters
        // in this class pass null too.
        return SUCCEEDED(p_->SetMasterVolumeLevelScalar(level, nullptr));
    }
    bool GetMute(int32_t& out) override {
        BOOL v = FALSE;
        if (FAILED(p_->GetMute(&v))) return false;
        // The BOOL is passed on as it came, so test it for zero or non-zero rather than comparing
        // it with 1.
        out = v;
        return true;
    }
    bool SetMute(bool mute) override { return SUCCEEDED(p_->SetMute(mute ? TRUE : FALSE, nullptr)); }
    bool GetChannelCount(uint32_t& out) override {
        UINT n = 0;
        if (FAILED(p_->GetChannelCount(&n))) return false;
        out = n;
        return true;
    }
    bool GetChannelVolumeLevelScalar(uint32_t channel, float& out) override {
        float v = 0;
        if (FAILED(p_->GetChannelVolumeLevelScalar(channel, &v))) return false;
        out = v;
        return true;
    }
    bool SetChannelVolumeLevelScalar(uint32_t channel, float level) override {
        return SUCCEEDED(p_->SetChannelVolumeLevelScalar(channel, level, nullptr));
    }
    bool RegisterControlChangeNotify(VolumeListener* listener) override {
        return SUCCEEDED(p_->RegisterControlChangeNotify(VolumeCallbackFor(listener)));
    }
    bool UnregisterControlChangeNotify(VolumeListener* listener) override {
        // The platform finds a registration by its callback pointer, so VolumeCallbackFor has to
        // give the same object for a listener here as it gave when the listener was registered.
        return SUCCEEDED(p_->UnregisterControlChangeNotify(VolumeCallbackFor(listener)));
    }

private:
    ComPtr<IAudioEndpointVolume> p_;
};

// ---- topology control interfaces ---------------------------------------------

// IAudioAutoGainControl and IAudioLoudness have the same two methods.
template <class I>
class Win32OnOff final : public RefCounted<OnOffControl> {
public:
    explicit Win32OnOff(ComPtr<I> p) : p_(std::move(p)) {}
    bool GetEnabled(int32_t& out) override {
        BOOL v = FALSE;
        if (FAILED(p_->GetEnabled(&v))) return false;
        out = v;
        return true;
    }
    bool SetEnabled(int32_t enabled) override { return SUCCEEDED(p_->SetEnabled(enabled, nullptr)); }

private:
    ComPtr<I> p_;
};

// The level control of a single topology part, in decibels and per channel. GetLevelRange gives
// the limits and the step for a channel, and SetLevel passes its value on without clamping it to
// them.
class Win32VolumeLevel final : public RefCounted<VolumeLevel> {
public:
    explicit Win32VolumeLevel(ComPtr<IAudioVolumeLevel> p) : p_(std::move(p)) {}
    bool GetChannelCount(uint32_t& out) override {
        UINT n = 0;
        if (FAILED(p_->GetChannelCount(&n))) return false;
        out = n;
        return true;
    }
    bool GetLevelRange(uint32_t channel, float& minDb, float& maxDb, float& stepDb) override {
        // Read into locals, so a failed call leaves all three of the caller's values as they were.
        float lo = 0, hi = 0, step = 0;
        if (FAILED(p_->GetLevelRange(channel, &lo, &hi, &step))) return false;
        minDb = lo;
        maxDb = hi;
        stepDb = step;
        return true;
    }
    bool GetLevel(uint32_t channel, float& outDb) override {
        float v = 0;
        if (FAILED(p_->GetLevel(channel, &v))) return false;
        outDb = v;
        return true;
    }
    bool SetLevel(uint32_t channel, float levelDb) override {
        return SUCCEEDED(p_->SetLevel(channel, levelDb, nullptr));
    }

private:
    ComPtr<IAudioVolumeLevel> p_;
};

class Win32ChannelConfig final : public RefCounted<ChannelConfig> {
public:
    explicit Win32ChannelConfig(ComPtr<IAudioChannelConfig> p) : p_(std::move(p)) {}
    bool SetChannelConfig(uint32_t channelMask) override {
        // The mask goes through unchanged as KSAUDIO_SPEAKER_* bits, for example 63 for 5.1.
        return SUCCEEDED(p_->SetChannelConfig(channelMask, nullptr));
    }

private:
    ComPtr<IAudioChannelConfig> p_;
};

class Win32JackDescription final : public RefCounted<JackDescriptionSource> {
public:
    explicit Win32JackDescription(ComPtr<IKsJackDescription> p) : p_(std::move(p)) {}
    bool GetJackCount(uint32_t& out) override {
        UINT n = 0;
        if (FAILED(p_->GetJackCount(&n))) return false;
        out = n;
        return true;
    }
    bool GetJackDescription(uint32_t jack, JackDescription& out) override {
        KSJACK_DESCRIPTION d{};
        if (FAILED(p_->GetJackDescription(jack, &d))) return false;
        out.channelMapping = d.ChannelMapping;
        out.color = d.Color;
        // The enumerations and BOOLs of the platform's struct become plain 32-bit numbers with the
        // same values, so isConnected is zero or non-zero.
        out.connectionType = static_cast<uint32_t>(d.ConnectionType);
        out.geoLocation = static_cast<uint32_t>(d.GeoLocation);
        out.genLocation = static_cast<uint32_t>(d.GenLocation);
        out.portConnection = static_cast<uint32_t>(d.PortConnection);
        out.isConnected = static_cast<uint32_t>(d.IsConnected);
        return true;
    }

private:
    ComPtr<IKsJackDescription> p_;
};

// ---- device topology -----------------------------------------------------------

template <class Adapter, class I, class Port>
bool Wrap(ComPtr<I>& p, HRESULT hr, Ref<Port>& out) {
    // The common end of every call that returns an object. Callers fill p inside the hr argument
    // of the same call; this works because p is a reference, and all arguments are evaluated
    // before the body runs. Taken by value, p might be copied while still null. The null check
    // means no adapter is made around a null pointer, so the methods can use p_ unchecked.
    if (FAILED(hr) || !p) return false;
    out = MakeRef<Adapter>(std::move(p));
    return true;
}

// IPart::Activate for one control interface, wrapped in its adapter.
template <class Adapter, class I, class Port>
bool ActivateOn(IPart* part, const IID& iid, Ref<Port>& out) {
    ComPtr<I> p;
    return Wrap<Adapter>(p, part->Activate(CLSCTX_ALL, iid, p.PutVoid()), out);
}

const IID& ControlIid(ControlInterface which) {
    switch (which) {
    case ControlInterface::AutoGainControl:
        return __uuidof(IAudioAutoGainControl);
    case ControlInterface::Loudness:
        return __uuidof(IAudioLoudness);
    // Leaves the switch for the return below, which also serves as the result for a value outside
    // the enumeration.
    case ControlInterface::VolumeLevel:
        break;
    }
    return __uuidof(IAudioVolumeLevel);
}

// A node of a device's topology: either a connector or a subunit such as a volume control. Three
// methods are only declared here, because their bodies create Win32PartsList and Win32Connector,
// which are defined further down and themselves create Win32Part.
class Win32Part final : public RefCounted<Part> {
public:
    explicit Win32Part(ComPtr<IPart> p) : p_(std::move(p)) {}
    bool EnumPartsIncoming(Ref<PartsList>& out) override;
    bool EnumPartsOutgoing(Ref<PartsList>& out) override;
    bool GetPartType(PartType& out) override {
        ::PartType t{};
        if (FAILED(p_->GetPartType(&t))) return false;
        // Compares with the platform's global enumerator; anything that is not a connector is
        // reported as a subunit.
        out = t == ::Connector ? PartType::Connector : PartType::Subunit;
        return true;
    }
    bool GetSubType(Guid& out) override {
        GUID g{};
        if (FAILED(p_->GetSubType(&g))) return false;
        out = FromWinGuid(g);
        return true;
    }
    bool GetName(std::u16string& out) override {
        wchar_t* name = nullptr;
        const HRESULT hr = p_->GetName(&name);
        return CopyCoTaskString(hr, name, out);
    }
    bool AsConnector(Ref<Connector>& out) override;
    bool ActivateOnOff(ControlInterface which, Ref<OnOffControl>& out) override {
        switch (which) {
        case ControlInterface::AutoGainControl:
            // The only pairing where the type and the id differ in name: the object is asked for
            // by the platform's id but called through the corrected declaration.
            return ActivateOn<Win32OnOff<AutoGainControl>, AutoGainControl>(p_.Get(), __uuidof(IAudioAutoGainControl),
                                                                            out);
        case ControlInterface::Loudness:
            return ActivateOn<Win32OnOff<IAudioLoudness>, IAudioLoudness>(p_.Get(), __uuidof(IAudioLoudness), out);
        case ControlInterface::VolumeLevel:
            // A level is not an on/off control, so this asks the platform nothing and returns
            // false; ActivateVolumeLevel is the call for it.
            break;
        }
        return false;
    }
    bool ActivateVolumeLevel(Ref<VolumeLevel>& out) override {
        return ActivateOn<Win32VolumeLevel, IAudioVolumeLevel>(p_.Get(), __uuidof(IAudioVolumeLevel), out);
    }
    bool ActivateChannelConfig(Ref<ChannelConfig>& out) override {
        return ActivateOn<Win32ChannelConfig, IAudioChannelConfig>(p_.Get(), __uuidof(IAudioChannelConfig), out);
    }
    bool ActivateJackDescription(Ref<JackDescriptionSource>& out) override {
        return ActivateOn<Win32JackDescription, IKsJackDescription>(p_.Get(), __uuidof(IKsJackDescription), out);
    }
    bool RegisterControlChangeCallback(ControlInterface which, ControlListener* listener) override {
        // The interface id selects which control's changes are reported; the callback object is
        // chosen by the listener alone.
        return SUCCEEDED(p_->RegisterControlChangeCallback(ControlIid(which), ControlCallbackFor(listener)));
    }
    // Takes no control interface, unlike the registration: the platform identifies what to remove
    // by the callback pointer alone.
    bool UnregisterControlChangeCallback(ControlListener* listener) override {
        return SUCCEEDED(p_->UnregisterControlChangeCallback(ControlCallbackFor(listener)));
    }

private:
    ComPtr<IPart> p_;
};

class Win32PartsList final : public RefCounted<PartsList> {
public:
    explicit Win32PartsList(ComPtr<IPartsList> p) : p_(std::move(p)) {}
    bool GetCount(uint32_t& out) override {
        UINT n = 0;
        if (FAILED(p_->GetCount(&n))) return false;
        out = n;
        return true;
    }
    // Indexes run from 0 to the count less one; the platform checks the range, and a bad index
    // comes back as false.
    bool GetPart(uint32_t index, Ref<Part>& out) override {
        ComPtr<IPart> p;
        return Wrap<Win32Part>(p, p_->GetPart(index, p.Put()), out);
    }

private:
    ComPtr<IPartsList> p_;
};

class Win32Connector final : public RefCounted<Connector> {
public:
    explicit Win32Connector(ComPtr<IConnector> p) : p_(std::move(p)) {}
    // Steps over the link to the connector at the other end, usually from the endpoint's topology
    // into the audio adapter's. A connector with nothing attached gives false, which a walk has to
    // treat as an end and not only as an error.
    bool GetConnectedTo(Ref<Connector>& out) override {
        ComPtr<IConnector> p;
        return Wrap<Win32Connector>(p, p_->GetConnectedTo(p.Put()), out);
    }
    bool AsPart(Ref<Part>& out) override {
        ComPtr<IPart> p;
        // IConnector and IPart are two interfaces of one topology object, so this asks the held
        // pointer for the other one. The adapter around it is new each time: two Refs to the same
        // part are different objects and cannot be compared to detect a repeat.
        return Wrap<Win32Part>(p, p_.As(p), out);
    }

private:
    ComPtr<IConnector> p_;
};

// The platform reports a part with no incoming links as an error, so false can also mean that the
// path starts here. EnumPartsOutgoing behaves the same way at the other end.
bool Win32Part::EnumPartsIncoming(Ref<PartsList>& out) {
    ComPtr<IPartsList> p;
    return Wrap<Win32PartsList>(p, p_->EnumPartsIncoming(p.Put()), out);
}

bool Win32Part::EnumPartsOutgoing(Ref<PartsList>& out) {
    ComPtr<IPartsList> p;
    return Wrap<Win32PartsList>(p, p_->EnumPartsOutgoing(p.Put()), out);
}

bool Win32Part::AsConnector(Ref<Connector>& out) {
    ComPtr<IConnector> p;
    // Succeeds only for parts whose type is Connector; for a subunit the platform refuses the
    // interface and the result is false.
    return Wrap<Win32Connector>(p, p_.As(p), out);
}

// Where a topology walk starts: take a connector, cross to the other side with GetConnectedTo,
// turn that into a part with AsPart, then follow the parts lists.
class Win32DeviceTopology final : public RefCounted<DeviceTopology> {
public:
    explicit Win32DeviceTopology(ComPtr<IDeviceTopology> p) : p_(std::move(p)) {}
    bool GetConnectorCount(uint32_t& out) override {
        UINT n = 0;
        if (FAILED(p_->GetConnectorCount(&n))) return false;
        out = n;
        return true;
    }
    bool GetConnector(uint32_t index, Ref<Connector>& out) override {
        ComPtr<IConnector> p;
        return Wrap<Win32Connector>(p, p_->GetConnector(index, p.Put()), out);
    }

private:
    ComPtr<IDeviceTopology> p_;
};

// ---- devices and the enumerator -------------------------------------------------

class Win32Device final : public RefCounted<Device> {
public:
    explicit Win32Device(ComPtr<IMMDevice> p) : p_(std::move(p)) {}
    bool GetId(std::u16string& out) override {
        wchar_t* id = nullptr;
        const HRESULT hr = p_->GetId(&id);
        return CopyCoTaskString(hr, id, out);
    }
    bool GetState(uint32_t& out) override {
        DWORD s = 0;
        if (FAILED(p_->GetState(&s))) return false;
        out = s;
        return true;
    }
    bool OpenPropertyStore(Ref<PropertyStore>& out) override {
        ComPtr<IPropertyStore> p;
        // Opened for reading only, which is all GetValue needs; write access would ask for rights
        // an ordinary process may not have.
        return Wrap<Win32PropertyStore>(p, p_->OpenPropertyStore(STGM_READ, p.Put()), out);
    }
    bool ActivateEndpointVolume(Ref<EndpointVolume>& out) override {
        ComPtr<IAudioEndpointVolume> p;
        // The null argument is the activation parameters, which this interface does not use. The
        // topology below is activated the same way.
        const HRESULT hr = p_->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, p.PutVoid());
        return Wrap<Win32EndpointVolume>(p, hr, out);
    }
    bool ActivateDeviceTopology(Ref<DeviceTopology>& out) override {
        ComPtr<IDeviceTopology> p;
        const HRESULT hr = p_->Activate(__uuidof(IDeviceTopology), CLSCTX_ALL, nullptr, p.PutVoid());
        return Wrap<Win32DeviceTopology>(p, hr, out);
    }

private:
    ComPtr<IMMDevice> p_;
};

class Win32DeviceCollection final : public RefCounted<DeviceCollection> {
public:
    explicit Win32DeviceCollection(ComPtr<IMMDeviceCollection> p) : p_(std::move(p)) {}
    bool GetCount(uint32_t& out) override {
        UINT n = 0;
        if (FAILED(p_->GetCount(&n))) return false;
        out = n;
        return true;
    }
    bool Item(uint32_t index, Ref<Device>& out) override {
        ComPtr<IMMDevice> p;
        return Wrap<Win32Device>(p, p_->Item(index, p.Put()), out);
    }

private:
    ComPtr<IMMDeviceCollection> p_;
};

// The state bits the platform documents; anything above them is the caller's.
constexpr DWORD kDocumentedStateBits = 0xF;

class Win32DeviceEnumerator final : public RefCounted<DeviceEnumerator> {
public:
    explicit Win32DeviceEnumerator(ComPtr<IMMDeviceEnumerator> p) : p_(std::move(p)) {}
    bool EnumAudioEndpoints(Flow flow, uint32_t stateMask, Ref<DeviceCollection>& out) override {
        ComPtr<IMMDeviceCollection> p;
        // The full mask is tried first, and the retry happens only for E_INVALIDARG with bits
        // outside the documented four. The library's scan mask 0x1000000B is then sent again as
        // 0xB: active, disabled and unplugged. A refused mask without extra bits is not retried,
        // as the second call would be identical.
        HRESULT hr = p_->EnumAudioEndpoints(static_cast<EDataFlow>(flow), stateMask, p.Put());
        // Some implementations refuse undocumented bits that Windows itself
        // accepts; those bits select nothing, so the documented ones list the same.
        if (hr == E_INVALIDARG && (stateMask & ~kDocumentedStateBits) != 0)
            hr = p_->EnumAudioEndpoints(static_cast<EDataFlow>(flow), stateMask & kDocumentedStateBits, p.Put());
        return Wrap<Win32DeviceCollection>(p, hr, out);
    }
    bool GetDefaultAudioEndpoint(Flow flow, Role role, Ref<Device>& out) override {
        ComPtr<IMMDevice> p;
        // Plain casts are enough because Flow and Role have the same numbers as EDataFlow and
        // ERole. With no device for the role the platform returns an error, so false is an
        // ordinary answer on a machine without audio devices.
        const HRESULT hr = p_->GetDefaultAudioEndpoint(static_cast<EDataFlow>(flow), static_cast<ERole>(role), p.Put());
        return Wrap<Win32Device>(p, hr, out);
    }
    bool GetDevice(const char16_t* id, Ref<Device>& out) override {
        ComPtr<IMMDevice> p;
        // Expects an id in the form Win32Device::GetId returns; an id the platform does not know
        // gives false.
        return Wrap<Win32Device>(p, p_->GetDevice(W(id), p.Put()), out);
    }
    bool RegisterEndpointNotificationCallback(DeviceListener* listener) override {
        return SUCCEEDED(p_->RegisterEndpointNotificationCallback(NotificationClientFor(listener)));
    }
    bool UnregisterEndpointNotificationCallback(DeviceListener* listener) override {
        // As with the volume callbacks, removal works only if NotificationClientFor gives the
        // object that was registered for this listener.
        return SUCCEEDED(p_->UnregisterEndpointNotificationCallback(NotificationClientFor(listener)));
    }

private:
    ComPtr<IMMDeviceEnumerator> p_;
};

}  // namespace

// The way in for the rest of the backend, since the adapter classes have internal linkage. A null
// enumerator gives a null Ref, so the caller has to test the result before using it.
Ref<DeviceEnumerator> WrapEnumerator(ComPtr<IMMDeviceEnumerator> enumerator) {
    if (!enumerator) return nullptr;
    return MakeRef<Win32DeviceEnumerator>(std::move(enumerator));
}

}  // namespace orvo::platform::win32
