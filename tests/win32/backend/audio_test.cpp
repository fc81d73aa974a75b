// The Core Audio adapters against Wine's enumerator, endpoints and property
// stores, on the fixed endpoints of the test prefix.
#include "backend/backend_support.h"
// The platform headers come first (see win_handles.h).
#include "platform/win32/audio_objects.h"

namespace {

using orvo::platform::Device;
using orvo::platform::DeviceCollection;
using orvo::platform::DeviceEnumerator;
using orvo::platform::PropertyStore;
using orvo::platform::PropVariant;
using orvo::platform::Ref;
using orvo::platform::Sys;
using orvo::platform::VarType;
using orvo::wine::FixtureIds16;
using orvo::wine::kCaptureEndpoints;
using orvo::wine::kRenderEndpoints;
using orvo::wine::U16;

// Every test starts from enumerator_, which SetUp fills after the base class has run its own
// set-up. Listed turns an enumeration into a set of ids to compare with the fixture's, and Store
// goes from an endpoint id through its device to its property store.
class BackendAudio : public orvo::wine::WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        // The enumerator is a COM object, so this thread has to enter COM before it asks for one.
        Sys().InitComThread();
        // A fatal failure in SetUp keeps the test body from running, so the tests use enumerator_
        // without checking it again.
        ASSERT_TRUE(Sys().CreateDeviceEnumerator(enumerator_));
        ASSERT_TRUE(enumerator_);
    }

    // A failed enumeration gives an empty set, and an item that cannot be opened or has no id is
    // left out, so either shows up as a difference from the expected set. Order and duplicates are
    // lost in the set.
    std::set<std::u16string> Listed(orvo::platform::Flow flow, uint32_t mask) {
        std::set<std::u16string> ids;
        Ref<DeviceCollection> collection;
        if (!enumerator_->EnumAudioEndpoints(flow, mask, collection)) return ids;
        uint32_t n = 0;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns one.
        EXPECT_TRUE(collection->GetCount(n));
        for (uint32_t i = 0; i < n; ++i) {
            Ref<Device> device;
            std::u16string id;
            if (collection->Item(i, device) && device->GetId(id)) ids.insert(id);
        }
        return ids;
    }

    // Gives an empty reference when the device is not found or its store does not open, so callers
    // assert on the result before they read from it.
    Ref<PropertyStore> Store(const wchar_t* id) {
        Ref<Device> device;
        Ref<PropertyStore> store;
        if (enumerator_->GetDevice(U16(id), device)) device->OpenPropertyStore(store);
        return store;
    }

    Ref<DeviceEnumerator> enumerator_;
};

// The library's scan mask carries a bit the platform does not document; the
// enumeration must still list the endpoints.
TEST_F(BackendAudio, ScanMaskListsTheEndpoints) {
    EXPECT_EQ(Listed(orvo::platform::kRender, orvo::platform::kScanStateMask), FixtureIds16(kRenderEndpoints));
    EXPECT_EQ(Listed(orvo::platform::kCapture, orvo::platform::kScanStateMask), FixtureIds16(kCaptureEndpoints));
    // The documented active state alone serves as a control: if this line passes and the two above
    // fail, the scan mask is the cause.
    EXPECT_EQ(Listed(orvo::platform::kRender, orvo::platform::kStateActive), FixtureIds16(kRenderEndpoints));
}

TEST_F(BackendAudio, DefaultEndpointOfEveryRole) {
    for (auto flow : {orvo::platform::kRender, orvo::platform::kCapture}) {
        const auto fixture =
            flow == orvo::platform::kRender ? FixtureIds16(kRenderEndpoints) : FixtureIds16(kCaptureEndpoints);
        // Two flows and three roles make six queries. Which endpoint is the default is left open;
        // it only has to be one of the fixture's endpoints for the same flow.
        for (auto role : {orvo::platform::kConsole, orvo::platform::kMultimedia, orvo::platform::kCommunications}) {
            Ref<Device> device;
            ASSERT_TRUE(enumerator_->GetDefaultAudioEndpoint(flow, role, device));
            std::u16string id;
            ASSERT_TRUE(device->GetId(id));
            EXPECT_EQ(fixture.count(id), 1u) << orvo::wine::Narrow16(id);
        }
    }
}

