// Device changes through the platform's notification client: an endpoint
// added, removed or unplugged makes the library rebuild its tables (codes 0
// and 29, index 1 while the selection survives), a new default is reported
// (codes 1 and 30).
#include <ostream>
#include <string>

#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

using DeviceChanges = MachineTest;

// The selection is on the speakers, so removing the headphones leaves it intact. That is why the
// wait asks for index 1 and the speakers are still found at 0 afterwards.
TEST_F(DeviceChanges, RemovedPlaybackEndpointRebuildsThePlaybackTable) {
    Start(BaseMachine());
    Change([](MachineDesc& m) {
        std::erase_if(m.endpoints, [](const sim::file::EndpointDesc& e) { return e.id == HeadphonesId(); });
    });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1)) << recorder.Describe();
    EXPECT_EQ(orvoGetNumPlaybackDevices(), 1u);
    EXPECT_EQ(orvoGetSelectedPlaybackDevice(), 0u);
}

TEST_F(DeviceChanges, AddedRecordEndpointRebuildsTheRecordTable) {
    Start(BaseMachine());
    Change([](MachineDesc& m) {
        sim::file::EndpointDesc line;
        line.id = u"{0.0.1.00000000}.{7a1e0c55-2b9d-4f31-8c47-5e2d1b6a9f30}";
        line.flow = platform::kCapture;
        line.description = u"Line In";
        line.adapter = u"Orvo USB Audio";
        line.channelConfig = false;
        // Appended last, so it comes after the microphone in the record direction and is read
        // below as device 1.
        m.endpoints.push_back(line);
    });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 1)) << recorder.Describe();
    EXPECT_EQ(orvoGetNumRecordDevices(), 2u);
    char name[64] = {};
    int32_t size = sizeof name;
    ASSERT_EQ(orvoGetRecordDeviceInfo(1, &size, name, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(std::string(name), "Line In");
}

TEST_F(DeviceChanges, UnpluggedEndpointIsListedWithItsNewState) {
    Start(BaseMachine());
    Change([](MachineDesc& m) { m.Find(HeadphonesId())->state = platform::kStateUnplugged; });
    // No index is asked for, so the rebuild counts whatever it says of the selection. The
    // headphones keep their place at 1 because an unplugged endpoint stays in the table; 3 is the
    // library's own number for that state.
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT)) << recorder.Describe();
    EXPECT_EQ(orvoGetPlaybackDeviceState(1), 3u) << "unplugged";
}

TEST_F(DeviceChanges, NewDefaultsAreReported) {
    Start(BaseMachine());
    Change([](MachineDesc& m) {
        // Sets every role of the direction, so the result does not depend on which role the
        // library reads.
        for (auto& role : m.defaults[platform::kRender]) role = HeadphonesId();
    });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEFAULT_PLAYBACK)) << recorder.Describe();
    EXPECT_EQ(orvoGetDefaultPlaybackDevice(), 1u);

    const std::u16string line = u"{0.0.1.00000000}.{7a1e0c55-2b9d-4f31-8c47-5e2d1b6a9f30}";
    Change([&](MachineDesc& m) {
        sim::file::EndpointDesc e;
        e.id = line;
        e.flow = platform::kCapture;
        e.description = u"Line In";
        m.endpoints.push_back(e);
    });
    // The new endpoint has to be in the record table before it becomes the default, otherwise the
    // default could be reported while no index 1 exists yet. Nothing is cleared between the steps:
    // each of the four waits uses a different code, so an earlier notification cannot satisfy a
    // later one.
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT)) << recorder.Describe();
    Change([&](MachineDesc& m) {
        for (auto& role : m.defaults[platform::kCapture]) role = line;
    });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_DEFAULT_RECORD)) << recorder.Describe();
    EXPECT_EQ(orvoGetDefaultRecordDevice(), 1u);
}

// The default endpoint unplugged: the platform reports the state change and,
// per role, the new default, which may reach the library before or after the
// monitor thread has taken the rebuild. Either way the client hears both the
// rebuild and the new default, and then reads the new default.
struct UnpluggedDefaultCase {
    const char* name;
    // The endpoint that is the default at the start, and below it the one expected to take over.
    // Both are functions called while the test runs, which lets the id helpers and a lambda
    // without captures share one pointer type.
    std::u16string (*unplugged)();
    std::u16string (*next)();
    uint32_t reinitCode, defaultCode;
    uint32_t (*defaultIndex)();
    uint32_t (*indexOf)(const orvo_wchar*);
};

// Found by GoogleTest through argument-dependent lookup, so a failure shows the case's name
// instead of the bytes of its pointers.
void PrintTo(const UnpluggedDefaultCase& c, std::ostream* os) { *os << c.name; }

const std::u16string kLineIn = u"{0.0.1.00000000}.{7a1e0c55-2b9d-4f31-8c47-5e2d1b6a9f30}";

class UnpluggedDefault : public MachineTest, public ::testing::WithParamInterface<UnpluggedDefaultCase> {};

// Only the state is changed here; the defaults are never written, so the new default has to come
// from the platform's reaction to the unplugging.
TEST_P(UnpluggedDefault, ReportsTheRebuildAndTheNewDefault) {
    const UnpluggedDefaultCase& c = GetParam();
    MachineDesc m = BaseMachine();
    sim::file::EndpointDesc line;
    line.id = kLineIn;
    line.flow = platform::kCapture;
    line.description = u"Line In";
    line.adapter = u"Orvo USB Audio";
    // Added before the start so that the record side also has a second endpoint to fall back to;
    // the base machine has only the microphone there.
    m.endpoints.push_back(line);
    Start(m);
    Change([&](MachineDesc& d) { d.Find(c.unplugged())->state = platform::kStateUnplugged; });
    EXPECT_TRUE(recorder.WaitFor(c.reinitCode)) << recorder.Describe();
    // Both waits search everything heard since the start, so either order of arrival passes.
    // Clearing the recorder between them could drop a default that was reported before the
    // rebuild.
    ASSERT_TRUE(recorder.WaitFor(c.defaultCode, 0)) << recorder.Describe();
    const std::u16string next = c.next();
    // Compared through a lookup by id instead of a fixed number, so the check holds wherever the
    // rebuilt table puts the endpoint.
    EXPECT_EQ(c.defaultIndex(), c.indexOf(reinterpret_cast<const orvo_wchar*>(next.c_str())));
}

// The last argument names each instance after its case, giving for example
// Sides/UnpluggedDefault.ReportsTheRebuildAndTheNewDefault/Playback. Case names must therefore be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sides, UnpluggedDefault,
    ::testing::Values(UnpluggedDefaultCase{"Playback", SpeakersId, HeadphonesId, ORVO_NOTIFY_PLAYBACK_REINIT,
                                           ORVO_NOTIFY_DEFAULT_PLAYBACK, orvoGetDefaultPlaybackDevice,
                                           orvoGetPlaybackDeviceIndex},
                      UnpluggedDefaultCase{"Record", MicrophoneId, [] { return kLineIn; }, ORVO_NOTIFY_RECORD_REINIT,
                                           ORVO_NOTIFY_DEFAULT_RECORD, orvoGetDefaultRecordDevice,
                                           orvoGetRecordDeviceIndex}),
    [](const ::testing::TestParamInfo<UnpluggedDefaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvo::behaviour
