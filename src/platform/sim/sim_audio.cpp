// The audio objects the machine hands out: enumerator, collections, devices,
// property stores, endpoint volumes and the device topology with its parts and
// control interfaces. Each holds the endpoint it belongs to, so it stays usable
// while the model changes; once the endpoint is removed its calls fail, as the
// calls of a device that went away do.
#include <algorithm>
#include <atomic>

#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_shared.h"

namespace orvo::sim::detail {

namespace {

using platform::Ref;
using platform::RefCounted;
using EpPtr = std::shared_ptr<EndpointData>;

std::unique_lock<std::mutex> Lock() { return std::unique_lock(ModelMutex()); }

std::atomic<LocalChangePublisher> gPublisher{nullptr};

// A change the library makes to a shared machine reaches the machine file
// before it is reported; one that cannot (a full disk) is undone, and the
// call fails as the platform's would. `undo` runs with the model lock held.
template <class Undo>
bool Published(std::unique_lock<std::mutex>& lock, const std::u16string& id, Undo undo) {
    if (!gPublisher.load()) return true;
    lock.unlock();
    const bool ok = PublishToMachineFile(id);
    lock.lock();
    if (!ok) undo();
    return ok;
}

std::u16string DeviceNumber(uint32_t n) {
    std::u16string s;
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n);
    return s;
}

// ---- parts and their controls

class SimPart;

Ref<platform::Part> MakePart(const EpPtr& ep, int index);

bool PartFails(Op op, const EpPtr& ep, int index) {
    if (!FailuresWatched()) return false;
    std::u16string id, name;
    {
        auto lock = Lock();
        id = ep->id;
        name = ep->parts[index].name;
    }
    return Fails(op, {id, name});
}

class SimOnOff final : public RefCounted<platform::OnOffControl> {
public:
    SimOnOff(EpPtr ep, int part, ControlInterface which) : ep_(std::move(ep)), part_(part), which_(which) {}
    bool GetEnabled(int32_t& out) override {
        if (PartFails(Op::GetEnabled, ep_, part_)) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        out = ep_->parts[part_].enabled;
        return true;
    }
    bool SetEnabled(int32_t enabled) override {
        if (PartFails(Op::SetEnabled, ep_, part_)) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        auto& p = ep_->parts[part_];
        p.enabledCalls.push_back(enabled);
        if (p.enabled != enabled) {
            const int32_t before = p.enabled;
            p.enabled = enabled;
            if (!Published(lock, ep_->id, [&] {
                    if (ep_->parts[part_].enabled == enabled) ep_->parts[part_].enabled = before;
                }))
                return false;
            // No event context: the caller's own listeners hear of it too.
            ReportControl(ep_, part_, which_);
        }
        return true;
    }

private:
    EpPtr ep_;
    int part_;
    ControlInterface which_;
};

class SimVolumeLevel final : public RefCounted<platform::VolumeLevel> {
public:
    SimVolumeLevel(EpPtr ep, int part) : ep_(std::move(ep)), part_(part) {}
    bool GetChannelCount(uint32_t& out) override {
        if (PartFails(Op::LevelGetChannelCount, ep_, part_)) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        out = static_cast<uint32_t>(ep_->parts[part_].levelDb.size());
        return true;
    }
    bool GetLevelRange(uint32_t channel, float& minDb, float& maxDb, float& stepDb) override {
        if (PartFails(Op::GetLevelRange, ep_, part_)) return false;
        auto lock = Lock();
        const auto& p = ep_->parts[part_];
        if (ep_->removed || channel >= p.levelDb.size()) return false;
        minDb = p.range.minDb;
        maxDb = p.range.maxDb;
        stepDb = p.range.stepDb;
        return true;
    }
    bool GetLevel(uint32_t channel, float& outDb) override {
        if (PartFails(Op::GetLevel, ep_, part_)) return false;
        auto lock = Lock();
        const auto& p = ep_->parts[part_];
        if (ep_->removed || channel >= p.levelDb.size()) return false;
        outDb = p.levelDb[channel];
        return true;
    }
    bool SetLevel(uint32_t channel, float levelDb) override {
        if (PartFails(Op::SetLevel, ep_, part_)) return false;
        auto lock = Lock();
        auto& p = ep_->parts[part_];
        p.levelCalls.push_back({channel, levelDb});
        // The platform refuses a channel it does not have and a level outside the range.
        if (ep_->removed || channel >= p.levelDb.size() || levelDb < p.range.minDb || levelDb > p.range.maxDb)
            return false;
        if (p.levelDb[channel] != levelDb) {
            const float before = p.levelDb[channel];
            p.levelDb[channel] = levelDb;
            if (!Published(lock, ep_->id, [&] {
                    auto& levels = ep_->parts[part_].levelDb;
                    if (channel < levels.size() && levels[channel] == levelDb) levels[channel] = before;
                }))
                return false;
            ReportControl(ep_, part_, ControlInterface::VolumeLevel);
        }
        return true;
    }

private:
    EpPtr ep_;
    int part_;
};

class SimChannelConfig final : public RefCounted<platform::ChannelConfig> {
public:
    SimChannelConfig(EpPtr ep, int part) : ep_(std::move(ep)), part_(part) {}
    bool SetChannelConfig(uint32_t channelMask) override {
        if (PartFails(Op::SetChannelConfig, ep_, part_)) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        ep_->parts[part_].channelConfigCalls.push_back(channelMask);
        // The driver keeps it; the audio engine takes it up when the path is opened again.
        ep_->parts[part_].pendingChannelConfig = channelMask;
        return true;
    }

private:
    EpPtr ep_;
    int part_;
};

class SimJacks final : public RefCounted<platform::JackDescriptionSource> {
public:
    SimJacks(EpPtr ep, int part) : ep_(std::move(ep)), part_(part) {}
    bool GetJackCount(uint32_t& out) override {
        if (PartFails(Op::GetJackCount, ep_, part_)) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        out = static_cast<uint32_t>(ep_->parts[part_].jacks.size());
        return true;
    }
    bool GetJackDescription(uint32_t jack, JackDescription& out) override {
        if (PartFails(Op::GetJackDescription, ep_, part_)) return false;
        auto lock = Lock();
        const auto& j = ep_->parts[part_].jacks;
        if (ep_->removed || jack >= j.size()) return false;
        out = j[jack];
        return true;
    }

private:
    EpPtr ep_;
    int part_;
};

class SimPartsList final : public RefCounted<platform::PartsList> {
public:
    SimPartsList(EpPtr ep, std::vector<int> parts) : ep_(std::move(ep)), parts_(std::move(parts)) {}
    bool GetCount(uint32_t& out) override {
        if (FailuresWatched() && Fails(Op::PartsListGetCount, IdOf())) return false;
        out = static_cast<uint32_t>(parts_.size());
        return true;
    }
    bool GetPart(uint32_t index, Ref<platform::Part>& out) override {
        if (index < parts_.size() ? PartFails(Op::PartsListGetPart, ep_, parts_[index])
                                  : FailuresWatched() && Fails(Op::PartsListGetPart, IdOf()))
            return false;
        if (index >= parts_.size()) return false;
        {
            auto lock = Lock();
            if (ep_->removed) return false;
        }
        out = MakePart(ep_, parts_[index]);
        return true;
    }

private:
    std::u16string IdOf() {
        auto lock = Lock();
        return ep_->id;
    }
    EpPtr ep_;
    std::vector<int> parts_;
};

class SimConnector final : public RefCounted<platform::Connector> {
public:
    SimConnector(EpPtr ep, int part) : ep_(std::move(ep)), part_(part) {}
    bool GetConnectedTo(Ref<platform::Connector>& out) override {
        if (PartFails(Op::GetConnectedTo, ep_, part_)) return false;
        int other;
        {
            auto lock = Lock();
            if (ep_->removed) return false;
            other = ep_->parts[part_].connectedTo;
        }
        if (other < 0) return false;  // E_NOTFOUND: not connected
        out = Ref<platform::Connector>::Adopt(new SimConnector(ep_, other));
        return true;
    }
    bool AsPart(Ref<platform::Part>& out) override {
        if (PartFails(Op::ConnectorAsPart, ep_, part_)) return false;
        out = MakePart(ep_, part_);
        return true;
    }

private:
    EpPtr ep_;
    int part_;
};

class SimPart final : public RefCounted<platform::Part> {
public:
    SimPart(EpPtr ep, int index) : ep_(std::move(ep)), index_(index) {}

