// The audio model of the simulated machine as the library sees it through the
// platform seam: enumeration, defaults, objects that outlive their endpoint,
// reports on the machine's own thread, the topology wiring, wave devices and
// failure rules.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/sim/sim_build.h"
#include "support/sim_sandbox.h"

namespace orvo {
namespace {

using namespace platform;
using sim::Op;

// Exercises the simulated machine from both ends: a test changes the model through `machine` or
// calls the interfaces it gets from Sys(), then checks what the other end shows. Reports arrive on
// another thread, so DeviceRecorder stores them under a lock and tests call machine.WaitIdle()
// before they take them. The Machine fixture turns enumerator calls into plain lists and devices,
// and Walk turns a topology chain into a list of names. FailureRules runs the same fixture over a
// table of armed failures, and the last test feeds bad text straight to the machine file loader.
std::u16string IdOf(Device& d) {
    std::u16string id;
    EXPECT_TRUE(d.GetId(id));
    return id;
}

struct Report {
    std::string what;
    std::u16string id;
    std::thread::id thread;
    // The thread is left out of the comparison so that expected reports can leave it as {}; the
    // test that cares about threads checks that field itself.
    bool operator==(const Report& o) const { return what == o.what && id == o.id; }
};

// Records every device report with the thread it came on.
class DeviceRecorder final : public DeviceListener, public VolumeListener, public ControlListener {
public:
    // The state goes into the text as a decimal number, so an unplugged endpoint is recorded as
    // "state8" and a disabled one as "state2".
    void OnDeviceStateChanged(const char16_t* id, uint32_t state) override { Add("state" + std::to_string(state), id); }
    void OnDeviceAdded(const char16_t* id) override { Add("added", id); }
    void OnDeviceRemoved(const char16_t* id) override { Add("removed", id); }
    // The text is flow, slash, role: "default1/0" is the capture flow's console role.
    void OnDefaultDeviceChanged(Flow flow, Role role, const char16_t* id) override {
        Add("default" + std::to_string(flow) + "/" + std::to_string(role), id);
    }
    // Only the status key is told apart; a change of another key is recorded as plain "property".
    void OnPropertyValueChanged(const char16_t* id, const PropertyKey& key) override {
        Add(key == kPkeyOrvoStatus ? "status" : "property", id);
    }
    // Volume and control notifications carry no id, so a fixed "x" stands in and tests only count
    // these reports.
    void OnVolumeNotify() override { Add("volume", u"x"); }
    void OnControlNotify() override { Add("control", u"x"); }

