// Machines that are odd but possible, on both builds: an endpoint whose id
// cannot name a registry key or a preset folder, volume scalars outside 0..1,
// a direction without endpoints, a default endpoint that is unplugged.
#include "behaviour/behaviour.h"

namespace orvo::behaviour {
namespace {

using HostileMachine = MachineTest;

// Too long for the 160-unit subkey "Software\Orvolan\<id>" though it fits the
// table's 159 units, and one with a path separator.
const std::u16string kOddIds[] = {u"{0.0.0.00000000}." + std::u16string(130, u'x'), u"{0.0.0.00000000}.{a/b}"};

sim::file::EndpointDesc Playback(const std::u16string& id, const std::u16string& description) {
    sim::file::EndpointDesc e;
    e.id = id;
    e.flow = platform::kRender;
    e.description = description;
    e.effect = u"{4AD1B290-BE8D-425D-85E6-9B6C18C4D198}";
    return e;
}

const orvo_wchar* W(const std::u16string& s) { return reinterpret_cast<const orvo_wchar*>(s.c_str()); }

// The seeding passes over such an endpoint and the start-up goes on; only the
// store and preset operations fail, and only while it is selected.
TEST_F(HostileMachine, AnEndpointIdThatCannotNameAKeyIsPassedOver) {
    for (const std::u16string& odd : kOddIds) {
        SCOPED_TRACE(sim::ToUtf8(odd));
        MachineDesc m = BaseMachine();
        m.endpoints.insert(m.endpoints.begin(), Playback(odd, u"Odd"));
        for (auto& role : m.defaults[platform::kRender]) role = odd;
        Start(m);
        ASSERT_EQ(orvoGetNumPlaybackDevices(), 3u);
        ASSERT_EQ(orvoGetSelectedPlaybackDevice(), 0u);
        EXPECT_EQ(orvoSetWidth(5), ORVO_ERROR);
        EXPECT_EQ(orvoSetPreset(2), ORVO_ERROR);
        EXPECT_EQ(orvoSavePreset(), ORVO_ERROR);
        ASSERT_EQ(orvoSetSelectedPlaybackDevice(static_cast<int32_t>(orvoGetPlaybackDeviceIndex(W(SpeakersId())))), 0u);
        EXPECT_EQ(orvoSetWidth(5), 0u);
        EXPECT_EQ(orvoGetWidth(), 5u);
        orvoUnregisterNotificationCallback();
        orvoFree();
    }
}

// Plugged into a running machine, it is listed by the rebuild and the
// library stays available.
TEST_F(HostileMachine, PluggingInSuchAnEndpointLeavesTheLibraryAvailable) {
    Start(BaseMachine());
    Change([](MachineDesc& m) { m.endpoints.push_back(Playback(kOddIds[0], u"Odd")); });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1)) << recorder.Describe();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 1)) << recorder.Describe();
    EXPECT_EQ(orvoGetNumPlaybackDevices(), 3u);
    EXPECT_EQ(orvoSetWidth(7), 0u);
    EXPECT_EQ(orvoGetWidth(), 7u);
}

// A platform that reports a volume scalar outside 0..1 gives the nearest end
// of the range, at the scan and in the refresh after a change.
TEST_F(HostileMachine, VolumeScalarsOutsideTheRangeAreClamped) {
    MachineDesc m = BaseMachine();
    m.Find(HeadphonesId())->volume->master = 1.5f;
    m.Find(HeadphonesId())->volume->channels = {-0.5f, 3e9f};
    Start(m);
    EXPECT_EQ(orvoGetMasterPlaybackVolume(1), 32767u);
    EXPECT_EQ(orvoGetPlaybackChannelVolume(1, 0), 0u);
    EXPECT_EQ(orvoGetPlaybackChannelVolume(1, 1), 32767u);
    Change([](MachineDesc& m) { m.Find(HeadphonesId())->volume->master = -2.0f; });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_VOLUME, 1)) << recorder.Describe();
    EXPECT_EQ(orvoGetMasterPlaybackVolume(1), 0u);
}

// With no record endpoint before and after a rebuild, the two (empty)
// selected ids are equal: code 29 with index 1.
TEST_F(HostileMachine, ASideWithoutEndpointsKeepsItsEmptySelection) {
    MachineDesc m = BaseMachine();
    std::erase_if(m.endpoints, [](const sim::file::EndpointDesc& e) { return e.flow == platform::kCapture; });
    for (auto& role : m.defaults[platform::kCapture]) role.reset();
    Start(m);
    ASSERT_EQ(orvoGetNumRecordDevices(), 0u);
    Change([](MachineDesc& m) { m.endpoints.push_back(Playback(u"{0.0.0.00000000}.{third}", u"Third")); });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT, 1)) << recorder.Describe();
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_RECORD_REINIT, 1)) << recorder.Describe();
}

// The default endpoint unplugged: the platform moves the default to the next
// active endpoint and reports it per role beside the state change.
TEST_F(HostileMachine, UnpluggingTheDefaultMovesTheDefault) {
    Start(BaseMachine());
    ASSERT_EQ(orvoGetDefaultPlaybackDevice(), 0u);
    Change([](MachineDesc& m) { m.Find(SpeakersId())->state = platform::kStateUnplugged; });
    ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT)) << recorder.Describe();
    bool moved = false;
    for (int i = 0; i < 100 && !moved; ++i) {
        moved = orvoGetDefaultPlaybackDevice() == orvoGetPlaybackDeviceIndex(W(HeadphonesId()));
        if (!moved) recorder.WaitFor(ORVO_NOTIFY_DEFAULT_PLAYBACK, std::nullopt, std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(moved) << recorder.Describe();
}

}  // namespace
}  // namespace orvo::behaviour
