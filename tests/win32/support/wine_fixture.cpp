/*
 * Sets up, changes and resets the machine state that the Wine tests depend on: registry values,
 * preset files, endpoint properties and Wine's default devices. Registry writes of every kind
 * funnel through one helper that creates missing keys, and property writes go through the
 * endpoint's property store. Preparing the prefix seeds Wine's ALSA driver settings with the
 * fixture's devices and their identifiers, which the lookups by endpoint id later rely on.
 * Resetting then removes what tests may have left in the registry, the program data folder and the
 * endpoint properties, but leaves the seeded devices in place.
 */
#include "support/wine_fixture.h"

#include <mmdeviceapi.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace orvo::wine {

namespace {

constexpr wchar_t kWineDrivers[] = L"Software\\Wine\\Drivers";
constexpr wchar_t kWineAlsa[] = L"Software\\Wine\\Drivers\\winealsa.drv";
constexpr wchar_t kMmDevices[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\";
constexpr const wchar_t* kDefaultValueNames[] = {L"DefaultOutput", L"DefaultVoiceOutput", L"DefaultInput",
                                                 L"DefaultVoiceInput"};

// Lets a unique_ptr own a registry handle, so that early returns close it too.
struct KeyCloser {
    void operator()(HKEY k) const { RegCloseKey(k); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Gives up one COM reference when the owner goes out of scope; a ComOwner therefore has to be
// built from a pointer whose reference the caller already holds.
template <class T>
struct ComRelease {
    void operator()(T* p) const {
        if (p) p->Release();
    }
};
template <class T>
using ComOwner = std::unique_ptr<T, ComRelease<T>>;

// Opens the subkey, or creates it along with any missing parents. The 64-bit view is named
// explicitly so that the path means the same key whatever the bitness of the program. `out` is
// left untouched on failure.
LSTATUS CreateKey(HKEY root, const wchar_t* subkey, UniqueKey& out) {
    HKEY k = nullptr;
    const LSTATUS r = RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k, nullptr);
    if (r == ERROR_SUCCESS) out.reset(k);
    return r;
}

// `size` counts bytes, and for string types it must include the terminator. The key is created
// when absent, so callers need no separate set-up step.
LSTATUS SetValue(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    UniqueKey key;
    if (const LSTATUS r = CreateKey(root, subkey, key); r != ERROR_SUCCESS) return r;
    return RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

// A multi-string is a run of terminated strings closed by one more terminator: {"a", "b"} is
// stored as a, 0, b, 0, 0, which is 10 bytes. An empty list still writes the closing terminator.
LSTATUS SetMultiString(HKEY root, const wchar_t* subkey, const wchar_t* name, const std::vector<std::wstring>& items) {
    std::wstring block;
    for (const std::wstring& s : items) {
        block += s;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return SetValue(root, subkey, name, REG_MULTI_SZ, block.data(), static_cast<DWORD>(block.size() * sizeof(wchar_t)));
}

// Ties an ALSA device name to the fixture's fixed identifier, so that endpoint ids are known in
// advance. Flow 0 is render and any other value capture, giving subkeys such as "devices\0,name".
// The identifier is stored as its 16 raw bytes, not as text, and text that does not parse is
// reported before anything is written.
LSTATUS SeedGuid(int flow, const FixtureEndpoint& e) {
    GUID g{};
    if (FAILED(CLSIDFromString(e.guid, &g))) return ERROR_INVALID_DATA;
    std::wstring subkey = std::wstring(kWineAlsa) + L"\\devices\\" + (flow == 0 ? L"0," : L"1,") + e.alsaName;
    return SetValue(HKEY_CURRENT_USER, subkey.c_str(), L"guid", REG_BINARY, &g, sizeof g);
}

// The device list of one direction, without Wine's own "default", which it always lists.
std::vector<std::wstring> NamedDevices(const FixtureEndpoint* begin, const FixtureEndpoint* end) {
    std::vector<std::wstring> names;
    for (const FixtureEndpoint* e = begin; e != end; ++e)
        if (std::wstring(e->alsaName) != L"default") names.push_back(e->alsaName);
    return names;
}

// COM must already be initialised on the calling thread. The enumerator is released on return,
// while the device carries a reference of its own that passes to the caller. Null stands for any
// failure, including an unknown id.
ComOwner<IMMDevice> OpenDevice(const wchar_t* id) {
    IMMDeviceEnumerator* raw = nullptr;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&raw))))
        return nullptr;
    ComOwner<IMMDeviceEnumerator> enumerator(raw);
    IMMDevice* device = nullptr;
    if (FAILED(enumerator->GetDevice(id, &device))) return nullptr;
    return ComOwner<IMMDevice>(device);
}

// Builds the registry name of a property, "{fmtid},pid", so a key with pid 5 ends in "},5".
std::wstring PropertyValueName(const PROPERTYKEY& key) {
    wchar_t guid[64];
    StringFromGUID2(key.fmtid, guid, 64);
    return std::wstring(guid) + L"," + std::to_wstring(key.pid);
}

}  // namespace