    // Swaps the list for an empty one under the lock, so each call returns only what came since
    // the previous call. The counts in the volume test depend on this.
    std::vector<Report> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(reports_, {});
    }

private:
    // Runs on the notifying thread, which is why the thread id is taken here. The id is copied
    // into a string, so the report does not depend on the caller's buffer, and a null id, as sent
    // when a flow loses its default, becomes "<null>".
    void Add(std::string what, const char16_t* id) {
        std::lock_guard lock(mutex_);
        reports_.push_back({std::move(what), id ? id : u"<null>", std::this_thread::get_id()});
    }
    // Guards reports_, which is filled on the machine's thread and emptied on the test's thread.
    std::mutex mutex_;
    std::vector<Report> reports_;
};

class Machine : public test::SimTest {
protected:
    Ref<DeviceEnumerator> Enumerator() {
        Ref<DeviceEnumerator> e;
        EXPECT_TRUE(Sys().CreateDeviceEnumerator(e));
        return e;
    }
    std::vector<std::u16string> List(Flow flow, uint32_t mask) {
        Ref<DeviceCollection> c;
        // The helpers that return a value use EXPECT because the ASSERT macros only compile in
        // functions that return void.
        EXPECT_TRUE(Enumerator()->EnumAudioEndpoints(flow, mask, c));
        uint32_t n = 0;
        EXPECT_TRUE(c->GetCount(n));
        std::vector<std::u16string> ids;
        for (uint32_t i = 0; i < n; ++i) {
            Ref<Device> d;
            EXPECT_TRUE(c->Item(i, d));
            ids.push_back(IdOf(*d));
        }
        return ids;
    }
    Ref<Device> DeviceOf(const char16_t* id) {
        Ref<Device> d;
        EXPECT_TRUE(Enumerator()->GetDevice(id, d));
        return d;
    }
};

TEST_F(Machine, EnumerationFollowsTheStateMaskInTheModelsOrder) {
    machine.AddPlayback(u"{a}");
    machine.AddRecord(u"{mic}");
    machine.AddPlayback(u"{b}").SetState(kStateDisabled);
    // Not-present endpoints fall outside kScanStateMask, so {gone} must be missing from every list
    // below.
    machine.AddPlayback(u"{gone}").SetState(kStateNotPresent);
    machine.AddPlayback(u"{c}").SetState(kStateUnplugged);

    EXPECT_EQ(List(kRender, kScanStateMask), (std::vector<std::u16string>{u"{a}", u"{b}", u"{c}"}));
    EXPECT_EQ(List(kRender, kStateActive), (std::vector<std::u16string>{u"{a}"}));
    EXPECT_EQ(List(kCapture, kScanStateMask), (std::vector<std::u16string>{u"{mic}"}));
    // Both flows together give {a}, {b}, {c} and {mic}, which makes four; {gone} stays out here
    // too.
    EXPECT_EQ(List(kAllFlows, kScanStateMask).size(), 4u);

    // Positions count from zero, so a new endpoint moved to 1 lands directly after {a} instead of
    // at the end.
    machine.AddPlayback(u"{new}").MoveTo(1);
    EXPECT_EQ(List(kRender, kScanStateMask), (std::vector<std::u16string>{u"{a}", u"{new}", u"{b}", u"{c}"}));
}

TEST_F(Machine, DefaultsArePerFlowAndRoleAndDevicesAreFoundWithoutRegardToCase) {
    machine.AddPlayback(u"{Spk}");
    auto mic = machine.AddRecord(u"{mic}");
    Ref<Device> d;
    // Adding an endpoint does not make it a default; the role stays empty until something sets it.
    EXPECT_FALSE(Enumerator()->GetDefaultAudioEndpoint(kRender, kMultimedia, d));

    // Sets one role only, so the console role asked for next still has no endpoint.
    mic.SetDefault(kMultimedia);
    EXPECT_FALSE(Enumerator()->GetDefaultAudioEndpoint(kCapture, kConsole, d));
    ASSERT_TRUE(Enumerator()->GetDefaultAudioEndpoint(kCapture, kMultimedia, d));
    EXPECT_EQ(IdOf(*d), u"{mic}");

    // The lookup ignores case, but the device reports its id in the spelling it was added with.
    ASSERT_TRUE(Enumerator()->GetDevice(u"{SPK}", d));
    EXPECT_EQ(IdOf(*d), u"{Spk}");
    EXPECT_FALSE(Enumerator()->GetDevice(u"{nobody}", d));

    // A null id without a role clears the flow's default for the role set above as well.
    machine.SetDefault(kCapture, nullptr);
    EXPECT_FALSE(Enumerator()->GetDefaultAudioEndpoint(kCapture, kMultimedia, d));
}

TEST_F(Machine, ObjectsOfARemovedEndpointStayUsableAndTheirCallsFail) {
    auto spk = machine.AddPlayback(u"{spk}");
    spk.Jacks({{kSpeakerStereo, 0, 1, 1, 0, 0, 1}});
    // Every object below has to be obtained while the endpoint exists, since activation through
    // the old device fails after the removal.
    Ref<Device> device = DeviceOf(u"{spk}");
    Ref<EndpointVolume> volume;
    Ref<PropertyStore> store;
    Ref<DeviceTopology> topology;
    ASSERT_TRUE(device->ActivateEndpointVolume(volume));
    ASSERT_TRUE(device->OpenPropertyStore(store));
    ASSERT_TRUE(device->ActivateDeviceTopology(topology));
    Ref<Connector> own, other;
    Ref<Part> part;
    // The endpoint's own connector 0 leads across the link to a connector on the adapter side. The
    // jack description is activated on that far part, not on the endpoint's.
    ASSERT_TRUE(topology->GetConnector(0, own) && own->GetConnectedTo(other) && other->AsPart(part));
    Ref<JackDescriptionSource> jacks;
    ASSERT_TRUE(part->ActivateJackDescription(jacks));

    spk.Remove();
    float f;
    uint32_t n;
    PropVariant v;
    std::u16string name;
    EXPECT_FALSE(volume->GetMasterVolumeLevelScalar(f));
    EXPECT_FALSE(volume->SetMasterVolumeLevelScalar(0.5f));
    EXPECT_FALSE(store->GetValue(kPkeyDeviceDesc, v));
    EXPECT_FALSE(topology->GetConnectorCount(n));
    EXPECT_FALSE(part->GetName(name));
    EXPECT_FALSE(jacks->GetJackCount(n));
    EXPECT_FALSE(device->ActivateEndpointVolume(volume));
    // The state query is the one call on the old device that still succeeds, and it is how a
    // holder learns that the endpoint is gone.
    ASSERT_TRUE(device->GetState(n));
    EXPECT_EQ(n, kStateNotPresent);
    EXPECT_FALSE(Enumerator()->GetDevice(u"{spk}", device));
}

TEST_F(Machine, ChangesReachListenersOnTheMachinesThreadWithOneDefaultReportPerRole) {
    DeviceRecorder rec;
    auto spk = machine.AddPlayback(u"{spk}");
    // Registration goes through one CreateDeviceEnumerator result and the unregistration below
    // through another, so it must not be tied to a single enumerator reference.
    ASSERT_TRUE(Enumerator()->RegisterEndpointNotificationCallback(&rec));

    // Without a role argument all three roles are set, which gives the reports default0/0 to
    // default0/2.
    spk.SetDefault();
    // No recording endpoint exists yet, and the clear is still reported once for each role, with a
    // null id.
    machine.SetDefault(kCapture, nullptr);
    spk.SetState(kStateUnplugged);
    machine.AddRecord(u"{mic}");
    // The status blob is stored under kPkeyOrvoStatus, so the recorder notes "status" and not
    // "property".
    spk.Status(std::vector<uint8_t>(600, 1));
    // The unplugging already took the default away from {spk}, so the removal adds a single
    // "removed" report and no further default reports.
    spk.Remove();
    ASSERT_TRUE(machine.WaitIdle());

    const auto reports = rec.Take();
    EXPECT_EQ(reports, (std::vector<Report>{{"default0/0", u"{spk}", {}},
                                            {"default0/1", u"{spk}", {}},
                                            {"default0/2", u"{spk}", {}},
                                            {"default1/0", u"<null>", {}},
                                            {"default1/1", u"<null>", {}},
                                            {"default1/2", u"<null>", {}},
                                            {"state8", u"{spk}", {}},
                                            // no other active playback endpoint takes the default
                                            {"default0/0", u"<null>", {}},
                                            {"default0/1", u"<null>", {}},
                                            {"default0/2", u"<null>", {}},
                                            {"added", u"{mic}", {}},
                                            {"status", u"{spk}", {}},
                                            {"removed", u"{spk}", {}}}));
    // Equality ignores the thread, so it is checked here: no report may come on the thread that
    // made the changes.
    for (const auto& r : reports) EXPECT_NE(r.thread, std::this_thread::get_id());

    // The machine was given a plain pointer to a local recorder. The endpoint added next proves
    // that nothing is delivered to it any more.
    ASSERT_TRUE(Enumerator()->UnregisterEndpointNotificationCallback(&rec));
    machine.AddRecord(u"{late}");
    ASSERT_TRUE(machine.WaitIdle());
    EXPECT_TRUE(rec.Take().empty());
}

// As on Windows, a default sits only on an active endpoint: unplugging,
// disabling or removing the default moves each of its roles to the first
// active endpoint of the flow (or to none), reported per role after the
// state change; other endpoints' changes move nothing.
TEST_F(Machine, ADefaultThatStopsBeingActiveMovesAndIsReportedPerRole) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(sim::Endpoint&);
        // The report for the change itself, expected ahead of the default reports.
        const char* report;
    };
    const Case cases[] = {
        {"unplug", [](sim::Endpoint& e) { e.SetState(kStateUnplugged); }, "state8"},
        {"disable", [](sim::Endpoint& e) { e.SetState(platform::kStateDisabled); }, "state2"},
        {"not present", [](sim::Endpoint& e) { e.SetState(platform::kStateNotPresent); }, "state4"},
        {"remove", [](sim::Endpoint& e) { e.Remove(); }, "removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the endpoints and defaults of the previous case, which used the same ids.
        machine.Reset();
        DeviceRecorder rec;
        auto a = machine.AddPlayback(u"{a}");
        // {b} stands before {c} but is unplugged, so the search for a new default has to pass over
        // it.
        machine.AddPlayback(u"{b}").SetState(kStateUnplugged);
        machine.AddPlayback(u"{c}");
        a.SetDefault(platform::kConsole).SetDefault(platform::kMultimedia);
        // {c} already holds the communications role. When {a} drops out only roles 0 and 1 move,
        // so no "default0/2" report is expected.
        machine.SetDefault(kRender, platform::kCommunications, u"{c}");
        ASSERT_TRUE(Enumerator()->RegisterEndpointNotificationCallback(&rec));
        c.change(a);
        ASSERT_TRUE(machine.WaitIdle());
        EXPECT_EQ(rec.Take(), (std::vector<Report>{
                                  {c.report, u"{a}", {}}, {"default0/0", u"{c}", {}}, {"default0/1", u"{c}", {}}}));
        EXPECT_EQ(machine.Default(kRender, platform::kMultimedia), std::u16string(u"{c}"));
        // The endpoint that is not the default moves nothing.
        machine.Find(u"{b}")->SetState(platform::kStateDisabled);
        ASSERT_TRUE(machine.WaitIdle());
        EXPECT_EQ(rec.Take(), (std::vector<Report>{{"state2", u"{b}", {}}}));
        // The recorder ends with this pass of the loop, so it is unregistered inside it.
        ASSERT_TRUE(Enumerator()->UnregisterEndpointNotificationCallback(&rec));
    }
}

