// Endpoints as a person names them (an index, a name without regard to case,
// or the platform's id), the ids themselves, and the library's version.
//
// The library tells no endpoint ids, but it finds the index of an id: the
// tool lists the ids the platform knows (the audio service on Windows, the
// shared simulated machine on Linux) and asks the library for each one's index.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tool.h"

#if defined(_WIN32)
#include <windows.h>
// The headers below build on windows.h.
#include <mmdeviceapi.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace orvoctl {

namespace {

// Decodes UTF-8 by hand into the UTF-16 units the library takes. A byte that starts no sequence,
// or a sequence cut off by the end of the text, becomes U+FFFD and uses up one byte, so the loop
// moves on whatever the input: "A" followed by a lone C3 gives 0041 FFFD.
std::basic_string<orvo_wchar> Wide(const std::string& utf8) {
    std::basic_string<orvo_wchar> out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < utf8.size()) {
            // The mask leaves six bits of the following byte, so the sign of a plain char does not
            // leak into the result. C3 A9 gives 3 << 6 | 29h = E9h.
            cp = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < utf8.size()) {
            cp = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < utf8.size()) {
            cp = (c & 0x07u) << 18 | (utf8[i + 1] & 0x3F) << 12 | (utf8[i + 2] & 0x3F) << 6 | (utf8[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            // Code points past the 16-bit range take two units, a surrogate pair. F0 9F 8E A7
            // decodes to 1F3A7h; less 10000h that is F3A7h, whose upper bits give D83C and whose
            // lower ten bits give DFA7.
            cp -= 0x10000;
            out.push_back(static_cast<orvo_wchar>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<orvo_wchar>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<orvo_wchar>(cp));
        }
    }
    return out;
}

// Decides between the index and the name reading of an argument. A sign counts only with something
// behind it, so "-" is a name, while "-1" is a number and gets the "does not exist" answer of
// ResolveEndpoint instead of a name search.
bool IsNumber(const std::string& s) {
    size_t i = s.size() > 1 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

#if defined(_WIN32)

std::string Utf8(const wchar_t* w) {
    // With a length of -1 the terminator is converted and counted too: L"ab" gives 3 bytes here,
    // and the resize below brings the string back to 2.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes - 1));
    return out;
}

// Every endpoint id the audio service lists for the direction, in any state.
std::vector<std::string> PlatformIds(Direction d) {
    std::vector<std::string> ids;
    // This also fails when the thread already runs COM in another mode. COM is usable then all the
    // same, so the result does not stop the listing; it only decides whether CoUninitialize is
    // owed at the end.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* enumerator = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator)))) {
        IMMDeviceCollection* collection = nullptr;
        // The mask 0xB takes active (1), disabled (2) and unplugged (8) endpoints.
        if (SUCCEEDED(enumerator->EnumAudioEndpoints(d == kRecord ? eCapture : eRender, 0xB, &collection))) {
            UINT count = 0;
            collection->GetCount(&count);
            for (UINT i = 0; i < count; ++i) {
                IMMDevice* device = nullptr;
                if (FAILED(collection->Item(i, &device))) continue;
                LPWSTR id = nullptr;
                // The id is allocated for the caller: it is copied into a string first and then
                // freed with CoTaskMemFree.
                if (SUCCEEDED(device->GetId(&id)) && id) {
                    ids.push_back(Utf8(id));
                    CoTaskMemFree(id);
                }
                device->Release();
            }
            collection->Release();
        }
        enumerator->Release();
    }
    // S_FALSE (already initialised in the same mode) is a success as well and needs its matching
    // call. The interfaces are released above, before COM may go away.
    if (SUCCEEDED(init)) CoUninitialize();
    return ids;
}

#else

std::vector<std::string> PlatformIds(Direction d) { return SimEndpointIds(d); }

#endif

}  // namespace

// Searches backwards, as the library only maps an id to an index: each platform id is put to it
// until one comes back with the wanted index. The position in the platform's list is not taken for
// the index. Every call lists the ids afresh; without a match the result is empty.
std::optional<std::string> EndpointId(Direction d, int32_t index) {
    for (const std::string& id : PlatformIds(d)) {
        const std::basic_string<orvo_wchar> w = Wide(id);
        const uint32_t i = d == kRecord ? orvoGetRecordDeviceIndex(w.c_str()) : orvoGetPlaybackDeviceIndex(w.c_str());
        // The error value is ruled out before the cast, so that an id the library does not know
        // cannot pass for an index.
        if (i != ORVO_ERROR && static_cast<int32_t>(i) == index) return id;
    }
    return std::nullopt;
}

