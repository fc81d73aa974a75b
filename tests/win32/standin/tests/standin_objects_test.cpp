// What the library did to the stand-in's objects where the public header
// shows no trace of it: the speaker walk ends in the adapter part's channel
// configuration. The test reads it back through the same COM objects, in the
// platform's documented layout.
#include <objbase.h>

#include "behaviour/behaviour.h"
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

}  // namespace
}  // namespace orvo::behaviour