TEST_F(Machine, AVolumeSetChangesTheModelAndReachesEveryRegisteredListener) {
    auto spk = machine.AddPlayback(u"{spk}");
    spk.Volume(0.25f, false, {0.25f, 0.25f});
    DeviceRecorder first, second;
    Ref<EndpointVolume> v1, v2;
    // Two separate activations of the same endpoint: a change made through v1 must also reach the
    // listener registered on v2.
    ASSERT_TRUE(DeviceOf(u"{spk}")->ActivateEndpointVolume(v1));
    ASSERT_TRUE(DeviceOf(u"{spk}")->ActivateEndpointVolume(v2));
    ASSERT_TRUE(v1->RegisterControlChangeNotify(&first));
    ASSERT_TRUE(v2->RegisterControlChangeNotify(&second));

    // 16384 / 32767 is about 0.500015, just above one half, which the tight tolerance below tells
    // apart from a plain 0.5.
    ASSERT_TRUE(v1->SetMasterVolumeLevelScalar(16384 / 32767.0f));
    ASSERT_TRUE(machine.WaitIdle());
    EXPECT_NEAR(spk.Master(), 0.500015f, 1e-6);
    // The listener on the object that made the change is told as well, once, just like the other.
    EXPECT_EQ(first.Take().size(), 1u);
    EXPECT_EQ(second.Take().size(), 1u);

    // Outside 0..1 the platform refuses: recorded, not applied, not reported.
    EXPECT_FALSE(v1->SetMasterVolumeLevelScalar(40000 / 32767.0f));
    EXPECT_TRUE(v1->SetMute(true));
    ASSERT_TRUE(machine.WaitIdle());  // else the two reports may merge into one
    EXPECT_TRUE(v1->SetChannelVolumeLevelScalar(1, 0.75f));
    ASSERT_TRUE(machine.WaitIdle());
    // One report for the mute and one for the channel; the refused master set in between adds
    // none.
    EXPECT_EQ(first.Take().size(), 2u);
    EXPECT_EQ(second.Take().size(), 2u);
    EXPECT_TRUE(spk.Muted());
    // Only channel 1 was set. Channel 0 still has its initial 0.25, so the earlier master change
    // did not touch the channel values.
    EXPECT_EQ(spk.Channels(), (std::vector<float>{0.25f, 0.75f}));
    const auto calls = spk.VolumeCalls();
    // The log holds the accepted master set, the refused one (40000 / 32767, about 1.2207), the
    // mute and the channel set, in that order.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_NEAR(calls[1].scalar, 1.2207f, 1e-4);
    EXPECT_EQ(calls[2].kind, sim::VolumeCall::Mute);
    EXPECT_EQ(calls[3].channel, 1u);

    // "In the system mixer": the model changes and every listener hears of it.
    spk.SetMute(false);
    ASSERT_TRUE(machine.WaitIdle());
    EXPECT_EQ(first.Take().size(), 1u);
    EXPECT_TRUE(v2->UnregisterControlChangeNotify(&second));
    // A second unregistration of the same listener is refused and leaves the one on v1 in place,
    // hence the count of 1.
    EXPECT_FALSE(v2->UnregisterControlChangeNotify(&second));
    EXPECT_EQ(spk.VolumeListenerCount(), 1u);
}