// Meant for messages, so it never fails: an endpoint whose details cannot be read is named by
// direction and index alone.
std::string EndpointLabel(Direction d, int32_t index) {
    const EndpointInfo info = GetEndpointInfo(d, index);
    std::string label = std::string(DirectionName(d)) + " endpoint " + std::to_string(index);
    if (info.ok) label += " \"" + info.name + "\"";
    return label;
}

// All four keys are present in any case; a name or id that cannot be found gets a default Json
// value instead of being dropped.
Json EndpointRefJson(Direction d, int32_t index) {
    const EndpointInfo info = GetEndpointInfo(d, index);
    const std::optional<std::string> id = EndpointId(d, index);
    return {{"direction", DirectionName(d)},
            {"index", index},
            {"name", info.ok ? Json(info.name) : Json()},
            {"id", id ? Json(*id) : Json()}};
}

namespace {

// The endpoints of a direction whose names fit `text`: the whole name, and a
// part of it, both without regard to case.
struct NameMatches {
    // Library indices. An endpoint can be in both lists, and one that matches by its folded name
    // alone is in `whole` but not in `part`, so a caller has to look at both.
    std::vector<int32_t> whole, part;
    std::vector<std::string> names;  // every name of the direction, for near misses
    std::string listed;              // 0 "Speakers", 1 "Headphones"
};

NameMatches MatchNames(Direction d, const std::string& text) {
    NameMatches m;
    const std::string wanted = Lower(text), folded = Fold(text);
    const uint32_t count = EndpointCount(d);
    for (uint32_t i = 0; i < count; ++i) {
        const EndpointInfo info = GetEndpointInfo(d, static_cast<int32_t>(i));
        // An endpoint without readable details is skipped, but the loop index still counts it, so
        // the indices of the others stay right.
        if (!info.ok) continue;
        const std::string name = Lower(info.name);
        // Without the check for an empty folded text, an argument that folds to nothing would
        // equal each name that does so too.
        if (name == wanted || (!folded.empty() && Fold(info.name) == folded))
            m.whole.push_back(static_cast<int32_t>(i));
        // An empty text is found in any string and would match the whole direction.
        if (!wanted.empty() && name.find(wanted) != std::string::npos) m.part.push_back(static_cast<int32_t>(i));
        m.names.push_back(info.name);
        m.listed += std::string(m.listed.empty() ? "" : ", ") + std::to_string(i) + " \"" + info.name + "\"";
    }
    return m;
}

// Endpoints that share a name are told apart by adapter and id, so both are given here; the id is
// left out when EndpointId finds none.
std::string Candidates(Direction d, const std::vector<int32_t>& found) {
    std::string candidates;
    for (int32_t i : found) {
        const EndpointInfo info = GetEndpointInfo(d, i);
        const std::optional<std::string> id = EndpointId(d, i);
        candidates += std::string(candidates.empty() ? "" : ", ") + std::to_string(i) + " \"" + info.name + "\" (" +
                      info.adapter + (id ? ", " + *id : std::string()) + ")";
    }
    return candidates;
}

std::optional<int32_t> IndexOfId(Direction d, const std::string& text) {
    const std::basic_string<orvo_wchar> w = Wide(text);
    const uint32_t i = d == kRecord ? orvoGetRecordDeviceIndex(w.c_str()) : orvoGetPlaybackDeviceIndex(w.c_str());
    // An index at or beyond the current count is treated like an unknown id, so callers get an
    // index that was in range when it was asked for.
    if (i == ORVO_ERROR || i >= EndpointCount(d)) return std::nullopt;
    return static_cast<int32_t>(i);
}

std::string There(uint32_t count) {
    return "there " + std::string(count == 1 ? "is 1" : "are " + std::to_string(count));
}

}  // namespace