    bool EnumPartsIncoming(Ref<platform::PartsList>& out) override { return Enum(Op::EnumPartsIncoming, true, out); }
    bool EnumPartsOutgoing(Ref<platform::PartsList>& out) override { return Enum(Op::EnumPartsOutgoing, false, out); }
    bool GetPartType(PartType& out) override {
        if (PartFails(Op::GetPartType, ep_, index_)) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        out = ep_->parts[index_].type;
        return true;
    }
    bool GetSubType(Guid& out) override {
        if (PartFails(Op::GetSubType, ep_, index_)) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        out = ep_->parts[index_].subtype;
        return true;
    }
    bool GetName(std::u16string& out) override {
        if (PartFails(Op::GetPartName, ep_, index_)) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        out = ep_->parts[index_].name;
        return true;
    }
    bool AsConnector(Ref<platform::Connector>& out) override {
        if (PartFails(Op::PartAsConnector, ep_, index_)) return false;
        {
            auto lock = Lock();
            if (ep_->removed || ep_->parts[index_].type != PartType::Connector) return false;
        }
        out = Ref<platform::Connector>::Adopt(new SimConnector(ep_, index_));
        return true;
    }
    bool ActivateOnOff(ControlInterface which, Ref<platform::OnOffControl>& out) override {
        const Op op = which == ControlInterface::Loudness ? Op::ActivateLoudness : Op::ActivateAutoGainControl;
        if (PartFails(op, ep_, index_)) return false;
        {
            auto lock = Lock();
            const auto& p = ep_->parts[index_];
            if (ep_->removed || !p.onOff || which == ControlInterface::VolumeLevel) return false;
            // Only a node of the matching kind offers the interface.
            const Guid& want =
                which == ControlInterface::Loudness ? platform::kNodeTypeLoudness : platform::kNodeTypeAgc;
            if (!(p.subtype == want)) return false;
        }
        out = Ref<platform::OnOffControl>::Adopt(new SimOnOff(ep_, index_, which));
        return true;
    }
    bool ActivateVolumeLevel(Ref<platform::VolumeLevel>& out) override {
        if (PartFails(Op::ActivateVolumeLevel, ep_, index_)) return false;
        {
            auto lock = Lock();
            if (ep_->removed || !ep_->parts[index_].hasLevel) return false;
        }
        out = Ref<platform::VolumeLevel>::Adopt(new SimVolumeLevel(ep_, index_));
        return true;
    }
    bool ActivateChannelConfig(Ref<platform::ChannelConfig>& out) override {
        if (PartFails(Op::ActivateChannelConfig, ep_, index_)) return false;
        {
            auto lock = Lock();
            if (ep_->removed || !ep_->parts[index_].channelConfig) return false;
        }
        out = Ref<platform::ChannelConfig>::Adopt(new SimChannelConfig(ep_, index_));
        return true;
    }
    bool ActivateJackDescription(Ref<platform::JackDescriptionSource>& out) override {
        if (PartFails(Op::ActivateJackDescription, ep_, index_)) return false;
        {
            auto lock = Lock();
            if (ep_->removed || !ep_->parts[index_].hasJacks) return false;
        }
        out = Ref<platform::JackDescriptionSource>::Adopt(new SimJacks(ep_, index_));
        return true;
    }
    bool RegisterControlChangeCallback(ControlInterface which, platform::ControlListener* listener) override {
        if (PartFails(Op::RegisterControlChange, ep_, index_)) return false;
        auto lock = Lock();
        if (ep_->removed || !listener) return false;
        ep_->parts[index_].registrations.push_back({listener, which});
        return true;
    }
    bool UnregisterControlChangeCallback(platform::ControlListener* listener) override {
        if (PartFails(Op::UnregisterControlChange, ep_, index_)) return false;
        auto lock = Lock();
        auto& regs = ep_->parts[index_].registrations;
        const auto end =
            std::remove_if(regs.begin(), regs.end(), [&](const auto& r) { return r.listener == listener; });
        const bool found = end != regs.end();
        regs.erase(end, regs.end());
        WaitNotDelivering(lock, listener);
        return found;
    }

private:
    bool Enum(Op op, bool incoming, Ref<platform::PartsList>& out) {
        if (PartFails(op, ep_, index_)) return false;
        std::vector<int> parts;
        {
            auto lock = Lock();
            if (ep_->removed) return false;
            parts = incoming ? ep_->parts[index_].incoming : ep_->parts[index_].outgoing;
        }
        if (parts.empty()) return false;  // E_NOTFOUND: no links on that side
        out = Ref<platform::PartsList>::Adopt(new SimPartsList(ep_, std::move(parts)));
        return true;
    }

