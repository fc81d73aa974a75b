/*
 * The smallest client of OrvoComm64: bring the library up, list the playback
 * and record endpoints, change an effect setting, and receive a notification.
 *
 * A client hears of its own volume changes (the library passes no event
 * context to the platform), so moving the volume of the selected playback
 * endpoint is a change this one program can both make and be told about.
 *
 * Exit status: 0 when the notification arrived, 1 when something failed.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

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

/* Written on the library's notification threads, read by main. */
static atomic_uint volumeIndex;
static atomic_bool volumeChanged;

static void ORVO_CALL OnNotify(void* context, uint32_t code, uint32_t index) {
    (void)context;
    printf("notification: code %u, index %u\n", (unsigned)code, (unsigned)index);
    fflush(stdout);
    if (code == ORVO_NOTIFY_PLAYBACK_VOLUME) {
        atomic_store(&volumeIndex, index);
        atomic_store(&volumeChanged, 1);
    }
}

/*
 * Registers OnNotify. A registration is refused while the library is not
 * available. Right after a successful orvoInit that can only be for a moment:
 * the library rebuilds its tables after an endpoint was plugged in or out
 * (also one reported while orvoInit ran), and each rebuild takes a few
 * milliseconds. A rebuild that fails leaves the library unavailable until
 * orvoInit is called again, so after a while of refusals the example calls it
 * once more; a refusal that outlasts that is final.
 */
static int RegisterForNotifications(void) {
    int attempt;
    unsigned waited;
    for (attempt = 0; attempt < 2; ++attempt) {
        for (waited = 0; waited <= 2000; waited += 20) {
            if (orvoRegisterNotificationCallback(OnNotify, NULL, 0) != ORVO_ERROR) return 1;
            SleepMs(20);
        }
        if (attempt == 0 && orvoInit() == ORVO_ERROR) break;
    }
    return 0;
}

static void ListEndpoints(int record) {
    uint32_t count = record ? orvoGetNumRecordDevices() : orvoGetNumPlaybackDevices();
    uint32_t i;
    if (count == ORVO_ERROR) return;
    for (i = 0; i < count; ++i) {
        char name[256], adapter[256];
        int32_t nameSize = (int32_t)sizeof name, adapterSize = (int32_t)sizeof adapter;
        uint32_t kind = ORVO_EFFECT_NONE;
        uint32_t r = record ? orvoGetRecordDeviceInfo((int32_t)i, &nameSize, name, &adapterSize, adapter, &kind)
                            : orvoGetPlaybackDeviceInfo((int32_t)i, &nameSize, name, &adapterSize, adapter, &kind);
        if (r == ORVO_ERROR) strcpy(name, "?"), strcpy(adapter, "?");
        printf("%s %u: %s (%s), effect kind %u\n", record ? "record" : "playback", (unsigned)i, name, adapter,
               (unsigned)kind);
    }
}

int main(void) {
    uint32_t selected, volume, waited;
    if (orvoInit() == ORVO_ERROR) {
        fprintf(stderr, "orvoInit failed: the library is not available\n");
        orvoFree(); /* takes down whatever the failed start-up left running */
        return 1;
    }
    if (!RegisterForNotifications()) {
        fprintf(stderr, "cannot register for notifications: the library stays unavailable\n");
        orvoFree();
        return 1;
    }
    ListEndpoints(0);
    ListEndpoints(1);

    if (orvoSetWidth(25) == ORVO_ERROR) {
        fprintf(stderr, "orvoSetWidth failed\n");
        orvoFree();
        return 1;
    }
    printf("width is now %d\n", (int)(int32_t)orvoGetWidth());

    selected = orvoGetSelectedPlaybackDevice();
    volume = orvoGetMasterPlaybackVolume((int32_t)selected);
    if (selected == ORVO_ERROR || volume == ORVO_ERROR) {
        fprintf(stderr, "no playback endpoint with a volume\n");
        orvoFree();
        return 1;
    }
    /* Half way to the other end of the range, so the volume surely changes. */
    orvoSetMasterPlaybackVolume((int32_t)selected, volume > 16383 ? (int32_t)volume / 2 : (int32_t)volume + 8192);
    for (waited = 0; !atomic_load(&volumeChanged) && waited < 10000; waited += 10) SleepMs(10);
    if (!atomic_load(&volumeChanged)) {
        fprintf(stderr, "no volume notification within 10 seconds\n");
        orvoFree();
        return 1;
    }
    printf("volume of playback endpoint %u is now %u of 32767\n", (unsigned)atomic_load(&volumeIndex),
           (unsigned)orvoGetMasterPlaybackVolume((int32_t)atomic_load(&volumeIndex)));
    orvoSetMasterPlaybackVolume((int32_t)selected, (int32_t)volume);
    orvoUnregisterNotificationCallback();
    orvoFree();
    return 0;
}