// Walks a chain the way the library does and names every part it meets.
std::vector<std::u16string> Walk(Ref<Part> part, bool incoming) {
    std::vector<std::u16string> names;
    // The bound ends the walk if parts are wired in a circle, so such a mistake shows up as a
    // wrong list and not as a hang.
    for (int guard = 0; guard < 20; ++guard) {
        Ref<PartsList> list;
        if (!(incoming ? part->EnumPartsIncoming(list) : part->EnumPartsOutgoing(list))) break;
        Ref<Part> next;
        // Only the first part of each list is followed, which suffices for chains without
        // branches.
        if (!list->GetPart(0, next)) break;
        PartType type;
        std::u16string name;
        EXPECT_TRUE(next->GetPartType(type) && next->GetName(name));
        names.push_back(name);
        part = next;
        // A connector may lead on to another one. If it is connected, the walk continues from the
        // far side and marks the crossing with "~"; the far connector itself is not named. If it
        // is not connected, the chain ends there.
        if (type == PartType::Connector) {
            Ref<Connector> c, across;
            if (!part->AsConnector(c) || !c->GetConnectedTo(across)) break;
            if (!across->AsPart(part)) break;
            names.push_back(u"~");
        }
    }
    return names;
}

TEST_F(Machine, ChainsAreWiredInTheDirectionOfTheirWalk) {
    auto spk = machine.AddPlayback(u"{spk}");
    // Parts are listed from the adapter's connector outwards. The bridge is one entry here, but a
    // walk crosses a connector pair at it, which is why "~" follows "Link" in the expected names.
    spk.Topology().Connector().Upstream({sim::Subunit(kNodeTypeLoudness, u"Loudness"), sim::Bridge(u"Link"),
                                         sim::VolumeNode(u"Volume", 2, -10, 0, 1), sim::Terminal(u"Stream")});
    auto mic = machine.AddRecord(u"{mic}");
    mic.Topology().Connector().Downstream({sim::Subunit(kNodeTypeAgc, u"AGC")});

    // Goes from the device through its own connector 0 to the part on the adapter side, where both
    // walks start.
    auto adapterPart = [&](const char16_t* id) {
        Ref<DeviceTopology> t;
        Ref<Connector> own, other;
        Ref<Part> p;
        EXPECT_TRUE(DeviceOf(id)->ActivateDeviceTopology(t) && t->GetConnector(0, own) && own->GetConnectedTo(other) &&
                    other->AsPart(p));
        return p;
    };
    EXPECT_EQ(Walk(adapterPart(u"{spk}"), true),
              (std::vector<std::u16string>{u"Loudness", u"Link", u"~", u"Volume", u"Stream"}));
    // A playback chain hangs on the incoming side only; for the recording endpoint it is the
    // outgoing side.
    EXPECT_TRUE(Walk(adapterPart(u"{spk}"), false).empty());
    EXPECT_EQ(Walk(adapterPart(u"{mic}"), false), (std::vector<std::u16string>{u"AGC"}));

    Ref<PartsList> list;
    Ref<Part> loudness;
    ASSERT_TRUE(adapterPart(u"{spk}")->EnumPartsIncoming(list) && list->GetPart(0, loudness));
    Guid subtype;
    ASSERT_TRUE(loudness->GetSubType(subtype));
    EXPECT_EQ(subtype, kNodeTypeLoudness);
    Ref<OnOffControl> onOff;
    // A subunit offers only the control that fits its subtype: this loudness node refuses gain
    // control and volume level but grants loudness.
    EXPECT_FALSE(loudness->ActivateOnOff(ControlInterface::AutoGainControl, onOff));
    EXPECT_TRUE(loudness->ActivateOnOff(ControlInterface::Loudness, onOff));
    Ref<VolumeLevel> level;
    EXPECT_FALSE(loudness->ActivateVolumeLevel(level));
    ASSERT_TRUE(spk.FindPart(u"Volume")->Type() == PartType::Subunit);
}

