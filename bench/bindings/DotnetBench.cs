// The .NET binding's figures beside their floors, timed in the same run:
//
//   a getter of the binding against an empty P/Invoke into the benchmark's own
//   library (orvo_bench_empty), in alternating rounds;
//   the time from a native thread's call of the binding's callback to the
//   Notification event (raised on the thread pool), against the same call to a
//   C function.
//
//   mono DotnetBench.exe [rounds]      (libOrvoComm64.so.1, orvo_bench_empty.so and
//                                       libbench_callback.so on LD_LIBRARY_PATH)
// Nothing here passes or fails.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Threading;
using OrvoComm64;

static class DotnetBench
{
    [DllImport("orvo_bench_empty.so", CallingConvention = CallingConvention.Cdecl)]
    static extern uint benchEmpty0();
    [DllImport("orvo_bench_empty.so", CallingConvention = CallingConvention.Cdecl)]
    static extern uint benchEmpty1(int a);
    [DllImport("libbench_callback.so", CallingConvention = CallingConvention.Cdecl)]
    static extern ulong benchNowNs();
    [DllImport("libbench_callback.so", CallingConvention = CallingConvention.Cdecl)]
    static extern void benchAck();
    [DllImport("libbench_callback.so", CallingConvention = CallingConvention.Cdecl)]
    static extern void benchCallFromThread(NotifyCallback cb, uint code, uint count);
    [DllImport("libbench_callback.so", CallingConvention = CallingConvention.Cdecl)]
    static extern uint benchNativeLatency(uint count);

    const int Calls = 1000000;
    const uint Callbacks = 2000;
    static int rounds = 21;
    static long sink;

    static double PerCall(Action loop)
    {
        var sw = Stopwatch.StartNew();
        loop();
        return sw.Elapsed.TotalMilliseconds * 1e6 / Calls;
    }

    static double Median(List<double> v)
    {
        v.Sort();
        return v.Count % 2 == 1 ? v[v.Count / 2] : (v[v.Count / 2 - 1] + v[v.Count / 2]) / 2;
    }

    static void Alternate(Action a, Action b, out double ma, out double mb)
    {
        var ra = new List<double>();
        var rb = new List<double>();
        a();
        b();  // compiled before the first round
        for (int i = 0; i < rounds; ++i)
        {
            if (i % 2 == 1) { rb.Add(PerCall(b)); ra.Add(PerCall(a)); }
            else { ra.Add(PerCall(a)); rb.Add(PerCall(b)); }
        }
        ma = Median(ra);
        mb = Median(rb);
    }

    static void Row(string what, double value, string unit, string baseWhat, double baseline, double goal = 0)
    {
        double ratio = baseline > 0 ? value / baseline : 0;
        string verdict = goal > 0 ? "<= " + goal + "x " + (ratio <= goal ? "met" : "NOT met") : "-";
        Console.WriteLine("| {0} | {1:G3} {2} | {3} | {4:G3} {2} | {5:F2}x | {6} |", what, value, unit, baseWhat, baseline, ratio, verdict);
    }

    static int Main(string[] args)
    {
        if (args.Length > 0) rounds = int.Parse(args[0]);
        Console.WriteLine();
        Console.WriteLine("C# binding (Mono {0}, {1} rounds of {2} calls; medians)", MonoVersion(), rounds, Calls);
        Console.WriteLine();
        Console.WriteLine("| figure | measured | baseline (same run) | baseline | ratio | goal |");
        Console.WriteLine("|---|---:|---|---:|---:|---|");
        using (var lib = new Library())
        {
            Settings settings = lib.Settings;
            Endpoint ep = lib.Playback[0];
            double a, b;
            Alternate(() => { long s = 0; for (int i = 0; i < Calls; ++i) s += settings.Width; sink += s; },
                      () => { long s = 0; for (int i = 0; i < Calls; ++i) s += benchEmpty0(); sink += s; }, out a, out b);
            Row("`lib.Settings.Width` (signed, checked)", a, "ns", "empty P/Invoke", b, 1.2);
            Alternate(() => { long s = 0; for (int i = 0; i < Calls; ++i) s += ep.Volume; sink += s; },
                      () => { long s = 0; for (int i = 0; i < Calls; ++i) s += benchEmpty1(0); sink += s; }, out a, out b);
            Row("`endpoint.Volume` (one argument)", a, "ns", "empty P/Invoke, 1 argument", b, 1.2);
            Alternate(() => { long s = 0; for (int i = 0; i < Calls; ++i) s += NativeMethods.orvoGetWidth(); sink += s; },
                      () => { long s = 0; for (int i = 0; i < Calls; ++i) s += benchEmpty0(); sink += s; }, out a, out b);
            Row("`NativeMethods.orvoGetWidth()` (the exact layer)", a, "ns", "empty P/Invoke", b);

            // The binding's own callback, as the library calls it, and the event it raises.
            var callback = (NotifyCallback)typeof(Library).Assembly.GetType("OrvoComm64.Dispatcher")
                .GetField("Callback", BindingFlags.Static | BindingFlags.NonPublic).GetValue(null);
            var samples = new List<double>();
            lib.Notification += (s, e) =>
            {
                if ((uint)e.Code != 0x7FFF) return;
                samples.Add(unchecked((uint)benchNowNs() - e.Index));
                benchAck();
            };
            var native = new List<double>();
            for (int i = 0; i < 5; ++i)
            {
                native.Add(benchNativeLatency(Callbacks));
                benchCallFromThread(callback, 0x7FFF, Callbacks);
            }
            double floor = Median(native);
            samples.Sort();
            double p99 = samples[(int)(0.99 * (samples.Count - 1))];
            Row("native callback to the .NET event (thread pool), median", Median(samples) / 1000, "us", "the same call to a C function", floor / 1000);
            Row("the same, p99", p99 / 1000, "us", "the same call to a C function (median)", floor / 1000);
        }
        return sink == 42 ? 1 : 0;
    }

    static string MonoVersion()
    {
        Type t = Type.GetType("Mono.Runtime");
        MethodInfo m = t == null ? null : t.GetMethod("GetDisplayName", BindingFlags.NonPublic | BindingFlags.Static);
        return m == null ? Environment.Version.ToString() : ((string)m.Invoke(null, null)).Split(' ')[0];
    }
}
