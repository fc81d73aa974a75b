// The DLL as a client receives it: its export table is exactly the list, it
// needs nothing but system DLLs, and it says what it is.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "orvocomm.h"
#include "support/debug_channel.h"
#include "support/wine_fixture.h"

namespace {

// The macro turns each entry of the list into its name as a string and drops the trace and gate
// arguments. The vector is built once, on the first call, and keeps the order of the list, so a
// caller that needs sorted names sorts its own copy.
const std::vector<std::string>& ListedExports() {
    static const std::vector<std::string> names = {
#define ORVO_EXPORT(name, trace, gate) #name,
#include "core/export_list.inc"
#undef ORVO_EXPORT
    };
    return names;
}

// This only looks up a DLL that is already loaded in the process and gives null otherwise. It
// takes no reference, so the handle must not be freed.
HMODULE Library() { return GetModuleHandleW(L"OrvoComm64.dll"); }

// A module handle is the address at which the image is mapped, so adding an RVA gives a usable
// pointer. This holds for a loaded image, not for the bytes of the file on disk.
template <class T>
const T* AtRva(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int entry) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = AtRva<IMAGE_NT_HEADERS64>(module, dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[entry];
}

// Reads the name table only, so an export that has just an ordinal does not show up here. A module
// without an export directory gives an empty list.
std::vector<std::string> ExportedNames(HMODULE module) {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& dir = Directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (!dir.VirtualAddress) return names;
    const auto* exports = AtRva<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    const auto* nameRvas = AtRva<DWORD>(module, exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.emplace_back(AtRva<char>(module, nameRvas[i]));
    return names;
}

std::string Lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<std::string> ImportedDlls(HMODULE module) {
    std::vector<std::string> dlls;
    const IMAGE_DATA_DIRECTORY& dir = Directory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (dir.VirtualAddress) {
        for (const auto* d = AtRva<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); d->Name; ++d)
            dlls.push_back(Lower(AtRva<char>(module, d->Name)));
    }
    // Delay-loaded DLLs are missing from the ordinary import table, so they are gathered from
    // their own directory. Both tables end with an entry whose name RVA is zero.
    const IMAGE_DATA_DIRECTORY& delayed = Directory(module, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
    if (delayed.VirtualAddress) {
        for (const auto* d = AtRva<IMAGE_DELAYLOAD_DESCRIPTOR>(module, delayed.VirtualAddress); d->DllNameRVA; ++d)
            dlls.push_back(Lower(AtRva<char>(module, d->DllNameRVA)));
    }
    return dlls;
}

// DLLs that every supported Windows carries in its system folder.
bool IsSystemDll(const std::string& name) {
    // The comparison is exact and the table is lower case, so names must come in lowered, as
    // ImportedDlls returns them.
    static const char* const kSystem[] = {"advapi32.dll", "gdi32.dll",  "kernel32.dll", "msvcrt.dll",
                                          "ntdll.dll",    "ole32.dll",  "oleaut32.dll", "shell32.dll",
                                          "shlwapi.dll",  "user32.dll", "version.dll",  "winmm.dll"};
    for (const char* s : kSystem)
        if (name == s) return true;
    // Searching from position 0 matches a prefix only: "api-ms-win-crt-heap-l1-1-0.dll" passes,
    // "x-api-ms-win.dll" does not.
    return name.rfind("api-ms-win-", 0) == 0;
}

TEST(DllImage, ExportsExactlyTheListedNames) {
    ASSERT_NE(Library(), nullptr);
    std::vector<std::string> exported = ExportedNames(Library());
    std::vector<std::string> listed = ListedExports();
    std::sort(exported.begin(), exported.end());
    std::sort(listed.begin(), listed.end());
    // A name added to both the list and the DLL still fails here until this count is changed as
    // well.
    EXPECT_EQ(listed.size(), 121u);
    EXPECT_EQ(exported, listed);
}

TEST(DllImage, EveryListedNameResolves) {
    for (const std::string& name : ListedExports()) EXPECT_NE(GetProcAddress(Library(), name.c_str()), nullptr) << name;
}

TEST(DllImage, ImportsOnlySystemDlls) {
    const std::vector<std::string> dlls = ImportedDlls(Library());
    // With an empty list the loop below would pass without checking anything.
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls) EXPECT_TRUE(IsSystemDll(dll)) << dll;
}

std::wstring LibraryPath() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(Library(), path, MAX_PATH);
    return std::wstring(path, n);
}

// Failures come back as marker texts, so the caller's comparison fails and prints the reason. The
// value found points into the info buffer and is copied on return.
std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name) {
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
        size < sizeof(Translation))
        return L"<no translation>";
    wchar_t query[128];
    // Only the first translation is used. Language 0x0409 with code page 0x04b0 gives
    // "\StringFileInfo\040904b0\" followed by the name.
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &size) || !value) return L"<missing>";
    return value;
}

TEST(DllImage, CarriesItsVersionResource) {
    const std::wstring path = LibraryPath();
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    EXPECT_EQ(VersionString(info, L"FileDescription"), L"OrvoComm64 audio-effects control library");
    EXPECT_EQ(VersionString(info, L"ProductName"), L"OrvoComm64");
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), L"OrvoComm64.dll");
    const std::string project = ORVO_PROJECT_VERSION;
    EXPECT_EQ(VersionString(info, L"FileVersion"), std::wstring(project.begin(), project.end()) + L".0");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    ASSERT_GE(fixedSize, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    char fromFixed[64];
    // Each half holds two 16-bit parts: MS 0x00010002 and LS 0x00030000 give "1.2.3". The fourth
    // part, the low word of LS, is left out.
    snprintf(fromFixed, sizeof fromFixed, "%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
             static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
             static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)));
    EXPECT_EQ(fromFixed, project);
    // The header's numbers are the resource's: a client compiled against it can compare.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), ORVOCOMM_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), ORVOCOMM_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), ORVOCOMM_VERSION_PATCH);
    EXPECT_EQ(HIWORD(fixed->dwProductVersionMS), ORVOCOMM_VERSION_MAJOR);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

// The ping is started as "rundll32 <library>,orvoPing": the system's host
// finds the entry by that name and calls it with its four arguments.
TEST(DllImage, PingRunsAsARundll32Entry) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring host = std::wstring(system) + L"\\rundll32.exe";
    // The command line repeats the host as its first argument. Both paths are quoted because they
    // may contain spaces, and the comma follows the closing quote directly.
    const orvo::wine::DebuggeeRecord run =
        orvo::wine::RunDebuggee(host, L"\"" + host + L"\" \"" + LibraryPath() + L"\",orvoPing");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    // The streamed front() is evaluated only when the check fails, so it is never called on an
    // empty list.
    EXPECT_TRUE(run.unhandledExceptions.empty()) << std::hex << run.unhandledExceptions.front();
    EXPECT_TRUE(run.strings.empty()) << run.strings.front();  // the ping writes no trace line
}

}  // namespace
