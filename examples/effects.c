/*
 * Effect settings and the equaliser of the selected playback endpoint: every
 * setting and every band as the library holds them, then a setting and a
 * band gain changed, read back and put back.
 *
 * Each setting is a signed 32-bit word whose meaning and range belong to the
 * effect processor; the library stores any value. Getters return the word as
 * uint32_t, so a negative value comes back as a large number: compare with
 * ORVO_ERROR first, then cast to int32_t.
 *
 * A change is committed to the store at once. Other processes that use the
 * library with the same endpoint selected hear of it (code 19 for Width, 24
 * with the band for a band gain); this one does not, its block holds the
 * change already.
 *
 * Exit status: 0 when every change read back as set, 1 when something failed.
 */
#include <stdio.h>

#include "orvocomm.h"

struct Setting {
    const char* name;
    uint32_t(ORVO_CALL* get)(void);
};

static const struct Setting kSettings[] = {
    {"Dynamics", orvoGetDynamics},
    {"Brilliance", orvoGetBrilliance},
    {"Solo", orvoGetSolo},
    {"DeepBass", orvoGetDeepBass},
    {"DeepBassFreq", orvoGetDeepBassFreq},
    {"DeepBassQ", orvoGetDeepBassQ},
    {"AudioContrast", orvoGetAudioContrast},
    {"Width", orvoGetWidth},
    {"Ambience", orvoGetAmbience},
    {"Reflections", orvoGetReflections},
    {"LowCutPower", orvoGetLowCutPower},
    {"LowCutFreq", orvoGetLowCutFreq},
    {"UserEQPower", orvoGetUserEQPower},
    {"Power", orvoGetPower},
    {"SubXoverFreq", orvoGetSubXoverFreq},
    {"RoomDepth", orvoGetRoomDepth},
    {"SurroundFaderX", orvoGetSurroundFaderX},
    {"SurroundFaderY", orvoGetSurroundFaderY},
    {"CenterLevel", orvoGetCenterLevel},
    {"CenterSubSwapState", orvoGetCenterSubSwapState},
    {"SpeakerTest", orvoGetSpeakerTest},
    {"BassMgmtMode", orvoGetBassMgmtMode},
};

/* A signed setting, or 0 with *ok cleared when the getter failed. */
static int32_t Signed(uint32_t result, int* ok) {
    if (result == ORVO_ERROR) {
        *ok = 0;
        return 0;
    }
    return (int32_t)result;
}

static int ShowSettings(void) {
    size_t i;
    int ok = 1;
    for (i = 0; i < sizeof kSettings / sizeof kSettings[0]; ++i) {
        uint32_t r = kSettings[i].get();
        if (r == ORVO_ERROR)
            printf("%-18s refused\n", kSettings[i].name);
        else
            printf("%-18s %d\n", kSettings[i].name, (int)(int32_t)r);
        if (r == ORVO_ERROR) ok = 0;
    }
    return ok;
}

static int ShowEqualiser(void) {
    uint32_t bands = orvoGetUserEQNumBands();
    uint32_t b;
    int ok = 1;
    printf("equaliser type %u, %u bands, %s\n", (unsigned)orvoGetUserEQType(), (unsigned)bands,
           orvoGetUserEQPower() == 0 ? "off" : "on");
    for (b = 0; bands != ORVO_ERROR && b < bands; ++b) {
        int32_t freq = Signed(orvoGetUserEQBandFreq((int32_t)b), &ok);
        int32_t q = Signed(orvoGetUserEQBandQ((int32_t)b), &ok);
        int32_t gain = Signed(orvoGetUserEQBandGain((int32_t)b), &ok);
        printf("  band %u: frequency %d, quality %d, gain %d\n", (unsigned)b, (int)freq, (int)q, (int)gain);
    }
    return ok;
}

static int ChangeAndPutBack(void) {
    int ok = 1;
    const int32_t width = Signed(orvoGetWidth(), &ok);
    const int32_t gain = Signed(orvoGetUserEQBandGain(3), &ok);
    uint32_t raw;
    if (!ok) return 0;

    if (orvoSetWidth(width + 5) == ORVO_ERROR) ok = 0;
    printf("Width set to %d, reads back %d\n", (int)(width + 5), (int)Signed(orvoGetWidth(), &ok));
    if (Signed(orvoGetWidth(), &ok) != width + 5) ok = 0;

    if (orvoSetUserEQBandGain(3, -4) == ORVO_ERROR) ok = 0;
    raw = orvoGetUserEQBandGain(3);
    printf("band 3 gain set to -4, reads back %d (the getter's uint32_t is %u)\n", (int)Signed(raw, &ok),
           (unsigned)raw);
    if (Signed(raw, &ok) != -4) ok = 0;

    /* Bands are 0..6: band 7 is refused and changes nothing. */
    if (orvoSetUserEQBandGain(7, 1) != ORVO_ERROR) ok = 0;
    printf("band 7 refused: %s\n", orvoGetUserEQBandGain(7) == ORVO_ERROR ? "yes" : "no");

    if (orvoSetWidth(width) == ORVO_ERROR || orvoSetUserEQBandGain(3, gain) == ORVO_ERROR) ok = 0;
    printf("put back: Width %d, band 3 gain %d\n", (int)Signed(orvoGetWidth(), &ok),
           (int)Signed(orvoGetUserEQBandGain(3), &ok));
    return ok;
}

int main(void) {
    int ok;
    if (orvoInit() == ORVO_ERROR) {
        fprintf(stderr, "orvoInit failed: the library is not available\n");
        orvoFree();
        return 1;
    }
    printf("settings of playback endpoint %u:\n", (unsigned)orvoGetSelectedPlaybackDevice());
    ok = ShowSettings();
    ok = ShowEqualiser() && ok;
    ok = ChangeAndPutBack() && ok;
    orvoFree();
    return ok ? 0 : 1;
}
