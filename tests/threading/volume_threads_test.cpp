// Client threads use the volume exports while the machine plugs and unplugs
// endpoints and moves volumes on its own thread, so the volume sink, the
// rebuilds on the monitor thread and the clients all meet. Run under
// ThreadSanitizer as well; the end state must match the machine.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "orvocomm.h"
#include "support/recorders.h"
#include "support/sim_sandbox.h"
#include "volume/volume_units.h"

namespace orvo::test {
namespace {

const orvo_wchar* W(const std::u16string& s) { return reinterpret_cast<const orvo_wchar*>(s.c_str()); }

struct SideCalls {
    platform::Flow flow;
    uint32_t (*count)();
    uint32_t (*index)(const orvo_wchar*);
    uint32_t (*setMaster)(int32_t, int32_t);
    uint32_t (*getMaster)(int32_t);
    uint32_t (*setMute)(int32_t, int32_t);
    uint32_t (*getMute)(int32_t);
    uint32_t (*channelCount)(int32_t);
    uint32_t (*setChannel)(int32_t, int32_t, int32_t);
    uint32_t (*getChannel)(int32_t, int32_t);
    uint32_t volumeCode;
};

const SideCalls kSides[] = {
    {platform::kRender, orvoGetNumPlaybackDevices, orvoGetPlaybackDeviceIndex, orvoSetMasterPlaybackVolume,
     orvoGetMasterPlaybackVolume, orvoSetMasterPlaybackMute, orvoGetMasterPlaybackMute,
     orvoGetPlaybackVolumeChannelCount, orvoSetPlaybackChannelVolume, orvoGetPlaybackChannelVolume,
     ORVO_NOTIFY_PLAYBACK_VOLUME},
    {platform::kCapture, orvoGetNumRecordDevices, orvoGetRecordDeviceIndex, orvoSetMasterRecordVolume,
     orvoGetMasterRecordVolume, orvoSetMasterRecordMute, orvoGetMasterRecordMute, orvoGetRecordVolumeChannelCount,
     orvoSetRecordChannelVolume, orvoGetRecordChannelVolume, ORVO_NOTIFY_RECORD_VOLUME},
};

std::u16string Id(platform::Flow flow, const std::string& name) {
    return (flow == platform::kRender ? u"{0.0.0.00000000}.{" : u"{0.0.1.00000000}.{") + sim::ToUtf16(name) + u"}";
}

// Every call may fail while a rebuild runs or when an index has just gone;
// what matters is that none of them touches a released interface or a torn row.
void ClientLoop(const std::atomic<bool>& done, uint32_t seed) {
    uint32_t r = seed;
    auto next = [&r] {
        r = r * 1664525u + 1013904223u;
        return r >> 8;
    };
    while (!done.load()) {
        for (const SideCalls& s : kSides) {
            const int32_t index = static_cast<int32_t>(next() % 5);
            const int32_t units = static_cast<int32_t>(next() % 32768);
            s.count();
            s.getMaster(index);
            s.getMute(index);
            s.getChannel(index, static_cast<int32_t>(next() % 3));
            const uint32_t channels = s.channelCount(index);
            switch (next() % 4) {
            case 0:
                s.setMaster(index, units);
                break;
            case 1:
                s.setMute(index, static_cast<int32_t>(next() % 2));
                break;
            case 2:
                if (channels != ORVO_ERROR && channels > 0)
                    s.setChannel(index, static_cast<int32_t>(next() % channels), units);
                break;
            default:
                orvoGetLevel(index, 0);
                break;
            }
        }
    }
}

class VolumeThreads : public SimTest {
protected:
    void SetUp() override { sandbox.WriteReferencePresets(); }
    void TearDown() override { orvoFree(); }
};

TEST_F(VolumeThreads, ClientsKeepCallingWhileTheMachineChanges) {
    for (platform::Flow flow : {platform::kRender, platform::kCapture}) {
        machine.Add(flow, Id(flow, "main"), u"Main", u"Adapter").SetDefault().Volume(0.5f, false, {0.5f, 0.5f});
        machine.Add(flow, Id(flow, "second"), u"Second", u"Adapter").Volume(0.25f, false, {0.25f, 0.25f});
        machine.Add(flow, Id(flow, "toggled"), u"Toggled", u"Adapter").Volume(0.75f, true, {0.75f});
    }
    ASSERT_EQ(0u, orvoInit());
    NotificationRecorder recorder;
    ASSERT_EQ(0u, recorder.Register());

    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    for (uint32_t t = 0; t < 4; ++t) clients.emplace_back(ClientLoop, std::cref(done), 17u + t);

    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        const float level = static_cast<float>(round % 10) / 10.0f;
        for (platform::Flow flow : {platform::kRender, platform::kCapture}) {
            const std::u16string extra = Id(flow, "extra");
            switch (round % 4) {
            case 0:
                machine.Add(flow, extra, u"Extra", u"Adapter").Volume(level, false, {level, level, level});
                break;
            case 1:
                machine.Find(Id(flow, "toggled"))->SetState(platform::kStateUnplugged);
                break;
            case 2:
                if (auto e = machine.Find(extra)) e->Remove();
                break;
            default:
                machine.Find(Id(flow, "toggled"))->SetState(platform::kStateActive);
                break;
            }
            machine.Find(Id(flow, "main"))->SetMaster(level);
            machine.Find(Id(flow, "second"))->SetMute(round % 2 == 0).SetChannel(1, 1.0f - level);
        }
        // Each lap of four rounds waits for one of its rebuilds, so rebuilds
        // overlap the next changes without piling up.
        if (round % 4 == 3) {
            ASSERT_TRUE(recorder.WaitFor(ORVO_NOTIFY_PLAYBACK_REINIT));
        }
    }
    done.store(true);
    for (std::thread& t : clients) t.join();