TEST_F(BackendAudio, DeviceByIdHasThatIdAndIsActive) {
    Ref<Device> device;
    ASSERT_TRUE(enumerator_->GetDevice(U16(kCaptureEndpoints[1].id), device));
    std::u16string id;
    ASSERT_TRUE(device->GetId(id));
    EXPECT_EQ(id, U16(kCaptureEndpoints[1].id));
    uint32_t state = 0;
    ASSERT_TRUE(device->GetState(state));
    EXPECT_EQ(state, orvo::platform::kStateActive);

    Ref<Device> unknown;
    // The lookup has to fail and also leave the reference empty, so that a caller may test either
    // one.
    EXPECT_FALSE(enumerator_->GetDevice(u"{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}", unknown));
    EXPECT_FALSE(unknown);
}

TEST_F(BackendAudio, PropertiesMapToTheirTypes) {
    // Both values are written before the store is opened, so that they are in place for the reads
    // below.
    ASSERT_EQ(
        orvo::wine::SetEndpointUInt(kRenderEndpoints[1].id, orvo::platform::kPkeyAudioEndpointFullRangeSpeakers, 11),
        S_OK);
    // The zeros inside the blob matter: a reader that took it for text would stop after the 5,
    // while the comparison below wants all five bytes.
    const std::vector<uint8_t> status = {5, 0, 0, 0, 0xFF};
    ASSERT_EQ(orvo::wine::SetEndpointBlob(kRenderEndpoints[1].id, orvo::platform::kPkeyOrvoStatus, status), S_OK);
    Ref<PropertyStore> store = Store(kRenderEndpoints[1].id);
    ASSERT_TRUE(store);

    // The one variant is reused for all reads, so each GetValue has to replace what the last one
    // left. The blob read before the final one leaves a payload behind, and the missing property
    // must turn hasPayload back to false.
    PropVariant v;
    ASSERT_TRUE(store->GetValue(orvo::platform::kPkeyDeviceFriendlyName, v));
    EXPECT_EQ(v.type, VarType::LpWStr);
    EXPECT_TRUE(v.hasPayload);
    EXPECT_EQ(v.str, U16(kRenderEndpoints[1].friendlyName));

    ASSERT_TRUE(store->GetValue(orvo::platform::kPkeyAudioEngineDeviceFormat, v));
    EXPECT_EQ(v.type, VarType::Blob);
    EXPECT_TRUE(v.hasPayload);
    EXPECT_EQ(v.blob.size(), 40u);  // WAVEFORMATEXTENSIBLE

    ASSERT_TRUE(store->GetValue(orvo::platform::kPkeyAudioEndpointFullRangeSpeakers, v));
    EXPECT_EQ(v.type, VarType::UI4);
    EXPECT_EQ(v.ui4, 11u);

    ASSERT_TRUE(store->GetValue(orvo::platform::kPkeyOrvoStatus, v));
    EXPECT_EQ(v.type, VarType::Blob);
    EXPECT_EQ(v.blob, status);

    // A property the endpoint does not have reads as empty.
    ASSERT_TRUE(store->GetValue(orvo::platform::kPkeyFxPostMixEffectClsid, v));
    EXPECT_EQ(v.type, VarType::Empty);
    EXPECT_FALSE(v.hasPayload);
}

TEST_F(BackendAudio, EffectClassWrittenByTheTestIsRead) {
    // The class goes to endpoint 2, because PropertiesMapToTheirTypes expects endpoint 1 to have
    // none.
    ASSERT_EQ(orvo::wine::SetEndpointEffectClsid(kRenderEndpoints[2].id, L"{00000000-1111-2222-3333-444444444444}"),
              S_OK);
    Ref<PropertyStore> store = Store(kRenderEndpoints[2].id);
    ASSERT_TRUE(store);
    PropVariant v;
    ASSERT_TRUE(store->GetValue(orvo::platform::kPkeyFxPostMixEffectClsid, v));
    EXPECT_EQ(v.type, VarType::LpWStr);
    EXPECT_EQ(v.str, u"{00000000-1111-2222-3333-444444444444}");
}

