// Effect settings and the user equaliser of the selected playback endpoint. The values are
// the effect processor's own numbers; they are signed.
using System;
using System.Linq;
using OrvoComm64;

static class EffectsExample
{
    static int Main()
    {
        try
        {
            using (var lib = new Library())
            {
                Settings s = lib.Settings;
                Console.WriteLine("settings: " + string.Join(", ", s.ToDictionary().Select(kv => kv.Key + " " + kv.Value).ToArray()));
                int width = s.Width;
                s.Width = -3;  // other processes receive NotifyCode.Width; this one does not
                Console.WriteLine("width set to -3, reads {0}", s.Width);
                s.Width = width;

                Equaliser eq = lib.Equaliser;
                Console.WriteLine("equaliser type {0}, {1} bands, power {2}", eq.Type, eq.Count, eq.Power);
                foreach (Band b in eq) Console.WriteLine("  band {0}: freq {1}, q {2}, gain {3}", b.Number, b.Freq, b.Q, b.Gain);
                int gain = eq[3].Gain;
                eq[3].Gain = gain - 4;
                Console.WriteLine("band 3 gain {0} -> {1}", gain, eq[3].Gain);
                eq[3].Gain = gain;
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
