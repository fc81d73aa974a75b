/*
 * OrvoComm64 - control interface of the audio-effects processor.
 *
 * Every function returns one unsigned 32-bit value: 0 for a completed action,
 * the requested value for a getter, ORVO_ERROR for any failure. Call orvoInit
 * once, register a callback or a window for notifications, call getters and
 * setters, and orvoFree at the end.
 *
 * Endpoint indices are small integers naming a row of a direction's endpoint
 * table; they stay valid until the next rescan (notification codes 0 and 29).
 */
#ifndef ORVOCOMM_H
#define ORVOCOMM_H

#include <stddef.h>
#include <stdint.h>

/* The version of this interface and of the library; OrvoComm64.dll carries the
 * same numbers in its version resource (file and product version). */
#define ORVOCOMM_VERSION_MAJOR 1
#define ORVOCOMM_VERSION_MINOR 0
#define ORVOCOMM_VERSION_PATCH 0

#if defined(_WIN32)
#define ORVO_CALL __cdecl
#if defined(ORVOCOMM_BUILDING)
#define ORVO_API __declspec(dllexport)
#elif defined(ORVOCOMM_STATIC)
#define ORVO_API
#else
#define ORVO_API __declspec(dllimport)
#endif
#else
#define ORVO_CALL
#if defined(ORVOCOMM_BUILDING)
#define ORVO_API __attribute__((visibility("default")))
#else
#define ORVO_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The one failure result of every function. */
#define ORVO_ERROR 0x80000001u

/* A UTF-16 code unit of an endpoint id string. */
#if defined(_WIN32)
typedef wchar_t orvo_wchar;
#else
typedef uint16_t orvo_wchar;
#endif

/* A window that receives posted notifications (an HWND on Windows). */
typedef void* orvo_window;

/* Notification callback: the context given at registration, the code, the index. */
typedef void(ORVO_CALL* orvo_notify_callback)(void* context, uint32_t code, uint32_t index);

/* Notification codes (the index that comes with each is described beside it). */
enum {
    ORVO_NOTIFY_PLAYBACK_REINIT = 0,        /* index 1: the same endpoint is still selected, else 0 */
    ORVO_NOTIFY_DEFAULT_PLAYBACK = 1,       /* the default playback endpoint changed */
    ORVO_NOTIFY_POWER = 2,
    ORVO_NOTIFY_BASS_MGMT_MODE = 3,
    ORVO_NOTIFY_DEVICE_FORMAT = 4,          /* device format of the selected playback endpoint */
    ORVO_NOTIFY_SUB_XOVER_FREQ = 6,
    ORVO_NOTIFY_ROOM_DEPTH = 7,
    ORVO_NOTIFY_SURROUND_FADER_X = 10,
    ORVO_NOTIFY_SURROUND_FADER_Y = 11,
    ORVO_NOTIFY_CENTER_LEVEL = 12,
    ORVO_NOTIFY_PRESET = 13,                /* Preset changed, or several preset settings at once */
    ORVO_NOTIFY_DYNAMICS = 14,
    ORVO_NOTIFY_BRILLIANCE = 15,
    ORVO_NOTIFY_SOLO = 16,
    ORVO_NOTIFY_DEEP_BASS = 17,
    ORVO_NOTIFY_AUDIO_CONTRAST = 18,
    ORVO_NOTIFY_WIDTH = 19,
    ORVO_NOTIFY_AMBIENCE = 20,
    ORVO_NOTIFY_REFLECTIONS = 21,
    ORVO_NOTIFY_USER_EQ_BAND_FREQ = 22,     /* index: band 0..6 */
    ORVO_NOTIFY_USER_EQ_BAND_Q = 23,        /* index: band 0..6 */
    ORVO_NOTIFY_USER_EQ_BAND_GAIN = 24,     /* index: band 0..6 */
    ORVO_NOTIFY_PLAYBACK_METERS = 25,       /* index: playback endpoint; only with meter notifications on */
    ORVO_NOTIFY_USER_EQ_POWER = 26,
    ORVO_NOTIFY_PLAYBACK_VOLUME = 27,       /* index: playback endpoint */
    ORVO_NOTIFY_RECORD_VOLUME = 28,         /* index: record endpoint */
    ORVO_NOTIFY_RECORD_REINIT = 29,         /* index 1: the same endpoint is still selected, else 0 */
    ORVO_NOTIFY_DEFAULT_RECORD = 30,        /* the default record endpoint changed */
    ORVO_NOTIFY_PLAYBACK_MUTE = 31,         /* index: playback endpoint */
    ORVO_NOTIFY_RECORD_MUTE = 32,           /* index: record endpoint */
    ORVO_NOTIFY_RECORD_METERS = 33,         /* index: record endpoint; only with meter notifications on */
    ORVO_NOTIFY_LOW_CUT_POWER = 34,
    ORVO_NOTIFY_LOW_CUT_FREQ = 35,
    ORVO_NOTIFY_DEEP_BASS_FREQ = 36,
    ORVO_NOTIFY_DEEP_BASS_Q = 37,
    ORVO_NOTIFY_PLAYBACK_CONTROL = 38,      /* a topology control of a playback endpoint changed */
    ORVO_NOTIFY_RECORD_CONTROL = 39,        /* a topology control of a record endpoint changed */
    ORVO_NOTIFY_PROCESSING_STATE = 40       /* index: playback endpoint */
};

