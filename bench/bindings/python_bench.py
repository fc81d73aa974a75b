"""The Python binding's figures beside their floors, timed in the same run:

  a getter of the binding against a bare ctypes call of an empty export of the
  benchmark's own library (orvo_bench_empty), in alternating rounds;
  the time from a native thread's call of the library's callback to the
  registered Python callable, against the same call to a C function.

    python_bench.py EMPTY_LIBRARY CALLBACK_LIBRARY [rounds]

The library under test is ORVOCOMM_LIBRARY, on the simulated machine that
ORVO_SIM_DIR and ORVO_SIM_MACHINE name. Nothing here passes or fails."""
import ctypes
import statistics
import sys
import time

import orvocomm

ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 21
CALLS = 20000
CALLBACKS = 2000


def per_call(loop):
    t0 = time.perf_counter_ns()
    loop()
    return (time.perf_counter_ns() - t0) / CALLS


def alternate(a, b):
    """Medians over rounds that alternate between a and b, the order swapping each round."""
    ra, rb = [], []
    for i in range(ROUNDS):
        if i % 2:
            rb.append(per_call(b)); ra.append(per_call(a))
        else:
            ra.append(per_call(a)); rb.append(per_call(b))
    return statistics.median(ra), statistics.median(rb)


def row(what, value, unit, base_what, base, goal=0.0):
    ratio = value / base if base else 0
    verdict = f"<= {goal:g}x {'met' if ratio <= goal else 'NOT met'}" if goal else "-"
    print(f"| {what} | {value:.3g} {unit} | {base_what} | {base:.3g} {unit} | {ratio:.2f}x | {verdict} |")


def main():
    empty = ctypes.CDLL(sys.argv[1])
    empty0, empty1 = empty.benchEmpty0, empty.benchEmpty1
    empty0.restype, empty0.argtypes = ctypes.c_uint32, []
    empty1.restype, empty1.argtypes = ctypes.c_uint32, [ctypes.c_int32]
    source = ctypes.CDLL(sys.argv[2])
    source.benchNowNs.restype = ctypes.c_uint64
    source.benchNativeLatency.restype = ctypes.c_uint32
    source.benchNativeLatency.argtypes = [ctypes.c_uint32]
    source.benchCallFromThread.argtypes = [orvocomm._native.NotifyCallback, ctypes.c_uint32, ctypes.c_uint32]
    now, ack = source.benchNowNs, source.benchAck

    print(f"\nPython binding ({sys.version.split()[0]}, {ROUNDS} rounds of {CALLS} calls; medians)\n")
    print("| figure | measured | baseline (same run) | baseline | ratio | goal |")
    print("|---|---:|---|---:|---:|---|")
    with orvocomm.Library() as lib:
        settings, ep, raw = lib.settings, lib.playback[0], lib.raw
        r = range(CALLS)

        def width():
            for _ in r:
                settings.width

        def bare0():
            for _ in r:
                empty0()

        def volume():
            for _ in r:
                ep.volume

        def bare1():
            for _ in r:
                empty1(0)

        def raw_width():
            f = raw.orvoGetWidth
            for _ in r:
                f()

        a, b = alternate(width, bare0)
        row("`lib.settings.width` (signed, checked)", a, "ns", "bare ctypes call of an empty export", b, 1.5)
        a, b = alternate(volume, bare1)
        row("`endpoint.volume` (one argument)", a, "ns", "bare ctypes call, 1 argument", b, 1.5)
        a, b = alternate(raw_width, bare0)
        row("`lib.raw.orvoGetWidth()` (the exact layer)", a, "ns", "bare ctypes call of an empty export", b)

        samples = []

        def handler(n):
            if n.code == 0x7FFF:
                samples.append((now() - n.index) & 0xFFFFFFFF)
                ack()

        lib.on_notification(handler)
        native = []
        for i in range(5):
            native.append(source.benchNativeLatency(CALLBACKS))
            source.benchCallFromThread(raw.callback, 0x7FFF, CALLBACKS)
        lib.remove_notification(handler)
        floor = statistics.median(native)
        samples.sort()
        median = statistics.median(samples)
        p99 = samples[int(0.99 * (len(samples) - 1))]
        row("native callback to the Python callable, median", median / 1000, "us", "the same call to a C function", floor / 1000)
        row("the same, p99", p99 / 1000, "us", "the same call to a C function (median)", floor / 1000)


if __name__ == "__main__":
    main()