    EpPtr ep_;
    int index_;
};

Ref<platform::Part> MakePart(const EpPtr& ep, int index) { return Ref<platform::Part>::Adopt(new SimPart(ep, index)); }

class SimTopology final : public RefCounted<platform::DeviceTopology> {
public:
    explicit SimTopology(EpPtr ep) : ep_(std::move(ep)) {}
    bool GetConnectorCount(uint32_t& out) override {
        if (FailuresWatched() && Fails(Op::GetConnectorCount, Id())) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        out = static_cast<uint32_t>(ep_->connectors.size());
        return true;
    }
    bool GetConnector(uint32_t index, Ref<platform::Connector>& out) override {
        if (FailuresWatched() && Fails(Op::GetConnector, Id())) return false;
        int part;
        {
            auto lock = Lock();
            if (ep_->removed || index >= ep_->connectors.size()) return false;
            part = ep_->connectors[index];
        }
        out = Ref<platform::Connector>::Adopt(new SimConnector(ep_, part));
        return true;
    }

private:
    std::u16string Id() {
        auto lock = Lock();
        return ep_->id;
    }
    EpPtr ep_;
};

// ---- endpoint volume

// The levels alone, without the listeners and the calls.
VolumeData LevelsOf(const VolumeData& v) {
    VolumeData out;
    out.master = v.master;
    out.mute = v.mute;
    out.channels = v.channels;
    return out;
}

class SimEndpointVolume final : public RefCounted<platform::EndpointVolume> {
public:
    explicit SimEndpointVolume(EpPtr ep) : ep_(std::move(ep)) {}