/* Effect kinds reported by orvoGet...DeviceInfo. */
enum {
    ORVO_EFFECT_PLAYBACK_1 = 0,
    ORVO_EFFECT_PLAYBACK_2 = 1,
    ORVO_EFFECT_PLAYBACK_3 = 2,
    ORVO_EFFECT_NONE = 3,
    ORVO_EFFECT_RECORD_1 = 4,
    ORVO_EFFECT_RECORD_2 = 5
};

/* ---- lifecycle ---- */
ORVO_API uint32_t ORVO_CALL orvoInit(void);
ORVO_API uint32_t ORVO_CALL orvoFree(void);

/* ---- endpoints: sizes are in bytes and in/out; buffers receive the system's ANSI text ---- */
ORVO_API uint32_t ORVO_CALL orvoGetNumPlaybackDevices(void);
ORVO_API uint32_t ORVO_CALL orvoGetNumRecordDevices(void);
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackDeviceInfo(int32_t index, int32_t* nameSize, char* name, int32_t* adapterSize,
                                                      char* adapter, uint32_t* effectKind);
ORVO_API uint32_t ORVO_CALL orvoGetRecordDeviceInfo(int32_t index, int32_t* nameSize, char* name, int32_t* adapterSize,
                                                    char* adapter, uint32_t* effectKind);
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackDeviceIndex(const orvo_wchar* id);
ORVO_API uint32_t ORVO_CALL orvoGetRecordDeviceIndex(const orvo_wchar* id);
ORVO_API uint32_t ORVO_CALL orvoGetDefaultPlaybackDevice(void);
ORVO_API uint32_t ORVO_CALL orvoGetDefaultRecordDevice(void);
ORVO_API uint32_t ORVO_CALL orvoGetSelectedPlaybackDevice(void);
ORVO_API uint32_t ORVO_CALL orvoGetSelectedRecordDevice(void);
ORVO_API uint32_t ORVO_CALL orvoSetSelectedPlaybackDevice(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoSetSelectedRecordDevice(int32_t index);
/* 0 active, 1 disabled, 2 not present, 3 unplugged. */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackDeviceState(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoGetRecordDeviceState(int32_t index);

/* ---- jacks: each of the seven outputs is optional ---- */
ORVO_API uint32_t ORVO_CALL orvoGetNumPlaybackJacks(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackJackInfo(int32_t index, int32_t jack, uint32_t* channelMapping, uint32_t* color,
                                                    uint32_t* connectionType, uint32_t* geoLocation,
                                                    uint32_t* genLocation, uint32_t* portConnection,
                                                    uint32_t* isConnected);
ORVO_API uint32_t ORVO_CALL orvoGetNumRecordJacks(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoGetRecordJackInfo(int32_t index, int32_t jack, uint32_t* channelMapping, uint32_t* color,
                                                  uint32_t* connectionType, uint32_t* geoLocation,
                                                  uint32_t* genLocation, uint32_t* portConnection,
                                                  uint32_t* isConnected);

/* ---- legacy wave device numbers ---- */
ORVO_API uint32_t ORVO_CALL orvoGetWaveOutDeviceIndex(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoGetWaveInDeviceIndex(int32_t index);

/* ---- volume and mute: volumes are 0..32767 for the platform's 0.0..1.0 ---- */
ORVO_API uint32_t ORVO_CALL orvoSetMasterPlaybackVolume(int32_t index, int32_t volume);
ORVO_API uint32_t ORVO_CALL orvoGetMasterPlaybackVolume(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoSetMasterPlaybackMute(int32_t index, int32_t mute);
ORVO_API uint32_t ORVO_CALL orvoGetMasterPlaybackMute(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackVolumeChannelCount(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoSetPlaybackChannelVolume(int32_t index, int32_t channel, int32_t volume);
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackChannelVolume(int32_t index, int32_t channel);
ORVO_API uint32_t ORVO_CALL orvoSetMasterRecordVolume(int32_t index, int32_t volume);
ORVO_API uint32_t ORVO_CALL orvoGetMasterRecordVolume(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoSetMasterRecordMute(int32_t index, int32_t mute);
ORVO_API uint32_t ORVO_CALL orvoGetMasterRecordMute(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoGetRecordVolumeChannelCount(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoSetRecordChannelVolume(int32_t index, int32_t channel, int32_t volume);
ORVO_API uint32_t ORVO_CALL orvoGetRecordChannelVolume(int32_t index, int32_t channel);

/* ---- levels, meters and processing status published by the effect processor ---- */
ORVO_API uint32_t ORVO_CALL orvoGetLevel(int32_t index, int32_t level);
ORVO_API uint32_t ORVO_CALL orvoGetRecordLevel(int32_t index, int32_t level);
/* meterA: 136 bytes, meterB: 296 bytes. */
ORVO_API uint32_t ORVO_CALL orvoGetMeterData(int32_t index, unsigned char* meterA, unsigned char* meterB);
ORVO_API uint32_t ORVO_CALL orvoGetRecordMeterData(int32_t index, unsigned char* meterA, unsigned char* meterB);
ORVO_API uint32_t ORVO_CALL orvoGetProcessingInfo(int32_t index, uint32_t* processingState, uint32_t* processingValue);

/* ---- effect settings of the selected playback endpoint ---- */
ORVO_API uint32_t ORVO_CALL orvoSetDynamics(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetDynamics(void);
ORVO_API uint32_t ORVO_CALL orvoSetBrilliance(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetBrilliance(void);
ORVO_API uint32_t ORVO_CALL orvoSetSolo(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetSolo(void);
ORVO_API uint32_t ORVO_CALL orvoSetDeepBass(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetDeepBass(void);
ORVO_API uint32_t ORVO_CALL orvoSetDeepBassFreq(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetDeepBassFreq(void);
ORVO_API uint32_t ORVO_CALL orvoSetDeepBassQ(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetDeepBassQ(void);
ORVO_API uint32_t ORVO_CALL orvoSetAudioContrast(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetAudioContrast(void);
ORVO_API uint32_t ORVO_CALL orvoSetWidth(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetWidth(void);
ORVO_API uint32_t ORVO_CALL orvoSetAmbience(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetAmbience(void);
ORVO_API uint32_t ORVO_CALL orvoSetReflections(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetReflections(void);
ORVO_API uint32_t ORVO_CALL orvoSetLowCutPower(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetLowCutPower(void);
ORVO_API uint32_t ORVO_CALL orvoSetLowCutFreq(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetLowCutFreq(void);
ORVO_API uint32_t ORVO_CALL orvoSetUserEQPower(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetUserEQPower(void);
ORVO_API uint32_t ORVO_CALL orvoSetPower(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetPower(void);
ORVO_API uint32_t ORVO_CALL orvoSetSubXoverFreq(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetSubXoverFreq(void);
ORVO_API uint32_t ORVO_CALL orvoSetRoomDepth(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetRoomDepth(void);
ORVO_API uint32_t ORVO_CALL orvoSetSurroundFaderX(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetSurroundFaderX(void);
ORVO_API uint32_t ORVO_CALL orvoSetSurroundFaderY(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetSurroundFaderY(void);
ORVO_API uint32_t ORVO_CALL orvoSetCenterLevel(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetCenterLevel(void);
ORVO_API uint32_t ORVO_CALL orvoSetCenterSubSwapState(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetCenterSubSwapState(void);
ORVO_API uint32_t ORVO_CALL orvoSetSpeakerTest(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetSpeakerTest(void);
ORVO_API uint32_t ORVO_CALL orvoGetBassMgmtMode(void);

/* Fixed results: the test-song pair always 0, the digital-mode trio always ORVO_ERROR. */
ORVO_API uint32_t ORVO_CALL orvoGetTestSong(void);
ORVO_API uint32_t ORVO_CALL orvoSetTestSong(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetDigitalMode(void);
ORVO_API uint32_t ORVO_CALL orvoSetDigitalMode(int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetSupportedDigitalModes(void);

/* ---- speaker configuration and bass management ---- */
ORVO_API uint32_t ORVO_CALL orvoGetSupportedSpeakerModes(void);
ORVO_API uint32_t ORVO_CALL orvoSetSpeakerMode(int32_t mode);
ORVO_API uint32_t ORVO_CALL orvoGetSpeakerMode(void);
ORVO_API uint32_t ORVO_CALL orvoSetBassMgmtMode(int32_t mode);

/* ---- user equaliser: seven bands, 0..6 ---- */
ORVO_API uint32_t ORVO_CALL orvoGetUserEQType(void);
ORVO_API uint32_t ORVO_CALL orvoGetUserEQNumBands(void);
ORVO_API uint32_t ORVO_CALL orvoGetUserEQBandFreq(int32_t band);
ORVO_API uint32_t ORVO_CALL orvoSetUserEQBandFreq(int32_t band, int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetUserEQBandQ(int32_t band);
ORVO_API uint32_t ORVO_CALL orvoSetUserEQBandQ(int32_t band, int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetUserEQBandGain(int32_t band);
ORVO_API uint32_t ORVO_CALL orvoSetUserEQBandGain(int32_t band, int32_t value);

/* ---- presets ---- */
ORVO_API uint32_t ORVO_CALL orvoGetNumPresets(void);
ORVO_API uint32_t ORVO_CALL orvoSetPreset(int32_t preset);
ORVO_API uint32_t ORVO_CALL orvoGetPreset(void);
ORVO_API uint32_t ORVO_CALL orvoSavePreset(void);
ORVO_API uint32_t ORVO_CALL orvoResetPreset(void);

/* ---- topology controls: type 1 automatic gain, 2 loudness, 3 volume stage (tenths of a dB) ---- */
ORVO_API uint32_t ORVO_CALL orvoGetNumPlaybackControls(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackControlInfo(int32_t index, int32_t control, int32_t* nameSize, char* name,
                                                       uint32_t* type);
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackControlRange(int32_t index, int32_t control, int32_t* minimum,
                                                        int32_t* maximum, int32_t* step);
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackControlValue(int32_t index, int32_t control);
ORVO_API uint32_t ORVO_CALL orvoSetPlaybackControlValue(int32_t index, int32_t control, int32_t value);
ORVO_API uint32_t ORVO_CALL orvoGetNumRecordControls(int32_t index);
ORVO_API uint32_t ORVO_CALL orvoGetRecordControlInfo(int32_t index, int32_t control, int32_t* nameSize, char* name,
                                                     uint32_t* type);
ORVO_API uint32_t ORVO_CALL orvoGetRecordControlRange(int32_t index, int32_t control, int32_t* minimum,
                                                      int32_t* maximum, int32_t* step);
ORVO_API uint32_t ORVO_CALL orvoGetRecordControlValue(int32_t index, int32_t control);
ORVO_API uint32_t ORVO_CALL orvoSetRecordControlValue(int32_t index, int32_t control, int32_t value);

/* ---- notifications: a callback takes precedence over a window ---- */
ORVO_API uint32_t ORVO_CALL orvoRegisterNotificationCallback(orvo_notify_callback callback, void* context,
                                                             int32_t meterNotify);
ORVO_API uint32_t ORVO_CALL orvoUnregisterNotificationCallback(void);
/* Posts (message, code as WPARAM, index as LPARAM) to the window. */
ORVO_API uint32_t ORVO_CALL orvoRegisterNotificationWindow(orvo_window window, uint32_t message, int32_t meterNotify);
ORVO_API uint32_t ORVO_CALL orvoUnregisterNotificationWindow(void);

/* Opens and closes every waveOut device once; also a rundll32 entry point. */
ORVO_API void ORVO_CALL orvoPing(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVOCOMM_H */
