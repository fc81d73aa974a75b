// Device changes that Wine really reports, and the volume setters against
// Wine's endpoint volume. A new default endpoint is chosen through Wine's
// driver settings (HKCU\Software\Wine\Drivers\winealsa.drv), by this process or
// by a second one; Wine tells the device sink, and the client hears code 1
// (playback) or 30 (record) from the monitor thread and finds the new default.
#include <windows.h>
// The headers below build on windows.h.
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "support/library_support.h"
#include "support/notification_recorder.h"
#include "support/scenario.h"
#include "support/wine_fixture.h"

namespace {

using namespace std::chrono_literals;
using orvo::wine::FixtureEndpoint;
using orvo::wine::kCaptureEndpoints;
using orvo::wine::kRenderEndpoints;
using orvo::wine::Narrow;
using orvo::wine::Notification;
using orvo::wine::NotificationRecorder;
using orvo::wine::WineTest;

constexpr wchar_t kTargetVariable[] = L"ORVO_WINE_TEST_DEFAULT";

// Writes the value and endpoint id that the parent put into the environment.
ORVO_SCENARIO(ChooseDefaultEndpoint) {
    wchar_t value[64], id[256];
    if (!GetEnvironmentVariableW(L"ORVO_WINE_TEST_VALUE", value, 64) ||
        !GetEnvironmentVariableW(kTargetVariable, id, 256))
        return 2;
    return orvo::wine::SetWineDefaultEndpoint(value, id) == ERROR_SUCCESS ? 0 : 3;
}

struct DefaultCase {
    const char* name;
    bool render;
    bool fromAnotherProcess;
};

std::ostream& operator<<(std::ostream& os, const DefaultCase& c) { return os << c.name; }

const DefaultCase kDefaultCases[] = {
    {"PlaybackHere", true, false},
    {"PlaybackFromAnotherProcess", true, true},
    {"RecordHere", false, false},
    {"RecordFromAnotherProcess", false, true},
};

class DefaultDeviceChange : public WineTest, public testing::WithParamInterface<DefaultCase> {
protected:
    void SetUp() override {
        WineTest::SetUp();
        orvo::wine::WriteReferencePresets();
        ASSERT_EQ(orvoInit(), 0u);
        ASSERT_EQ(recorder_.Register(), 0u);
    }
    void TearDown() override { orvoUnregisterNotificationCallback(); }

    // Wine arms its watcher of the driver settings shortly after the library
    // registered its device sink. Until a report arrives, the communications
    // default of the other direction is chosen and dropped again; that
    // direction's code then shows that reports come through.
    void WaitUntilWineReports(bool render) {
        const wchar_t* probe = render ? L"DefaultVoiceInput" : L"DefaultVoiceOutput";
        const wchar_t* probeId = render ? kCaptureEndpoints[1].id : kRenderEndpoints[1].id;
        const uint32_t probeCode = render ? ORVO_NOTIFY_DEFAULT_RECORD : ORVO_NOTIFY_DEFAULT_PLAYBACK;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (bool set = true; std::chrono::steady_clock::now() < deadline; set = !set) {
            if (set) {
                ASSERT_EQ(orvo::wine::SetWineDefaultEndpoint(probe, probeId), ERROR_SUCCESS);
            } else {
                ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers\\winealsa.drv", probe),
                          ERROR_SUCCESS);
            }
            if (recorder_.WaitForCode(probeCode, 200ms)) return;
        }
        FAIL() << "Wine reported no default-endpoint change";
    }

    NotificationRecorder recorder_;
};