TEST_F(Machine, AControlSetReachesOnlyTheListenersOfItsInterface) {
    auto spk = machine.AddPlayback(u"{spk}");
    // The returned handles are the model's view of the added parts in the order given, so parts[0]
    // is the same node that `part` reaches through the library's interfaces below.
    auto parts = spk.Topology().Connector().Upstream({sim::Subunit(kNodeTypeLoudness, u"Loudness")});
    DeviceRecorder forLoudness, forAgc;
    Ref<PartsList> list;
    Ref<Part> part;
    Ref<DeviceTopology> t;
    Ref<Connector> own, other;
    Ref<Part> adapter;
    ASSERT_TRUE(DeviceOf(u"{spk}")->ActivateDeviceTopology(t) && t->GetConnector(0, own) &&
                own->GetConnectedTo(other) && other->AsPart(adapter) && adapter->EnumPartsIncoming(list) &&
                list->GetPart(0, part));
    ASSERT_TRUE(part->RegisterControlChangeCallback(ControlInterface::Loudness, &forLoudness));
    // Both listeners sit on the same part and differ only in interface, so the empty forAgc list
    // below shows that reports are filtered by interface.
    ASSERT_TRUE(part->RegisterControlChangeCallback(ControlInterface::AutoGainControl, &forAgc));
    EXPECT_EQ(parts[0].Registrations().size(), 2u);

    Ref<OnOffControl> control;
    ASSERT_TRUE(part->ActivateOnOff(ControlInterface::Loudness, control));
    ASSERT_TRUE(control->SetEnabled(1));
    parts[0].SetEnabled(0);  // switched in the system
    ASSERT_TRUE(machine.WaitIdle());
    // The set through the interface and the one made in the model each give a report.
    EXPECT_EQ(forLoudness.Take().size(), 2u);
    EXPECT_TRUE(forAgc.Take().empty());
    // Only the set made through the library's interface is logged; the model's own change to 0 is
    // not.
    EXPECT_EQ(parts[0].EnabledCalls(), (std::vector<int32_t>{1}));

    // Unregistering names the listener and no interface; the registration of forAgc remains.
    ASSERT_TRUE(part->UnregisterControlChangeCallback(&forLoudness));
    EXPECT_EQ(parts[0].Registrations().size(), 1u);
}

