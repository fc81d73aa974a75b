// What the library did to the stand-in's objects where the public header
// shows no trace of it: the speaker walk ends in the adapter part's channel
// configuration. The test reads it back through the same COM objects, in the
// platform's documented layout.
#include <objbase.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "behaviour/behaviour.h"
#include "platform/sim/sim_machine.h"
#include "platform/win32/win_handles.h"
#include "standin_ids.h"

namespace orvo::behaviour {
namespace {

using platform::win32::ComPtr;

// The channel configuration of the part behind connector 0 of the endpoint.
DWORD AdapterChannelConfig(const std::u16string& id) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    EXPECT_EQ(CoCreateInstance(standin::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL, standin::kIidMMDeviceEnumerator,
                               enumerator.PutVoid()),
              S_OK);
    ComPtr<IMMDevice> device;
    ComPtr<IDeviceTopology> topology;
    ComPtr<IConnector> connector, adapter;
    ComPtr<IPart> part;
    ComPtr<standin::DocumentedChannelConfig> config;
    DWORD mask = 0xDEADu;
    if (!enumerator || FAILED(enumerator->GetDevice(reinterpret_cast<LPCWSTR>(id.c_str()), device.Put())) ||
        FAILED(device->Activate(standin::kIidDeviceTopology, CLSCTX_ALL, nullptr, topology.PutVoid())) ||
        FAILED(topology->GetConnector(0, connector.Put())) || FAILED(connector->GetConnectedTo(adapter.Put())) ||
        FAILED(adapter->QueryInterface(standin::kIidPart, part.PutVoid())) ||
        FAILED(part->Activate(CLSCTX_ALL, standin::kIidAudioChannelConfig, config.PutVoid())) ||
        FAILED(config->GetChannelConfig(&mask))) {
        ADD_FAILURE() << "the adapter part's channel configuration cannot be reached";
    }
    return mask;
}

class StandinObjects : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
};

TEST_F(StandinObjects, SpeakerModeIsSetOnTheAdapterPartsChannelConfiguration) {
    Start(BaseMachine());
    struct Case {
        int32_t mode;
        DWORD mask;
    };
    for (const Case c : {Case{3, 0x3Fu}, Case{2, 0x33u}, Case{4, 0x63Fu}, Case{0, 0x3u}}) {
        ASSERT_EQ(orvoSetSpeakerMode(c.mode), 0u) << c.mode;
        EXPECT_EQ(AdapterChannelConfig(SpeakersId()), c.mask) << c.mode;
    }
}

// A volume callback that keeps the data of every report.
class VolumeReports final : public IAudioEndpointVolumeCallback {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != standin::kIidUnknown && iid != __uuidof(IAudioEndpointVolumeCallback)) return E_NOINTERFACE;
        *out = static_cast<IAudioEndpointVolumeCallback*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack, past every report
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override {
        std::lock_guard hold(lock_);
        seen_.push_back({data->fMasterVolume, data->nChannels});
        changed_.notify_all();
        return S_OK;
    }
    struct Report {
        float master;
        UINT channels;
    };
    // The first report with this master level, or nothing after the time-out.
    std::optional<Report> WaitForMaster(float master) {
        std::unique_lock hold(lock_);
        std::optional<Report> found;
        changed_.wait_for(hold, std::chrono::seconds(10), [&] {
            for (const Report& r : seen_)
                if (r.master == master) found = r;
            return found.has_value();
        });
        return found;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Report> seen_;
};

ComPtr<IAudioEndpointVolume> VolumeOf(const std::u16string& id) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    ComPtr<IMMDevice> device;
    ComPtr<IAudioEndpointVolume> volume;
    if (FAILED(CoCreateInstance(standin::kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL, standin::kIidMMDeviceEnumerator,
                                enumerator.PutVoid())) ||
        FAILED(enumerator->GetDevice(reinterpret_cast<LPCWSTR>(id.c_str()), device.Put())) ||
        FAILED(device->Activate(standin::kIidAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.PutVoid())))
        ADD_FAILURE() << "the endpoint volume cannot be reached";
    return volume;
}

