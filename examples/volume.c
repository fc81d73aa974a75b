/*
 * Volume and mute: every endpoint's master volume, mute and channel volumes;
 * then a change of the selected playback endpoint's volume, one channel and
 * its mute, each put back afterwards; and what the effect processor last
 * published for it (levels and processing status).
 *
 * Volumes are 0..32767 for the platform's 0.0..1.0. A setter hands the value
 * to the platform and returns at once; the getters answer from the library's
 * cache, which follows when the platform reports the change (the same report
 * raises code 27 or 31, see notify.c). So after a set this program waits until
 * the getter shows the new value.
 *
 * Exit status: 0 when every change arrived, 1 when something failed.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif
#include <stdio.h>

#include "orvocomm.h"

#if defined(_WIN32)
#include <windows.h>
static void SleepMs(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void SleepMs(unsigned ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}
#endif

static unsigned Percent(uint32_t units) { return (unsigned)((units * 100u + 16383u) / 32767u); }

static void ListDirection(int record) {
    uint32_t count = record ? orvoGetNumRecordDevices() : orvoGetNumPlaybackDevices();
    uint32_t i, c;
    for (i = 0; count != ORVO_ERROR && i < count; ++i) {
        const int32_t index = (int32_t)i;
        uint32_t volume = record ? orvoGetMasterRecordVolume(index) : orvoGetMasterPlaybackVolume(index);
        uint32_t mute = record ? orvoGetMasterRecordMute(index) : orvoGetMasterPlaybackMute(index);
        uint32_t channels = record ? orvoGetRecordVolumeChannelCount(index) : orvoGetPlaybackVolumeChannelCount(index);
        if (volume == ORVO_ERROR) {
            printf("%s %u: no volume control\n", record ? "record" : "playback", (unsigned)i);
            continue;
        }
        printf("%s %u: volume %u of 32767 (%u%%), %s, %u channels:", record ? "record" : "playback", (unsigned)i,
               (unsigned)volume, Percent(volume), mute ? "muted" : "not muted", (unsigned)channels);
        /* The cache holds eight channels; the getter refuses channel 8 and above. */
        for (c = 0; c < channels && c < 8; ++c)
            printf(" %u", (unsigned)(record ? orvoGetRecordChannelVolume(index, (int32_t)c)
                                            : orvoGetPlaybackChannelVolume(index, (int32_t)c)));
        printf("\n");
    }
}

/* Waits until read() gives `expected`, for up to five seconds. */
static int WaitFor(uint32_t (*read)(int32_t, int32_t), int32_t index, int32_t channel, uint32_t expected) {
    unsigned waited;
    for (waited = 0; waited < 5000; waited += 10) {
        if (read(index, channel) == expected) return 1;
        SleepMs(10);
    }
    return read(index, channel) == expected;
}

static uint32_t MasterVolume(int32_t index, int32_t unused) {
    (void)unused;
    return orvoGetMasterPlaybackVolume(index);
}
static uint32_t Mute(int32_t index, int32_t unused) {
    (void)unused;
    return orvoGetMasterPlaybackMute(index);
}
static uint32_t ChannelVolume(int32_t index, int32_t channel) { return orvoGetPlaybackChannelVolume(index, channel); }

/* Half way to the other end of the range, so that the value surely changes. */
static int32_t Other(uint32_t volume) { return volume > 16383 ? (int32_t)volume / 2 : (int32_t)volume + 8192; }

static int ChangeSelected(void) {
    const int32_t p = (int32_t)orvoGetSelectedPlaybackDevice();
    const uint32_t volume = orvoGetMasterPlaybackVolume(p);
    const uint32_t mute = orvoGetMasterPlaybackMute(p);
    const uint32_t channel0 = orvoGetPlaybackChannelVolume(p, 0);
    int ok = 1;
    if (volume == ORVO_ERROR || mute == ORVO_ERROR) {
        fprintf(stderr, "the selected playback endpoint has no volume control\n");
        return 0;
    }

    if (orvoSetMasterPlaybackVolume(p, Other(volume)) == ORVO_ERROR ||
        !WaitFor(MasterVolume, p, 0, (uint32_t)Other(volume)))
        ok = 0;
    printf("playback %d: volume set to %d, the library now reports %u\n", (int)p, (int)Other(volume),
           (unsigned)orvoGetMasterPlaybackVolume(p));

    if (channel0 != ORVO_ERROR && orvoGetPlaybackVolumeChannelCount(p) > 0) {
        if (orvoSetPlaybackChannelVolume(p, 0, Other(channel0)) == ORVO_ERROR ||
            !WaitFor(ChannelVolume, p, 0, (uint32_t)Other(channel0)))
            ok = 0;
        printf("playback %d: channel 0 set to %d, the library now reports %u\n", (int)p, (int)Other(channel0),
               (unsigned)orvoGetPlaybackChannelVolume(p, 0));
        orvoSetPlaybackChannelVolume(p, 0, (int32_t)channel0);
        if (!WaitFor(ChannelVolume, p, 0, channel0)) ok = 0;
    }

    if (orvoSetMasterPlaybackMute(p, !mute) == ORVO_ERROR || !WaitFor(Mute, p, 0, !mute)) ok = 0;
    printf("playback %d: %s, the library now reports mute %u\n", (int)p, mute ? "unmuted" : "muted",
           (unsigned)orvoGetMasterPlaybackMute(p));

    orvoSetMasterPlaybackMute(p, (int32_t)mute);
    orvoSetMasterPlaybackVolume(p, (int32_t)volume);
    if (!WaitFor(Mute, p, 0, mute) || !WaitFor(MasterVolume, p, 0, volume)) ok = 0;
    printf("playback %d: put back to volume %u, %s\n", (int)p, (unsigned)orvoGetMasterPlaybackVolume(p),
           orvoGetMasterPlaybackMute(p) ? "muted" : "not muted");
    return ok;
}

/* The effect processor's last status record for the endpoint; the library
 * passes its values on unchanged and does not interpret them. */
static void ShowStatus(int32_t p) {
    unsigned char meterA[136], meterB[296];
    uint32_t state = 0, value = 0;
    int32_t level;
    printf("playback %d levels:", (int)p);
    for (level = 0; level < 8; ++level) printf(" %d", (int)(int32_t)orvoGetLevel(p, level));
    printf("\n");
    if (orvoGetProcessingInfo(p, &state, &value) == 0)
        printf("playback %d processing state %u, value %u\n", (int)p, (unsigned)state, (unsigned)value);
    if (orvoGetMeterData(p, meterA, meterB) == 0)
        printf("playback %d meter records: %u %u %u %u ... (136 and 296 bytes)\n", (int)p, meterA[0], meterA[1],
               meterA[2], meterA[3]);
}

int main(void) {
    int ok;
    if (orvoInit() == ORVO_ERROR) {
        fprintf(stderr, "orvoInit failed: the library is not available\n");
        orvoFree();
        return 1;
    }
    ListDirection(0);
    ListDirection(1);
    ok = ChangeSelected();
    ShowStatus((int32_t)orvoGetSelectedPlaybackDevice());
    orvoFree();
    return ok ? 0 : 1;
}