TEST_F(Machine, WaveDevicesAnswerTheDriverMessagesAndLogOpens) {
    // Device numbers follow the order of adding: {spk} is 0, {hdmi} is 1 and {usb} is 2.
    machine.AddWaveOut(u"{spk}");
    machine.AddWaveOut(u"{hdmi}").RejectFormat();
    machine.AddWaveOut(u"{usb}");
    uint32_t size = 0;
    // The size is in bytes: seven units of two bytes for "{hdmi}" with its terminator.
    ASSERT_EQ(Sys().WaveMessage(0, 1, kDrvQueryFunctionInstanceIdSize, reinterpret_cast<uintptr_t>(&size), 0), 0u);
    EXPECT_EQ(size, 14u);  // six units and the terminator
    char16_t id[8];
    // The filler shows which units get written. The buffer has eight units and the id needs seven,
    // so the last must keep its '#'.
    std::fill(std::begin(id), std::end(id), u'#');
    // Two bytes too few, so the call must fail without writing even a part of the id.
    EXPECT_NE(Sys().WaveMessage(0, 1, kDrvQueryFunctionInstanceId, reinterpret_cast<uintptr_t>(id), size - 2), 0u);
    EXPECT_EQ(id[0], u'#');
    ASSERT_EQ(Sys().WaveMessage(0, 1, kDrvQueryFunctionInstanceId, reinterpret_cast<uintptr_t>(id), size), 0u);
    EXPECT_EQ(std::u16string(id), u"{hdmi}");
    EXPECT_EQ(id[7], u'#');
    // Only output devices were added, so the other direction counts none.
    EXPECT_EQ(Sys().WaveGetNumDevs(1), 0u);

    for (uint32_t d = 0; d < Sys().WaveGetNumDevs(0); ++d) {
        std::unique_ptr<WaveOutHandle> h;
        // Device 1 rejects the format and yields no handle to close, so its log entry is a lone
        // OpenRejected between two open and close pairs.
        if (Sys().WaveOutOpen(d, WaveFormat{}, h) == kMmsyserrNoError) {
            EXPECT_EQ(h->Close(), kMmsyserrNoError);
        }
    }
    const auto log = machine.WaveLog();
    std::vector<std::pair<int, uint32_t>> seen;
    for (const auto& e : log) seen.emplace_back(e.kind, e.device);
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{{sim::WaveEvent::Open, 0},
                                                           {sim::WaveEvent::Close, 0},
                                                           {sim::WaveEvent::OpenRejected, 1},
                                                           {sim::WaveEvent::Open, 2},
                                                           {sim::WaveEvent::Close, 2}}));
    // The log keeps the format passed to the open; a default WaveFormat has 48000 samples per
    // second.
    EXPECT_EQ(log[0].format.samplesPerSec, 48000u);
}

