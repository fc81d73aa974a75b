// The machine the other Wine tests build on: the fixed endpoints, the legacy
// wave devices that serve them, and the helpers that write what the effect
// processor would (endpoint properties, presets, registry values).
#include <windows.h>
// The headers below build on windows.h.
#include <mmdeviceapi.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "support/wine_fixture.h"

namespace {

using orvo::wine::FixtureEndpoint;
using orvo::wine::kCaptureEndpoints;
using orvo::wine::kRenderEndpoints;
using orvo::wine::Narrow;
using orvo::wine::WineTest;

// Deleter that gives back a COM reference with Release, since a COM object must not be deleted.
// One Com owns one reference, so a raw pointer filled by a getter goes into a single Com and isn't
// released by hand as well.
template <class T>
struct Releaser {
    void operator()(T* p) const {
        if (p) p->Release();
    }
};
template <class T>
using Com = std::unique_ptr<T, Releaser<T>>;

// Neither call's result is checked here: a failed creation leaves e null and the caller gets an
// empty Com, which it must test before use.
Com<IMMDeviceEnumerator> Enumerator() {
    CoInitialize(nullptr);
    IMMDeviceEnumerator* e = nullptr;
    CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                     reinterpret_cast<void**>(&e));
    return Com<IMMDeviceEnumerator>(e);
}

// Collects ids into a set, so the order of enumeration doesn't matter to the comparison. A failed
// call gives an empty or shorter set, which then shows up as a mismatch with the fixture.
std::set<std::wstring> ActiveIds(EDataFlow flow) {
    std::set<std::wstring> ids;
    auto e = Enumerator();
    if (!e) return ids;
    IMMDeviceCollection* raw = nullptr;
    if (FAILED(e->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &raw))) return ids;
    Com<IMMDeviceCollection> c(raw);
    UINT n = 0;
    c->GetCount(&n);
    for (UINT i = 0; i < n; ++i) {
        IMMDevice* d = nullptr;
        if (FAILED(c->Item(i, &d))) continue;
        Com<IMMDevice> device(d);
        LPWSTR id = nullptr;
        if (SUCCEEDED(device->GetId(&id))) {
            // The set keeps its own copy of the text, so the buffer that GetId allocated can be
            // freed straight after.
            ids.insert(id);
            CoTaskMemFree(id);
        }
    }
    return ids;
}

// Taking the array by reference lets N be deduced, so the expected ids follow the fixture tables
// when they grow or shrink.
template <size_t N>
std::set<std::wstring> FixtureIds(const FixtureEndpoint (&endpoints)[N]) {
    std::set<std::wstring> ids;
    for (const FixtureEndpoint& e : endpoints) ids.insert(e.id);
    return ids;
}

std::string Describe(const std::set<std::wstring>& ids) {
    std::string s;
    for (const std::wstring& id : ids) s += Narrow(id) + " ";
    return s;
}

// Comparing whole sets catches a missing endpoint as well as an extra one. The streamed text
// enumerates again, but only when the comparison has failed.
TEST(WineMachine, ListsTheFixedEndpointsOfBothDirections) {
    EXPECT_EQ(ActiveIds(eRender), FixtureIds(kRenderEndpoints)) << Describe(ActiveIds(eRender));
    EXPECT_EQ(ActiveIds(eCapture), FixtureIds(kCaptureEndpoints)) << Describe(ActiveIds(eCapture));
}

TEST(WineMachine, DefaultEndpointsAreFixtureEndpoints) {
    auto e = Enumerator();
    ASSERT_TRUE(e);
    for (EDataFlow flow : {eRender, eCapture}) {
        const auto fixture = flow == eRender ? FixtureIds(kRenderEndpoints) : FixtureIds(kCaptureEndpoints);
        // Two directions times three roles make six lookups. They use ASSERT because a failed one
        // would leave d or id null for the lines after it.
        for (ERole role : {eConsole, eMultimedia, eCommunications}) {
            IMMDevice* d = nullptr;
            ASSERT_EQ(e->GetDefaultAudioEndpoint(flow, role, &d), S_OK);
            Com<IMMDevice> device(d);
            LPWSTR id = nullptr;
            ASSERT_EQ(device->GetId(&id), S_OK);
            EXPECT_EQ(fixture.count(id), 1u) << Narrow(id);
            CoTaskMemFree(id);
        }
    }
}

