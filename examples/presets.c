/*
 * Presets of the selected playback endpoint: how many there are, which one is
 * applied, applying another, and applying the first one again (which drops
 * any of its words changed since it was applied).
 *
 *   presets [--save]
 *
 * A preset holds the 34 words from Dynamics to DeepBassQ; applying one
 * replaces those words and sets Preset, and other processes hear code 13.
 * With --save the program also shows an endpoint's own version of a preset:
 * it changes Width, saves that as the endpoint's version of preset 2, applies
 * preset 2 again (now the saved version), and resets it (the endpoint's
 * version is deleted and the reference preset applied). That replaces a
 * version of preset 2 saved earlier for this endpoint, so it is not the
 * default.
 *
 * Exit status: 0 when every step did what the library promises, 1 otherwise.
 */
#include <stdio.h>
#include <string.h>

#include "orvocomm.h"

static int32_t Width(void) { return (int32_t)orvoGetWidth(); }

static int Apply(int32_t preset) {
    if (orvoSetPreset(preset) == ORVO_ERROR) {
        printf("preset %d cannot be applied\n", (int)preset);
        return 0;
    }
    printf("preset %d applied: Preset reads %u, Width %d, Dynamics %d\n", (int)preset, (unsigned)orvoGetPreset(),
           (int)Width(), (int)(int32_t)orvoGetDynamics());
    return orvoGetPreset() == (uint32_t)preset;
}

static int SaveAndReset(void) {
    int ok = Apply(2);
    const int32_t reference = Width();
    const int32_t mine = reference + 7;
    if (!ok) return 0;

    if (orvoSetWidth(mine) == ORVO_ERROR || orvoSavePreset() == ORVO_ERROR) {
        printf("preset 2 cannot be saved\n");
        return 0;
    }
    printf("saved preset 2 with Width %d\n", (int)mine);
    ok = Apply(1) && ok;
    ok = Apply(2) && ok; /* the endpoint's own version now */
    if (Width() != mine) ok = 0;

    if (orvoResetPreset() == ORVO_ERROR) ok = 0;
    printf("reset preset 2: Width %d again\n", (int)Width());
    if (Width() != reference) ok = 0;
    return ok;
}

int main(int argc, char** argv) {
    int save = argc > 1 && strcmp(argv[1], "--save") == 0;
    uint32_t count, current;
    int ok = 1;
    if (orvoInit() == ORVO_ERROR) {
        fprintf(stderr, "orvoInit failed: the library is not available\n");
        orvoFree();
        return 1;
    }
    count = orvoGetNumPresets();
    current = orvoGetPreset();
    if (count == ORVO_ERROR || current == ORVO_ERROR) {
        /* No reference presets on this machine: the OEM or base preset stands for every number. */
        printf("the library is in OEM mode: no numbered presets\n");
        orvoFree();
        return 1;
    }
    printf("%u presets, preset %u is applied to playback endpoint %u\n", (unsigned)count, (unsigned)current,
           (unsigned)orvoGetSelectedPlaybackDevice());

    ok = Apply(current == 3 ? 4 : 3);
    if (save) ok = SaveAndReset() && ok;
    ok = Apply((int32_t)current) && ok;
    orvoFree();
    return ok ? 0 : 1;
}
