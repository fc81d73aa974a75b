// Presets: apply one, keep a change as the endpoint's own version of it, and drop that
// version again.
using System;
using OrvoComm64;

static class PresetsExample
{
    static int Main()
    {
        try
        {
            using (var lib = new Library())
            {
                Presets presets = lib.Presets;
                Console.WriteLine("{0} presets, current {1}", presets.Count, presets.Current);
                presets.Apply(3);
                Console.WriteLine("applied preset 3: ambience {0}, width {1}", lib.Settings.Ambience, lib.Settings.Width);
                lib.Settings.Ambience += 5;
                presets.Save();  // the endpoint's own preset 3 now holds the change
                presets.Apply(1);
                presets.Apply(3);
                Console.WriteLine("own preset 3: ambience {0}", lib.Settings.Ambience);
                presets.Reset();  // back to the reference preset 3
                Console.WriteLine("after reset: ambience {0}", lib.Settings.Ambience);
                try { presets.Apply(99); }
                catch (OrvoException e) { Console.WriteLine("preset 99: " + e.Message); }
                presets.Apply(1);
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
