// The endpoint tables: order, limits, default and selected endpoint.
#include <gtest/gtest.h>

#include <string>

#include "orvocomm.h"
#include "support/sim_sandbox.h"

namespace orvo::test {
namespace {

// Puts endpoints on the simulated machine, starts the library and reads its endpoint tables back
// through the exported functions. The order matters: endpoints, states and defaults are set first,
// orvoInit scans them into one table per direction, the queries read those tables, and orvoFree
// ends the test. Rows count from 0 separately for playback and record, and ORVO_ERROR is the
// answer when no row fits. The ids carry a number, so a test can tell which endpoint landed in
// which row.
std::u16string PlaybackId(int n) { return u"{0.0.0.00000000}.{ep-" + sim::ToUtf16(std::to_string(n)) + u"}"; }
std::u16string RecordId(int n) { return u"{0.0.1.00000000}.{ep-" + sim::ToUtf16(std::to_string(n)) + u"}"; }
// The pointer is valid only while the string lives. A temporary such as W(PlaybackId(0)) lasts to
// the end of the full expression, which covers the call it is passed to; a stored result would
// dangle.
const orvo_wchar* W(const std::u16string& s) { return reinterpret_cast<const orvo_wchar*>(s.c_str()); }

class Scan : public SimTest {
protected:
    void SetUp() override { sandbox.WriteReferencePresets(); }
};

TEST_F(Scan, SelectsTheDefaultEndpointOfEachDirection) {
    machine.AddPlayback(PlaybackId(0));
    machine.AddPlayback(PlaybackId(1)).SetDefault();
    machine.AddRecord(RecordId(0)).SetDefault();
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(2u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(1u, orvoGetSelectedPlaybackDevice());
    EXPECT_EQ(1u, orvoGetDefaultPlaybackDevice());
    EXPECT_EQ(1u, orvoGetNumRecordDevices());
    EXPECT_EQ(0u, orvoGetSelectedRecordDevice());
    EXPECT_EQ(0u, orvoGetDefaultRecordDevice());

    // A plain second start-up selects the default again.
    ASSERT_EQ(0u, orvoSetSelectedPlaybackDevice(0));
    // No orvoFree comes between, so the second start-up itself replaces the row 0 chosen above
    // with default row 1.
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(1u, orvoGetSelectedPlaybackDevice());
    orvoFree();
}

TEST_F(Scan, WithoutDefaultTheFirstEndpointIsSelected) {
    machine.AddPlayback(PlaybackId(0));
    machine.AddPlayback(PlaybackId(1));
    machine.AddRecord(RecordId(0));
    machine.AddRecord(RecordId(1));
    ASSERT_EQ(0u, orvoInit());
    for (auto [selected, defaultIndex] : {std::pair{orvoGetSelectedPlaybackDevice(), orvoGetDefaultPlaybackDevice()},
                                          std::pair{orvoGetSelectedRecordDevice(), orvoGetDefaultRecordDevice()}}) {
        EXPECT_EQ(0u, selected);
        EXPECT_EQ(ORVO_ERROR, defaultIndex);
    }
    orvoFree();
}

TEST_F(Scan, ListsDisabledAndUnpluggedButNotAbsentEndpoints) {
    machine.AddPlayback(PlaybackId(0)).SetState(platform::kStateDisabled);
    machine.AddPlayback(PlaybackId(1)).SetState(platform::kStateNotPresent);
    machine.AddPlayback(PlaybackId(2)).SetState(platform::kStateUnplugged);
    machine.AddPlayback(PlaybackId(3)).SetDefault();
    ASSERT_EQ(0u, orvoInit());
    ASSERT_EQ(3u, orvoGetNumPlaybackDevices());
    // The absent endpoint takes no row, so ids 0, 2 and 3 close up into rows 0, 1 and 2.
    EXPECT_EQ(0u, orvoGetPlaybackDeviceIndex(W(PlaybackId(0))));
    EXPECT_EQ(ORVO_ERROR, orvoGetPlaybackDeviceIndex(W(PlaybackId(1))));
    EXPECT_EQ(1u, orvoGetPlaybackDeviceIndex(W(PlaybackId(2))));
    // States are asked by row, not by id number: row 1 is the unplugged id 2, and row 2 is id 3,
    // whose state was left as added.
    EXPECT_EQ(1u, orvoGetPlaybackDeviceState(0));
    EXPECT_EQ(3u, orvoGetPlaybackDeviceState(1));
    EXPECT_EQ(0u, orvoGetPlaybackDeviceState(2));
    orvoFree();
}

TEST_F(Scan, KeepsAtMostSixteenEndpointsInPlatformOrder) {
    for (int i = 0; i < 20; ++i) machine.AddPlayback(PlaybackId(i));
    machine.SetDefault(platform::kRender, PlaybackId(18).c_str());
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(16u, orvoGetNumPlaybackDevices());
    // Of 20 endpoints, ids 0 to 15 fill the 16 rows; id 16 is the first without one, and the
    // default, id 18, is also past the end.
    EXPECT_EQ(15u, orvoGetPlaybackDeviceIndex(W(PlaybackId(15))));
    EXPECT_EQ(ORVO_ERROR, orvoGetPlaybackDeviceIndex(W(PlaybackId(16))));
    // The default is not in the table: no default row, and the selection falls back to no change (row 0).
    EXPECT_EQ(ORVO_ERROR, orvoGetDefaultPlaybackDevice());
    EXPECT_EQ(0u, orvoGetSelectedPlaybackDevice());
    orvoFree();
}

TEST_F(Scan, AnIdTooLongForTheTableEndsTheListAtItsRow) {
    machine.AddPlayback(PlaybackId(0)).SetDefault();
    machine.AddPlayback(std::u16string(160, u'x'));
    machine.AddPlayback(PlaybackId(2));
    machine.AddPlayback(std::u16string(159, u'y'));
    ASSERT_EQ(0u, orvoInit());
    // The 160-character id is not skipped: it stops the scan, so the endpoints added after it get
    // no row either.
    EXPECT_EQ(1u, orvoGetNumPlaybackDevices());
    EXPECT_EQ(ORVO_ERROR, orvoGetPlaybackDeviceIndex(W(PlaybackId(2))));
    orvoFree();
}

TEST_F(Scan, IdsAreComparedWithoutRegardToCase) {
    machine.AddPlayback(u"{0.0.0.00000000}.{abcdef}").SetDefault();
    machine.AddRecord(u"{0.0.1.00000000}.{abcdef}");
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(0u, orvoGetPlaybackDeviceIndex(W(u"{0.0.0.00000000}.{ABCDEF}")));
    // Each lookup searches its own direction: this id exists, but as a record endpoint.
    EXPECT_EQ(ORVO_ERROR, orvoGetPlaybackDeviceIndex(W(u"{0.0.1.00000000}.{abcdef}")));
    EXPECT_EQ(0u, orvoGetRecordDeviceIndex(W(u"{0.0.1.00000000}.{ABCdef}")));
    EXPECT_EQ(ORVO_ERROR, orvoGetRecordDeviceIndex(nullptr));
    orvoFree();
}

TEST_F(Scan, NoEndpointsOfADirection) {
    machine.AddPlayback(PlaybackId(0)).SetDefault();
    ASSERT_EQ(0u, orvoInit());
    EXPECT_EQ(0u, orvoGetNumRecordDevices());
    EXPECT_EQ(ORVO_ERROR, orvoGetDefaultRecordDevice());
    EXPECT_EQ(ORVO_ERROR, orvoGetRecordDeviceIndex(W(PlaybackId(0))));
    // With no rows, even index 0 is out of range.
    EXPECT_EQ(ORVO_ERROR, orvoSetSelectedRecordDevice(0));
    orvoFree();
}

}  // namespace
}  // namespace orvo::test
