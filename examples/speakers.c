/*
 * Speaker configuration and bass management of the selected playback
 * endpoint: the modes its jacks allow, the mode in use, the bass management
 * mode; and, when asked, a new mode or bass management mode.
 *
 *   speakers [MODE [BASS]]
 *
 * MODE is 0..4 (0 and 1 stereo, 2 quadraphonic, 3 5.1, 4 7.1 surround), BASS
 * the effect processor's bass management mode. Both changes are written to
 * the endpoint's store and start the library's ping process, which reopens
 * the audio path. The mode read back follows the device format the audio
 * engine uses, so it shows the new mode once the platform has changed the
 * format (code 4); the bass management mode reads back at once.
 *
 * Exit status: 0 done, 1 the library refused, 2 a mode the jacks do not allow.
 */
#include <stdio.h>
#include <stdlib.h>

#include "orvocomm.h"

static const char* const kModeNames[5] = {"stereo (mode 0)", "stereo", "quadraphonic", "5.1", "7.1 surround"};

static const char* ModeName(uint32_t mode) { return mode < 5 ? kModeNames[mode] : "unknown"; }

static void ShowState(uint32_t supported) {
    uint32_t mode = orvoGetSpeakerMode();
    uint32_t bass = orvoGetBassMgmtMode();
    int32_t m;
    printf("supported speaker modes:");
    for (m = 0; m < 5; ++m)
        if (supported & (1u << m)) printf(" %d (%s)", (int)m, ModeName((uint32_t)m));
    printf("\n");
    if (mode == ORVO_ERROR)
        printf("speaker mode: unknown (no device format to read)\n");
    else
        printf("speaker mode: %u (%s)\n", (unsigned)mode, ModeName(mode));
    if (bass == ORVO_ERROR)
        printf("bass management mode: refused\n");
    else
        printf("bass management mode: %d\n", (int)(int32_t)bass);
}

int main(int argc, char** argv) {
    uint32_t supported;
    int status = 0;
    if (orvoInit() == ORVO_ERROR) {
        fprintf(stderr, "orvoInit failed: the library is not available\n");
        orvoFree();
        return 1;
    }
    printf("playback endpoint %u\n", (unsigned)orvoGetSelectedPlaybackDevice());
    supported = orvoGetSupportedSpeakerModes();
    if (supported == ORVO_ERROR) {
        /* The jacks' channel masks add up to no known layout (or there are no jacks). */
        printf("the endpoint's jacks allow no speaker mode\n");
        supported = 0;
    }
    ShowState(supported);

    if (argc > 1) {
        const long mode = strtol(argv[1], NULL, 10);
        if (mode < 0 || mode > 4 || !(supported & (1u << mode))) {
            fprintf(stderr, "speaker mode %s is not supported here\n", argv[1]);
            orvoFree();
            return 2;
        }
        if (orvoSetSpeakerMode((int32_t)mode) == ORVO_ERROR) {
            fprintf(stderr, "orvoSetSpeakerMode(%ld) failed\n", mode);
            status = 1;
        } else {
            printf("speaker mode %ld (%s) set; the mode in use follows the device format\n", mode,
                   ModeName((uint32_t)mode));
        }
    }
    if (argc > 2) {
        const int32_t bass = (int32_t)strtol(argv[2], NULL, 10);
        if (orvoSetBassMgmtMode(bass) == ORVO_ERROR) {
            fprintf(stderr, "orvoSetBassMgmtMode(%d) failed\n", (int)bass);
            status = 1;
        } else {
            printf("bass management mode %d set, reads back %d\n", (int)bass, (int)(int32_t)orvoGetBassMgmtMode());
            if ((int32_t)orvoGetBassMgmtMode() != bass) status = 1;
        }
    }
    if (argc > 1) ShowState(supported);
    orvoFree();
    return status;
}