// Tries the readings in a fixed order: number, id (a leading brace), name. A name made of digits
// alone is therefore always read as an index. Failures end in Fail, which the code relies on not
// to return.
int32_t ResolveEndpoint(Direction d, const std::string& text) {
    const uint32_t count = EndpointCount(d);
    if (IsNumber(text)) {
        const int32_t i = ParseInt(text, "the endpoint index");
        if (i < 0 || static_cast<uint32_t>(i) >= count)
            Fail(kExitUsage,
                 std::string(DirectionName(d)) + " endpoint " + text + " does not exist (" + There(count) + ")");
        return i;
    }
    if (!text.empty() && text[0] == '{') {
        if (const std::optional<int32_t> i = IndexOfId(d, text)) return *i;
        Fail(kExitUsage, std::string("no ") + DirectionName(d) + " endpoint has the id " + text);
    }
    const NameMatches m = MatchNames(d, text);
    // Whole names win over parts: with "Speakers" and "Speakers USB" present, "speakers" fits both
    // in part but the first one whole, and is not ambiguous.
    const std::vector<int32_t>& found = m.whole.empty() ? m.part : m.whole;
    if (found.size() == 1) return found[0];
    if (found.empty())
        Fail(kExitUsage, std::string("no ") + DirectionName(d) + " endpoint is called \"" + text + "\"" +
                             DidYouMean(text, m.names) + " (the " + DirectionName(d) +
                             " endpoints: " + (m.listed.empty() ? "none" : m.listed) + ")");
    Fail(kExitUsage, "\"" + text + "\" names more than one " + DirectionName(d) + " endpoint: " + Candidates(d, found) +
                         "; give the index or the id");
}

// Without a given direction a number means a playback endpoint, and an id is looked up in playback
// first, then in record. A name is matched in both directions and must fit in just one of them.
EndpointRef ResolveAnyEndpoint(const std::string& text, std::optional<Direction> only) {
    if (only) return {*only, ResolveEndpoint(*only, text)};
    if (IsNumber(text)) return {kPlayback, ResolveEndpoint(kPlayback, text)};
    if (!text.empty() && text[0] == '{') {
        for (Direction d : {kPlayback, kRecord})
            if (const std::optional<int32_t> i = IndexOfId(d, text)) return {d, *i};
        Fail(kExitUsage, "no endpoint has the id " + text);
    }
    const NameMatches p = MatchNames(kPlayback, text), r = MatchNames(kRecord, text);
    // Whole names of either direction before parts of names.
    const bool whole = !p.whole.empty() || !r.whole.empty();
    // The same kind of match is used for both directions. If "Line" is the whole name of a record
    // endpoint and a part of the playback name "Line Out", the playback list is empty here and the
    // record endpoint is taken.
    const std::vector<int32_t>& inPlayback = whole ? p.whole : p.part;
    const std::vector<int32_t>& inRecord = whole ? r.whole : r.part;
    if (inPlayback.empty() && inRecord.empty()) {
        std::vector<std::string> names = p.names;
        names.insert(names.end(), r.names.begin(), r.names.end());
        Fail(kExitUsage, "no endpoint is called \"" + text + "\"" + DidYouMean(text, names) +
                             " (playback endpoints: " + (p.listed.empty() ? "none" : p.listed) +
                             "; record endpoints: " + (r.listed.empty() ? "none" : r.listed) + ")");
    }
    // One direction is left, but it may hold several matches. ResolveEndpoint applies the same
    // preference for whole names and reports that ambiguity.
    if (inRecord.empty()) return {kPlayback, ResolveEndpoint(kPlayback, text)};
    if (inPlayback.empty()) return {kRecord, ResolveEndpoint(kRecord, text)};
    Fail(kExitUsage, "\"" + text + "\" names a playback endpoint (" + Candidates(kPlayback, inPlayback) +
                         ") and a record endpoint (" + Candidates(kRecord, inRecord) + "); add --playback or --record");
}

// An empty result means that neither flag was given, which leaves the choice of direction to the
// caller.
std::optional<Direction> DirectionFlag(const Args& a) {
    if (a.Flag("record") && a.Flag("playback")) Fail(kExitUsage, "--record and --playback exclude each other");
    if (a.Flag("record")) return kRecord;
    if (a.Flag("playback")) return kPlayback;
    return std::nullopt;
}

int32_t ChosenEndpoint(Direction d, const Args& a, const std::optional<std::string>& positional) {
    const std::optional<std::string> option = a.Option("endpoint");
    if (option && positional)
        Fail(kExitUsage, "the endpoint is given twice (\"" + *positional + "\" and --endpoint " + *option + ")");
    if (option) return ResolveEndpoint(d, *option);
    return EndpointArg(d, positional);
}

