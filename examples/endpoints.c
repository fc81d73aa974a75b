/*
 * Endpoints: both directions' endpoints with their names, adapters, effect
 * kinds, states, jacks and wave device numbers.
 *
 * The names come through the library's buffer contract: a size that is too
 * small fails and hands back the name's length in UTF-16 units, which is not
 * yet the room the name needs (its terminator, and in a multibyte code page
 * more bytes per character). FetchName asks with an empty buffer, then
 * allocates enough for any code page, and so never shows a shortened name.
 *
 *   endpoints [ENDPOINT-ID]
 *
 * With an endpoint id (as the platform gives it) it also says which index
 * that endpoint has now. Exit status: 0 when every endpoint was listed with
 * its names, 1 when something failed.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "orvocomm.h"

enum { kDescription, kAdapter };

/* One of an endpoint's two names, whole, in a buffer the caller frees; NULL
 * when the library has no name to give (the endpoint went away, ...). */
static char* FetchName(int record, int32_t index, int which) {
    char probe[1] = {0};
    int32_t size = 0;
    int32_t* sizes[2] = {NULL, NULL};
    char* buffers[2] = {NULL, NULL};
    uint32_t r;
    sizes[which] = &size;
    buffers[which] = probe;
    r = record ? orvoGetRecordDeviceInfo(index, sizes[0], buffers[0], sizes[1], buffers[1], NULL)
               : orvoGetPlaybackDeviceInfo(index, sizes[0], buffers[0], sizes[1], buffers[1], NULL);
    if (r == 0) return calloc(1, 1); /* an empty name fits in no room at all */
    if (size <= 0) return NULL;      /* failed for another reason than the size */

    /* size is now the length in UTF-16 units: at most 3 bytes each, and the terminator. */
    size = 3 * size + 1;
    buffers[which] = malloc((size_t)size);
    if (!buffers[which]) return NULL;
    r = record ? orvoGetRecordDeviceInfo(index, sizes[0], buffers[0], sizes[1], buffers[1], NULL)
               : orvoGetPlaybackDeviceInfo(index, sizes[0], buffers[0], sizes[1], buffers[1], NULL);
    if (r == ORVO_ERROR) {
        free(buffers[which]);
        return NULL;
    }
    return buffers[which];
}

static const char* EffectKindName(uint32_t kind) {
    switch (kind) {
    case ORVO_EFFECT_PLAYBACK_1:
        return "playback class 1";
    case ORVO_EFFECT_PLAYBACK_2:
        return "playback class 2";
    case ORVO_EFFECT_PLAYBACK_3:
        return "playback class 3";
    case ORVO_EFFECT_RECORD_1:
        return "record class 1";
    case ORVO_EFFECT_RECORD_2:
        return "record class 2";
    default:
        return "no effect processor";
    }
}

static const char* StateName(uint32_t state) {
    switch (state) {
    case 0:
        return "active";
    case 1:
        return "disabled";
    case 2:
        return "not present";
    case 3:
        return "unplugged";
    default:
        return "unknown state";
    }
}

/* What the contract gives a buffer of exactly the length it reports. */
static void ShowShortBuffer(const char* whole) {
    int32_t size = (int32_t)strlen(whole);
    char* buffer = malloc((size_t)size + 1);
    if (!buffer || size == 0) {
        free(buffer);
        return;
    }
    if (orvoGetPlaybackDeviceInfo(0, &size, buffer, NULL, NULL, NULL) == 0)
        printf("  (a buffer of exactly %d bytes would receive \"%s\": the length is not the room)\n", (int)size,
               buffer);
    free(buffer);
}