// Runs through every step even after one fails, so a single run reports all the failures on
// stderr. The result is meant as a process exit code: 0 when each checked step worked, 1
// otherwise.
int PreparePrefix() {
    int failures = 0;
    auto check = [&](LSTATUS r, const char* what) {
        if (r != ERROR_SUCCESS) {
            std::fprintf(stderr, "prepare prefix: %s failed (%ld)\n", what, static_cast<long>(r));
            ++failures;
        }
    };
    const std::wstring nullDriver = L"null";
    check(SetValue(HKEY_CURRENT_USER, kWineDrivers, L"Graphics", REG_SZ, nullDriver.c_str(),
                   static_cast<DWORD>((nullDriver.size() + 1) * sizeof(wchar_t))),
          "Graphics");
    check(SetMultiString(HKEY_CURRENT_USER, kWineAlsa, L"ALSAOutputDevices",
                         NamedDevices(std::begin(kRenderEndpoints), std::end(kRenderEndpoints))),
          "ALSAOutputDevices");
    check(SetMultiString(HKEY_CURRENT_USER, kWineAlsa, L"ALSAInputDevices",
                         NamedDevices(std::begin(kCaptureEndpoints), std::end(kCaptureEndpoints))),
          "ALSAInputDevices");
    for (const FixtureEndpoint& e : kRenderEndpoints) check(SeedGuid(0, e), "render guid");
    for (const FixtureEndpoint& e : kCaptureEndpoints) check(SeedGuid(1, e), "capture guid");
    // Defaults left from earlier use would otherwise decide which endpoint is selected; the result
    // is not counted as a failure.
    ClearWineDefaultEndpoints();
    return failures == 0 ? 0 : 1;
}

// ---- registry ---------------------------------------------------------------------------

LSTATUS WriteHklmValue(const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    return SetValue(HKEY_LOCAL_MACHINE, subkey, name, type, data, size);
}

LSTATUS WriteHklmDword(const wchar_t* subkey, const wchar_t* name, DWORD value) {
    return WriteHklmValue(subkey, name, REG_DWORD, &value, sizeof value);
}

