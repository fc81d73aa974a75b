// The COM objects that carry the platform's notifications to the core's
// listeners: their IUnknown rules, their forwarding, and a real notification
// from Wine's enumerator.
#include "backend/backend_support.h"

namespace {

using namespace std::chrono_literals;
using orvo::platform::Flow;
using orvo::platform::PropertyKey;
using orvo::platform::Role;
using orvo::platform::Sys;
using orvo::platform::win32::ControlCallbackFor;
using orvo::platform::win32::NotificationClientFor;
using orvo::platform::win32::VolumeCallbackFor;
using orvo::wine::Signal;

// A plain counter is enough here, because the tests call OnNotify themselves on their own thread;
// DeviceRecorder, which also hears from Wine's thread, needs a lock.
class VolumeRecorder final : public orvo::platform::VolumeListener {
public:
    void OnVolumeNotify() override { ++calls; }
    int calls = 0;
};

class ControlRecorder final : public orvo::platform::ControlListener {
public:
    void OnControlNotify() override { ++calls; }
    int calls = 0;
};

// Turns each report into a Call through the single path Add. Reports may come on a platform thread
// while the test reads, so lock_ guards calls_, and signal lets the test sleep until something has
// arrived.
class DeviceRecorder final : public orvo::platform::DeviceListener {
public:
    struct Call {
        std::string what;
        // Tells a null id from an empty one, since id is an empty string in both cases.
        bool hasId = false;
        std::u16string id;
        // The meaning depends on what: "state" puts the new state in a, "default" puts the flow in
        // a and the role in b, and the others leave both at 0.
        uint32_t a = 0, b = 0;
        PropertyKey key;
    };
    void OnDeviceStateChanged(const char16_t* id, uint32_t newState) override { Add("state", id, newState, 0); }
    void OnDeviceAdded(const char16_t* id) override { Add("added", id, 0, 0); }
    void OnDeviceRemoved(const char16_t* id) override { Add("removed", id, 0, 0); }
    void OnDefaultDeviceChanged(Flow flow, Role role, const char16_t* id) override { Add("default", id, flow, role); }
    void OnPropertyValueChanged(const char16_t* id, const PropertyKey& key) override { Add("property", id, 0, 0, key); }

    // Returns a copy made under the lock, so the caller can walk it while further reports are
    // added.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }
    bool SawDefault(const std::u16string& id) {
        std::lock_guard<std::mutex> hold(lock_);
        for (const Call& c : calls_)
            if (c.what == "default" && c.hasId && c.id == id) return true;
        return false;
    }
    Signal signal;

private:
    void Add(const char* what, const char16_t* id, uint32_t a, uint32_t b, PropertyKey key = {}) {
        {
            // The lock covers only the push and is released before Raise, so a test thread woken
            // by the signal can read the calls at once.
            std::lock_guard<std::mutex> hold(lock_);
            // A string cannot be built from a null pointer, so a null id is stored as an empty
            // string with hasId false.
            calls_.push_back({what, id != nullptr, id ? id : u"", a, b, key});
        }
        // Raised after the push, so whoever sees the higher count also finds the call that caused
        // it.
        signal.Raise();
    }
    std::mutex lock_;
    std::vector<Call> calls_;
};

// ---- IUnknown -------------------------------------------------------------------------------------

struct WrapperCase {
    const char* name;
    // May be called any number of times and gives the same object each time, so its reference
    // count carries over from one test to the next.
    IUnknown* (*make)();
    IUnknown* (*makeUnused)();  // for a listener no other test touches
    const IID* own;
};

std::ostream& operator<<(std::ostream& os, const WrapperCase& c) { return os << c.name; }

// Globals, because the wrapper objects are never freed and the listeners behind them have to last
// as long.
VolumeRecorder gVolume;
ControlRecorder gControl;
DeviceRecorder gDevice;

const WrapperCase kWrappers[] = {
    {"Volume", [] { return static_cast<IUnknown*>(VolumeCallbackFor(&gVolume)); },
     [] {
         static VolumeRecorder unused;
         return static_cast<IUnknown*>(VolumeCallbackFor(&unused));
     },
     &__uuidof(IAudioEndpointVolumeCallback)},
    {"Control", [] { return static_cast<IUnknown*>(ControlCallbackFor(&gControl)); },
     [] {
         static ControlRecorder unused;
         return static_cast<IUnknown*>(ControlCallbackFor(&unused));
     },
     &__uuidof(IControlChangeNotify)},
    {"Device", [] { return static_cast<IUnknown*>(NotificationClientFor(&gDevice)); },
     [] {
         static DeviceRecorder unused;
         return static_cast<IUnknown*>(NotificationClientFor(&unused));
     },
     &__uuidof(IMMNotificationClient)},
};

class ListenerObject : public testing::TestWithParam<WrapperCase> {};

TEST_P(ListenerObject, QueryInterfaceRules) {
    IUnknown* object = GetParam().make();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);

