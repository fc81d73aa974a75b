/* A native thread that calls a notification callback as the library's threads
 * do, for the time from the call to a binding's Python callable or .NET event.
 * Each call carries the low 32 bits of its CLOCK_MONOTONIC time in nanoseconds
 * as the index; the receiver reads benchNowNs() on arrival and calls benchAck()
 * before the next call is made. benchNativeLatency() is the floor: the same
 * calls to a C function. Built by bench/bindings/run.sh (Linux). */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

typedef void (*notify_callback)(void* context, uint32_t code, uint32_t index);

__attribute__((visibility("default"))) uint64_t benchNowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gAcked = PTHREAD_COND_INITIALIZER;
static unsigned gAcks;

__attribute__((visibility("default"))) void benchAck(void) {
    pthread_mutex_lock(&gLock);
    ++gAcks;
    pthread_cond_broadcast(&gAcked);
    pthread_mutex_unlock(&gLock);
}

struct Run {
    notify_callback cb;
    uint32_t code, count;
};

static void* Caller(void* arg) {
    struct Run* run = arg;
    for (uint32_t i = 0; i < run->count; ++i) {
        pthread_mutex_lock(&gLock);
        unsigned before = gAcks;
        pthread_mutex_unlock(&gLock);
        run->cb(NULL, run->code, (uint32_t)benchNowNs());
        struct timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 5;
        pthread_mutex_lock(&gLock);
        while (gAcks == before)
            if (pthread_cond_timedwait(&gAcked, &gLock, &deadline) != 0) break;
        pthread_mutex_unlock(&gLock);
    }
    return NULL;
}

/* Calls cb count times from a new thread, each after the previous one was acknowledged. */
__attribute__((visibility("default"))) void benchCallFromThread(notify_callback cb, uint32_t code, uint32_t count) {
    struct Run run = {cb, code, count};
    pthread_t t;
    if (pthread_create(&t, NULL, Caller, &run) != 0) return;
    pthread_join(t, NULL);
}

static uint32_t* gSamples;
static uint32_t gSampleCount;

static void NativeReceiver(void* context, uint32_t code, uint32_t index) {
    (void)context;
    (void)code;
    gSamples[gSampleCount++] = (uint32_t)benchNowNs() - index;
    benchAck();
}

static int Compare(const void* a, const void* b) {
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return x < y ? -1 : x > y;
}

/* The median in nanoseconds of count calls to a C callback from a native thread. */
__attribute__((visibility("default"))) uint32_t benchNativeLatency(uint32_t count) {
    gSamples = calloc(count, sizeof *gSamples);
    gSampleCount = 0;
    benchCallFromThread(NativeReceiver, 0, count);
    qsort(gSamples, gSampleCount, sizeof *gSamples, Compare);
    uint32_t median = gSampleCount ? gSamples[gSampleCount / 2] : 0;
    free(gSamples);
    return median;
}