TEST(WineMachine, FriendlyNamesAreKnown) {
    for (const FixtureEndpoint& e : kRenderEndpoints) {
        const auto v =
            orvo::wine::GetEndpointProperty(e.id, orvo::wine::ToWinKey(orvo::platform::kPkeyDeviceFriendlyName));
        EXPECT_EQ(v.vt, VT_LPWSTR);
        EXPECT_EQ(v.text, e.friendlyName);
    }
    for (const FixtureEndpoint& e : kCaptureEndpoints) {
        const auto v =
            orvo::wine::GetEndpointProperty(e.id, orvo::wine::ToWinKey(orvo::platform::kPkeyDeviceFriendlyName));
        EXPECT_EQ(v.text, e.friendlyName);
    }
}

// Asks in two steps: the first message fills in a size in bytes, the second fills a buffer of that
// size. The device number travels in the handle argument. With two-byte characters, a size of 12
// gives a buffer of 6. A failure in either step returns an empty id, which can't match a fixture
// endpoint.
std::wstring WaveDeviceId(bool out, UINT device) {
    ULONG size = 0;
    const MMRESULT r = out ? waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(device)), 0x812,
                                            reinterpret_cast<DWORD_PTR>(&size), 0)
                           : waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(device)), 0x812,
                                           reinterpret_cast<DWORD_PTR>(&size), 0);
    if (r != MMSYSERR_NOERROR || size < sizeof(wchar_t)) return {};
    std::wstring id(size / sizeof(wchar_t), L'\0');
    const MMRESULT r2 = out ? waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(device)), 0x811,
                                             reinterpret_cast<DWORD_PTR>(id.data()), size)
                            : waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(device)), 0x811,
                                            reinterpret_cast<DWORD_PTR>(id.data()), size);
    if (r2 != MMSYSERR_NOERROR) return {};
    // Cuts the string at its first terminator; a terminator left inside would count towards the
    // length and make the comparison with a fixture id fail.
    id.resize(wcslen(id.c_str()));
    return id;
}

TEST(WineMachine, EachEndpointHasOneWaveDevice) {
    std::set<std::wstring> out, in;
    for (UINT d = 0; d < waveOutGetNumDevs(); ++d) out.insert(WaveDeviceId(true, d));
    for (UINT d = 0; d < waveInGetNumDevs(); ++d) in.insert(WaveDeviceId(false, d));
    // The counts are checked besides the sets because a set hides duplicates: two devices
    // reporting the same id would leave one entry.
    EXPECT_EQ(waveOutGetNumDevs(), std::size(kRenderEndpoints));
    EXPECT_EQ(waveInGetNumDevs(), std::size(kCaptureEndpoints));
    EXPECT_EQ(out, FixtureIds(kRenderEndpoints));
    EXPECT_EQ(in, FixtureIds(kCaptureEndpoints));
}

// The empty class gives these tests a suite name of their own on top of the shared fixture.
class WineMachineProperties : public WineTest {};

TEST_F(WineMachineProperties, EffectClassIsWrittenAndClearedAgain) {
    const FixtureEndpoint& e = kRenderEndpoints[1];
    const PROPERTYKEY key = orvo::wine::ToWinKey(orvo::platform::kPkeyFxPostMixEffectClsid);
    // The property has to be absent at the start, or the later check for VT_EMPTY would not show
    // that the reset removed what this test wrote.
    EXPECT_EQ(orvo::wine::GetEndpointProperty(e.id, key).vt, VT_EMPTY);

    const wchar_t* clsid = L"{12345678-9ABC-4DEF-8123-456789ABCDEF}";
    ASSERT_EQ(orvo::wine::SetEndpointEffectClsid(e.id, clsid), S_OK);
    const auto written = orvo::wine::GetEndpointProperty(e.id, key);
    EXPECT_EQ(written.vt, VT_LPWSTR);
    EXPECT_EQ(written.text, clsid);
    // Only that endpoint carries it.
    EXPECT_EQ(orvo::wine::GetEndpointProperty(kRenderEndpoints[2].id, key).vt, VT_EMPTY);

    orvo::wine::ResetMachineState();
    EXPECT_EQ(orvo::wine::GetEndpointProperty(e.id, key).vt, VT_EMPTY);
}

