/* The public header must compile as plain C99. */
#include "orvocomm.h"

static void ORVO_CALL OnNotify(void* context, uint32_t code, uint32_t index) {
    (void)context;
    (void)code;
    (void)index;
}

int OrvoHeaderCompilesAsC(void) {
    /* Assigning OnNotify makes the compiler compare its return type, ORVO_CALL convention and
       three parameters with the header's callback type in C. */
    orvo_notify_callback callback = OnNotify;
    orvo_wchar id[2] = {'x', 0};
    (void)callback;
    (void)id;
    return ORVO_ERROR == 0x80000001u && ORVO_NOTIFY_PROCESSING_STATE == 40 && sizeof(orvo_wchar) == 2;
}