TEST_P(DefaultDeviceChange, ReachesTheClientAndNamesTheNewDefault) {
    const DefaultCase& c = GetParam();
    const auto getDefault = c.render ? orvoGetDefaultPlaybackDevice : orvoGetDefaultRecordDevice;
    const auto indexOf = c.render ? orvo::wine::PlaybackIndex : orvo::wine::RecordIndex;
    const uint32_t code = c.render ? ORVO_NOTIFY_DEFAULT_PLAYBACK : ORVO_NOTIFY_DEFAULT_RECORD;
    const uint32_t probeCode = c.render ? ORVO_NOTIFY_DEFAULT_RECORD : ORVO_NOTIFY_DEFAULT_PLAYBACK;
    const FixtureEndpoint* begin = c.render ? std::begin(kRenderEndpoints) : std::begin(kCaptureEndpoints);
    const FixtureEndpoint* end = c.render ? std::end(kRenderEndpoints) : std::end(kCaptureEndpoints);

    // The new default is the last endpoint that is not the default yet.
    const auto getSelected = c.render ? orvoGetSelectedPlaybackDevice : orvoGetSelectedRecordDevice;
    const uint32_t selected = getSelected();
    const uint32_t before = getDefault();
    ASSERT_NE(before, ORVO_ERROR);
    const FixtureEndpoint* target = nullptr;
    for (const FixtureEndpoint* e = begin; e != end; ++e)
        if (indexOf(*e) != before) target = e;
    ASSERT_NE(target, nullptr);
    const uint32_t targetIndex = indexOf(*target);
    ASSERT_NE(targetIndex, ORVO_ERROR);

    WaitUntilWineReports(c.render);
    if (HasFatalFailure()) return;
    const size_t mark = recorder_.Count();
    const wchar_t* value = c.render ? L"DefaultOutput" : L"DefaultInput";
    // Wine watches its driver settings again only once it has told everyone of
    // the last change, so a choice written in that moment goes unseen (more
    // often on a busy machine). Writing the same choice again is seen then, and
    // is no new change when the first one was.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        if (c.fromAnotherProcess) {
            ASSERT_TRUE(SetEnvironmentVariableW(L"ORVO_WINE_TEST_VALUE", value));
            ASSERT_TRUE(SetEnvironmentVariableW(kTargetVariable, target->id));
            const orvo::wine::ScenarioRun run = orvo::wine::RunScenario("ChooseDefaultEndpoint");
            ASSERT_TRUE(run.record.finished);
            ASSERT_EQ(run.record.exitCode, 0u);
        } else {
            ASSERT_EQ(orvo::wine::SetWineDefaultEndpoint(value, target->id), ERROR_SUCCESS);
        }
    } while (!recorder_.WaitForCode(code, 2s, mark) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(recorder_.WaitForCode(code, 0ms, mark)) << "no code " << code << " for " << Narrow(target->id);
    EXPECT_EQ(getDefault(), targetIndex);

    // A new default is no device change: no rebuild code, and both codes come with index 0.
    const std::vector<Notification> all = recorder_.All();
    for (size_t k = mark; k < all.size(); ++k) {
        EXPECT_TRUE(all[k].code == code || all[k].code == probeCode) << all[k];
        EXPECT_EQ(all[k].index, 0u) << all[k];
    }
    // The selection is the client's and stays.
    EXPECT_EQ(getSelected(), selected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultDeviceChange, testing::ValuesIn(kDefaultCases),
                         [](const testing::TestParamInfo<DefaultCase>& info) { return std::string(info.param.name); });

// ---- endpoint volume ------------------------------------------------------------------------

// Runs `use` on Wine's own endpoint volume of the endpoint at `index` (null
// when it cannot be activated) and returns its result.
template <class Use>
auto WithPlatformVolume(bool render, int32_t index, Use use) -> decltype(use(nullptr)) {
    const FixtureEndpoint* begin = render ? std::begin(kRenderEndpoints) : std::begin(kCaptureEndpoints);
    const FixtureEndpoint* end = render ? std::end(kRenderEndpoints) : std::end(kCaptureEndpoints);
    for (const FixtureEndpoint* e = begin; e != end; ++e) {
        if ((render ? orvo::wine::PlaybackIndex(*e) : orvo::wine::RecordIndex(*e)) != static_cast<uint32_t>(index))
            continue;
        CoInitialize(nullptr);
        IMMDeviceEnumerator* enumerator = nullptr;
        if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    reinterpret_cast<void**>(&enumerator))))
            return use(nullptr);
        IMMDevice* device = nullptr;
        IAudioEndpointVolume* volume = nullptr;
        if (FAILED(enumerator->GetDevice(e->id, &device)) ||
            FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(&volume))))
            volume = nullptr;
        auto result = use(volume);
        if (volume) volume->Release();
        if (device) device->Release();
        enumerator->Release();
        return result;
    }
    return use(nullptr);
}

// The channel count and the mute of the endpoint at `index` as Wine's own
// endpoint volume reports them; ORVO_ERROR, as the library reads a value the
// endpoint does not give, when it reports none.
uint32_t PlatformChannelCount(bool render, int32_t index) {
    return WithPlatformVolume(render, index, [](IAudioEndpointVolume* volume) -> uint32_t {
        UINT channels = 0;
        return volume && SUCCEEDED(volume->GetChannelCount(&channels)) ? channels : ORVO_ERROR;
    });
}
uint32_t PlatformMute(bool render, int32_t index) {
    return WithPlatformVolume(render, index, [](IAudioEndpointVolume* volume) -> uint32_t {
        BOOL mute = FALSE;
        return volume && SUCCEEDED(volume->GetMute(&mute)) ? (mute ? 1u : 0u) : ORVO_ERROR;
    });
}

// What a library setter must return for a call the platform answers with `hr`.
uint32_t ResultFor(HRESULT hr) { return SUCCEEDED(hr) ? 0u : ORVO_ERROR; }