struct RuleCase {
    // Also becomes the test's name suffix, so it may hold only letters, digits and underscores.
    const char* what;
    // Compared without regard to case: a rule for {A} fails calls for {a}, while one for {b}
    // leaves them alone.
    std::u16string target;
    int times;
    // Matching calls let through before the rule starts to fail any. With skip 1 and times 2, the
    // first call succeeds, the second and third fail and the fourth succeeds again.
    int skip;
    std::vector<bool> outcomes;  // successive GetDevice(u"{a}") results
};

class FailureRules : public Machine, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FailureRules, CountAndMatchTheirCalls) {
    const RuleCase& c = GetParam();
    machine.AddPlayback(u"{a}");
    auto e = Enumerator();
    machine.Fail(Op::GetDevice, c.target, c.times, c.skip);
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
        Ref<Device> d;
        EXPECT_EQ(e->GetDevice(u"{a}", d), c.outcomes[i]) << "call " << i;
    }
    // Failed calls count like successful ones, and the count, too, finds {a} when asked for {A}.
    EXPECT_EQ(machine.Calls(Op::GetDevice, u"{A}"), c.outcomes.size());
    EXPECT_EQ(machine.Calls(Op::GetDevice, u"{b}"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureRules,
                         ::testing::Values(RuleCase{"Always", {}, sim::kAlways, 0, {false, false, false}},
                                           RuleCase{"Once", {}, 1, 0, {false, true, true}},
                                           RuleCase{"SecondAndThird", {}, 2, 1, {true, false, false, true}},
                                           RuleCase{"ForThatIdInOtherCase", u"{A}", sim::kAlways, 0, {false}},
                                           RuleCase{"ForAnotherId", u"{b}", sim::kAlways, 0, {true, true}}),
                         [](const auto& info) { return std::string(info.param.what); });

// Counting is the sandbox's choice; with it off and nothing armed a call is
// neither counted nor checked, and an armed rule still fails its calls.
TEST_F(Machine, CallsAreCountedOnlyWhileCountingIsOn) {
    machine.AddPlayback(u"{a}");
    auto e = Enumerator();
    Ref<Device> d;
    machine.CountCalls(false);
    EXPECT_TRUE(e->GetDevice(u"{a}", d));
    EXPECT_EQ(machine.Calls(Op::GetDevice), 0u);
    // Arms a single failure while counting is off; the first call below uses it up and the second
    // succeeds.
    machine.Fail(Op::GetDevice, {}, 1);
    EXPECT_FALSE(e->GetDevice(u"{a}", d));
    EXPECT_TRUE(e->GetDevice(u"{a}", d));
    // Still zero: neither the call the rule failed nor the one after it was counted.
    EXPECT_EQ(machine.Calls(Op::GetDevice), 0u);

    machine.CountCalls(true);
    EXPECT_TRUE(e->GetDevice(u"{a}", d));
    // Counting starts with the call made after it was switched on; earlier calls are not added
    // later.
    EXPECT_EQ(machine.Calls(Op::GetDevice), 1u);
}

TEST_F(Machine, APropertyReadCanFailForOneKey) {
    machine.AddPlayback(u"{spk}").DeviceFormat(6);
    // This text form, the braced GUID in capitals, a comma and the number, is what a rule for
    // property reads takes as its target, in place of an endpoint id.
    EXPECT_EQ(sim::KeyText(kPkeyAudioEngineDeviceFormat), u"{F19F064D-082C-4E27-BC73-6882A1BB8E4C},0");
    machine.Fail(Op::PropertyGetValue, sim::KeyText(kPkeyAudioEngineDeviceFormat));
    Ref<PropertyStore> store;
    ASSERT_TRUE(DeviceOf(u"{spk}")->OpenPropertyStore(store));
    PropVariant v;
    EXPECT_FALSE(store->GetValue(kPkeyAudioEngineDeviceFormat, v));
    // Another key of the same store still reads, so the rule hits the one key and not the whole
    // store.
    ASSERT_TRUE(store->GetValue(kPkeyDeviceDesc, v));
    EXPECT_EQ(v.str, u"Speakers");
    ASSERT_TRUE(store->GetValue(kPkeyOrvoStatus, v));
    EXPECT_EQ(v.type, VarType::Empty);  // a missing property reads as empty
}

TEST_F(Machine, TheEnumeratorItselfCanFailToBeCreated) {
    // The rule covers one call, so the second attempt shows that creation recovers.
    machine.Fail(Op::CreateDeviceEnumerator, {}, 1);
    Ref<DeviceEnumerator> e;
    EXPECT_FALSE(Sys().CreateDeviceEnumerator(e));
    EXPECT_TRUE(Sys().CreateDeviceEnumerator(e));
}

TEST_F(Machine, PostedMessagesReachTheirWindow) {
    sim::Window window;
    Sys().PostMessage(window.Handle(), 0x8001, 27, 3);
    // Posting to an unknown handle must neither fail the test nor land in the real window; the
    // final count of one message checks this.
    Sys().PostMessage(reinterpret_cast<WindowHandle>(0x1), 0x8001, 1, 1);  // no such window
    auto m = window.WaitMessage(std::chrono::seconds(10));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, 0x8001u);
    EXPECT_EQ(m->wparam, 27u);
    EXPECT_EQ(m->lparam, 3u);
    EXPECT_EQ(window.Messages().size(), 1u);
}