    // A non-null start value, so that finding null afterwards proves the failed QueryInterface
    // cleared the pointer, as COM requires.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(object->QueryInterface(__uuidof(IMMDevice), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // AddRef returns the new count, so one less is the count before it. The checks are relative
    // because other tests share this object. From a count of 1, QueryInterface makes it 2, AddRef
    // returns 3 (before + 2), and the two releases return 2 and 1.
    const ULONG before = object->AddRef() - 1;
    object->Release();
    for (const IID* iid : {&__uuidof(IUnknown), GetParam().own}) {
        out = nullptr;
        ASSERT_EQ(object->QueryInterface(*iid, &out), S_OK);
        // Both interfaces must answer with the same pointer; COM tells whether two references mean
        // one object by comparing their IUnknown pointers.
        EXPECT_EQ(out, object);
        EXPECT_EQ(object->AddRef(), before + 2);  // the QueryInterface took one
        EXPECT_EQ(object->Release(), before + 1);
        EXPECT_EQ(object->Release(), before);
    }
}

TEST_P(ListenerObject, CountStartsAtOneAndTheObjectOutlivesZero) {
    // The absolute counts below hold only for an object nothing has touched yet, hence makeUnused
    // and not make.
    IUnknown* object = GetParam().makeUnused();
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    // Never freed: still answers after its count reached zero.
    EXPECT_EQ(object->AddRef(), 1u);
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(*GetParam().own, &out), S_OK);
}

// Core Audio unregisters a callback by the pointer it was registered with, so asking again for the
// same listener has to yield the same object.
TEST_P(ListenerObject, OneObjectPerListener) { EXPECT_EQ(GetParam().make(), GetParam().make()); }

INSTANTIATE_TEST_SUITE_P(Kinds, ListenerObject, testing::ValuesIn(kWrappers),
                         [](const testing::TestParamInfo<WrapperCase>& info) { return std::string(info.param.name); });

TEST(ListenerObjects, DistinctListenersGetDistinctObjects) {
    static VolumeRecorder a, b;
    EXPECT_NE(VolumeCallbackFor(&a), VolumeCallbackFor(&b));
    // No object is made for a null listener, so the null passes straight through.
    EXPECT_EQ(VolumeCallbackFor(nullptr), nullptr);
}

// ---- forwarding ------------------------------------------------------------------------------------

TEST(ListenerObjects, VolumeAndControlReportsReachTheListener) {
    // Static for the same reason as the globals above: the objects made for these listeners stay
    // behind after the test.
    static VolumeRecorder volume;
    static ControlRecorder control;
    AUDIO_VOLUME_NOTIFICATION_DATA data{};
    EXPECT_EQ(VolumeCallbackFor(&volume)->OnNotify(&data), S_OK);
    // The report is forwarded even without data, because the listener's method takes no arguments;
    // this makes the second of the two calls counted below.
    EXPECT_EQ(VolumeCallbackFor(&volume)->OnNotify(nullptr), S_OK);
    EXPECT_EQ(ControlCallbackFor(&control)->OnNotify(1234, nullptr), S_OK);
    EXPECT_EQ(volume.calls, 2);
    EXPECT_EQ(control.calls, 1);
}

