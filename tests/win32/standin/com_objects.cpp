/*
 * Presents the simulated machine through the COM interfaces of the Windows audio device API.
 * CreateEnumerator is the way in: the enumerator leads to collections and devices, a device to its
 * volume, topology and property store, and the topology to parts and their controls. Each wrapper
 * holds a Ref to the machine's object, forwards to it and turns its yes or no into an HRESULT. The
 * endpoint id is passed down the chain so that volume, mute and on/off setters can publish their
 * change. Notifications come back through adapters that are kept for the life of the process.
 */
#include "com_objects.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sim/sim_internal.h"
#include "platform/win32/win_handles.h"
#include "shared_machine.h"
#include "standin_ids.h"

namespace orvo::standin {

namespace {

namespace seam = orvo::platform;
using platform::win32::ComPtr;
using seam::Ref;

// The cast works because wchar_t is 16 bits wide on Windows. A null pointer becomes an empty
// string, so the difference between the two is lost here.
std::u16string U(const wchar_t* s) {
    return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}

// Copies the string into COM task memory, which the caller frees with CoTaskMemFree. The extra
// unit is the terminator: "abc" takes 4 units, 8 bytes. The out pointer is written only on
// success.
HRESULT CoTaskString(const std::u16string& s, LPWSTR* out) {
    if (!out) return E_POINTER;
    auto* p = static_cast<wchar_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (!p) return E_OUTOFMEMORY;
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    *out = p;
    return S_OK;
}

// Copies field by field, so the two GUID types need not share a layout. ToWin is the exact
// inverse.
seam::Guid FromWin(const GUID& w) {
    seam::Guid g;
    g.data1 = w.Data1;
    g.data2 = w.Data2;
    g.data3 = w.Data3;
    std::memcpy(g.data4, w.Data4, 8);
    return g;
}

GUID ToWin(const seam::Guid& g) {
    GUID w;
    w.Data1 = g.data1;
    w.Data2 = g.data2;
    w.Data3 = g.data3;
    std::memcpy(w.Data4, g.data4, 8);
    return w;
}

// The IUnknown of every stand-in object: `Self::Find` names the interfaces it has.
template <class Self, class... Interfaces>
class Unknown : public Interfaces... {
public:
    // Find returns a pointer already cast to the interface asked for. That matters for classes
    // with several interfaces, whose bases lie at different addresses. Find itself takes no
    // reference; the AddRef here does, and all interfaces of an object share the one count. For an
    // unknown iid the caller's pointer is set to null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = static_cast<Self*>(this)->Find(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // fetch_add returns the value before the addition, so the new count is one more.
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = refs_.fetch_sub(1) - 1;
        // Exactly one thread sees the count reach zero, because the decrement and the read are a
        // single atomic step. No member may be touched after the delete, which is why n is a
        // local.
        if (n == 0) delete static_cast<Self*>(this);
        return n;
    }

protected:
    virtual ~Unknown() = default;

private:
    // Starts at one: the creator owns the first reference. HandOut passes it on without an AddRef,
    // so an object given to HandOut must not be released again by the code that made it.
    std::atomic<ULONG> refs_{1};
};

// Hands a new object out through an interface pointer (its first reference).
template <class I, class T>
HRESULT HandOut(T* object, I** out) {
    if (!out) {
        // Nobody can receive the object, so its only reference is dropped here, which destroys it.
        object->Release();
        return E_POINTER;
    }
    *out = object;
    return S_OK;
}

// ---- listener adapters: the machine's listeners calling the platform's callbacks

// One adapter per callback object for the life of the process: the machine
// may be delivering to it while it is unregistered, and the library keeps its
// callbacks for good as well.
template <class Adapter, class Callback>
Adapter* AdapterFor(Callback* callback) {
    // These statics exist once per pair of template arguments, so each adapter type has its own
    // lock and map. The map is allocated and never deleted, which keeps it usable while the
    // process shuts down.
    static std::mutex lock;
    static auto* made = new std::map<Callback*, Adapter*>;
    std::lock_guard hold(lock);
    Adapter*& a = (*made)[callback];
    // Registering and unregistering must arrive at the same adapter, since the machine knows the
    // listener by that object. The adapter's own reference keeps the callback alive, so its
    // address can't be reused by another callback and the key stays unique.
    if (!a) a = new Adapter(callback);
    return a;
}

// Turns the machine's bare "volume changed" call into the full report that the platform's callback
// expects, by reading the current state back from the bound endpoint.
class VolumeAdapter final : public seam::VolumeListener {
public:
    // This reference is never given back, in keeping with an adapter that is never destroyed.
    explicit VolumeAdapter(IAudioEndpointVolumeCallback* callback) : callback_(callback) { callback_->AddRef(); }
    // Has to run before the adapter is registered: until then volume_ is empty and a notification
    // is dropped.
    void Bind(Ref<seam::EndpointVolume> volume) {
        std::lock_guard hold(lock_);
        volume_ = std::move(volume);
    }
    void OnVolumeNotify() override {
        // Takes a copy of the reference under the lock and works with the copy. The lock is thus
        // free during the machine's calls and the client's callback, and a callback that registers
        // again can reach Bind without a deadlock.
        Ref<seam::EndpointVolume> volume;
        {
            std::lock_guard hold(lock_);
            volume = volume_;
        }
        float master = 0;
        int32_t mute = 0;
        uint32_t channels = 0;
        // Without a bound endpoint, or when one of the three reads fails, no report is sent rather
        // than one with made-up values.
        if (!volume || !volume->GetMasterVolumeLevelScalar(master) || !volume->GetMute(mute) ||
            !volume->GetChannelCount(channels))
            return;
        // The report carries every channel's level in a trailing array.
        const size_t size = sizeof(AUDIO_VOLUME_NOTIFICATION_DATA) + (channels ? channels - 1 : 0) * sizeof(float);
        // The structure already contains one level, so 2 channels add one float (4 bytes), and 0
        // or 1 channel adds none. The buffer lives only for the length of the callback.
        std::vector<unsigned char> buffer(size);
        auto* data = reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(buffer.data());
        // The volume setters drop the caller's context, so a listener can't recognise its own
        // change by this field.
        data->guidEventContext = GUID_NULL;
        data->bMuted = mute ? TRUE : FALSE;
        data->fMasterVolume = master;
        data->nChannels = channels;
        for (uint32_t c = 0; c < channels; ++c) {
            float level = 0;
            // A channel that can't be read is reported as 0, the value set just before.
            volume->GetChannelVolumeLevelScalar(c, level);
            data->afChannelVolumes[c] = level;
        }
        callback_->OnNotify(data);
    }

private:
    IAudioEndpointVolumeCallback* callback_;
    std::mutex lock_;
    Ref<seam::EndpointVolume> volume_;  // the endpoint it is registered on
};

// The platform's callback reports the data of the endpoint it was registered
// on, and one callback object may be registered on many endpoints (the
// library's volume sink is): one adapter per callback and endpoint.
VolumeAdapter* VolumeAdapterFor(IAudioEndpointVolumeCallback* callback, const std::u16string& endpoint) {
    // Search and creation share one lock, so two threads registering the same pair at once get the
    // same adapter.
    static std::mutex lock;
    static auto* made = new std::map<std::pair<IAudioEndpointVolumeCallback*, std::u16string>, VolumeAdapter*>;
    std::lock_guard hold(lock);
    std::u16string key;
    for (char16_t c : endpoint) key.push_back(sim::detail::FoldUnit(c));  // ids compare without case
    VolumeAdapter*& a = (*made)[{callback, key}];
    // A new adapter isn't tied to an endpoint's volume yet; RegisterControlChangeNotify does that
    // with Bind.
    if (!a) a = new VolumeAdapter(callback);
    return a;
}

// Forwards a control change with no details of its own: the callback gets this process's id and a
// null context, whatever caused the change.
class ControlAdapter final : public seam::ControlListener {
public:
    explicit ControlAdapter(IControlChangeNotify* callback) : callback_(callback) { callback_->AddRef(); }
    void OnControlNotify() override { callback_->OnNotify(GetCurrentProcessId(), nullptr); }

private:
    IControlChangeNotify* callback_;
};

// Passes device events on to the client. The ids are handed over in place, without a copy, because
// both character types are 16 bits wide.
class DeviceAdapter final : public seam::DeviceListener {
public:
    explicit DeviceAdapter(IMMNotificationClient* client) : client_(client) { client_->AddRef(); }
    void OnDeviceStateChanged(const char16_t* id, uint32_t state) override {
        client_->OnDeviceStateChanged(reinterpret_cast<LPCWSTR>(id), state);
    }
    void OnDeviceAdded(const char16_t* id) override { client_->OnDeviceAdded(reinterpret_cast<LPCWSTR>(id)); }
    void OnDeviceRemoved(const char16_t* id) override { client_->OnDeviceRemoved(reinterpret_cast<LPCWSTR>(id)); }
    void OnDefaultDeviceChanged(seam::Flow flow, seam::Role role, const char16_t* id) override {
        // The casts rely on the seam's flow and role values being numbered like the platform's
        // enumerations.
        client_->OnDefaultDeviceChanged(static_cast<EDataFlow>(flow), static_cast<ERole>(role),
                                        reinterpret_cast<LPCWSTR>(id));
    }
    void OnPropertyValueChanged(const char16_t* id, const seam::PropertyKey& key) override {
        // The two key types are separate structures, so the key is rebuilt; the reference passed
        // on is valid only during the call.
        PROPERTYKEY k;
        k.fmtid = ToWin(key.fmtid);
        k.pid = key.pid;
        client_->OnPropertyValueChanged(reinterpret_cast<LPCWSTR>(id), k);
    }

private:
    IMMNotificationClient* client_;
};

// ---- topology control interfaces

// An on/off control: automatic gain control (in the platform's documented
// layout) and loudness have the same two methods.
template <class Interface, const GUID& kIid>
class OnOffObject final : public Unknown<OnOffObject<Interface, kIid>, Interface> {
public:
    // The endpoint id is kept only for publishing; reads and writes go through the control itself.
    OnOffObject(Ref<seam::OnOffControl> c, std::u16string endpoint) : c_(std::move(c)), ep_(std::move(endpoint)) {}
    // The interface id is a template argument, so one class can serve both controls and each
    // instance answers only to its own id and IUnknown.
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIid) return static_cast<Interface*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetEnabled(BOOL* enabled) override {
        if (!enabled) return E_POINTER;
        // The machine's number is passed on unchanged, so callers should test for nonzero rather
        // than compare with TRUE.
        int32_t v = 0;
        if (!c_->GetEnabled(v)) return E_FAIL;
        *enabled = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetEnabled(BOOL enable, LPCGUID) override {
        // A refused change returns before the publish, so only an accepted one is announced.
        if (!c_->SetEnabled(enable)) return E_FAIL;
        PublishLocalChange(ep_);
        return S_OK;
    }

private:
    Ref<seam::OnOffControl> c_;
    std::u16string ep_;
};
using AutoGainControl = OnOffObject<DocumentedAutoGainControl, kIidAudioAutoGainControl>;
using Loudness = OnOffObject<IAudioLoudness, kIidAudioLoudness>;

// Also answers to the per-channel interface id. IAudioVolumeLevel derives from that interface, so
// the same pointer serves both.
class VolumeLevel final : public Unknown<VolumeLevel, IAudioVolumeLevel> {
public:
    VolumeLevel(Ref<seam::VolumeLevel> l, std::u16string endpoint) : l_(std::move(l)), ep_(std::move(endpoint)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidAudioVolumeLevel || iid == kIidPerChannelDbLevel)
            return static_cast<IAudioVolumeLevel*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) override {
        if (!count) return E_POINTER;
        uint32_t n = 0;
        if (!l_->GetChannelCount(n)) return E_FAIL;
        *count = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLevelRange(UINT channel, float* minDb, float* maxDb, float* stepDb) override {
        if (!minDb || !maxDb || !stepDb) return E_POINTER;
        // Reads into locals first, so the caller's three values stay untouched when the machine
        // refuses the channel.
        float lo = 0, hi = 0, step = 0;
        if (!l_->GetLevelRange(channel, lo, hi, step)) return E_INVALIDARG;
        *minDb = lo;
        *maxDb = hi;
        *stepDb = step;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLevel(UINT channel, float* db) override {
        if (!db) return E_POINTER;
        float v = 0;
        if (!l_->GetLevel(channel, v)) return E_INVALIDARG;
        *db = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLevel(UINT channel, float db, LPCGUID) override {
        if (!l_->SetLevel(channel, db)) return E_INVALIDARG;
        PublishLocalChange(ep_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLevelUniform(float db, LPCGUID context) override {
        UINT n = 0;
        if (HRESULT hr = GetChannelCount(&n); FAILED(hr)) return hr;
        // The publish comes after the loop, so a change to 8 channels is announced once and not 8
        // times.
        for (UINT c = 0; c < n; ++c)
            if (!l_->SetLevel(c, db)) return E_INVALIDARG;
        (void)context;
        PublishLocalChange(ep_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLevelAllChannels(float* levels, ULONG count, LPCGUID) override {
        if (!levels) return E_POINTER;
        UINT n = 0;
        if (HRESULT hr = GetChannelCount(&n); FAILED(hr)) return hr;
        // The array must match the part's channel count exactly. For a part with 2 channels, a
        // count of 1 or 6 is refused before any level is written, and the loop can't read past the
        // array.
        if (count != n) return E_INVALIDARG;
        for (UINT c = 0; c < n; ++c)
            if (!l_->SetLevel(c, levels[c])) return E_INVALIDARG;
        PublishLocalChange(ep_);
        return S_OK;
    }

private:
    Ref<seam::VolumeLevel> l_;
    std::u16string ep_;
};

// The channel configuration in the platform's documented layout. The machine
// records every mask set on a part; the last one is what the part answers.
class ChannelConfig final : public Unknown<ChannelConfig, DocumentedChannelConfig> {
public:
    // The part's name is stored because GetChannelConfig looks the part up again in the machine's
    // model instead of asking c_.
    ChannelConfig(Ref<seam::ChannelConfig> c, std::u16string endpoint, std::u16string part)
        : c_(std::move(c)), ep_(std::move(endpoint)), part_(std::move(part)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidAudioChannelConfig) return static_cast<DocumentedChannelConfig*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE SetChannelConfig(DWORD config, LPCGUID) override {
        return c_->SetChannelConfig(config) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE GetChannelConfig(DWORD* config) override {
        if (!config) return E_POINTER;
        *config = 0;
        // The model's mutex has to be held for the lookup and for the whole walk over the parts,
        // since the parts belong to the shared model.
        std::lock_guard hold(sim::detail::ModelMutex());
        auto ep = sim::detail::FindLocked(ep_);
        if (!ep) return E_FAIL;
        // Picks the part by name and takes its latest recorded mask: after 3 and then 51 were set,
        // the answer is 51. Until a mask has been set the answer stays 0 with S_OK; E_FAIL means
        // that the endpoint itself wasn't found.
        for (const sim::detail::PartData& p : ep->parts)
            if (p.channelConfig && p.name == part_ && !p.channelConfigCalls.empty())
                *config = p.channelConfigCalls.back();
        return S_OK;
    }

private:
    Ref<seam::ChannelConfig> c_;
    std::u16string ep_, part_;
};

// Read-only, so unlike the other controls it needs no endpoint id for publishing.
class JackDescription final : public Unknown<JackDescription, IKsJackDescription> {
public:
    explicit JackDescription(Ref<seam::JackDescriptionSource> j) : j_(std::move(j)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidKsJackDescription) return static_cast<IKsJackDescription*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetJackCount(UINT* count) override {
        if (!count) return E_POINTER;
        uint32_t n = 0;
        if (!j_->GetJackCount(n)) return E_FAIL;
        *count = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetJackDescription(UINT jack, KSJACK_DESCRIPTION* out) override {
        if (!out) return E_POINTER;
        // The description is fetched into the seam's own type and copied only on success. The
        // field-by-field copy keeps the two layouts independent, and the casts rely on equal
        // numbering of the enumerations.
        seam::JackDescription d;
        if (!j_->GetJackDescription(jack, d)) return E_INVALIDARG;
        out->ChannelMapping = d.channelMapping;
        out->Color = d.color;
        out->ConnectionType = static_cast<EPcxConnectionType>(d.connectionType);
        out->GeoLocation = static_cast<EPcxGeoLocation>(d.geoLocation);
        out->GenLocation = static_cast<EPcxGenLocation>(d.genLocation);
        out->PortConnection = static_cast<EPxcPortConnection>(d.portConnection);
        out->IsConnected = d.isConnected;
        return S_OK;
    }

private:
    Ref<seam::JackDescriptionSource> j_;
};

// ---- device topology

// A part, and for a connector also its IConnector: the machine hands out a
// connector and its part as two objects that lead to each other.
class PartObject final : public Unknown<PartObject, IPart, IConnector> {
public:
    // Each creator passes just one half: GetPart a part, GetConnector and GetConnectedTo a
    // connector. The other half stays null until a query or a method needs it.
    PartObject(Ref<seam::Part> part, Ref<seam::Connector> connector, std::u16string endpoint)
        : part_(std::move(part)), connector_(std::move(connector)), ep_(std::move(endpoint)) {}

    // Each query for the other interface asks the machine, as a query of the
    // platform's object would find out.
    void* Find(REFIID iid) {
        // Guards both halves while they are filled in. The mutex isn't recursive, so this function
        // works on the members directly and must not call Part() or Connector(), which lock it
        // too.
        std::lock_guard hold(lock_);
        if (iid == kIidUnknown) return static_cast<IPart*>(this);
        if (iid == kIidPart) {
            Ref<seam::Part> p;
            // With a connector the machine is asked on each query, even if part_ is already known;
            // without one, part_ alone decides. In the second case p stays empty, but part_ is set
            // then, so the empty value is never stored.
            if (connector_ ? !connector_->AsPart(p) : !part_) return nullptr;
            if (!part_) part_ = p;
            return static_cast<IPart*>(this);
        }
        if (iid == kIidConnector) {
            // The question "is this a connector" can only be put to a part, so one made from a
            // connector first fetches its part. A part that is no connector ends at the
            // AsConnector call, and the caller sees E_NOINTERFACE.
            if (!part_ && !(connector_ && connector_->AsPart(part_))) return nullptr;
            Ref<seam::Connector> c;
            if (!part_->AsConnector(c)) return nullptr;
            // Keeps the first connector found. Connector() hands out raw pointers to it, which
            // replacing it could leave dangling.
            if (!connector_) connector_ = c;
            return static_cast<IConnector*>(this);
        }
        return nullptr;
    }

    // IPart
    HRESULT STDMETHODCALLTYPE GetName(LPWSTR* name) override {
        std::u16string n;
        // The second Part() call returns the cached pointer, so it doesn't ask the machine again.
        if (!Part() || !Part()->GetName(n)) return E_FAIL;
        return CoTaskString(n, name);
    }
    HRESULT STDMETHODCALLTYPE GetLocalId(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGlobalId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPartType(::PartType* type) override {
        if (!type) return E_POINTER;
        seam::PartType t{};
        if (!Part() || !Part()->GetPartType(t)) return E_FAIL;
        *type = t == seam::PartType::Connector ? ::Connector : ::Subunit;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSubType(GUID* subtype) override {
        if (!subtype) return E_POINTER;
        seam::Guid g;
        if (!Part() || !Part()->GetSubType(g)) return E_FAIL;
        *subtype = ToWin(g);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetControlInterfaceCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetControlInterface(UINT, IControlInterface**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumPartsIncoming(IPartsList** out) override { return Parts(true, out); }
    HRESULT STDMETHODCALLTYPE EnumPartsOutgoing(IPartsList** out) override { return Parts(false, out); }
    HRESULT STDMETHODCALLTYPE GetTopologyObjects(IDeviceTopology**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Activate(DWORD, REFIID iid, void** out) override;
    // Translates the interface id into the seam's control kind; both volume ids mean the same
    // control. An unsupported id returns before AdapterFor is reached, so no lasting reference to
    // the callback is taken for it.
    HRESULT STDMETHODCALLTYPE RegisterControlChangeCallback(REFGUID iid, IControlChangeNotify* notify) override {
        if (!notify) return E_POINTER;
        seam::ControlInterface which;
        if (iid == kIidAudioAutoGainControl)
            which = seam::ControlInterface::AutoGainControl;
        else if (iid == kIidAudioLoudness)
            which = seam::ControlInterface::Loudness;
        else if (iid == kIidAudioVolumeLevel || iid == kIidPerChannelDbLevel)
            which = seam::ControlInterface::VolumeLevel;
        else
            return E_NOINTERFACE;
        if (!Part() || !Part()->RegisterControlChangeCallback(which, AdapterFor<ControlAdapter>(notify))) return E_FAIL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeCallback(IControlChangeNotify* notify) override {
        if (!notify) return E_POINTER;
        // Looks up the adapter that the registration used. The interface id isn't needed, as the
        // adapter depends on the callback alone.
        if (!Part() || !Part()->UnregisterControlChangeCallback(AdapterFor<ControlAdapter>(notify))) return kENotFound;
        return S_OK;
    }

    // IConnector
    HRESULT STDMETHODCALLTYPE GetType(ConnectorType*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDataFlow(DataFlow*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectTo(IConnector*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnected(BOOL* connected) override {
        if (!connected) return E_POINTER;
        Ref<seam::Connector> other;
        *connected = Connector() && Connector()->GetConnectedTo(other) ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectedTo(IConnector** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Ref<seam::Connector> other;
        // The platform's answer for a connector that is connected to nothing.
        if (!Connector() || !Connector()->GetConnectedTo(other)) return kENotFound;
        // The far side keeps the endpoint id from which the walk started, so a control reached
        // across the connection still publishes its changes for that endpoint.
        return HandOut<IConnector>(new PartObject(nullptr, other, ep_), out);
    }
    HRESULT STDMETHODCALLTYPE GetConnectorIdConnectedTo(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceIdConnectedTo(LPWSTR*) override { return E_NOTIMPL; }

private:
    // Fetches the part on first use and keeps it. The raw pointer stays valid after the lock is
    // released because part_ is never replaced once set and lives as long as this object. Null
    // means that the connector gave no part.
    seam::Part* Part() {
        std::lock_guard hold(lock_);
        if (!part_ && connector_) connector_->AsPart(part_);
        return part_.Get();
    }
    // The same in the other direction. For a part that is no connector it returns null, and the
    // next call asks the machine again.
    seam::Connector* Connector() {
        std::lock_guard hold(lock_);
        if (!connector_ && part_) part_->AsConnector(connector_);
        return connector_.Get();
    }
    // Defined after PartsList, because the two classes create each other's objects.
    HRESULT Parts(bool incoming, IPartsList** out);

    std::mutex lock_;
    Ref<seam::Part> part_;
    Ref<seam::Connector> connector_;
    std::u16string ep_;
};

// One step of a walk through the topology: the parts directly before or after another part.
class PartsList final : public Unknown<PartsList, IPartsList> {
public:
    PartsList(Ref<seam::PartsList> list, std::u16string endpoint) : list_(std::move(list)), ep_(std::move(endpoint)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidPartsList) return static_cast<IPartsList*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        if (!count) return E_POINTER;
        uint32_t n = 0;
        if (!list_->GetCount(n)) return E_FAIL;
        *count = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPart(UINT index, IPart** out) override {
        if (!out) return E_POINTER;
        Ref<seam::Part> part;
        if (!list_->GetPart(index, part)) return E_INVALIDARG;
        // Makes a new object on each call, so the same part fetched twice gives two different
        // pointers. The connector half is left null for PartObject to look up when asked.
        return HandOut<IPart>(new PartObject(part, nullptr, ep_), out);
    }

private:
    Ref<seam::PartsList> list_;
    std::u16string ep_;
};

HRESULT PartObject::Parts(bool incoming, IPartsList** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Ref<seam::PartsList> list;
    // The pointer is fetched once and checked, and stays valid for the whole call since this
    // object owns the part.
    seam::Part* part = Part();
    if (!part) return E_FAIL;
    // An empty list is "not found" on the platform.
    if (!(incoming ? part->EnumPartsIncoming(list) : part->EnumPartsOutgoing(list))) return kENotFound;
    return HandOut<IPartsList>(new PartsList(list, ep_), out);
}

// The interface id selects the control, and a part that lacks it answers E_NOINTERFACE like an
// unknown id. The out parameter is cast to the matching interface type before HandOut, so the
// compiler converts the object to the right base; storing the object's own address through void**
// would skip that conversion.
HRESULT PartObject::Activate(DWORD, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    seam::Part* part = Part();
    if (!part) return E_FAIL;
    if (iid == kIidAudioAutoGainControl) {
        Ref<seam::OnOffControl> c;
        if (!part->ActivateOnOff(seam::ControlInterface::AutoGainControl, c)) return E_NOINTERFACE;
        return HandOut<DocumentedAutoGainControl>(new AutoGainControl(c, ep_),
                                                  reinterpret_cast<DocumentedAutoGainControl**>(out));
    }
    if (iid == kIidAudioLoudness) {
        Ref<seam::OnOffControl> c;
        if (!part->ActivateOnOff(seam::ControlInterface::Loudness, c)) return E_NOINTERFACE;
        return HandOut<IAudioLoudness>(new Loudness(c, ep_), reinterpret_cast<IAudioLoudness**>(out));
    }
    if (iid == kIidAudioVolumeLevel || iid == kIidPerChannelDbLevel) {
        Ref<seam::VolumeLevel> l;
        if (!part->ActivateVolumeLevel(l)) return E_NOINTERFACE;
        // Also covers the per-channel id, because an IAudioVolumeLevel pointer is valid as its
        // base interface.
        return HandOut<IAudioVolumeLevel>(new VolumeLevel(l, ep_), reinterpret_cast<IAudioVolumeLevel**>(out));
    }
    if (iid == kIidAudioChannelConfig) {
        Ref<seam::ChannelConfig> c;
        if (!part->ActivateChannelConfig(c)) return E_NOINTERFACE;
        // The name goes along so that the new object can find this part's recorded masks in the
        // model.
        std::u16string name;
        part->GetName(name);
        return HandOut<DocumentedChannelConfig>(new ChannelConfig(c, ep_, name),
                                                reinterpret_cast<DocumentedChannelConfig**>(out));
    }
    if (iid == kIidKsJackDescription) {
        Ref<seam::JackDescriptionSource> j;
        if (!part->ActivateJackDescription(j)) return E_NOINTERFACE;
        return HandOut<IKsJackDescription>(new JackDescription(j), reinterpret_cast<IKsJackDescription**>(out));
    }
    return E_NOINTERFACE;
}

// The starting point for walking an endpoint's parts: callers take a connector, cross to what it
// is connected to and go on from part to part.
class DeviceTopology final : public Unknown<DeviceTopology, IDeviceTopology> {
public:
    DeviceTopology(Ref<seam::DeviceTopology> t, std::u16string endpoint) : t_(std::move(t)), ep_(std::move(endpoint)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidDeviceTopology) return static_cast<IDeviceTopology*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetConnectorCount(UINT* count) override {
        if (!count) return E_POINTER;
        uint32_t n = 0;
        if (!t_->GetConnectorCount(n)) return E_FAIL;
        *count = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnector(UINT index, IConnector** out) override {
        if (!out) return E_POINTER;
        Ref<seam::Connector> c;
        if (!t_->GetConnector(index, c)) return E_INVALIDARG;
        // Only the connector is passed; PartObject asks for the matching part when a caller wants
        // IPart.
        return HandOut<IConnector>(new PartObject(nullptr, c, ep_), out);
    }
    // Reports no subunits, which agrees with GetSubunit refusing every index.
    HRESULT STDMETHODCALLTYPE GetSubunitCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSubunit(UINT, ISubUnit**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetPartById(UINT, IPart**) override { return E_NOTIMPL; }
    // Answers with the id of the endpoint that the topology was activated on.
    HRESULT STDMETHODCALLTYPE GetDeviceId(LPWSTR* id) override { return CoTaskString(ep_, id); }
    HRESULT STDMETHODCALLTYPE GetSignalPath(IPart*, IPart*, BOOL, IPartsList**) override { return E_NOTIMPL; }

private:
    Ref<seam::DeviceTopology> t_;
    std::u16string ep_;
};

// ---- endpoint volume

class EndpointVolume final : public Unknown<EndpointVolume, IAudioEndpointVolume> {
public:
    // Both the volume and the id are needed: the id selects the listener's adapter and names the
    // endpoint when a change is published.
    EndpointVolume(Ref<seam::EndpointVolume> v, std::u16string endpoint) : v_(std::move(v)), ep_(std::move(endpoint)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidAudioEndpointVolume) return static_cast<IAudioEndpointVolume*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override {
        if (!notify) return E_POINTER;
        VolumeAdapter* a = VolumeAdapterFor(notify, ep_);
        // Bind comes before the registration because the machine may notify as soon as it knows
        // the adapter, and an unbound adapter drops the report.
        a->Bind(v_);
        return v_->RegisterControlChangeNotify(a) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* notify) override {
        if (!notify) return E_POINTER;
        // Callback and endpoint together lead back to the adapter that was registered, so the same
        // callback stays registered on other endpoints.
        return v_->UnregisterControlChangeNotify(VolumeAdapterFor(notify, ep_)) ? S_OK : kENotFound;
    }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* count) override {
        if (!count) return E_POINTER;
        uint32_t n = 0;
        if (!v_->GetChannelCount(n)) return E_FAIL;
        *count = n;
        return S_OK;
    }
    // Decibels: the stand-in's curve is 20·log10 of the scalar over kMinDb..0 dB.
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float db, LPCGUID context) override {
        // FromDb limits the value first, so decibels out of range are not an error: +6 dB becomes
        // 1.0 and -200 dB becomes 0. Inside the range, -20 dB becomes 0.1.
        return SetMasterVolumeLevelScalar(FromDb(db), context);
    }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float level, LPCGUID) override {
        // Written as a negated "in range" test so that NaN is refused too; NaN would slip through
        // a test for below 0 or above 1.
        if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        if (!v_->SetMasterVolumeLevelScalar(level)) return E_FAIL;
        PublishLocalChange(ep_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* db) override {
        float scalar = 0;
        if (HRESULT hr = GetMasterVolumeLevelScalar(&scalar); FAILED(hr)) return hr;
        *db = ToDb(scalar);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* level) override {
        if (!level) return E_POINTER;
        float v = 0;
        if (!v_->GetMasterVolumeLevelScalar(v)) return E_FAIL;
        *level = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT channel, float db, LPCGUID context) override {
        return SetChannelVolumeLevelScalar(channel, FromDb(db), context);
    }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID) override {
        if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
        // The level is already known to be in range here, so a refusal is put down to the channel,
        // hence E_INVALIDARG where the master setter returns E_FAIL.
        if (!v_->SetChannelVolumeLevelScalar(channel, level)) return E_INVALIDARG;
        PublishLocalChange(ep_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT channel, float* db) override {
        float scalar = 0;
        if (HRESULT hr = GetChannelVolumeLevelScalar(channel, &scalar); FAILED(hr)) return hr;
        *db = ToDb(scalar);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT channel, float* level) override {
        if (!level) return E_POINTER;
        float v = 0;
        if (!v_->GetChannelVolumeLevelScalar(channel, v)) return E_INVALIDARG;
        *level = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID) override {
        // Any nonzero BOOL counts as muted, and GetMute likewise turns the machine's number back
        // into TRUE or FALSE.
        if (!v_->SetMute(mute != FALSE)) return E_FAIL;
        PublishLocalChange(ep_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMute(BOOL* mute) override {
        if (!mute) return E_POINTER;
        int32_t v = 0;
        if (!v_->GetMute(v)) return E_FAIL;
        *mute = v ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* mask) override {
        if (!mask) return E_POINTER;
        *mask = 0;  // all in software
        return S_OK;
    }
    // The limits have to match those that ToDb and FromDb clamp to. The step is only reported; the
    // setters don't round to it.
    HRESULT STDMETHODCALLTYPE GetVolumeRange(float* minDb, float* maxDb, float* stepDb) override {
        if (!minDb || !maxDb || !stepDb) return E_POINTER;
        *minDb = kMinDb;
        *maxDb = 0.0f;
        *stepDb = 0.5f;
        return S_OK;
    }

private:
    static constexpr float kMinDb = -96.0f;
    // Zero is handled first because its logarithm is minus infinity. Very small values are limited
    // as well: 0.5 gives about -6.02 dB, while 0.00001 would give -100 dB and is reported as -96.
    static float ToDb(float scalar) { return scalar <= 0.0f ? kMinDb : std::fmax(kMinDb, 20.0f * std::log10(scalar)); }
    // Maps the bottom of the range to exactly 0 and not to a tiny remainder, so silence survives
    // the trip to decibels and back. In between, -6 dB gives about 0.501.
    static float FromDb(float db) { return db <= kMinDb ? 0.0f : db >= 0.0f ? 1.0f : std::pow(10.0f, db / 20.0f); }

    Ref<seam::EndpointVolume> v_;
    std::u16string ep_;
};

// ---- property store, device, collection, enumerator

class PropertyStore final : public Unknown<PropertyStore, IPropertyStore> {
public:
    // Single values are read through p_, while the list of keys comes from the model by endpoint
    // id.
    PropertyStore(Ref<seam::PropertyStore> p, std::u16string endpoint) : p_(std::move(p)), ep_(std::move(endpoint)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidPropertyStore) return static_cast<IPropertyStore*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<DWORD>(Keys().size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
        if (!key) return E_POINTER;
        // Each call takes a fresh list, so an index is only as good as the machine's current
        // state. If properties have gone since GetCount, the check below answers E_INVALIDARG.
        const std::vector<seam::PropertyKey> keys = Keys();
        if (index >= keys.size()) return E_INVALIDARG;
        key->fmtid = ToWin(keys[index].fmtid);
        key->pid = keys[index].pid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* out) override {
        if (!out) return E_POINTER;
        // Starts from VT_EMPTY, so the caller can clear the value whichever way this function
        // returns.
        PropVariantInit(out);
        seam::PropertyKey k;
        k.fmtid = FromWin(key.fmtid);
        k.pid = key.pid;
        seam::PropVariant v;
        if (!p_->GetValue(k, v)) return E_FAIL;
        switch (v.type) {
        case seam::VarType::LpWStr:
            out->vt = VT_LPWSTR;
            // A string property may hold no string at all; the value says so as the platform's would.
            if (v.hasPayload) return CoTaskString(v.str, &out->pwszVal);
            // The type is VT_LPWSTR but the pointer stays null from the initialisation, so callers
            // must check the pointer before they read the text.
            return S_OK;
        case seam::VarType::UI4:
            out->vt = VT_UI4;
            out->ulVal = v.ui4;
            return S_OK;
        case seam::VarType::Blob:
            out->vt = VT_BLOB;
            out->blob.cbSize = static_cast<ULONG>(v.blob.size());
            if (v.hasPayload) {
                // Allocates at least one byte, so a present but empty blob has a pointer of its
                // own, while a blob without payload keeps null. The caller frees the memory,
                // usually with PropVariantClear.
                out->blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(v.blob.size() ? v.blob.size() : 1));
                if (!out->blob.pBlobData) {
                    // Takes the blob type back, so that clearing the value later doesn't act on a
                    // size without data.
                    out->vt = VT_EMPTY;
                    return E_OUTOFMEMORY;
                }
                if (!v.blob.empty()) std::memcpy(out->blob.pBlobData, v.blob.data(), v.blob.size());
            }
            return S_OK;
        // A type that isn't translated here reads the same as an empty value: VT_EMPTY with S_OK.
        case seam::VarType::Other:
        case seam::VarType::Empty:
            break;
        }
        return S_OK;
    }
    // Opened for reading, as the library opens it.
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

private:
    // Copies the keys while holding the model's mutex, so the callers can use the list without the
    // lock. An endpoint that isn't found gives an empty list.
    std::vector<seam::PropertyKey> Keys() {
        std::vector<seam::PropertyKey> keys;
        std::lock_guard hold(sim::detail::ModelMutex());
        if (auto ep = sim::detail::FindLocked(ep_))
            for (const auto& p : ep->properties) keys.push_back(p.first);
        return keys;
    }

    Ref<seam::PropertyStore> p_;
    std::u16string ep_;
};

class Device final : public Unknown<Device, IMMDevice, IMMEndpoint> {
public:
    // The id is read once and kept for the object's life; everything activated from this device
    // receives it. The body uses d_ because d has been moved from by then.
    Device(Ref<seam::Device> d) : d_(std::move(d)) { d_->GetId(id_); }
    // IUnknown is answered through IMMDevice each time, as COM requires one fixed IUnknown pointer
    // per object, although the class has two interfaces.
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidMMDevice) return static_cast<IMMDevice*>(this);
        if (iid == kIidMMEndpoint) return static_cast<IMMEndpoint*>(this);
        return nullptr;
    }
    // The class context and the activation parameters are ignored; the interface id alone decides
    // what is made.
    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT*, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == kIidAudioEndpointVolume) {
            Ref<seam::EndpointVolume> v;
            if (!d_->ActivateEndpointVolume(v)) return E_NOINTERFACE;
            return HandOut<IAudioEndpointVolume>(new EndpointVolume(v, id_),
                                                 reinterpret_cast<IAudioEndpointVolume**>(out));
        }
        if (iid == kIidDeviceTopology) {
            Ref<seam::DeviceTopology> t;
            if (!d_->ActivateDeviceTopology(t)) return E_NOINTERFACE;
            return HandOut<IDeviceTopology>(new DeviceTopology(t, id_), reinterpret_cast<IDeviceTopology**>(out));
        }
        // No audio client, session manager or meter: nothing of the stand-in plays sound.
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Only plain read access is granted, which fits a store whose SetValue and Commit refuse.
        if (access != STGM_READ) return E_ACCESSDENIED;
        Ref<seam::PropertyStore> p;
        if (!d_->OpenPropertyStore(p)) return E_FAIL;
        return HandOut<IPropertyStore>(new PropertyStore(p, id_), out);
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override { return CoTaskString(id_, id); }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
        if (!state) return E_POINTER;
        uint32_t s = 0;
        if (!d_->GetState(s)) return E_FAIL;
        *state = s;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* flow) override {
        if (!flow) return E_POINTER;
        // The flow is read from the model under its mutex. The cast relies on the model numbering
        // its flows like EDataFlow.
        std::lock_guard hold(sim::detail::ModelMutex());
        auto ep = sim::detail::FindLocked(id_);
        if (!ep) return E_FAIL;
        *flow = static_cast<EDataFlow>(ep->flow);
        return S_OK;
    }

private:
    Ref<seam::Device> d_;
    std::u16string id_;
};

// Wraps the result of one enumeration. The Ref keeps the machine's collection alive even after the
// enumerator has been released.
class Collection final : public Unknown<Collection, IMMDeviceCollection> {
public:
    explicit Collection(Ref<seam::DeviceCollection> c) : c_(std::move(c)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidMMDeviceCollection) return static_cast<IMMDeviceCollection*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        if (!count) return E_POINTER;
        uint32_t n = 0;
        if (!c_->GetCount(n)) return E_FAIL;
        *count = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Ref<seam::Device> d;
        if (!c_->Item(index, d)) return E_INVALIDARG;
        // Creates a new wrapper on each call, so two devices must be compared by id and not by
        // pointer.
        return HandOut<IMMDevice>(new Device(d), out);
    }

private:
    Ref<seam::DeviceCollection> c_;
};

// The root of the object chain and the place where clients register for device events.
class Enumerator final : public Unknown<Enumerator, IMMDeviceEnumerator> {
public:
    explicit Enumerator(Ref<seam::DeviceEnumerator> e) : e_(std::move(e)) {}
    void* Find(REFIID iid) {
        if (iid == kIidUnknown || iid == kIidMMDeviceEnumerator) return static_cast<IMMDeviceEnumerator*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // eAll is accepted here, whereas GetDefaultAudioEndpoint refuses it because a default
        // belongs to one direction.
        if (flow < eRender || flow > eAll) return E_INVALIDARG;
        // Bits above the documented states select nothing (and are accepted, as Windows accepts them).
        Ref<seam::DeviceCollection> c;
        // DEVICE_STATEMASK_ALL is 0xF, so a mask of 0x11 asks for state 0x1 only, and 0x10 asks
        // for none.
        if (!e_->EnumAudioEndpoints(static_cast<seam::Flow>(flow), mask & DEVICE_STATEMASK_ALL, c)) return E_FAIL;
        return HandOut<IMMDeviceCollection>(new Collection(c), out);
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (flow != eRender && flow != eCapture) return E_INVALIDARG;
        if (role < eConsole || role > eCommunications) return E_INVALIDARG;
        Ref<seam::Device> d;
        // Flow and role have been checked above, so a refusal here means that there is no such
        // default device and not a bad argument.
        if (!e_->GetDefaultAudioEndpoint(static_cast<seam::Flow>(flow), static_cast<seam::Role>(role), d))
            return kENotFound;
        return HandOut<IMMDevice>(new Device(d), out);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** out) override {
        if (!out || !id) return E_POINTER;
        *out = nullptr;
        Ref<seam::Device> d;
        const std::u16string text = U(id);
        if (!e_->GetDevice(text.c_str(), d)) return kENotFound;
        return HandOut<IMMDevice>(new Device(d), out);
    }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_POINTER;
        // The same client always gets the same adapter, which is how the unregister call below
        // finds the listener to remove.
        return e_->RegisterEndpointNotificationCallback(AdapterFor<DeviceAdapter>(client)) ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_POINTER;
        return e_->UnregisterEndpointNotificationCallback(AdapterFor<DeviceAdapter>(client)) ? S_OK : kENotFound;
    }

private:
    Ref<seam::DeviceEnumerator> e_;
};

}  // namespace

// Leaves the caller with exactly one reference. On success the count goes from 1 to 2 in
// QueryInterface and back to 1 with Release. For an unsupported iid the Release takes it from 1 to
// 0, the object is destroyed and the out pointer is null.
HRESULT CreateEnumerator(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Ref<seam::DeviceEnumerator> e;
    if (!sim::detail::CreateEnumerator(e)) return E_FAIL;
    auto* object = new Enumerator(std::move(e));
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

}  // namespace orvo::standin