    bool GetMasterVolumeLevelScalar(float& out) override {
        return Read(Op::GetMasterVolume, [&](VolumeData& v) {
            out = v.master;
            return true;
        });
    }
    bool SetMasterVolumeLevelScalar(float level) override {
        return Write(Op::SetMasterVolume, {VolumeCall::Master, 0, level, false}, [&](VolumeData& v) {
            if (!(level >= 0.0f && level <= 1.0f)) return -1;  // E_INVALIDARG
            if (v.master == level) return 0;
            v.master = level;
            return 1;
        });
    }
    bool GetMute(int32_t& out) override {
        return Read(Op::GetMute, [&](VolumeData& v) {
            out = v.mute ? 1 : 0;
            return true;
        });
    }
    bool SetMute(bool mute) override {
        return Write(Op::SetMute, {VolumeCall::Mute, 0, 0.0f, mute}, [&](VolumeData& v) {
            if (v.mute == mute) return 0;
            v.mute = mute;
            return 1;
        });
    }
    bool GetChannelCount(uint32_t& out) override {
        return Read(Op::GetVolumeChannelCount, [&](VolumeData& v) {
            out = static_cast<uint32_t>(v.channels.size());
            return true;
        });
    }
    bool GetChannelVolumeLevelScalar(uint32_t channel, float& out) override {
        return Read(Op::GetChannelVolume, [&](VolumeData& v) {
            if (channel >= v.channels.size()) return false;
            out = v.channels[channel];
            return true;
        });
    }
    bool SetChannelVolumeLevelScalar(uint32_t channel, float level) override {
        return Write(Op::SetChannelVolume, {VolumeCall::Channel, channel, level, false}, [&](VolumeData& v) {
            if (channel >= v.channels.size() || !(level >= 0.0f && level <= 1.0f)) return -1;
            if (v.channels[channel] == level) return 0;
            v.channels[channel] = level;
            return 1;
        });
    }
    bool RegisterControlChangeNotify(platform::VolumeListener* listener) override {
        if (FailuresWatched() && Fails(Op::RegisterVolumeNotify, Id())) return false;
        auto lock = Lock();
        if (ep_->removed || !listener) return false;
        ep_->volume.listeners.push_back(listener);
        return true;
    }
    bool UnregisterControlChangeNotify(platform::VolumeListener* listener) override {
        if (FailuresWatched() && Fails(Op::UnregisterVolumeNotify, Id())) return false;
        auto lock = Lock();
        auto& ls = ep_->volume.listeners;
        const auto it = std::find(ls.begin(), ls.end(), listener);
        if (it == ls.end()) return false;
        ls.erase(it);
        WaitNotDelivering(lock, listener);
        return true;
    }

private:
    std::u16string Id() {
        auto lock = Lock();
        return ep_->id;
    }
    template <class F>
    bool Read(Op op, F f) {
        if (FailuresWatched() && Fails(op, Id())) return false;
        auto lock = Lock();
        if (ep_->removed) return false;
        return f(ep_->volume);
    }
    // `f` returns -1 to refuse, 0 for no change, 1 for a change to report.
    template <class F>
    bool Write(Op op, VolumeCall call, F f) {
        auto lock = Lock();
        ep_->volume.calls.push_back(call);
        const std::u16string id = ep_->id;
        lock.unlock();
        if (Fails(op, id)) return false;
        lock.lock();
        if (ep_->removed) return false;
        const VolumeData before = LevelsOf(ep_->volume);
        const int r = f(ep_->volume);
        if (r > 0) {
            const VolumeData after = LevelsOf(ep_->volume);
            if (!Published(lock, id, [&] {
                    VolumeData& v = ep_->volume;
                    if (v.master == after.master && v.mute == after.mute && v.channels == after.channels) {
                        v.master = before.master;
                        v.mute = before.mute;
                        v.channels = before.channels;
                    }
                }))
                return false;
            // No event context: every registered listener hears of it, the caller's own included.
            ReportVolume(ep_);
        }
        return r >= 0;
    }

