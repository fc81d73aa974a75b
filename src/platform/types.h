// Plain data types and published identifiers shared by the core and both
// platform backends. The identifiers are the platform's published values,
// defined here once so the core and the simulated machine do not depend on any
// platform header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::platform {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    friend bool operator==(const Guid& a, const Guid& b) {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i]) return false;
        return true;
    }
};

struct PropertyKey {
    Guid fmtid;
    uint32_t pid = 0;
    friend bool operator==(const PropertyKey& a, const PropertyKey& b) {
        return a.fmtid == b.fmtid && a.pid == b.pid;
    }
};

// A property value as the core needs to see it: its type, whether it carries a
// payload at all (a VT_LPWSTR may hold a null string, a VT_BLOB a null buffer),
// and the payload itself.
enum class VarType : uint16_t { Empty, LpWStr, UI4, Blob, Other };

struct PropVariant {
    VarType type = VarType::Empty;
    bool hasPayload = false;
    std::u16string str;         // LpWStr
    uint32_t ui4 = 0;           // UI4
    std::vector<uint8_t> blob;  // Blob
};

// KSJACK_DESCRIPTION: seven 32-bit fields, in the platform's order.
struct JackDescription {
    uint32_t channelMapping = 0;
    uint32_t color = 0;
    uint32_t connectionType = 0;
    uint32_t geoLocation = 0;
    uint32_t genLocation = 0;
    uint32_t portConnection = 0;
    uint32_t isConnected = 0;
};
static_assert(sizeof(JackDescription) == 28);

// Data flow and role (EDataFlow, ERole).
enum Flow : uint32_t { kRender = 0, kCapture = 1, kAllFlows = 2 };
enum Role : uint32_t { kConsole = 0, kMultimedia = 1, kCommunications = 2 };

// DEVICE_STATE_* values.
constexpr uint32_t kStateActive = 0x1;
constexpr uint32_t kStateDisabled = 0x2;
constexpr uint32_t kStateNotPresent = 0x4;
constexpr uint32_t kStateUnplugged = 0x8;
// The mask the library enumerates with: active, disabled and unplugged, plus 0x10000000.
constexpr uint32_t kScanStateMask = 0x1000000B;

// PartType.
enum class PartType : uint32_t { Connector = 0, Subunit = 1 };

// Which control interface is activated on, or registered for, a topology part.
enum class ControlInterface : uint32_t { AutoGainControl, Loudness, VolumeLevel };

// Published property keys.
constexpr PropertyKey kPkeyDeviceDesc{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 2};
constexpr PropertyKey kPkeyDeviceFriendlyName{{0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
constexpr PropertyKey kPkeyDeviceInterfaceFriendlyName{{0x026e516e, 0xb814, 0x414b, {0x83, 0xcd, 0x85, 0x6d, 0x6f, 0xef, 0x48, 0x22}}, 2};
constexpr PropertyKey kPkeyFxPreMixEffectClsid{{0xd04e05a6, 0x594b, 0x4fb6, {0xa8, 0x0d, 0x01, 0xaf, 0x5e, 0xed, 0x7d, 0x1d}}, 1};
constexpr PropertyKey kPkeyFxPostMixEffectClsid{{0xd04e05a6, 0x594b, 0x4fb6, {0xa8, 0x0d, 0x01, 0xaf, 0x5e, 0xed, 0x7d, 0x1d}}, 2};
constexpr PropertyKey kPkeyAudioEngineDeviceFormat{{0xf19f064d, 0x082c, 0x4e27, {0xbc, 0x73, 0x68, 0x82, 0xa1, 0xbb, 0x8e, 0x4c}}, 0};
constexpr PropertyKey kPkeyAudioEndpointFullRangeSpeakers{{0x1da5d803, 0xd492, 0x4edd, {0x8c, 0x23, 0xe0, 0xc0, 0xff, 0xee, 0x7f, 0x0e}}, 6};
// The status record the effect processor publishes on each endpoint it serves.
constexpr PropertyKey kPkeyOrvoStatus{{0x5addc609, 0x3da6, 0x4d41, {0xaa, 0xa0, 0x90, 0x3d, 0x73, 0xc5, 0x28, 0x2b}}, 0};

// Published node types (KSNODETYPE_*).
constexpr Guid kNodeTypeVolume{0x3a5acc00, 0xc557, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};
constexpr Guid kNodeTypeLoudness{0x41887440, 0xc558, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};
constexpr Guid kNodeTypeAgc{0xe88c9ba0, 0xc557, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};

// KSAUDIO_SPEAKER_* channel masks.
constexpr uint32_t kSpeakerStereo = 3;
constexpr uint32_t kSpeakerQuad = 51;
constexpr uint32_t kSpeaker5Point1 = 63;
constexpr uint32_t kSpeaker5Point1Surround = 1551;
constexpr uint32_t kSpeaker7Point1 = 255;
constexpr uint32_t kSpeaker7Point1Surround = 1599;

// Registry value types, RegGetValue type restrictions and access.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRrfRtRegBinary = 0x08;
constexpr uint32_t kRrfRtRegDword = 0x10;
constexpr uint32_t kKeyAllAccess64 = 0xF013F;  // KEY_ALL_ACCESS | KEY_WOW64_64KEY

// Win32 error codes the core looks at.
constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidParameter = 87;
constexpr long kErrorAlreadyExists = 183;
constexpr long kErrorMoreData = 234;
constexpr long kErrorUnsupportedType = 1630;

// WinMM.
constexpr uint32_t kMmsyserrNoError = 0;
constexpr uint32_t kDrvQueryFunctionInstanceIdSize = 0x812;
constexpr uint32_t kDrvQueryFunctionInstanceId = 0x811;

struct WaveFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 48000;
    uint32_t avgBytesPerSec = 192000;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    uint16_t cbSize = 0;
};

}  // namespace orvo::platform