    // Settle: the machine has delivered everything and no rebuild is left to run.
    bool quiet = false;
    for (int attempt = 0; attempt < 50 && !quiet; ++attempt) {
        ASSERT_TRUE(machine.WaitIdle());
        quiet = recorder.QuietFor(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(quiet);

    for (const SideCalls& s : kSides) {
        // One more move in the mixer makes the sink read every endpoint of the side again.
        recorder.Clear();
        machine.Find(Id(s.flow, "main"))->SetMaster(0.125f);
        const uint32_t mainIndex = s.index(W(Id(s.flow, "main")));
        ASSERT_NE(ORVO_ERROR, mainIndex);
        ASSERT_TRUE(recorder.WaitFor(s.volumeCode, mainIndex));
        ASSERT_TRUE(machine.WaitIdle());

        const std::vector<sim::Endpoint> listed = machine.Endpoints(s.flow);
        uint32_t present = 0;
        for (const sim::Endpoint& e : listed) {
            if (e.State() == platform::kStateNotPresent) continue;
            ++present;
            SCOPED_TRACE(sim::ToUtf8(e.Id()));
            const uint32_t index = s.index(W(e.Id()));
            ASSERT_NE(ORVO_ERROR, index);
            EXPECT_EQ(static_cast<uint32_t>(ScalarToUnits(e.Master())), s.getMaster(index));
            EXPECT_EQ(e.Muted() ? 1u : 0u, s.getMute(index));
            const std::vector<float> channels = e.Channels();
            ASSERT_EQ(channels.size(), s.channelCount(index));
            for (size_t c = 0; c < channels.size(); ++c)
                EXPECT_EQ(static_cast<uint32_t>(ScalarToUnits(channels[c])),
                          s.getChannel(index, static_cast<int32_t>(c)));
        }
        EXPECT_EQ(present, s.count());
    }
}

}  // namespace
}  // namespace orvo::test