    EpPtr ep_;
};

// ---- property store, device, collection, enumerator

class SimPropertyStore final : public RefCounted<platform::PropertyStore> {
public:
    explicit SimPropertyStore(EpPtr ep) : ep_(std::move(ep)) {}
    bool GetValue(const PropertyKey& key, PropVariant& out) override {
        if (FailuresWatched()) {
            std::u16string id;
            {
                auto lock = Lock();
                id = ep_->id;
            }
            if (Fails(Op::PropertyGetValue, {id, KeyText(key)})) return false;
        }
        auto lock = Lock();
        if (ep_->removed) return false;
        for (const auto& p : ep_->properties) {
            if (p.first == key) {
                out = p.second;
                return true;
            }
        }
        out = PropVariant{};
        return true;
    }

private:
    EpPtr ep_;
};

class SimDevice final : public RefCounted<platform::Device> {
public:
    explicit SimDevice(EpPtr ep) : ep_(std::move(ep)) {}

    bool GetId(std::u16string& out) override {
        const std::u16string id = Id();
        if (Fails(Op::DeviceGetId, id)) return false;
        out = id;
        return true;
    }
    bool GetState(uint32_t& out) override {
        if (FailuresWatched() && Fails(Op::DeviceGetState, Id())) return false;
        auto lock = Lock();
        // A device that went away reads as not present.
        out = ep_->removed ? platform::kStateNotPresent : ep_->state;
        return true;
    }
    bool OpenPropertyStore(Ref<platform::PropertyStore>& out) override {
        if ((FailuresWatched() && Fails(Op::OpenPropertyStore, Id())) || Removed()) return false;
        out = Ref<platform::PropertyStore>::Adopt(new SimPropertyStore(ep_));
        return true;
    }
    bool ActivateEndpointVolume(Ref<platform::EndpointVolume>& out) override {
        if (FailuresWatched() && Fails(Op::ActivateEndpointVolume, Id())) return false;
        {
            auto lock = Lock();
            if (ep_->removed || !ep_->volume.present) return false;
        }
        out = Ref<platform::EndpointVolume>::Adopt(new SimEndpointVolume(ep_));
        return true;
    }
    bool ActivateDeviceTopology(Ref<platform::DeviceTopology>& out) override {
        if (FailuresWatched() && Fails(Op::ActivateDeviceTopology, Id())) return false;
        {
            auto lock = Lock();
            if (ep_->removed || !ep_->hasTopology) return false;
        }
        out = Ref<platform::DeviceTopology>::Adopt(new SimTopology(ep_));
        return true;
    }

private:
    std::u16string Id() {
        auto lock = Lock();
        return ep_->id;
    }
    bool Removed() {
        auto lock = Lock();
        return ep_->removed;
    }
    EpPtr ep_;
};

class SimCollection final : public RefCounted<platform::DeviceCollection> {
public:
    explicit SimCollection(std::vector<EpPtr> eps) : eps_(std::move(eps)) {}
    bool GetCount(uint32_t& out) override {
        if (Fails(Op::CollectionGetCount)) return false;
        out = static_cast<uint32_t>(eps_.size());
        return true;
    }
    bool Item(uint32_t index, Ref<platform::Device>& out) override {
        std::u16string id;
        if (index < eps_.size()) {
            auto lock = Lock();
            id = eps_[index]->id;
        }
        if (Fails(Op::CollectionItem, id)) return false;
        if (index >= eps_.size()) return false;
        out = Ref<platform::Device>::Adopt(new SimDevice(eps_[index]));
        return true;
    }

private:
    std::vector<EpPtr> eps_;  // a snapshot, as the platform's collection is
};

class SimEnumerator final : public RefCounted<platform::DeviceEnumerator> {
public:
    bool EnumAudioEndpoints(Flow flow, uint32_t stateMask, Ref<platform::DeviceCollection>& out) override {
        if (Fails(Op::EnumAudioEndpoints)) return false;
        if (flow > platform::kAllFlows) return false;
        std::vector<EpPtr> eps;
        {
            auto lock = Lock();
            for (const auto& ep : Model().endpoints)
                if ((flow == platform::kAllFlows || ep->flow == flow) && (ep->state & stateMask)) eps.push_back(ep);
        }
        out = Ref<platform::DeviceCollection>::Adopt(new SimCollection(std::move(eps)));
        return true;
    }
    bool GetDefaultAudioEndpoint(Flow flow, Role role, Ref<platform::Device>& out) override {
        if (Fails(Op::GetDefaultAudioEndpoint)) return false;
        if (flow > platform::kCapture || role > platform::kCommunications) return false;
        EpPtr ep;
        {
            auto lock = Lock();
            const auto& id = Model().defaults[flow][role];
            if (!id) return false;  // E_NOTFOUND
            ep = FindLocked(*id);
        }
        if (!ep) return false;
        out = Ref<platform::Device>::Adopt(new SimDevice(std::move(ep)));
        return true;
    }
    bool GetDevice(const char16_t* id, Ref<platform::Device>& out) override {
        if (Fails(Op::GetDevice, id ? std::u16string_view(id) : std::u16string_view())) return false;
        if (!id) return false;
        EpPtr ep;
        {
            auto lock = Lock();
            ep = FindLocked(id);
        }
        if (!ep) return false;
        out = Ref<platform::Device>::Adopt(new SimDevice(std::move(ep)));
        return true;
    }
    bool RegisterEndpointNotificationCallback(platform::DeviceListener* listener) override {
        if (Fails(Op::RegisterEndpointNotificationCallback)) return false;
        if (!listener) return false;
        auto lock = Lock();
        Model().deviceListeners.push_back(listener);
        return true;
    }
    bool UnregisterEndpointNotificationCallback(platform::DeviceListener* listener) override {
        if (Fails(Op::UnregisterEndpointNotificationCallback)) return false;
        auto lock = Lock();
        auto& ls = Model().deviceListeners;
        const auto it = std::find(ls.begin(), ls.end(), listener);
        if (it == ls.end()) return false;
        ls.erase(it);
        WaitNotDelivering(lock, listener);
        return true;
    }
};

}  // namespace

