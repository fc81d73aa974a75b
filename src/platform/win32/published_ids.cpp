// The identifiers and constants of types.h, which the core and the simulated
// machine use without any platform header, held against the toolchain's
// headers at compile time. (The property keys are not constants there; the
// Wine suite compares those.)
#include "platform/win32/win_handles.h"
// The platform headers come first (see win_handles.h).
#include <ks.h>
#include <ksmedia.h>
#include <mmddk.h>

#include "platform/types.h"

namespace orvo::platform::win32 {

namespace {

constexpr bool Same(const Guid& ours, const GUID& theirs) {
    if (ours.data1 != theirs.Data1 || ours.data2 != theirs.Data2 || ours.data3 != theirs.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (ours.data4[i] != theirs.Data4[i]) return false;
    return true;
}

constexpr GUID kHeaderVolume = {STATIC_KSNODETYPE_VOLUME};
constexpr GUID kHeaderLoudness = {STATIC_KSNODETYPE_LOUDNESS};
constexpr GUID kHeaderAgc = {STATIC_KSNODETYPE_AGC};
static_assert(Same(kNodeTypeVolume, kHeaderVolume));
static_assert(Same(kNodeTypeLoudness, kHeaderLoudness));
static_assert(Same(kNodeTypeAgc, kHeaderAgc));

constexpr uint32_t U(int v) { return static_cast<uint32_t>(v); }
static_assert(kRender == U(eRender) && kCapture == U(eCapture) && kAllFlows == U(eAll));
static_assert(kConsole == U(eConsole) && kMultimedia == U(eMultimedia) && kCommunications == U(eCommunications));
static_assert(kStateActive == DEVICE_STATE_ACTIVE && kStateDisabled == DEVICE_STATE_DISABLED &&
              kStateNotPresent == DEVICE_STATE_NOTPRESENT && kStateUnplugged == DEVICE_STATE_UNPLUGGED);
static_assert((kScanStateMask & DEVICE_STATEMASK_ALL) ==
              (DEVICE_STATE_ACTIVE | DEVICE_STATE_DISABLED | DEVICE_STATE_UNPLUGGED));
static_assert(static_cast<uint32_t>(PartType::Connector) == U(::Connector) &&
              static_cast<uint32_t>(PartType::Subunit) == U(::Subunit));

static_assert(kSpeakerStereo == KSAUDIO_SPEAKER_STEREO && kSpeakerQuad == KSAUDIO_SPEAKER_QUAD &&
              kSpeaker5Point1 == KSAUDIO_SPEAKER_5POINT1 &&
              kSpeaker5Point1Surround == KSAUDIO_SPEAKER_5POINT1_SURROUND &&
              kSpeaker7Point1 == KSAUDIO_SPEAKER_7POINT1 &&
              kSpeaker7Point1Surround == KSAUDIO_SPEAKER_7POINT1_SURROUND);

static_assert(kRegSz == REG_SZ && kRegBinary == REG_BINARY && kRegDword == REG_DWORD);
static_assert(kRrfRtRegBinary == RRF_RT_REG_BINARY && kRrfRtRegDword == RRF_RT_REG_DWORD);
static_assert(kKeyAllAccess64 == (KEY_ALL_ACCESS | KEY_WOW64_64KEY));
static_assert(kErrorSuccess == ERROR_SUCCESS && kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
              kErrorAlreadyExists == ERROR_ALREADY_EXISTS && kErrorMoreData == ERROR_MORE_DATA &&
              kErrorUnsupportedType == ERROR_UNSUPPORTED_TYPE);

static_assert(kMmsyserrNoError == MMSYSERR_NOERROR);
static_assert(kDrvQueryFunctionInstanceId == DRV_QUERYFUNCTIONINSTANCEID &&
              kDrvQueryFunctionInstanceIdSize == DRV_QUERYFUNCTIONINSTANCEIDSIZE);

// The jack description is copied field by field; the layouts still agree.
static_assert(sizeof(JackDescription) == sizeof(KSJACK_DESCRIPTION));
static_assert(offsetof(JackDescription, isConnected) == offsetof(KSJACK_DESCRIPTION, IsConnected));

}  // namespace

}  // namespace orvo::platform::win32
