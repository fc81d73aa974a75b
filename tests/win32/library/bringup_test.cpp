// orvoInit and orvoFree on Wine's real endpoints, registry and files: the
// endpoints of both directions with their names, states, effect kinds and
// wave device numbers; the first block of every playback endpoint in the real
// registry, made from the preset files under the real program data folder; the
// monitor thread that orvoFree ends.
#include <windows.h>
// The headers below build on windows.h.
#include <tlhelp32.h>
#include <winternl.h>

#include <set>
#include <string>
#include <vector>

#include "orvocomm.h"
#include "platform/effect_classes.h"
#include "support/library_support.h"
#include "support/wine_fixture.h"

namespace {

using orvo::wine::FixtureEndpoint;
using orvo::wine::kCaptureEndpoints;
using orvo::wine::kLibraryKey;
using orvo::wine::kRenderEndpoints;
using orvo::wine::Narrow;
using orvo::wine::WineTest;

constexpr wchar_t kProgramData[] = L"C:\\ProgramData";

class BringUp : public WineTest {
protected:
    void SetUp() override {
        WineTest::SetUp();
        ASSERT_TRUE(SetEnvironmentVariableW(L"ProgramData", kProgramData));
    }
};

std::string Ansi(const std::wstring& s) {
    const int n = WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring PropertyText(const FixtureEndpoint& e, const orvo::platform::PropertyKey& key) {
    return orvo::wine::GetEndpointProperty(e.id, orvo::wine::ToWinKey(key)).text;
}

struct Info {
    uint32_t result;
    std::string name;
    std::string adapter;
    int32_t nameSize;
    int32_t adapterSize;
    uint32_t kind;
};

Info DeviceInfo(bool render, uint32_t index) {
    Info info{};
    char name[64], adapter[64];
    std::memset(name, 'x', sizeof name);
    std::memset(adapter, 'x', sizeof adapter);
    info.nameSize = info.adapterSize = 64;
    info.kind = 0xDEAD;
    const auto call = render ? orvoGetPlaybackDeviceInfo : orvoGetRecordDeviceInfo;
    info.result = call(static_cast<int32_t>(index), &info.nameSize, name, &info.adapterSize, adapter, &info.kind);
    info.name.assign(name, strnlen(name, sizeof name));
    info.adapter.assign(adapter, strnlen(adapter, sizeof adapter));
    return info;
}

// Every fixture endpoint is listed once, with the names its property store
// holds converted to the ANSI code page, and active.
TEST_F(BringUp, ListsTheEndpointsOfBothDirectionsWithNamesAndStates) {
    orvo::wine::WriteReferencePresets();
    ASSERT_EQ(orvoInit(), 0u);
    ASSERT_EQ(orvoGetNumPlaybackDevices(), std::size(kRenderEndpoints));
    ASSERT_EQ(orvoGetNumRecordDevices(), std::size(kCaptureEndpoints));

    for (bool render : {true, false}) {
        const FixtureEndpoint* begin = render ? std::begin(kRenderEndpoints) : std::begin(kCaptureEndpoints);
        const FixtureEndpoint* end = render ? std::end(kRenderEndpoints) : std::end(kCaptureEndpoints);
        std::set<uint32_t> indices;
        for (const FixtureEndpoint* e = begin; e != end; ++e) {
            SCOPED_TRACE(Narrow(e->id));
            const uint32_t index = render ? orvo::wine::PlaybackIndex(*e) : orvo::wine::RecordIndex(*e);
            ASSERT_LT(index, static_cast<uint32_t>(end - begin));
            indices.insert(index);

            const Info info = DeviceInfo(render, index);
            ASSERT_EQ(info.result, 0u);
            EXPECT_EQ(info.name, Ansi(PropertyText(*e, orvo::platform::kPkeyDeviceDesc)));
            EXPECT_EQ(info.name, Narrow(e->friendlyName));
            EXPECT_EQ(info.adapter, Ansi(PropertyText(*e, orvo::platform::kPkeyDeviceInterfaceFriendlyName)));
            EXPECT_FALSE(info.adapter.empty());
            EXPECT_EQ(info.nameSize, 64);
            EXPECT_EQ(info.adapterSize, 64);
            EXPECT_EQ(info.kind, static_cast<uint32_t>(ORVO_EFFECT_NONE));
            EXPECT_EQ((render ? orvoGetPlaybackDeviceState : orvoGetRecordDeviceState)(static_cast<int32_t>(index)),
                      0u);
        }
        EXPECT_EQ(indices.size(), static_cast<size_t>(end - begin));
    }
    // A name that does not fit reports its length and writes nothing.
    const uint32_t index = orvo::wine::PlaybackIndex(kRenderEndpoints[1]);
    int32_t size = 3;
    char small[8] = "unused";
    EXPECT_EQ(orvoGetPlaybackDeviceInfo(static_cast<int32_t>(index), &size, small, nullptr, nullptr, nullptr),
              ORVO_ERROR);
    EXPECT_EQ(size, static_cast<int32_t>(wcslen(kRenderEndpoints[1].friendlyName)));
    EXPECT_STREQ(small, "unused");
}

// ---- effect kinds ---------------------------------------------------------------------------

struct KindCase {
    const char* name;
    bool render;
    size_t endpoint;                         // in kRenderEndpoints or kCaptureEndpoints
    const orvo::platform::PropertyKey* key;  // the property the test writes
    std::wstring clsid;
    uint32_t kind;
};

std::ostream& operator<<(std::ostream& os, const KindCase& c) { return os << c.name; }

std::wstring Lowered(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

const orvo::platform::PropertyKey* const kPostMix = &orvo::platform::kPkeyFxPostMixEffectClsid;
const orvo::platform::PropertyKey* const kPreMix = &orvo::platform::kPkeyFxPreMixEffectClsid;
const std::wstring kPlayback1 = orvo::wine::GuidText(orvo::kPlaybackEffectClasses[0].clsid);
const std::wstring kPlayback2 = orvo::wine::GuidText(orvo::kPlaybackEffectClasses[1].clsid);
const std::wstring kPlayback3 = orvo::wine::GuidText(orvo::kPlaybackEffectClasses[2].clsid);
const std::wstring kRecord1 = orvo::wine::GuidText(orvo::kRecordEffectClasses[0].clsid);
const std::wstring kRecord2 = orvo::wine::GuidText(orvo::kRecordEffectClasses[1].clsid);

// The processor registers a playback class as the post-mix effect and a record
// class as the pre-mix effect; any other class, or a class of the other
// direction, is no effect of this system.
const KindCase kKindCases[] = {
    {"Playback1", true, 1, kPostMix, kPlayback1, ORVO_EFFECT_PLAYBACK_1},
    {"Playback2LowerCase", true, 1, kPostMix, Lowered(kPlayback2), ORVO_EFFECT_PLAYBACK_2},
    {"Playback3", true, 2, kPostMix, kPlayback3, ORVO_EFFECT_PLAYBACK_3},
    {"Record1", false, 1, kPreMix, kRecord1, ORVO_EFFECT_RECORD_1},
    {"Record2", false, 0, kPreMix, kRecord2, ORVO_EFFECT_RECORD_2},
    {"RecordClassOnPlayback", true, 0, kPostMix, kRecord1, ORVO_EFFECT_NONE},
    {"PlaybackClassOnRecord", false, 1, kPreMix, kPlayback1, ORVO_EFFECT_NONE},
    {"PostMixOnRecord", false, 1, kPostMix, kRecord1, ORVO_EFFECT_NONE},
    {"PreMixOnPlayback", true, 1, kPreMix, kPlayback1, ORVO_EFFECT_NONE},
    {"UnknownClass", true, 1, kPostMix, L"{4F52564F-0000-4000-8000-0000000000FF}", ORVO_EFFECT_NONE},
};

// Every fixture endpoint with its direction (true: playback).
std::vector<std::pair<bool, const FixtureEndpoint*>> AllEndpoints() {
    std::vector<std::pair<bool, const FixtureEndpoint*>> all;
    for (const FixtureEndpoint& e : kRenderEndpoints) all.emplace_back(true, &e);
    for (const FixtureEndpoint& e : kCaptureEndpoints) all.emplace_back(false, &e);
    return all;
}

class BringUpEffectKind : public BringUp, public testing::WithParamInterface<KindCase> {};

TEST_P(BringUpEffectKind, ComesFromTheEndpointsEffectClass) {
    const KindCase& c = GetParam();
    const FixtureEndpoint& target = c.render ? kRenderEndpoints[c.endpoint] : kCaptureEndpoints[c.endpoint];
    ASSERT_EQ(orvo::wine::SetEndpointString(target.id, *c.key, c.clsid.c_str()), S_OK);
    orvo::wine::WriteReferencePresets();
    ASSERT_EQ(orvoInit(), 0u);

    for (const auto& [render, e] : AllEndpoints()) {
        SCOPED_TRACE(Narrow(e->id));
        const uint32_t index = render ? orvo::wine::PlaybackIndex(*e) : orvo::wine::RecordIndex(*e);
        uint32_t kind = 0xDEAD;
        const auto call = render ? orvoGetPlaybackDeviceInfo : orvoGetRecordDeviceInfo;
        ASSERT_EQ(call(static_cast<int32_t>(index), nullptr, nullptr, nullptr, nullptr, &kind), 0u);
        EXPECT_EQ(kind, e == &target ? c.kind : static_cast<uint32_t>(ORVO_EFFECT_NONE));
    }
}

INSTANTIATE_TEST_SUITE_P(Classes, BringUpEffectKind, testing::ValuesIn(kKindCases),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// ---- wave device numbers -------------------------------------------------------------------------

// The endpoint id that WinMM's device `device` serves (function instance id).
std::wstring WaveEndpointId(bool out, UINT device) {
    ULONG size = 0;
    const auto message = [&](UINT msg, DWORD_PTR p1, DWORD_PTR p2) {
        return out ? waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(device)), msg, p1, p2)
                   : waveInMessage(reinterpret_cast<HWAVEIN>(static_cast<UINT_PTR>(device)), msg, p1, p2);
    };
    if (message(0x812, reinterpret_cast<DWORD_PTR>(&size), 0) != MMSYSERR_NOERROR || size < sizeof(wchar_t)) return {};
    std::wstring id(size / sizeof(wchar_t), L'\0');
    if (message(0x811, reinterpret_cast<DWORD_PTR>(id.data()), size) != MMSYSERR_NOERROR) return {};
    id.resize(wcslen(id.c_str()));
    return id;
}

TEST_F(BringUp, WaveDeviceNumbersAreWinMMsDevicesForTheEndpoints) {
    orvo::wine::WriteReferencePresets();
    ASSERT_EQ(orvoInit(), 0u);
    for (bool out : {true, false}) {
        const UINT devices = out ? waveOutGetNumDevs() : waveInGetNumDevs();
        const size_t endpoints = out ? std::size(kRenderEndpoints) : std::size(kCaptureEndpoints);
        ASSERT_EQ(devices, endpoints);
        for (size_t k = 0; k < endpoints; ++k) {
            const FixtureEndpoint& e = out ? kRenderEndpoints[k] : kCaptureEndpoints[k];
            SCOPED_TRACE(Narrow(e.id));
            const int32_t index = static_cast<int32_t>(out ? orvo::wine::PlaybackIndex(e) : orvo::wine::RecordIndex(e));
            const uint32_t device = out ? orvoGetWaveOutDeviceIndex(index) : orvoGetWaveInDeviceIndex(index);
            ASSERT_LT(device, devices);
            EXPECT_EQ(WaveEndpointId(out, device), e.id);
        }
    }
}

// ---- the store and the preset files ------------------------------------------------------------

// Every playback endpoint without a block gets its first one, from reference
// preset 1 under the real program data folder; an endpoint that already has
// one keeps it, and record endpoints have no store.
TEST_F(BringUp, SeedsTheFirstBlockOfEveryNewPlaybackEndpointInTheRegistry) {
    const auto presets = orvo::wine::WriteReferencePresets(10, 24);
    ASSERT_EQ(orvo::wine::PresetFolder(), L"C:\\ProgramData\\Orvolan\\Presets\\");
    const FixtureEndpoint& kept = kRenderEndpoints[1];
    std::vector<uint8_t> earlier(orvo::wine::kParamDataBytes);
    for (size_t i = 0; i < earlier.size(); ++i) earlier[i] = static_cast<uint8_t>(0x5A ^ (i * 11));
    ASSERT_EQ(orvo::wine::WriteHklmBinary(orvo::wine::EndpointStoreKey(kept.id).c_str(), L"ParamData", earlier),
              ERROR_SUCCESS);

    const DWORD before = timeGetTime();
    ASSERT_EQ(orvoInit(), 0u);
    const DWORD after = timeGetTime();

    const std::vector<uint8_t> expected = orvo::wine::FirstRunBlock(presets[0]);
    for (const FixtureEndpoint& e : kRenderEndpoints) {
        SCOPED_TRACE(Narrow(e.id));
        const auto block = orvo::wine::StoredBlock(e.id);
        ASSERT_TRUE(block);
        const auto time = orvo::wine::ReadHklmDword(orvo::wine::EndpointStoreKey(e.id).c_str(), L"ParamDataTime");
        if (&e == &kept) {
            EXPECT_EQ(*block, earlier);
            EXPECT_FALSE(time);
            continue;
        }
        EXPECT_EQ(orvo::wine::BlockDifferences(*block, expected), "");
        ASSERT_TRUE(time);
        EXPECT_LE(*time - before, after - before) << "ParamDataTime is the commit's timeGetTime";
    }
    for (const FixtureEndpoint& e : kCaptureEndpoints)
        EXPECT_FALSE(orvo::wine::HklmKeyExists(orvo::wine::EndpointStoreKey(e.id).c_str())) << Narrow(e.id);

    // The selected endpoint's block is the one in memory.
    const FixtureEndpoint* selected = orvo::wine::SelectedRenderEndpoint();
    ASSERT_NE(selected, nullptr);
    const auto stored = orvo::wine::StoredBlock(selected->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(orvoGetWidth(), static_cast<uint32_t>(orvo::wine::WordAt(*stored, orvo::wine::kWidthOffset)));
    EXPECT_EQ(orvoGetPreset(), static_cast<uint32_t>(orvo::wine::WordAt(*stored, orvo::wine::kPresetOffset)));
    EXPECT_EQ(orvoGetNumPresets(), 10u);
}

// A second orvoInit on an available library learns each endpoint's effect
// kind: an endpoint without the processor (kind 3) is passed over, so its
// missing block is not seeded again, while a fresh start-up seeds it.
TEST_F(BringUp, SecondStartUpPassesOverEndpointsWithoutTheProcessor) {
    orvo::wine::WriteReferencePresets();
    const FixtureEndpoint& withProcessor = kRenderEndpoints[0];
    ASSERT_EQ(orvo::wine::SetEndpointString(withProcessor.id, *kPostMix, kPlayback1.c_str()), S_OK);
    ASSERT_EQ(orvoInit(), 0u);
    for (const FixtureEndpoint& e : kRenderEndpoints) ASSERT_TRUE(orvo::wine::StoredBlock(e.id)) << Narrow(e.id);
    const auto kept = orvo::wine::StoredBlock(withProcessor.id);
    for (size_t i = 1; i < std::size(kRenderEndpoints); ++i)
        ASSERT_EQ(orvo::wine::DeleteHklmTree(orvo::wine::EndpointStoreKey(kRenderEndpoints[i].id).c_str()),
                  ERROR_SUCCESS);

    ASSERT_EQ(orvoInit(), 0u);
    for (size_t i = 1; i < std::size(kRenderEndpoints); ++i)
        EXPECT_FALSE(orvo::wine::HklmKeyExists(orvo::wine::EndpointStoreKey(kRenderEndpoints[i].id).c_str()))
            << Narrow(kRenderEndpoints[i].id);
    EXPECT_EQ(orvo::wine::StoredBlock(withProcessor.id), kept);

    ASSERT_EQ(orvoFree(), 0u);
    ASSERT_EQ(orvoInit(), 0u);
    for (const FixtureEndpoint& e : kRenderEndpoints) EXPECT_TRUE(orvo::wine::StoredBlock(e.id)) << Narrow(e.id);
}

// Without reference presets the library is in OEM mode and seeds from the OEM preset.
TEST_F(BringUp, SeedsFromTheOemPresetWithoutReferencePresets) {
    const orvo::wine::PresetImage oem = orvo::wine::MakePresetImage(77);
    ASSERT_TRUE(orvo::wine::WritePresetFile(orvo::wine::PresetFolder() + L"OEMPreset.OVP", oem.bytes));
    ASSERT_EQ(orvoInit(), 0u);
    for (const FixtureEndpoint& e : kRenderEndpoints) {
        const auto block = orvo::wine::StoredBlock(e.id);
        ASSERT_TRUE(block) << Narrow(e.id);
        EXPECT_EQ(orvo::wine::BlockDifferences(*block, orvo::wine::FirstRunBlock(oem)), "") << Narrow(e.id);
    }
    EXPECT_EQ(orvoGetNumPresets(), ORVO_ERROR);
}

// The folder is recorded in "Software\Orvolan" only when that key is there,
// which on a fresh machine it is not before the first block is stored.
TEST_F(BringUp, RecordsTheProgramDataFolderUnderTheLibrarysKey) {
    orvo::wine::WriteReferencePresets();
    ASSERT_FALSE(orvo::wine::HklmKeyExists(kLibraryKey));
    ASSERT_EQ(orvoInit(), 0u);
    EXPECT_TRUE(orvo::wine::HklmKeyExists(kLibraryKey));
    EXPECT_FALSE(orvo::wine::ReadHklmValue(kLibraryKey, L"ProgramData"));

    ASSERT_EQ(orvoInit(), 0u);
    const auto value = orvo::wine::ReadHklmValue(kLibraryKey, L"ProgramData");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    const std::wstring folder = kProgramData;
    ASSERT_EQ(value->data.size(), (folder.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(value->data.data()), folder.size() + 1),
              std::wstring(folder.c_str(), folder.size() + 1));
}

// ---- the monitor thread ------------------------------------------------------------------------

// The threads of this process that start in the library's own module (the
// library starts its threads itself); Wine's own threads start in Wine's modules.
std::set<DWORD> LibraryThreads() {
    std::set<DWORD> ids;
    HMODULE library = GetModuleHandleW(L"OrvoComm64.dll");
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        void* start = nullptr;
        constexpr auto kStartAddress = static_cast<THREADINFOCLASS>(9);  // ThreadQuerySetWin32StartAddress
        HMODULE module = nullptr;
        if (NtQueryInformationThread(thread, kStartAddress, &start, sizeof start, nullptr) == 0 &&
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(start), &module) &&
            module == library)
            ids.insert(entry.th32ThreadID);
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return ids;
}

std::set<DWORD> Added(const std::set<DWORD>& now, const std::set<DWORD>& before) {
    std::set<DWORD> added;
    for (DWORD id : now)
        if (!before.count(id)) added.insert(id);
    return added;
}

// The library threads added since `before`, once there are `count` of them.
// A thread's start address is known only once it has begun to run, so a thread
// that orvoInit has just created may not show yet: wait for it, a few seconds at most.
std::set<DWORD> AddedOnceThere(const std::set<DWORD>& before, size_t count) {
    std::set<DWORD> added = Added(LibraryThreads(), before);
    for (DWORD start = GetTickCount(); added.size() != count && GetTickCount() - start < 5000;) {
        Sleep(1);
        added = Added(LibraryThreads(), before);
    }
    return added;
}

// One monitor thread per start-up that creates it; orvoFree has waited for it
// to end by the time it returns, and the next start-up makes a new one.
TEST_F(BringUp, FreeEndsTheMonitorThreadBeforeItReturns) {
    orvo::wine::WriteReferencePresets();
    const std::set<DWORD> before = LibraryThreads();
    ASSERT_EQ(orvoInit(), 0u);
    const std::set<DWORD> monitor = AddedOnceThere(before, 1);
    ASSERT_EQ(monitor.size(), 1u);
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, *monitor.begin());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // A second start-up on an available library keeps its thread.
    ASSERT_EQ(orvoInit(), 0u);
    EXPECT_EQ(Added(LibraryThreads(), before), monitor);

    ASSERT_EQ(orvoFree(), 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
    EXPECT_EQ(Added(LibraryThreads(), before), std::set<DWORD>{});
    EXPECT_EQ(orvoFree(), ORVO_ERROR);

    ASSERT_EQ(orvoInit(), 0u);
    EXPECT_EQ(AddedOnceThere(before, 1).size(), 1u);
    ASSERT_EQ(orvoFree(), 0u);
    EXPECT_EQ(Added(LibraryThreads(), before), std::set<DWORD>{});
}

}  // namespace
