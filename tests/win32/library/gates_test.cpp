// Before orvoInit nothing is available: every export that tests availability
// answers ORVO_ERROR. The fixed-result exports answer the same whatever the
// state of the library.
#include <windows.h>

#include "orvocomm.h"
#include "support/wine_fixture.h"

namespace {

using orvo::wine::WineTest;

// Gives the registration row a real function to pass, so the error it expects cannot be put down
// to a null callback.
void ORVO_CALL IgnoreNotification(void*, uint32_t, uint32_t) {}

// One row of the gate table. The name ends up in a test name, so it must be unique and hold only
// letters, digits and underscores. The call is a plain function pointer, so a row's lambda cannot
// capture and has to fix its arguments itself.
struct GatedCall {
    const char* name;
    uint32_t (*call)();
};

// GoogleTest prints a failing row through this; without it the message would show the struct's raw
// bytes. It must stay in the namespace of GatedCall to be found.
std::ostream& operator<<(std::ostream& os, const GatedCall& c) { return os << c.name; }

// An id taken from the fixture's endpoints, so the lookup row does not ask for a made-up one.
const wchar_t* const kSomeId = orvo::wine::kRenderEndpoints[0].id;

const GatedCall kGatedBeforeInit[] = {
    {"orvoFree", [] { return orvoFree(); }},
    {"orvoGetNumPlaybackDevices", [] { return orvoGetNumPlaybackDevices(); }},
    {"orvoGetNumRecordDevices", [] { return orvoGetNumRecordDevices(); }},
    {"orvoGetPlaybackDeviceInfo",
     [] {
         // These sizes go in by pointer and must match the two arrays below.
         int32_t nameSize = 64, adapterSize = 64;
         char name[64], adapter[64];
         uint32_t kind = 0;
         return orvoGetPlaybackDeviceInfo(0, &nameSize, name, &adapterSize, adapter, &kind);
     }},
    {"orvoGetPlaybackDeviceIndex", [] { return orvoGetPlaybackDeviceIndex(kSomeId); }},
    {"orvoGetDefaultRecordDevice", [] { return orvoGetDefaultRecordDevice(); }},
    {"orvoGetSelectedPlaybackDevice", [] { return orvoGetSelectedPlaybackDevice(); }},
    {"orvoSetSelectedRecordDevice", [] { return orvoSetSelectedRecordDevice(0); }},
    {"orvoGetPlaybackDeviceState", [] { return orvoGetPlaybackDeviceState(0); }},
    {"orvoGetNumPlaybackJacks", [] { return orvoGetNumPlaybackJacks(0); }},
    {"orvoGetWaveOutDeviceIndex", [] { return orvoGetWaveOutDeviceIndex(0); }},
    {"orvoGetMasterPlaybackVolume", [] { return orvoGetMasterPlaybackVolume(0); }},
    {"orvoSetMasterRecordMute", [] { return orvoSetMasterRecordMute(0, 1); }},
    {"orvoGetMeterData",
     [] {
         unsigned char a[136], b[296];
         return orvoGetMeterData(0, a, b);
     }},
    {"orvoGetWidth", [] { return orvoGetWidth(); }},
    // A setting's setter stores first and lets the commit find the gate closed.
    {"orvoSetWidth", [] { return orvoSetWidth(25); }},
    {"orvoSetSpeakerMode", [] { return orvoSetSpeakerMode(1); }},
    {"orvoSetPreset", [] { return orvoSetPreset(1); }},
    {"orvoGetNumRecordControls", [] { return orvoGetNumRecordControls(0); }},
    {"orvoRegisterNotificationCallback",
     [] { return orvoRegisterNotificationCallback(&IgnoreNotification, nullptr, 0); }},
    {"orvoUnregisterNotificationWindow", [] { return orvoUnregisterNotificationWindow(); }},
};

// Adds no orvoInit call of its own: the rows hold only while the library has not been started.
class GatedBeforeInit : public WineTest, public testing::WithParamInterface<GatedCall> {};

TEST_P(GatedBeforeInit, AnswersError) { EXPECT_EQ(GetParam().call(), ORVO_ERROR); }

// The row's name replaces the numeric suffix, giving for example
// Exports/GatedBeforeInit.AnswersError/orvoFree, which a test filter can pick.
INSTANTIATE_TEST_SUITE_P(Exports, GatedBeforeInit, testing::ValuesIn(kGatedBeforeInit),
                         [](const testing::TestParamInfo<GatedCall>& info) { return std::string(info.param.name); });

struct FixedResult {
    const char* name;
    uint32_t (*call)();
    uint32_t expected;
};

std::ostream& operator<<(std::ostream& os, const FixedResult& c) { return os << c.name; }

// Each call runs twice per test, the setters included.
const FixedResult kFixedResults[] = {
    {"orvoGetTestSong", [] { return orvoGetTestSong(); }, 0},
    {"orvoSetTestSong", [] { return orvoSetTestSong(1); }, 0},
    {"orvoGetDigitalMode", [] { return orvoGetDigitalMode(); }, ORVO_ERROR},
    {"orvoSetDigitalMode", [] { return orvoSetDigitalMode(1); }, ORVO_ERROR},
    {"orvoGetSupportedDigitalModes", [] { return orvoGetSupportedDigitalModes(); }, ORVO_ERROR},
};

class FixedResults : public WineTest, public testing::WithParamInterface<FixedResult> {};

// The first check must come before orvoInit: an availability test added to orvoGetTestSong would
// show there as ORVO_ERROR instead of 0.
TEST_P(FixedResults, BeforeAndAfterInit) {
    EXPECT_EQ(GetParam().call(), GetParam().expected);
    orvoInit();  // whether or not the start-up succeeds here
    EXPECT_EQ(GetParam().call(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Exports, FixedResults, testing::ValuesIn(kFixedResults),
                         [](const testing::TestParamInfo<FixedResult>& info) { return std::string(info.param.name); });

}  // namespace