static int ListDirection(int record) {
    const char* direction = record ? "record" : "playback";
    uint32_t count = record ? orvoGetNumRecordDevices() : orvoGetNumPlaybackDevices();
    uint32_t def = record ? orvoGetDefaultRecordDevice() : orvoGetDefaultPlaybackDevice();
    uint32_t selected = record ? orvoGetSelectedRecordDevice() : orvoGetSelectedPlaybackDevice();
    uint32_t i;
    int ok = 1;
    if (count == ORVO_ERROR) return 0;
    printf("%s endpoints: %u", direction, (unsigned)count);
    if (def == ORVO_ERROR)
        printf(", no default");
    else
        printf(", default %u", (unsigned)def);
    printf(", selected %u\n", (unsigned)selected);

    for (i = 0; i < count; ++i) {
        const int32_t index = (int32_t)i;
        char* description = FetchName(record, index, kDescription);
        char* adapter = FetchName(record, index, kAdapter);
        uint32_t kind = ORVO_EFFECT_NONE;
        uint32_t state = record ? orvoGetRecordDeviceState(index) : orvoGetPlaybackDeviceState(index);
        uint32_t jacks = record ? orvoGetNumRecordJacks(index) : orvoGetNumPlaybackJacks(index);
        uint32_t wave = record ? orvoGetWaveInDeviceIndex(index) : orvoGetWaveOutDeviceIndex(index);
        uint32_t j;
        if (record)
            orvoGetRecordDeviceInfo(index, NULL, NULL, NULL, NULL, &kind);
        else
            orvoGetPlaybackDeviceInfo(index, NULL, NULL, NULL, NULL, &kind);
        if (!description || !adapter) ok = 0;
        printf("  %u: %s (%s), %s, %s", (unsigned)i, description ? description : "?", adapter ? adapter : "?",
               EffectKindName(kind), state == ORVO_ERROR ? "state unknown" : StateName(state));
        if (wave == ORVO_ERROR)
            printf(", no wave device\n");
        else
            printf(", %s device %u\n", record ? "waveIn" : "waveOut", (unsigned)wave);
        if (!record && i == 0 && description) ShowShortBuffer(description);

        for (j = 0; jacks != ORVO_ERROR && j < jacks; ++j) {
            uint32_t mapping = 0, color = 0, connected = 0;
            uint32_t r =
                record
                    ? orvoGetRecordJackInfo(index, (int32_t)j, &mapping, &color, NULL, NULL, NULL, NULL, &connected)
                    : orvoGetPlaybackJackInfo(index, (int32_t)j, &mapping, &color, NULL, NULL, NULL, NULL, &connected);
            if (r == 0)
                printf("     jack %u: channels 0x%X, colour 0x%06X, %s\n", (unsigned)j, (unsigned)mapping,
                       (unsigned)color, connected ? "connected" : "not connected");
        }
        free(description);
        free(adapter);
    }
    return ok;
}

/* An endpoint id from the command line: ids are ASCII, so each byte is one UTF-16 unit. */
static void FindById(const char* text) {
    orvo_wchar id[160];
    size_t n = strlen(text), k;
    uint32_t playback, record;
    if (n >= sizeof id / sizeof id[0]) {
        printf("%s: too long for an endpoint id\n", text);
        return;
    }
    for (k = 0; k <= n; ++k) id[k] = (orvo_wchar)(unsigned char)text[k];
    playback = orvoGetPlaybackDeviceIndex(id);
    record = orvoGetRecordDeviceIndex(id);
    if (playback != ORVO_ERROR)
        printf("%s is playback endpoint %u\n", text, (unsigned)playback);
    else if (record != ORVO_ERROR)
        printf("%s is record endpoint %u\n", text, (unsigned)record);
    else
        printf("%s is not listed\n", text);
}

int main(int argc, char** argv) {
    int ok;
    if (orvoInit() == ORVO_ERROR) {
        fprintf(stderr, "orvoInit failed: the library is not available\n");
        orvoFree();
        return 1;
    }
    ok = ListDirection(0);
    ok = ListDirection(1) && ok;
    if (argc > 1) FindById(argv[1]);
    orvoFree();
    return ok ? 0 : 1;
}