void SetLocalChangePublisher(LocalChangePublisher publish) { gPublisher.store(publish); }

bool PublishToMachineFile(const std::u16string& id) {
    const LocalChangePublisher publish = gPublisher.load();
    return !publish || publish(id);
}

bool CreateEnumerator(platform::Ref<platform::DeviceEnumerator>& out) {
    StartMachine();  // the machine this process runs on, decided once (sim_shared.h)
    if (MachineRefused() || Fails(Op::CreateDeviceEnumerator)) return false;
    out = Ref<platform::DeviceEnumerator>::Adopt(new SimEnumerator);
    return true;
}

// ---- legacy wave devices

uint32_t WaveNumDevs(int direction) {
    if (Fails(Op::WaveGetNumDevs) || direction < 0 || direction > 1) return 0;
    auto lock = Lock();
    return static_cast<uint32_t>(Model().wave[direction].size());
}

uint32_t WaveMessage(int direction, uint32_t device, uint32_t message, uintptr_t param1, uintptr_t param2) {
    constexpr uint32_t kBadDeviceId = 2, kNotSupported = 8, kInvalParam = 11, kError = 1;
    if (direction < 0 || direction > 1) return kBadDeviceId;
    std::u16string id;
    {
        auto lock = Lock();
        if (device >= Model().wave[direction].size()) return kBadDeviceId;
        id = Model().wave[direction][device].instanceId;
    }
    const std::u16string number = DeviceNumber(device);
    long error = 0;
    const uint32_t bytes = static_cast<uint32_t>((id.size() + 1) * sizeof(char16_t));
    switch (message) {
    case platform::kDrvQueryFunctionInstanceIdSize:
        if (Fails(Op::WaveQueryIdSize, {number, id}, &error)) return error ? static_cast<uint32_t>(error) : kError;
        if (!param1) return kInvalParam;
        *reinterpret_cast<uint32_t*>(param1) = bytes;
        return platform::kMmsyserrNoError;
    case platform::kDrvQueryFunctionInstanceId:
        if (Fails(Op::WaveQueryId, {number, id}, &error)) return error ? static_cast<uint32_t>(error) : kError;
        // A buffer smaller than the id is refused, never written past.
        if (!param1 || param2 < bytes) return kInvalParam;
        std::copy(id.begin(), id.end(), reinterpret_cast<char16_t*>(param1));
        reinterpret_cast<char16_t*>(param1)[id.size()] = 0;
        return platform::kMmsyserrNoError;
    default:
        return kNotSupported;
    }
}

