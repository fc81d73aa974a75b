// Endpoints and their names: both directions, one line each, with the selected and default
// endpoint, the state, the jacks and the wave device.
//
//   mcs Endpoints.cs -r:OrvoComm64.Net.dll && mono Endpoints.exe [ENDPOINT-ID]
using System;
using OrvoComm64;

static class EndpointsExample
{
    static int Main(string[] args)
    {
        try
        {
            using (var lib = new Library())
            {
                foreach (Endpoints side in new[] { lib.Playback, lib.Record })
                {
                    Endpoint selected = side.Selected, def = side.Default;
                    foreach (Endpoint e in side)
                    {
                        string marks = ((e.Equals(selected) ? "selected " : "") + (e.Equals(def) ? "default" : "")).TrimEnd();
                        Console.WriteLine("{0} {1}: {2} ({3}), effect {4}, {5}, {6} jacks, wave device {7} {8}",
                                          e.Direction.ToString().ToLowerInvariant(), e.Index, e.Name, e.Adapter, e.EffectKind,
                                          e.State, e.Jacks.Count, e.WaveDevice, marks);
                    }
                }
                // An id (as `orvoctl devices --json` lists them) names an endpoint too.
                if (args.Length > 0)
                {
                    Endpoint e = lib.Playback.Find(args[0]);
                    Console.WriteLine("{0} is playback endpoint {1}, {2}", args[0], e.Index, e.Name);
                }
            }
            return 0;
        }
        catch (OrvoException e)
        {
            Console.Error.WriteLine(e.Message);
            return 1;
        }
    }
}
