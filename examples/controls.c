/*
 * Topology controls: the automatic gain controls, loudness switches and
 * stepped record volume stages the library found on each endpoint, with their
 * names, ranges and values; then each control set to another value, read back
 * from the device and put back.
 *
 * Values of on/off controls are 0 and 1; a volume stage's level is in tenths
 * of a decibel, signed, within the range and steps the library reports. A
 * change of any control reaches every process that uses the library as code
 * 38 (playback) or 39 (record), this one included.
 *
 * Exit status: 0 when every control read back as set, 1 when something failed.
 */
#include <stdio.h>
#include <stdlib.h>

#include "orvocomm.h"

static uint32_t Info(int record, int32_t index, int32_t control, int32_t* size, char* name, uint32_t* type) {
    return record ? orvoGetRecordControlInfo(index, control, size, name, type)
                  : orvoGetPlaybackControlInfo(index, control, size, name, type);
}

static uint32_t Value(int record, int32_t index, int32_t control) {
    return record ? orvoGetRecordControlValue(index, control) : orvoGetPlaybackControlValue(index, control);
}

static uint32_t SetValue(int record, int32_t index, int32_t control, int32_t value) {
    return record ? orvoSetRecordControlValue(index, control, value)
                  : orvoSetPlaybackControlValue(index, control, value);
}

/* The control's name, whole (see endpoints.c for the buffer contract); NULL on failure. */
static char* FetchName(int record, int32_t index, int32_t control) {
    char probe[1] = {0};
    int32_t size = 0;
    char* name;
    if (Info(record, index, control, &size, probe, NULL) == 0) return calloc(1, 1);
    if (size <= 0) return NULL;
    size = 3 * size + 1;
    name = malloc((size_t)size);
    if (name && Info(record, index, control, &size, name, NULL) == ORVO_ERROR) {
        free(name);
        name = NULL;
    }
    return name;
}

static void PrintLevel(const char* label, int32_t tenths) {
    printf("%s%s%d.%d dB", label, tenths < 0 ? "-" : "", abs(tenths) / 10, abs(tenths) % 10);
}

/* Lists one control and sets it to another value and back; false when a value did not read back. */
static int Exercise(int record, int32_t index, int32_t control) {
    const char* direction = record ? "record" : "playback";
    char* name = FetchName(record, index, control);
    uint32_t type = 0;
    int32_t minimum = 0, maximum = 0, step = 0;
    uint32_t value;
    int32_t other;
    int ok = 1;
    Info(record, index, control, NULL, NULL, &type);
    if (record)
        orvoGetRecordControlRange(index, control, &minimum, &maximum, &step);
    else
        orvoGetPlaybackControlRange(index, control, &minimum, &maximum, &step);
    value = Value(record, index, control);
    printf("%s %d control %d: %s, ", direction, (int)index, (int)control, name ? name : "?");
    free(name);
    if (value == ORVO_ERROR) {
        printf("value cannot be read\n");
        return 0;
    }

    if (type == 3) {
        printf("volume stage");
        PrintLevel(" from ", minimum);
        PrintLevel(" to ", maximum);
        PrintLevel(" in steps of ", step);
        PrintLevel(", now ", (int32_t)value);
        printf("\n");
        /* One step up, or down at the top of the range. */
        other = (int32_t)value + step <= maximum ? (int32_t)value + step : (int32_t)value - step;
    } else {
        printf("%s, now %s\n", type == 1 ? "automatic gain control" : "loudness", value ? "on" : "off");
        other = value ? 0 : 1;
    }

    if (SetValue(record, index, control, other) == ORVO_ERROR || Value(record, index, control) != (uint32_t)other)
        ok = 0;
    printf("  set to %d, reads back %d\n", (int)other, (int)(int32_t)Value(record, index, control));
    if (SetValue(record, index, control, (int32_t)value) == ORVO_ERROR || Value(record, index, control) != value)
        ok = 0;
    printf("  put back to %d\n", (int)(int32_t)Value(record, index, control));
    return ok;
}

static int Direction(int record) {
    uint32_t count = record ? orvoGetNumRecordDevices() : orvoGetNumPlaybackDevices();
    uint32_t i, c;
    int ok = 1;
    for (i = 0; count != ORVO_ERROR && i < count; ++i) {
        const int32_t index = (int32_t)i;
        uint32_t controls = record ? orvoGetNumRecordControls(index) : orvoGetNumPlaybackControls(index);
        if (controls == 0 || controls == ORVO_ERROR) {
            printf("%s %d: no controls\n", record ? "record" : "playback", (int)index);
            continue;
        }
        for (c = 0; c < controls; ++c) ok = Exercise(record, index, (int32_t)c) && ok;
    }
    return ok;
}

int main(void) {
    int ok;
    if (orvoInit() == ORVO_ERROR) {
        fprintf(stderr, "orvoInit failed: the library is not available\n");
        orvoFree();
        return 1;
    }
    ok = Direction(0);
    ok = Direction(1) && ok;
    orvoFree();
    return ok ? 0 : 1;
}
