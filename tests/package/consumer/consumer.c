/* A client project of its own: it knows OrvoComm64 only as an installed
 * package (find_package, pkg-config, the Windows release package) or as a
 * subfolder (add_subdirectory). It prints the version it was compiled
 * against and, with --init, brings the library up and counts the endpoints. */
#include <stdio.h>
#include <string.h>

#include "orvocomm.h"

#if !defined(ORVOCOMM_VERSION_MAJOR) || !defined(ORVOCOMM_VERSION_MINOR) || !defined(ORVOCOMM_VERSION_PATCH)
#error "orvocomm.h carries no version"
#endif

int main(int argc, char** argv) {
    printf("compiled against OrvoComm64 %d.%d.%d\n", ORVOCOMM_VERSION_MAJOR, ORVOCOMM_VERSION_MINOR,
           ORVOCOMM_VERSION_PATCH);
    if (argc > 1 && strcmp(argv[1], "--init") == 0) {
        if (orvoInit() == ORVO_ERROR) {
            printf("orvoInit failed\n");
            orvoFree();
            return 1;
        }
        printf("%u playback and %u record endpoints\n", orvoGetNumPlaybackDevices(), orvoGetNumRecordDevices());
        orvoFree();
    } else {
        /* Without a start-up every getter fails: the library is linked and answers. */
        printf("before orvoInit: %s\n", orvoGetNumPlaybackDevices() == ORVO_ERROR ? "ORVO_ERROR" : "a count");
    }
    fflush(stdout);
    return 0;
}