namespace {

class SimWaveOut final : public platform::WaveOutHandle {
public:
    explicit SimWaveOut(uint32_t device) : device_(device) {}
    ~SimWaveOut() override {
        if (!closed_) Close();
    }
    uint32_t Close() override {
        if (closed_) return 5;  // MMSYSERR_INVALHANDLE
        long error = 0;
        if (Fails(Op::WaveOutClose, {DeviceNumber(device_)}, &error)) return error ? static_cast<uint32_t>(error) : 1;
        closed_ = true;
        auto lock = Lock();
        Model().waveLog.push_back({WaveEvent::Close, device_, {}});
        return platform::kMmsyserrNoError;
    }

private:
    uint32_t device_;
    bool closed_ = false;
};

}  // namespace

uint32_t WaveOutOpen(uint32_t device, const platform::WaveFormat& format,
                     std::unique_ptr<platform::WaveOutHandle>& out) {
    constexpr uint32_t kBadDeviceId = 2, kBadFormat = 32;
    std::u16string id;
    bool reject = false;
    {
        auto lock = Lock();
        if (device >= Model().wave[0].size()) return kBadDeviceId;
        id = Model().wave[0][device].instanceId;
        reject = Model().wave[0][device].rejectFormat;
    }
    long error = 0;
    if (Fails(Op::WaveOutOpen, {DeviceNumber(device), id}, &error)) return error ? static_cast<uint32_t>(error) : 1;
    auto lock = Lock();
    if (reject) {
        Model().waveLog.push_back({WaveEvent::OpenRejected, device, format});
        return kBadFormat;
    }
    Model().waveLog.push_back({WaveEvent::Open, device, format});
    lock.unlock();
    out = std::make_unique<SimWaveOut>(device);
    ReopenAudioPaths();
    return platform::kMmsyserrNoError;
}

void StartPing() {
    {
        auto lock = Lock();
        ++Model().pingStarts;
    }
    // The machine starts no process: what the ping's opening of the wave
    // devices brings about happens here, before the library's call returns.
    ReopenAudioPaths();
}

}  // namespace orvo::sim::detail