LSTATUS WriteHklmString(const wchar_t* subkey, const wchar_t* name, const std::wstring& value) {
    return WriteHklmValue(subkey, name, REG_SZ, value.c_str(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LSTATUS WriteHklmBinary(const wchar_t* subkey, const wchar_t* name, const std::vector<uint8_t>& value) {
    return WriteHklmValue(subkey, name, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
}

// Only the key remains afterwards; the handle is closed on return.
LSTATUS CreateHklmKey(const wchar_t* subkey) {
    UniqueKey key;
    return CreateKey(HKEY_LOCAL_MACHINE, subkey, key);
}

// Opens without creating, so deleting from an absent key returns an error and leaves no empty key
// behind.
LSTATUS DeleteHklmValue(const wchar_t* subkey, const wchar_t* name) {
    HKEY k = nullptr;
    const LSTATUS r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &k);
    if (r != ERROR_SUCCESS) return r;
    UniqueKey key(k);
    return RegDeleteValueW(key.get(), name);
}

// Works in two steps: empty the key through an open handle, then delete the key itself by name. An
// absent key comes back as an error code, which a caller that only wants it gone can ignore.
LSTATUS DeleteHklmTree(const wchar_t* subkey) {
    HKEY k = nullptr;
    const LSTATUS r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &k);
    if (r != ERROR_SUCCESS) return r;
    {
        // The inner scope closes the handle before the final delete. A key deleted while a handle
        // is open lingers as marked for deletion, and creating it again could then fail.
        UniqueKey key(k);
        // With a null subkey this removes the values and subkeys but keeps the key that the handle
        // refers to.
        if (const LSTATUS d = RegDeleteTreeW(key.get(), nullptr); d != ERROR_SUCCESS) return d;
    }
    return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, subkey, KEY_WOW64_64KEY, 0);
}

// Also false when the key is there but cannot be opened for reading.
bool HklmKeyExists(const wchar_t* subkey) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// Returns the raw bytes and type with no conversion; the typed readers below build on it. Nullopt
// covers an absent key and an absent value alike.
std::optional<RegValue> ReadHklmValue(const wchar_t* subkey, const wchar_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
        return std::nullopt;
    UniqueKey key(k);
    RegValue value;
    DWORD size = 0;
    // The first query has no buffer and only learns the size. If the value grows before the second
    // query, that one fails and the result is nullopt rather than cut-off data.
    if (RegQueryValueExW(key.get(), name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    value.data.resize(size);
    if (RegQueryValueExW(key.get(), name, nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The second query writes back the count it really stored, which may be smaller than the
    // buffer.
    value.data.resize(size);
    return value;
}

std::optional<DWORD> ReadHklmDword(const wchar_t* subkey, const wchar_t* name) {
    const auto v = ReadHklmValue(subkey, name);
    // The type is checked as well as the size, so a four-byte binary value does not pass as a
    // DWORD.
    if (!v || v->type != REG_DWORD || v->data.size() != sizeof(DWORD)) return std::nullopt;
    DWORD d;
    std::memcpy(&d, v->data.data(), sizeof d);
    return d;
}

std::optional<std::wstring> ReadHklmString(const wchar_t* subkey, const wchar_t* name) {
    const auto v = ReadHklmValue(subkey, name);
    if (!v || v->type != REG_SZ) return std::nullopt;
    // The stored size is in bytes and normally includes the terminator: "ab" takes 6 bytes, giving
    // 3 characters, and the loop below strips the last. Values stored without a terminator read
    // the same.
    std::wstring s(reinterpret_cast<const wchar_t*>(v->data.data()), v->data.size() / sizeof(wchar_t));
    while (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
}

std::wstring EndpointStoreKey(const wchar_t* id) { return std::wstring(kLibraryKey) + L"\\" + id; }

// ---- preset files -------------------------------------------------------------------------

PresetImage MakePresetImage(int32_t seed, size_t tailBytes) {
    // The layout is header, then the words in little-endian order, then an optional tail. Every
    // byte follows from the seed, so files made from different small seeds can be told apart and a
    // test can compute what to expect.
    PresetImage image;
    image.bytes.resize(kPresetHeaderBytes + kPresetWords * 4 + tailBytes);
    for (size_t i = 0; i < kPresetHeaderBytes; ++i) image.bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    for (size_t w = 0; w < kPresetWords; ++w) {
        // Negative and large values too, so a sign or byte-order slip shows.
        const int32_t v = static_cast<int32_t>((seed * 1000 + static_cast<int32_t>(w) * 37) * (w % 3 == 2 ? -1 : 1));
        // Seed 1 gives 1000, 1037, -1074 and so on, with every third word negative. The value is
        // kept here as a number and below as bytes, so that tests can compare either form.
        image.words[w] = v;
        const uint32_t u = static_cast<uint32_t>(v);
        // Shifting the unsigned copy fixes the byte order independently of the host: 1000 becomes
        // E8 03 00 00 and -1074 becomes CE FB FF FF.
        for (int b = 0; b < 4; ++b) image.bytes[kPresetHeaderBytes + w * 4 + b] = static_cast<uint8_t>(u >> (8 * b));
    }
    for (size_t i = 0; i < tailBytes; ++i)
        image.bytes[kPresetHeaderBytes + kPresetWords * 4 + i] = static_cast<uint8_t>(0xA0 + seed + i);
    return image;
}

std::wstring ProgramDataFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"ProgramData", buffer, MAX_PATH);
    // Zero means the variable is unset or empty; a result of at least the buffer size is the
    // length needed, with no usable text in the buffer. Both cases fall back to the usual folder.
    if (n == 0 || n >= MAX_PATH) return L"C:\\ProgramData";
    return std::wstring(buffer, n);
}

std::wstring PresetFolder() { return ProgramDataFolder() + L"\\Orvolan\\Presets\\"; }

// Creates the parent folders first. An error there is not looked at separately, since the open
// that follows then fails and reports it.
bool WritePresetFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && written == bytes.size();
}

std::vector<PresetImage> WriteReferencePresets(int count, size_t tailBytes) {
    std::vector<PresetImage> images;
    // The file number doubles as the seed, and images[0] belongs to RefPreset1. A failed write
    // marks the test as failed but the loop goes on, so the result always holds `count` images.
    for (int n = 1; n <= count; ++n) {
        images.push_back(MakePresetImage(n, tailBytes));
        const std::wstring path = PresetFolder() + L"RefPreset" + std::to_wstring(n) + L".OVP";
        if (!WritePresetFile(path, images.back().bytes)) ADD_FAILURE() << "cannot write " << Narrow(path);
    }
    return images;
}

// An empty file gives an empty vector, distinct from the nullopt of a file that cannot be opened.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// ---- endpoint properties -------------------------------------------------------------------

PROPERTYKEY ToWinKey(const platform::PropertyKey& key) {
    PROPERTYKEY k;
    k.fmtid.Data1 = key.fmtid.data1;
    k.fmtid.Data2 = key.fmtid.data2;
    k.fmtid.Data3 = key.fmtid.data3;
    for (int i = 0; i < 8; ++i) k.fmtid.Data4[i] = key.fmtid.data4[i];
    k.pid = key.pid;
    return k;
}

HRESULT SetEndpointProperty(const wchar_t* id, const PROPERTYKEY& key, const PROPVARIANT& value) {
    // OpenDevice creates a COM object, so COM has to be initialised on this thread first.
    CoInitialize(nullptr);
    ComOwner<IMMDevice> device = OpenDevice(id);
    if (!device) return E_INVALIDARG;
    IPropertyStore* raw = nullptr;
    if (const HRESULT hr = device->OpenPropertyStore(STGM_READWRITE, &raw); FAILED(hr)) return hr;
    ComOwner<IPropertyStore> store(raw);
    if (const HRESULT hr = store->SetValue(key, value); FAILED(hr)) return hr;
    return store->Commit();
}

HRESULT SetEndpointString(const wchar_t* id, const platform::PropertyKey& key, const wchar_t* value) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_LPWSTR;
    // The variant only borrows the caller's text, and the cast is needed because its field is not
    // const. It must not be passed to PropVariantClear, which would free memory that the variant
    // does not own.
    v.pwszVal = const_cast<wchar_t*>(value);
    return SetEndpointProperty(id, ToWinKey(key), v);
}

HRESULT SetEndpointUInt(const wchar_t* id, const platform::PropertyKey& key, uint32_t value) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    return SetEndpointProperty(id, ToWinKey(key), v);
}

HRESULT SetEndpointBlob(const wchar_t* id, const platform::PropertyKey& key, const std::vector<uint8_t>& value) {
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_BLOB;
    // Borrowed in the same way as the string above; `value` has to outlive the call.
    v.blob.cbSize = static_cast<ULONG>(value.size());
    v.blob.pBlobData = const_cast<BYTE*>(value.data());
    return SetEndpointProperty(id, ToWinKey(key), v);
}

HRESULT SetEndpointEffectClsid(const wchar_t* id, const wchar_t* clsid) {
    return SetEndpointString(id, platform::kPkeyFxPostMixEffectClsid, clsid);
}

// Deletes the property's value straight from the registry, below the endpoint's direction and
// identifier. The result is ignored because most resets find nothing to delete.
void ClearEndpointProperty(const FixtureEndpoint& endpoint, bool render, const platform::PropertyKey& key) {
    const std::wstring subkey =
        std::wstring(kMmDevices) + (render ? L"Render\\" : L"Capture\\") + endpoint.guid + L"\\Properties";
    DeleteHklmValue(subkey.c_str(), PropertyValueName(ToWinKey(key)).c_str());
}

// When the device cannot be opened, the result keeps its default fields. Later failures are
// reported in `hr`.
EndpointPropertyValue GetEndpointProperty(const wchar_t* id, const PROPERTYKEY& key) {
    EndpointPropertyValue out;
    CoInitialize(nullptr);
    ComOwner<IMMDevice> device = OpenDevice(id);
    if (!device) return out;
    IPropertyStore* raw = nullptr;
    if (out.hr = device->OpenPropertyStore(STGM_READ, &raw); FAILED(out.hr)) return out;
    ComOwner<IPropertyStore> store(raw);
    PROPVARIANT v;
    PropVariantInit(&v);
    out.hr = store->GetValue(key, &v);
    // The type is recorded even when it is none of the three copied below, so a test can still
    // tell that a value of another type was there.
    out.vt = v.vt;
    if (v.vt == VT_LPWSTR && v.pwszVal) out.text = v.pwszVal;
    if (v.vt == VT_UI4) out.ui4 = v.ulVal;
    if (v.vt == VT_BLOB && v.blob.pBlobData) out.blob.assign(v.blob.pBlobData, v.blob.pBlobData + v.blob.cbSize);
    // GetValue allocated the string or blob, so it is freed here, after the copies have been
    // taken.
    PropVariantClear(&v);
    return out;
}

// ---- default endpoints ---------------------------------------------------------------------

LSTATUS SetWineDefaultEndpoint(const wchar_t* valueName, const wchar_t* id) {
    const std::wstring value = id;
    return SetValue(HKEY_CURRENT_USER, kWineAlsa, valueName, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void ClearWineDefaultEndpoints() {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kWineAlsa, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return;
    UniqueKey key(k);
    // Only values that are there: every change wakes the default-device watchers.
    for (const wchar_t* name : kDefaultValueNames)
        if (RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            RegDeleteValueW(key.get(), name);
}

// ---- the fixture ----------------------------------------------------------------------------

void ResetMachineState() {
    // Absent keys and folders are normal at this point, so errors from these steps are ignored and
    // a reset can be repeated.
    DeleteHklmTree(kLibraryKey);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(ProgramDataFolder()) / L"Orvolan", ec);
    // Each of these is cleared on render and capture endpoints alike, whichever direction a test
    // wrote it to.
    const platform::PropertyKey written[] = {platform::kPkeyFxPreMixEffectClsid, platform::kPkeyFxPostMixEffectClsid,
                                             platform::kPkeyOrvoStatus, platform::kPkeyAudioEndpointFullRangeSpeakers};
    for (const platform::PropertyKey& key : written) {
        for (const FixtureEndpoint& e : kRenderEndpoints) ClearEndpointProperty(e, true, key);
        for (const FixtureEndpoint& e : kCaptureEndpoints) ClearEndpointProperty(e, false, key);
    }
    ClearWineDefaultEndpoints();
}

std::string Narrow(const std::wstring& s) {
    // The first call only measures. Passing an explicit length leaves the terminator out of the
    // count, so "é" gives 2 bytes; an empty string gives 0 and an empty result.
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<std::string> RunDumpMachineTo(const std::wstring& out) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self, n);
    // Keeps the trailing backslash: "C:\t\a.exe" becomes "C:\t\", so orvoctl.exe is looked for
    // beside the running test program.
    dir.resize(dir.find_last_of(L'\\') + 1);
    // Removes an earlier dump, so that old content is not taken for this run's output.
    DeleteFileW(out.c_str());
    std::wstring command = L"\"" + dir + L"orvoctl.exe\" dump-machine --output \"" + out + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return std::nullopt;
    // Starts as a failure, so a child that does not end within 60 seconds yields nullopt even if
    // it has already written a file.
    DWORD rc = 1;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &rc);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const auto bytes = ReadWholeFile(out);
    if (rc != 0 || !bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace orvo::wine