// One callback object registered on two endpoints (as the library's volume
// sink is on every endpoint) hears each endpoint's change with that
// endpoint's own data, not the data of the endpoint registered last.
TEST_F(StandinObjects, AVolumeReportCarriesTheDataOfTheEndpointThatChanged) {
    Start(BaseMachine());
    VolumeReports reports;
    ComPtr<IAudioEndpointVolume> speakers = VolumeOf(SpeakersId()), headphones = VolumeOf(HeadphonesId());
    ASSERT_TRUE(speakers && headphones);
    ASSERT_EQ(speakers->RegisterControlChangeNotify(&reports), S_OK);
    ASSERT_EQ(headphones->RegisterControlChangeNotify(&reports), S_OK);
    struct Case {
        IAudioEndpointVolume* volume;
        float master;
        UINT channels;
    };
    for (const Case c : {Case{speakers.Get(), 0.25f, 8}, Case{headphones.Get(), 0.75f, 2}}) {
        SCOPED_TRACE(c.channels);
        ASSERT_EQ(c.volume->SetMasterVolumeLevelScalar(c.master, nullptr), S_OK);
        const std::optional<VolumeReports::Report> r = reports.WaitForMaster(c.master);
        ASSERT_TRUE(r) << "no report with the new level";
        EXPECT_EQ(r->channels, c.channels);
    }
    EXPECT_EQ(speakers->UnregisterControlChangeNotify(&reports), S_OK);
    EXPECT_EQ(headphones->UnregisterControlChangeNotify(&reports), S_OK);
}

// The calls the machine counted for an operation in this process (the
// stand-in's own count, see server.cpp).
uint32_t MachineCalls(sim::Op op) {
    HMODULE standin = GetModuleHandleW(L"orvo_standin.dll");
    using Fn = uint32_t(STDAPICALLTYPE*)(uint32_t);
    auto calls =
        standin ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(standin, "OrvoStandinCalls"))) : nullptr;
    EXPECT_NE(calls, nullptr) << "the stand-in is not loaded";
    return calls ? calls(static_cast<uint32_t>(op)) : 0;
}

// The library's controls, jacks, speaker walks (one ending on a channel
// configuration, one crossing the connector link behind an adapter without
// one), volumes and shut-down go through every topology and control wrapper
// of the Windows backend, down to the stand-in.
TEST_F(StandinObjects, EveryTopologyWrapperOfTheBackendIsCalled) {
    MachineDesc m = BaseMachine();
    m.Find(HeadphonesId())->channelConfig = false;
    Start(m);
    for (int32_t c = 0; c < 2; ++c) EXPECT_NE(orvoGetRecordControlValue(0, c), ORVO_ERROR);
    EXPECT_EQ(orvoSetRecordControlValue(0, 0, 0), 0u);
    EXPECT_EQ(orvoSetRecordControlValue(0, 1, 200), 0u);
    EXPECT_EQ(orvoSetPlaybackControlValue(0, 0, 1), 0u);
    uint32_t f[7];
    EXPECT_EQ(orvoGetPlaybackJackInfo(0, 0, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]), 0u);
    EXPECT_EQ(orvoSetSpeakerMode(3), 0u);
    ASSERT_EQ(orvoSetSelectedPlaybackDevice(1), 0u);
    EXPECT_EQ(orvoSetSpeakerMode(1), 0u);
    EXPECT_EQ(orvoSetMasterPlaybackVolume(0, 1000), 0u);
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_VOLUME, 0)) << recorder.Describe();
    ASSERT_EQ(orvoFree(), 0u);

    using sim::Op;
    for (Op op : {Op::ActivateDeviceTopology,
                  Op::GetConnectorCount,
                  Op::GetConnector,
                  Op::GetConnectedTo,
                  Op::ConnectorAsPart,
                  Op::PartAsConnector,
                  Op::EnumPartsIncoming,
                  Op::EnumPartsOutgoing,
                  Op::PartsListGetPart,
                  Op::GetPartType,
                  Op::GetSubType,
                  Op::GetPartName,
                  Op::ActivateAutoGainControl,
                  Op::ActivateLoudness,
                  Op::GetEnabled,
                  Op::SetEnabled,
                  Op::ActivateVolumeLevel,
                  Op::LevelGetChannelCount,
                  Op::GetLevelRange,
                  Op::GetLevel,
                  Op::SetLevel,
                  Op::ActivateChannelConfig,
                  Op::SetChannelConfig,
                  Op::ActivateJackDescription,
                  Op::GetJackCount,
                  Op::GetJackDescription,
                  Op::RegisterControlChange,
                  Op::UnregisterControlChange,
                  Op::ActivateEndpointVolume,
                  Op::SetMasterVolume,
                  Op::RegisterVolumeNotify,
                  Op::UnregisterVolumeNotify,
                  Op::RegisterEndpointNotificationCallback,
                  Op::UnregisterEndpointNotificationCallback})
        EXPECT_GT(MachineCalls(op), 0u) << "operation " << static_cast<uint32_t>(op) << " was never called";
}

}  // namespace
}  // namespace orvo::behaviour
