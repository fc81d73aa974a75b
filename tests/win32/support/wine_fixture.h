// The machine the Wine tests run on, and helpers to lay it out.
//
// The runner gives every build its own Wine prefix whose ALSA null devices
// appear as fixed endpoints: PreparePrefix (run once per suite run, before the
// tests) names the devices and seeds their GUIDs, so the endpoint ids below are
// the ones Wine reports. The ALSA names must match the .asoundrc the runner writes.
#pragma once

#include <windows.h>
// The headers below build on windows.h.
#include <propsys.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/types.h"

namespace orvo::wine {

struct FixtureEndpoint {
    const wchar_t* alsaName;
    const wchar_t* guid;  // the seeded GUID, as Wine writes it in ids
    const wchar_t* id;
    const wchar_t* friendlyName;
};

inline constexpr FixtureEndpoint kRenderEndpoints[] = {
    {L"default", L"{4F52564F-0000-4000-8000-000000000010}", L"{0.0.0.00000000}.{4F52564F-0000-4000-8000-000000000010}",
     L"Out: default"},
    {L"nullA", L"{4F52564F-0000-4000-8000-000000000011}", L"{0.0.0.00000000}.{4F52564F-0000-4000-8000-000000000011}",
     L"Out: nullA"},
    {L"nullB", L"{4F52564F-0000-4000-8000-000000000012}", L"{0.0.0.00000000}.{4F52564F-0000-4000-8000-000000000012}",
     L"Out: nullB"},
};
inline constexpr FixtureEndpoint kCaptureEndpoints[] = {
    {L"default", L"{4F52564F-0000-4000-8000-000000000020}", L"{0.0.1.00000000}.{4F52564F-0000-4000-8000-000000000020}",
     L"In: default"},
    {L"nullC", L"{4F52564F-0000-4000-8000-000000000021}", L"{0.0.1.00000000}.{4F52564F-0000-4000-8000-000000000021}",
     L"In: nullC"},
};

// Names the devices, seeds their GUIDs and sets the null graphics driver in
// the current prefix. Returns 0 on success.
int PreparePrefix();

// ---- registry, HKEY_LOCAL_MACHINE (64-bit view) --------------------------------

inline constexpr wchar_t kLibraryKey[] = L"Software\\Orvolan";
inline constexpr wchar_t kTraceSwitch[] = L"ORVOCommTraceOutput";

// Each write creates the key when needed and returns a Win32 error code.
LSTATUS WriteHklmValue(const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data, DWORD size);
LSTATUS WriteHklmDword(const wchar_t* subkey, const wchar_t* name, DWORD value);
LSTATUS WriteHklmString(const wchar_t* subkey, const wchar_t* name, const std::wstring& value);
LSTATUS WriteHklmBinary(const wchar_t* subkey, const wchar_t* name, const std::vector<uint8_t>& value);
LSTATUS CreateHklmKey(const wchar_t* subkey);
LSTATUS DeleteHklmValue(const wchar_t* subkey, const wchar_t* name);
LSTATUS DeleteHklmTree(const wchar_t* subkey);
bool HklmKeyExists(const wchar_t* subkey);

struct RegValue {
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};
// The value as stored, or nothing when the key or the value is missing.
std::optional<RegValue> ReadHklmValue(const wchar_t* subkey, const wchar_t* name);
std::optional<DWORD> ReadHklmDword(const wchar_t* subkey, const wchar_t* name);
std::optional<std::wstring> ReadHklmString(const wchar_t* subkey, const wchar_t* name);

// The library's per-endpoint store key, "Software\Orvolan\<id>".
std::wstring EndpointStoreKey(const wchar_t* id);

// ---- preset files -------------------------------------------------------------------

inline constexpr size_t kPresetHeaderBytes = 2012;
inline constexpr size_t kPresetWords = 34;

// The image of one preset file: a header the library does not read, the 34
// words of the preset region, and an optional tail.
struct PresetImage {
    std::array<int32_t, kPresetWords> words{};
    std::vector<uint8_t> bytes;  // the whole file
};

// A preset whose header, words and tail all depend on `seed`, so files made
// with different seeds differ everywhere.
PresetImage MakePresetImage(int32_t seed, size_t tailBytes = 0);

// "%ProgramData%" and "%ProgramData%\Orvolan\Presets\" (with the final backslash).
std::wstring ProgramDataFolder();
std::wstring PresetFolder();

// Creates the preset folder (and its parents) when needed and writes the file.
bool WritePresetFile(const std::wstring& path, const std::vector<uint8_t>& bytes);
// Writes RefPreset1.OVP .. RefPreset<count>.OVP; preset n is made with seed n.
std::vector<PresetImage> WriteReferencePresets(int count = 10, size_t tailBytes = 0);
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::wstring& path);

// Runs `orvoctl.exe dump-machine --output <out>` (beside this program) and
// gives the file it wrote, nothing when the tool failed or wrote none.
std::optional<std::string> RunDumpMachineTo(const std::wstring& out);

// ---- endpoint properties --------------------------------------------------------------

PROPERTYKEY ToWinKey(const platform::PropertyKey& key);

// Writes through the endpoint's property store opened STGM_READWRITE.
HRESULT SetEndpointProperty(const wchar_t* id, const PROPERTYKEY& key, const PROPVARIANT& value);
HRESULT SetEndpointString(const wchar_t* id, const platform::PropertyKey& key, const wchar_t* value);
HRESULT SetEndpointUInt(const wchar_t* id, const platform::PropertyKey& key, uint32_t value);
HRESULT SetEndpointBlob(const wchar_t* id, const platform::PropertyKey& key, const std::vector<uint8_t>& value);
// PKEY_FX_PostMixEffectClsid, the effect class registered on the endpoint.
HRESULT SetEndpointEffectClsid(const wchar_t* id, const wchar_t* clsid);
// Removes a property a test wrote (Wine keeps endpoint properties in its registry).
void ClearEndpointProperty(const FixtureEndpoint& endpoint, bool render, const platform::PropertyKey& key);

// The value as the endpoint's property store (STGM_READ) reports it.
struct EndpointPropertyValue {
    HRESULT hr = E_FAIL;
    VARTYPE vt = VT_EMPTY;
    std::wstring text;
    uint32_t ui4 = 0;
    std::vector<uint8_t> blob;
};
EndpointPropertyValue GetEndpointProperty(const wchar_t* id, const PROPERTYKEY& key);

// ---- default endpoints -----------------------------------------------------------------

// The winealsa.drv values through which Wine's default endpoints are chosen:
// "DefaultOutput", "DefaultVoiceOutput", "DefaultInput", "DefaultVoiceInput".
LSTATUS SetWineDefaultEndpoint(const wchar_t* valueName, const wchar_t* id);
void ClearWineDefaultEndpoints();

// ---- the test fixture ----------------------------------------------------------------

// Removes everything a test may have left on the machine: the library's
// registry tree, the program data folder of the library, the endpoint
// properties tests write and the default-endpoint choices.
void ResetMachineState();

class WineTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMachineState(); }
};

// UTF-16 to the narrow text gtest prints.
std::string Narrow(const std::wstring& s);

}  // namespace orvo::wine