TEST(ListenerObjects, DeviceReportsReachTheListenerWithTheirArguments) {
    static DeviceRecorder recorder;
    IMMNotificationClient* client = NotificationClientFor(&recorder);
    const wchar_t* id = orvo::wine::kRenderEndpoints[1].id;
    PROPERTYKEY key;
    // Spelled out rather than taken from types.h, so the comparison at the end checks that fmtid
    // and pid both arrive unchanged as kPkeyFxPostMixEffectClsid.
    key.fmtid = {0xd04e05a6, 0x594b, 0x4fb6, {0xa8, 0x0d, 0x01, 0xaf, 0x5e, 0xed, 0x7d, 0x1d}};
    key.pid = 2;
    EXPECT_EQ(client->OnDeviceStateChanged(id, DEVICE_STATE_UNPLUGGED), S_OK);
    EXPECT_EQ(client->OnDeviceAdded(id), S_OK);
    // The null ids here and in the next call must reach the listener as null and not stop the
    // report.
    EXPECT_EQ(client->OnDeviceRemoved(nullptr), S_OK);
    EXPECT_EQ(client->OnDefaultDeviceChanged(eCapture, eCommunications, nullptr), S_OK);
    EXPECT_EQ(client->OnDefaultDeviceChanged(eRender, eConsole, id), S_OK);
    EXPECT_EQ(client->OnPropertyValueChanged(id, key), S_OK);

    const auto calls = recorder.Calls();
    // The calls above run on this thread and return after recording, so the entries are complete
    // and in call order without waiting.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].what, "state");
    EXPECT_EQ(calls[0].id, orvo::wine::U16(id));
    EXPECT_EQ(calls[0].a, orvo::platform::kStateUnplugged);
    EXPECT_EQ(calls[1].what, "added");
    EXPECT_EQ(calls[2].what, "removed");
    EXPECT_FALSE(calls[2].hasId);
    EXPECT_EQ(calls[3].what, "default");
    EXPECT_FALSE(calls[3].hasId);
    // This entry would expose swapped arguments: capture is 1 and communications is 2, while
    // render and console in the next entry are both 0.
    EXPECT_EQ(calls[3].a, orvo::platform::kCapture);
    EXPECT_EQ(calls[3].b, orvo::platform::kCommunications);
    EXPECT_EQ(calls[4].a, orvo::platform::kRender);
    EXPECT_EQ(calls[4].b, orvo::platform::kConsole);
    EXPECT_EQ(calls[4].id, orvo::wine::U16(id));
    EXPECT_EQ(calls[5].what, "property");
    EXPECT_TRUE(calls[5].key == orvo::platform::kPkeyFxPostMixEffectClsid);
}

// ---- a real report ----------------------------------------------------------------------------------

class DefaultDeviceReport : public orvo::wine::WineTest {};

// Wine reports a new default endpoint on its own thread. Its watcher is armed
// shortly after the first registration, so the change is written again until
// a report arrives.
TEST_F(DefaultDeviceReport, ArrivesThroughTheWrapper) {
    // Static, because a failed ASSERT leaves the test with the recorder still registered, and a
    // late report must find it alive.
    static DeviceRecorder recorder;
    Sys().InitComThread();
    orvo::platform::Ref<orvo::platform::DeviceEnumerator> enumerator;
    ASSERT_TRUE(Sys().CreateDeviceEnumerator(enumerator));
    ASSERT_TRUE(enumerator->RegisterEndpointNotificationCallback(&recorder));

    const std::u16string target = orvo::wine::U16(orvo::wine::kRenderEndpoints[2].id);
    // With no report at all, each round waits its full 200 ms, so the 20 s allow about a hundred
    // attempts.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!recorder.SawDefault(target) && std::chrono::steady_clock::now() < deadline) {
        // Read before the change is written, so a report that arrives ahead of WaitFor is already
        // counted and the wait ends at once.
        const int before = recorder.signal.Count();
        // Clearing first makes the following write a real change in every round, even though its
        // value is the same. The clear may cause a report of its own, so the loop looks for the
        // target id and not just for any report.
        orvo::wine::ClearWineDefaultEndpoints();
        ASSERT_EQ(orvo::wine::SetWineDefaultEndpoint(L"DefaultOutput", orvo::wine::kRenderEndpoints[2].id),
                  ERROR_SUCCESS);
        recorder.signal.WaitFor(before + 1, 200ms);
    }
    ASSERT_TRUE(recorder.SawDefault(target)) << "no report from the platform";
    EXPECT_TRUE(enumerator->UnregisterEndpointNotificationCallback(&recorder));
    // Only the default output was changed, so anything but a default report for the render flow is
    // wrong.
    for (const auto& c : recorder.Calls()) {
        EXPECT_EQ(c.what, "default");
        EXPECT_EQ(c.a, orvo::platform::kRender);
    }
    // Takes the written default out again, so that later tests do not meet it.
    orvo::wine::ClearWineDefaultEndpoints();
}

}  // namespace