// A refused machine file's error names the token at fault without repeating
// it whole: a token of thousands of characters is cut short.
TEST(MachineFileError, QuotesALongTokenShortened) {
    // Far longer than the 40 characters the expected quotes keep, and a different letter or digit
    // in each case shows which token was quoted.
    const std::string digits(5000, '9'), key(5000, 'k'), effect(5000, 'e');
    const struct {
        const char* what;
        std::string text;
        std::string starts;  // what the error quotes, as far as it goes
    } cases[] = {
        {"a number of 5000 digits",
         R"({"orvoMachine": 1, "endpoints": [{"id": "x", "flow": "playback", "fullRangeSpeakers": )" + digits + "}]}",
         "'" + std::string(40, '9') + "...'"},
        {"a member name of 5000 characters", R"({"orvoMachine": 1, ")" + key + R"(": 1})",
         "\"" + std::string(40, 'k') + "...\""},
        {"an effect class of 5000 characters",
         R"({"orvoMachine": 1, "endpoints": [{"id": "x", "flow": "playback", "effect": ")" + effect + R"("}]})",
         "\"" + std::string(40, 'e') + "...\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(sim::LoadMachine(c.text, &error));
        // Looks for the opening quote, 40 characters, the dots and the closing quote, wherever
        // they stand in the message.
        EXPECT_NE(std::string::npos, error.find(c.starts)) << error;
        // Limits the whole message, so the full token cannot appear elsewhere in it next to the
        // shortened quote.
        EXPECT_LT(error.size(), 200u) << error;
    }
}

}  // namespace
}  // namespace orvo
