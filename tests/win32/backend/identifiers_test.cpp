// The property keys of types.h against the toolchain's own definitions (the
// node types and constants are checked at compile time by the backend).
#include <windows.h>  // first: the headers below build on it
// initguid.h makes the headers below define their identifiers here.
#include <initguid.h>
// The device property keys need the types of mmdeviceapi.h.
#include <mmdeviceapi.h>
// Last, for the reason above.
#include <functiondiscoverykeys_devpkey.h>

#include "gtest/gtest.h"
#include "platform/types.h"
#include "support/wine_fixture.h"

namespace {

struct KeyCase {
    const char* name;
    orvo::platform::PropertyKey ours;
    const PROPERTYKEY* published;
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.name; }

const KeyCase kKeys[] = {
    {"DeviceDesc", orvo::platform::kPkeyDeviceDesc, &PKEY_Device_DeviceDesc},
    {"DeviceFriendlyName", orvo::platform::kPkeyDeviceFriendlyName, &PKEY_Device_FriendlyName},
    {"DeviceInterfaceFriendlyName", orvo::platform::kPkeyDeviceInterfaceFriendlyName,
     &PKEY_DeviceInterface_FriendlyName},
    {"AudioEngineDeviceFormat", orvo::platform::kPkeyAudioEngineDeviceFormat, &PKEY_AudioEngine_DeviceFormat},
    {"AudioEndpointFullRangeSpeakers", orvo::platform::kPkeyAudioEndpointFullRangeSpeakers,
     &PKEY_AudioEndpoint_FullRangeSpeakers},
};

class PublishedPropertyKey : public testing::TestWithParam<KeyCase> {};

TEST_P(PublishedPropertyKey, EqualsTheToolchainsDefinition) {
    const PROPERTYKEY ours = orvo::wine::ToWinKey(GetParam().ours);
    EXPECT_TRUE(IsEqualGUID(ours.fmtid, GetParam().published->fmtid));
    EXPECT_EQ(ours.pid, GetParam().published->pid);
}

INSTANTIATE_TEST_SUITE_P(Keys, PublishedPropertyKey, testing::ValuesIn(kKeys),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