// Wine's endpoint volume takes no level (E_NOTIMPL) and reports no change, so
// the setters can show only that they hand every value on and report what the
// platform answered (the same call made on Wine's own interface tells); the
// getters keep answering from the cache, which only the volume sink changes
// (the Linux suite covers the reports).
class Volume : public WineTest {};

TEST_F(Volume, SettersReportWhatWinesEndpointVolumeAnswers) {
    orvo::wine::WriteReferencePresets();
    ASSERT_EQ(orvoInit(), 0u);
    struct Side {
        bool render;
        uint32_t (*count)();
        uint32_t (*setMaster)(int32_t, int32_t);
        uint32_t (*getMaster)(int32_t);
        uint32_t (*setMute)(int32_t, int32_t);
        uint32_t (*getMute)(int32_t);
        uint32_t (*channels)(int32_t);
        uint32_t (*setChannel)(int32_t, int32_t, int32_t);
        uint32_t (*getChannel)(int32_t, int32_t);
    };
    const Side sides[] = {
        {true, orvoGetNumPlaybackDevices, orvoSetMasterPlaybackVolume, orvoGetMasterPlaybackVolume,
         orvoSetMasterPlaybackMute, orvoGetMasterPlaybackMute, orvoGetPlaybackVolumeChannelCount,
         orvoSetPlaybackChannelVolume, orvoGetPlaybackChannelVolume},
        {false, orvoGetNumRecordDevices, orvoSetMasterRecordVolume, orvoGetMasterRecordVolume, orvoSetMasterRecordMute,
         orvoGetMasterRecordMute, orvoGetRecordVolumeChannelCount, orvoSetRecordChannelVolume,
         orvoGetRecordChannelVolume},
    };
    for (const Side& side : sides) {
        const int32_t endpoints = static_cast<int32_t>(side.count());
        ASSERT_EQ(static_cast<size_t>(endpoints),
                  side.render ? std::size(kRenderEndpoints) : std::size(kCaptureEndpoints));
        for (int32_t i = 0; i < endpoints; ++i) {
            SCOPED_TRACE(std::string(side.render ? "playback " : "record ") + std::to_string(i));
            const uint32_t master = side.getMaster(i);
            const uint32_t mute = side.getMute(i);
            const uint32_t channels = side.channels(i);
            // Wine reports full volume; the mute and the channel count as far as its own interface gives them.
            EXPECT_EQ(master, 32767u);
            EXPECT_EQ(mute, PlatformMute(side.render, i));
            EXPECT_EQ(channels, PlatformChannelCount(side.render, i));
            const uint32_t knownChannels = channels == ORVO_ERROR ? 0 : channels;
            const uint32_t channel0 = side.getChannel(i, 0);

            for (int32_t volume : {16384, 0, 32767, 40000, -1}) {
                const float scalar = static_cast<float>(volume) / 32767.0f;
                const HRESULT hr = WithPlatformVolume(side.render, i, [&](IAudioEndpointVolume* v) {
                    return v ? v->SetMasterVolumeLevelScalar(scalar, nullptr) : E_FAIL;
                });
                EXPECT_EQ(side.setMaster(i, volume), ResultFor(hr)) << volume << ", Wine answers 0x" << std::hex << hr;
            }
            for (int32_t m : {1, 5, 0}) {
                const HRESULT hr = WithPlatformVolume(
                    side.render, i, [&](IAudioEndpointVolume* v) { return v ? v->SetMute(m != 0, nullptr) : E_FAIL; });
                EXPECT_EQ(side.setMute(i, m), ResultFor(hr)) << m;
            }
            for (uint32_t ch = 0; ch < knownChannels; ++ch) {
                const HRESULT hr = WithPlatformVolume(side.render, i, [&](IAudioEndpointVolume* v) {
                    return v ? v->SetChannelVolumeLevelScalar(ch, 8192 / 32767.0f, nullptr) : E_FAIL;
                });
                EXPECT_EQ(side.setChannel(i, static_cast<int32_t>(ch), 8192), ResultFor(hr)) << ch;
            }
            EXPECT_EQ(side.setChannel(i, static_cast<int32_t>(knownChannels), 8192), ORVO_ERROR);
            EXPECT_EQ(side.setChannel(i, -1, 8192), ORVO_ERROR);

            EXPECT_EQ(side.getMaster(i), master);
            EXPECT_EQ(side.getMute(i), mute);
            EXPECT_EQ(side.getChannel(i, 0), channel0);
        }
        EXPECT_EQ(side.setMaster(endpoints, 100), ORVO_ERROR);
        EXPECT_EQ(side.setMute(-1, 1), ORVO_ERROR);
    }
    // The library is still whole.
    EXPECT_EQ(orvoGetNumPlaybackDevices(), std::size(kRenderEndpoints));
    EXPECT_EQ(orvoFree(), 0u);
}

}  // namespace
