/* Empty exported functions, built as a shared library (a DLL on Windows) of the
 * benchmark's own: the cost of a call through the same boundary as the
 * library's exports, with the same arguments, and nothing else. */
#include <stdint.h>

#if defined(_WIN32)
#define EMPTY_EXPORT __declspec(dllexport)
#define EMPTY_CALL __cdecl
#else
#define EMPTY_EXPORT __attribute__((visibility("default")))
#define EMPTY_CALL
#endif

EMPTY_EXPORT uint32_t EMPTY_CALL benchEmpty0(void) { return 0; }
EMPTY_EXPORT uint32_t EMPTY_CALL benchEmpty1(int32_t a) { return (uint32_t)a & 0u; }
EMPTY_EXPORT uint32_t EMPTY_CALL benchEmpty2(int32_t a, int32_t b) { return ((uint32_t)a ^ (uint32_t)b) & 0u; }
