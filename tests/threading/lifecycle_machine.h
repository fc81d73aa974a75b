// The machine the lifecycle tests put the library on: speakers (the default)
// and headphones with the effect processor, a microphone, loudness controls on
// the speakers and the microphone, and their wave devices; and a count of all
// that the library has registered with the platform.
#pragma once

#include <cstddef>

#include "orvocomm.h"
#include "platform/sim/sim_machine.h"
#include "support/sim_sandbox.h"

namespace orvo::test {

inline constexpr char16_t kLifecycleSpeakers[] = u"{0.0.0.00000000}.{spk}";
inline constexpr char16_t kLifecycleHeadphones[] = u"{0.0.0.00000000}.{hp}";
inline constexpr char16_t kLifecycleMic[] = u"{0.0.1.00000000}.{mic}";
inline constexpr char16_t kPlaybackEffect[] = u"{4ad1b290-be8d-425d-85e6-9b6c18c4d198}";  // a playback effect class

class LifecycleMachine : public SimTest {
public:
    sim::Machine& Machine() { return machine; }
    SimSandbox& Sandbox() { return sandbox; }

protected:
    void SetUp() override {
        sandbox.WriteReferencePresets();
        // Endpoints with an effect class get a block in the store.
        machine.AddPlayback(kLifecycleSpeakers, u"Speakers").PostMixEffect(kPlaybackEffect).SetDefault();
        machine.AddPlayback(kLifecycleHeadphones, u"Headphones").PostMixEffect(kPlaybackEffect);
        machine.AddRecord(kLifecycleMic, u"Microphone").SetDefault();
        machine.Find(kLifecycleSpeakers)
            ->Topology()
            .Connector()
            .Upstream({sim::Subunit(platform::kNodeTypeLoudness, u"Loudness")});
        machine.Find(kLifecycleMic)
            ->Topology()
            .Connector()
            .Downstream({sim::Subunit(platform::kNodeTypeLoudness, u"Loudness")});
        machine.AddWaveOut(kLifecycleSpeakers);
        machine.AddWaveIn(kLifecycleMic);
    }
    void TearDown() override { orvoFree(); }

    // Everything of this process registered with the platform: device
    // listeners, volume listeners, control registrations, commit waiters.
    size_t Registrations() const {
        size_t n = machine.DeviceListenerCount();
        for (const char16_t* id : {kLifecycleSpeakers, kLifecycleHeadphones, kLifecycleMic}) {
            n += machine.Find(id)->VolumeListenerCount();
            if (auto part = machine.Find(id)->FindPart(u"Loudness")) n += part->Registrations().size();
        }
        return n + sim::CommitWaiters();
    }
};

}  // namespace orvo::test