// Values the platform can hand out but Wine's stores never hold.
struct VariantCase {
    const char* name;
    // A plain function pointer, which the captureless lambdas of the table convert to; the variant
    // is built only when its case runs.
    PROPVARIANT (*make)();
    VarType type;
    bool hasPayload;
};

// gtest prints the parameter of a failed case through this operator; without it the report would
// show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const VariantCase& c) { return os << c.name; }

// PropVariantInit zeroes the whole structure, so setting only vt gives a pointer type a null
// pointer: Variant(VT_LPWSTR) is a string variant without a string.
PROPVARIANT Variant(VARTYPE vt) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = vt;
    return v;
}

const VariantCase kVariantCases[] = {
    {"NullString", [] { return Variant(VT_LPWSTR); }, VarType::LpWStr, false},
    {"NullBlob",
     [] {
         PROPVARIANT v = Variant(VT_BLOB);
         // The size claims 12 bytes while the data pointer is still null. The mapping must go by
         // the pointer and report no payload, not copy 12 bytes from null.
         v.blob.cbSize = 12;
         return v;
     },
     VarType::Blob, false},
    {"Empty", [] { return Variant(VT_EMPTY); }, VarType::Empty, false},
    {"Bool", [] { return Variant(VT_BOOL); }, VarType::Other, false},
    {"Clsid", [] { return Variant(VT_CLSID); }, VarType::Other, false},
};

class BackendPropVariant : public testing::TestWithParam<VariantCase> {};

TEST_P(BackendPropVariant, MapsTypeAndPayload) {
    const PROPVARIANT in = GetParam().make();
    PropVariant out;
    // Both fields start with old content, so finding them empty at the end proves that
    // ToPropVariant clears them for each type in the table, including those that use neither.
    out.str = std::u16string(u"stale");
    out.blob = {1};
    orvo::platform::win32::ToPropVariant(in, out);
    EXPECT_EQ(out.type, GetParam().type);
    EXPECT_EQ(out.hasPayload, GetParam().hasPayload);
    EXPECT_TRUE(out.str.empty());
    EXPECT_TRUE(out.blob.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BackendPropVariant, testing::ValuesIn(kVariantCases),
                         [](const testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

class CountingVolumeListener final : public orvo::platform::VolumeListener {
public:
    void OnVolumeNotify() override { ++calls; }
    int calls = 0;
};

TEST_F(BackendAudio, EndpointVolumeTakesAndReleasesAListener) {
    Ref<Device> device;
    ASSERT_TRUE(enumerator_->GetDevice(U16(kRenderEndpoints[0].id), device));
    Ref<orvo::platform::EndpointVolume> volume;
    ASSERT_TRUE(device->ActivateEndpointVolume(volume));
    // Starts outside the valid range, so a call that reports success without writing the level
    // fails the check against 0.
    float level = -1;
    EXPECT_TRUE(volume->GetMasterVolumeLevelScalar(level));
    EXPECT_GE(level, 0.0f);
    EXPECT_LE(level, 1.0f);
    int32_t mute = -1;
    EXPECT_TRUE(volume->GetMute(mute));
    // Static, so that it outlives the registration and a report still under way finds a live
    // object.
    static CountingVolumeListener listener;
    EXPECT_TRUE(volume->RegisterControlChangeNotify(&listener));
    EXPECT_TRUE(volume->UnregisterControlChangeNotify(&listener));
}

// Wine has no device topology; the adapter reports the failure and hands out nothing.
TEST_F(BackendAudio, MissingTopologyIsAFailure) {
    Ref<Device> device;
    ASSERT_TRUE(enumerator_->GetDevice(U16(kRenderEndpoints[0].id), device));
    Ref<orvo::platform::DeviceTopology> topology;
    // Checks the result and the reference separately: a false result with a reference set would
    // still hand out an object.
    EXPECT_FALSE(device->ActivateDeviceTopology(topology));
    EXPECT_FALSE(topology);
}

}  // namespace