TEST_F(WineMachineProperties, BlobAndNumberPropertiesRoundTrip) {
    const FixtureEndpoint& e = kCaptureEndpoints[1];
    // The zero in the middle and the value above 127 would expose a blob handled as text or as
    // signed characters.
    const std::vector<uint8_t> blob = {1, 2, 3, 250, 0, 7};
    ASSERT_EQ(orvo::wine::SetEndpointBlob(e.id, orvo::platform::kPkeyOrvoStatus, blob), S_OK);
    const auto b = orvo::wine::GetEndpointProperty(e.id, orvo::wine::ToWinKey(orvo::platform::kPkeyOrvoStatus));
    EXPECT_EQ(b.vt, VT_BLOB);
    EXPECT_EQ(b.blob, blob);

    ASSERT_EQ(
        orvo::wine::SetEndpointUInt(kRenderEndpoints[0].id, orvo::platform::kPkeyAudioEndpointFullRangeSpeakers, 11),
        S_OK);
    const auto n = orvo::wine::GetEndpointProperty(
        kRenderEndpoints[0].id, orvo::wine::ToWinKey(orvo::platform::kPkeyAudioEndpointFullRangeSpeakers));
    EXPECT_EQ(n.vt, VT_UI4);
    EXPECT_EQ(n.ui4, 11u);
}

class WineMachineFiles : public WineTest {};

// Expects 2012 leading bytes, 34 four-byte words (136 bytes) and the 5 trailing bytes asked for,
// 2153 in all. File names count from 1 while images counts from 0, hence n - 1.
TEST_F(WineMachineFiles, ReferencePresetsHaveTheFileLayout) {
    EXPECT_EQ(orvo::wine::PresetFolder(), L"C:\\ProgramData\\Orvolan\\Presets\\");
    const auto images = orvo::wine::WriteReferencePresets(10, 5);
    ASSERT_EQ(images.size(), 10u);
    for (int n = 1; n <= 10; ++n) {
        const auto bytes =
            orvo::wine::ReadWholeFile(orvo::wine::PresetFolder() + L"RefPreset" + std::to_wstring(n) + L".OVP");
        ASSERT_TRUE(bytes) << n;
        ASSERT_EQ(bytes->size(), 2012u + 136u + 5u);
        for (size_t w = 0; w < 34; ++w) {
            const uint8_t* p = bytes->data() + 2012 + w * 4;
            // Joins the bytes with the lowest first: 1, 2, 0, 0 gives 1 + 512 = 513. The top byte
            // is made unsigned before the shift, so a value of 128 or more doesn't run into the
            // sign bit of an int.
            const int32_t v = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
            EXPECT_EQ(v, images[n - 1].words[w]) << "preset " << n << " word " << w;
        }
    }
    // Different presets differ in every part of the file.
    EXPECT_NE(images[0].words, images[1].words);
    EXPECT_FALSE(std::equal(images[0].bytes.begin(), images[0].bytes.begin() + 2012, images[1].bytes.begin()));
}

TEST_F(WineMachineFiles, ResetRemovesTheLibrarysFilesAndKeys) {
    orvo::wine::WriteReferencePresets(1);
    ASSERT_EQ(orvo::wine::WriteHklmDword(orvo::wine::EndpointStoreKey(kRenderEndpoints[0].id).c_str(), L"X", 5),
              ERROR_SUCCESS);
    // Reading the value back first makes sure that something was there for the reset to remove.
    EXPECT_EQ(orvo::wine::ReadHklmDword(orvo::wine::EndpointStoreKey(kRenderEndpoints[0].id).c_str(), L"X"), 5u);

    orvo::wine::ResetMachineState();
    EXPECT_FALSE(orvo::wine::ReadWholeFile(orvo::wine::PresetFolder() + L"RefPreset1.OVP"));
    EXPECT_FALSE(orvo::wine::HklmKeyExists(orvo::wine::kLibraryKey));
}

}  // namespace
