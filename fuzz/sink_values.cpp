// What the platform's sinks deliver: property values of any type and payload
// for every key the library reads (names, effect classes, the device format,
// the full-range speakers, the processor's status record), volumes and mutes
// from the system mixer, and now and then a state or default change, all
// reported on the simulated machine's notification thread while the library
// runs with a callback registered for meter notifications. A status record of
// the exact size (or longer) is handed out unchanged; any other leaves the last
// good one it read. The library is started once per process; after each input the
// machine is put back as it was (each change reported again, as the platform
// would) and the library has caught up with it before the next input begins.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

using namespace orvo;

namespace {

constexpr size_t kStatusBytes = 472;
// Reports an input makes at most: each costs the library a pass of its sink
// (and another when the machine is put back), so the rate falls with them.
constexpr int kSteps = 8;

std::atomic<uint32_t> gCodes{0};

void ORVO_CALL OnNotify(void*, uint32_t code, uint32_t index) {
    FUZZ_CHECK(code <= 40, "notification code " + std::to_string(code));
    (void)index;
    gCodes.fetch_add(1);
}

const platform::PropertyKey kKeys[] = {
    platform::kPkeyDeviceDesc,
    platform::kPkeyDeviceFriendlyName,
    platform::kPkeyDeviceInterfaceFriendlyName,
    platform::kPkeyFxPreMixEffectClsid,
    platform::kPkeyFxPostMixEffectClsid,
    platform::kPkeyAudioEngineDeviceFormat,
    platform::kPkeyAudioEndpointFullRangeSpeakers,
    platform::kPkeyOrvoStatus,
    platform::kPkeyOrvoStatus,  // twice: the record matters most
    {{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}}, 3},
};

// The readers a change of the key can reach.
unsigned PartsOf(const platform::PropertyKey& key) {
    if (key == platform::kPkeyOrvoStatus) return fuzz::kWalkLevels;
    if (key == platform::kPkeyAudioEngineDeviceFormat || key == platform::kPkeyAudioEndpointFullRangeSpeakers)
        return 0;  // the settings (the bass management mode), walked apart
    return fuzz::kWalkNames;
}

bool ReachesSettings(const platform::PropertyKey& key) {
    return key == platform::kPkeyAudioEngineDeviceFormat || key == platform::kPkeyAudioEndpointFullRangeSpeakers;
}