EndpointRef ChosenAnyEndpoint(const Args& a, const std::optional<std::string>& positional) {
    const std::optional<std::string> option = a.Option("endpoint");
    if (option && positional)
        Fail(kExitUsage, "the endpoint is given twice (\"" + *positional + "\" and --endpoint " + *option + ")");
    const std::optional<Direction> only = DirectionFlag(a);
    // From here on it makes no difference whether the name came from --endpoint or from its
    // position. The direction flags narrow the search for it; with no name they pick the
    // direction, playback if there is none.
    if (const std::optional<std::string>& named = option ? option : positional) return ResolveAnyEndpoint(*named, only);
    const Direction d = only.value_or(kPlayback);
    return {d, EndpointArg(d, std::nullopt)};
}

// With --endpoint this also changes the library's state: the endpoint becomes its selected
// playback device before the index is returned. Without the option the choice is left to
// EndpointArg.
int32_t SettingsEndpoint(const Args& a) {
    if (const std::optional<std::string> option = a.Option("endpoint")) {
        // Effect settings are a playback endpoint's: a record endpoint that the
        // name fits alone is named in the error.
        const std::string& text = *option;
        // A number always passes as playback, and ResolveEndpoint checks its range below. Both
        // match lists are tested because a match by folded name need not be in `part`.
        const bool playbackFits = IsNumber(text) || (!text.empty() && text[0] == '{' && IndexOfId(kPlayback, text)) ||
                                  !MatchNames(kPlayback, text).part.empty() ||
                                  !MatchNames(kPlayback, text).whole.empty();
        if (!playbackFits) {
            std::optional<int32_t> record;
            if (!text.empty() && text[0] == '{') {
                record = IndexOfId(kRecord, text);
            } else {
                const NameMatches r = MatchNames(kRecord, text);
                const std::vector<int32_t>& found = r.whole.empty() ? r.part : r.whole;
                // Several matching record endpoints leave `record` empty; the text then goes on to
                // ResolveEndpoint, which reports that no playback endpoint fits.
                if (found.size() == 1) record = found[0];
            }
            if (record)
                Fail(kExitUsage, EndpointLabel(kRecord, *record) +
                                     " is a record endpoint; the effect settings are those of a playback endpoint");
        }
        const int32_t index = ResolveEndpoint(kPlayback, text);
        if (orvoSetSelectedPlaybackDevice(index) == ORVO_ERROR)
            Fail(kExitFailed, "the library refused to select " + EndpointLabel(kPlayback, index));
        return index;
    }
    return EndpointArg(kPlayback, std::nullopt);
}

// Fills in what it can and returns early at the first step that fails: the path may be set while
// version and source are still empty.
LibraryVersion GetLibraryVersion() {
    LibraryVersion v;
#if defined(_WIN32)
    HMODULE module = nullptr;
    // Looks the module up by an address inside it, so no file name has to be known. The reference
    // count is left alone, so there is no handle to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&orvoInit), &module))
        return v;
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    // A path that does not fit is cut and reported with the full buffer size, so that length
    // counts as a failure too.
    if (n == 0 || n >= MAX_PATH) return v;
    v.path = Utf8(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return v;
    std::vector<BYTE> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    // `fixed` points into `info` and is valid only as long as that buffer lives.
    if (!GetFileVersionInfoW(path, 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO))
        return v;
    // Each 32-bit half packs two numbers: MS 00010002h and LS 00030004h give "1.2.3". The fourth
    // number is not shown.
    v.version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
                "." + std::to_string(HIWORD(fixed->dwFileVersionLS));
    v.source = "version resource";
#else
    // The shared object's file name carries its full version (libOrvoComm64.so.1.0.0).
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&orvoInit), &info) || !info.dli_fname) return v;
    char resolved[PATH_MAX];
    // The library may have been loaded through a link with a shorter name; resolving it leads to
    // the file whose name has the full version.
    if (!realpath(info.dli_fname, resolved)) return v;
    v.path = resolved;
    const std::string name = v.path.substr(v.path.rfind('/') + 1);
    const size_t so = name.find(".so.");
    if (so != std::string::npos) {
        // Skips the four characters of ".so.": in libOrvoComm64.so.1.0.0 it is found at 13, and
        // the text from 17 on is "1.0.0". A name without it leaves the version empty.
        v.version = name.substr(so + 4);
        v.source = "file name";
    }
#endif
    return v;
}

}  // namespace orvoctl