std::u16string ConsumeText(FuzzedDataProvider& in) {
    static const std::u16string kTexts[] = {u"",
                                            u"Speakers",
                                            u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}",
                                            u"{B294A3F9-52A6-47F7-AB1B-2AD9B35FF69D}",
                                            u"{7ab3c0e4-1f62-4579-9d80-56f590c4599d}",
                                            u"{4ad1b290-be8d-425d-85e6-9b6c18c4d19}",
                                            std::u16string(400, u'W'),
                                            u"\u00e9\u4e2d\U0001F50A",
                                            u"{not a guid}"};
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick < 200) return kTexts[pick % 9];
    const std::string raw = in.ConsumeRandomLengthString(300);
    std::u16string text;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        text.push_back(static_cast<char16_t>(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
    return text;
}

platform::PropVariant ConsumeValue(FuzzedDataProvider& in, bool& exactStatus, std::vector<uint8_t>& blobOut) {
    platform::PropVariant v;
    const uint8_t shape = in.ConsumeIntegral<uint8_t>();
    v.type = static_cast<platform::VarType>(shape % 5);
    v.hasPayload = (shape & 0x80) == 0;
    switch (v.type) {
    case platform::VarType::LpWStr:
        v.str = ConsumeText(in);
        break;
    case platform::VarType::UI4:
        v.ui4 = in.ConsumeIntegral<uint32_t>();
        break;
    case platform::VarType::Blob: {
        static constexpr size_t kSizes[] = {0, 1, 22, 39, 40, 41, 471, kStatusBytes, 473, 1000};
        const uint8_t s = in.ConsumeIntegral<uint8_t>();
        const size_t n = s < 200 ? kSizes[s % 10] : s;
        v.blob = in.ConsumeBytes<uint8_t>(n);
        v.blob.resize(n, static_cast<uint8_t>(s));
        exactStatus = v.hasPayload && n >= kStatusBytes;
        blobOut = v.blob;
        break;
    }
    default:
        break;
    }
    return v;
}

float ConsumeScalar(FuzzedDataProvider& in) {
    // The mixer's scalars are 0..1; a platform may still hand out anything.
    static const float kScalars[] = {0.0f,
                                     1.0f,
                                     0.5f,
                                     0.999f,
                                     1e-7f,
                                     -0.0f,
                                     -1.0f,
                                     1.5f,
                                     2.0f,
                                     1e10f,
                                     -1e10f,
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick < 160) return kScalars[pick % std::size(kScalars)];
    return in.ConsumeFloatingPoint<float>();
}

int32_t Word(const std::vector<uint8_t>& b, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return static_cast<int32_t>(v);
}

// The reference machine as the library first saw it: every value a step can
// change, per endpoint, and the defaults.
struct Snapshot {
    struct Values {
        sim::Endpoint endpoint;
        std::vector<std::optional<platform::PropVariant>> properties;  // by kKeys
        float master;
        bool muted;
        std::vector<float> channels;
        uint32_t state;
        std::u16string id;
    };
    std::vector<Values> endpoints;
    std::optional<std::u16string> defaults[2][3];
};

Snapshot Take() {
    sim::Machine& m = sim::Machine::Get();
    Snapshot s;
    for (const platform::Flow flow : {platform::kRender, platform::kCapture}) {
        for (const sim::Endpoint& e : m.Endpoints(flow)) {
            Snapshot::Values v{e, {}, e.Master(), e.Muted(), e.Channels(), e.State(), e.Id()};
            for (const platform::PropertyKey& key : kKeys) v.properties.push_back(e.GetProperty(key));
            s.endpoints.push_back(std::move(v));
        }
        for (int role = 0; role < 3; ++role)
            s.defaults[flow][role] = m.Default(flow, static_cast<platform::Role>(role));
    }
    return s;
}

// Puts back what an input changed on the endpoints it touched (all of them
// after a state or default change); a value that is as it was is reported by
// nobody, so only the changes go to the library again.
bool Same(const std::optional<platform::PropVariant>& a, const platform::PropVariant& b) {
    return a && a->type == b.type && a->hasPayload == b.hasPayload && a->str == b.str && a->ui4 == b.ui4 &&
           a->blob == b.blob;
}

// Only what differs is set again: each value set is a report the library answers.
// `touched` holds the indices of the endpoints the input changed, which are the
// snapshot's indices too (the machine lists its endpoints as it did when the
// snapshot was taken: no input adds, removes or moves one).
void Restore(const Snapshot& s, const std::vector<size_t>& touched, bool all) {
    sim::Machine& m = sim::Machine::Get();
    for (size_t i = 0; i < s.endpoints.size(); ++i) {
        if (!all && std::find(touched.begin(), touched.end(), i) == touched.end()) continue;
        const Snapshot::Values& v = s.endpoints[i];
        sim::Endpoint e = v.endpoint;
        if (e.State() != v.state) e.SetState(v.state);
        for (size_t k = 0; k < std::size(kKeys); ++k) {
            if (v.properties[k]) {
                if (!Same(e.GetProperty(kKeys[k]), *v.properties[k])) e.Property(kKeys[k], *v.properties[k]);
            } else if (e.GetProperty(kKeys[k]))
                e.ClearProperty(kKeys[k]);
        }
        if (e.Master() != v.master) e.SetMaster(v.master);
        if (e.Muted() != v.muted) e.SetMute(v.muted);
        const std::vector<float> channels = e.Channels();
        for (size_t c = 0; c < v.channels.size() && c < channels.size(); ++c)
            if (channels[c] != v.channels[c]) e.SetChannel(static_cast<uint32_t>(c), v.channels[c]);
    }
    for (const platform::Flow flow : {platform::kRender, platform::kCapture})
        for (int role = 0; role < 3; ++role) {
            const auto r = static_cast<platform::Role>(role);
            if (m.Default(flow, r) != s.defaults[flow][role])
                m.SetDefault(flow, r, s.defaults[flow][role] ? s.defaults[flow][role]->c_str() : nullptr);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz::StartLibrary() || orvoRegisterNotificationCallback(OnNotify, nullptr, 1) != 0)
        fuzz::Fail("the library does not start on the reference machine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Snapshot reference = Take();
    FuzzedDataProvider in(data, size);
    sim::Machine& m = sim::Machine::Get();

    // The endpoints as the snapshot lists them: an input changes their values,
    // never the list.
    const std::vector<Snapshot::Values>& all = reference.endpoints;

    // Each endpoint whose last status record was of the exact size (by index), with it.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> lastStatus;
    // A rebuild starts the rows again: what a record left is then not checked.
    // At most one state or default change an input: each is a rebuild, and a
    // rebuild again when the machine is put back.
    bool rebuilt = false;
    // The rows whose readers the input could reach, by index, and whether the settings.
    std::vector<std::pair<size_t, unsigned>> touched;
    bool settings = false;
    auto touch = [&](size_t e, unsigned parts) {
        for (auto& [t, p] : touched)
            if (t == e) {
                p |= parts;
                return;
            }
        touched.emplace_back(e, parts);
    };
    for (int step = 0; step < kSteps && !all.empty() && in.remaining_bytes() > 0; ++step) {
        const size_t index = in.ConsumeIntegral<uint8_t>() % all.size();
        sim::Endpoint ep = all[index].endpoint;
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        // One kind in 32 of the byte is a state or default change.
        switch (kind >= 255 && !rebuilt ? 5 + kind % 2 : kind % 6 == 5 ? 7 : kind % 6) {
        case 0:
        case 1:
        case 2: {
            const platform::PropertyKey& key = kKeys[in.ConsumeIntegral<uint8_t>() % std::size(kKeys)];
            bool exact = false;
            std::vector<uint8_t> blob;
            const platform::PropVariant value = ConsumeValue(in, exact, blob);
            ep.Property(key, value);
            touch(index, PartsOf(key));
            settings |= ReachesSettings(key);
            if (key == platform::kPkeyOrvoStatus) {
                // The sink reads the record when the report reaches it, so a
                // record that another value replaced before that may never be
                // read: only an endpoint whose last record is exact is checked.
                auto it = lastStatus.begin();
                while (it != lastStatus.end() && it->first != index) ++it;
                if (it != lastStatus.end()) lastStatus.erase(it);
                if (exact) lastStatus.emplace_back(index, std::move(blob));
            }
            break;
        }
        case 3:
            ep.SetMaster(ConsumeScalar(in));
            touch(index, fuzz::kWalkVolumes);
            break;
        case 4:
            ep.SetChannel(in.ConsumeIntegral<uint8_t>() % 10, ConsumeScalar(in));
            ep.SetMute(in.ConsumeBool());
            touch(index, fuzz::kWalkVolumes);
            break;
        case 5: {
            static constexpr uint32_t kStates[] = {platform::kStateActive, platform::kStateDisabled,
                                                   platform::kStateUnplugged, platform::kStateNotPresent};
            ep.SetState(kStates[in.ConsumeIntegral<uint8_t>() % 4]);
            rebuilt = true;
            break;
        }
        case 6:
            ep.SetDefault();
            rebuilt = true;
            break;
        default: {
            const platform::PropertyKey& key = kKeys[in.ConsumeIntegral<uint8_t>() % std::size(kKeys)];
            m.ReportPropertyChanged(all[index].id, key);
            touch(index, PartsOf(key));
            settings |= ReachesSettings(key);
            break;
        }
        }
    }
    FUZZ_CHECK(fuzz::WaitForLibraryIdle(), "the machine's reports or the library's passes did not end");
    if (rebuilt) {
        fuzz::WalkReaders();
    } else {
        // The readers of every row the values reached, and of the rows beyond
        // the tables; the others read what the reference machine gave them.
        for (const auto& [e, parts] : touched) {
            const bool playback = all[e].endpoint.GetFlow() == platform::kRender;
            const uint32_t row = (playback ? orvoGetPlaybackDeviceIndex : orvoGetRecordDeviceIndex)(
                reinterpret_cast<const orvo_wchar*>(all[e].id.c_str()));
            if (row != ORVO_ERROR) fuzz::WalkRow(playback, static_cast<int32_t>(row), parts);
        }
        for (const bool playback : {true, false}) {
            const uint32_t n = (playback ? orvoGetNumPlaybackDevices : orvoGetNumRecordDevices)();
            fuzz::WalkRow(playback, -1, fuzz::kWalkAll);
            fuzz::WalkRow(playback, static_cast<int32_t>(n), fuzz::kWalkAll);
        }
        if (settings) fuzz::WalkSettings();
    }

    // The records of endpoints still at the same rows are handed out unchanged.
    for (const auto& [e, blob] : lastStatus) {
        if (rebuilt) break;
        const sim::Endpoint& ep = all[e].endpoint;
        const bool playback = ep.GetFlow() == platform::kRender;
        const uint32_t index = (playback ? orvoGetPlaybackDeviceIndex : orvoGetRecordDeviceIndex)(
            reinterpret_cast<const orvo_wchar*>(all[e].id.c_str()));
        if (index == ORVO_ERROR || ep.State() != platform::kStateActive) continue;
        for (int32_t l = 0; l < 8; ++l) {
            const uint32_t got = (playback ? orvoGetLevel : orvoGetRecordLevel)(static_cast<int32_t>(index), l);
            FUZZ_CHECK(got == static_cast<uint32_t>(Word(blob, 4 * l)), "level " + std::to_string(l));
        }
    }
    std::vector<size_t> ids;
    for (const auto& t : touched) ids.push_back(t.first);
    Restore(reference, ids, rebuilt);
    FUZZ_CHECK(fuzz::WaitForLibraryIdle(), "the library did not catch up with the machine put back");
    // A full-range speaker mask sets the bass management mode in the block alone.
    fuzz::SetBlock(fuzz::SeededBlock(), false);
    return 0;
}
