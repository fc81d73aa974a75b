// Speakers and bass management of the selected playback endpoint: the modes its jacks allow,
// the mode of the format in use, and the bass mode.
using System;
using System.Linq;
using OrvoComm64;

static class SpeakersExample
{
    static int Main()
    {
        try
        {
            using (var lib = new Library())
            {
                Speakers sp = lib.Speakers;
                Console.WriteLine("{0}: supported {1} (mask 0x{2:X})", lib.Playback.Selected.Name,
                                  string.Join(", ", sp.Supported.Select(m => m.ToString()).ToArray()), sp.SupportedMask);
                SpeakerMode mode = sp.Mode;
                Console.WriteLine("mode in use: {0}, bass management {1}", mode, sp.BassManagement);
                if (sp.Supported.Contains(SpeakerMode.Surround51))
                {
                    // Accepted here; the mode reads back from the device format once the audio path
                    // has been opened again with it.
                    sp.Mode = SpeakerMode.Surround51;
                    Console.WriteLine("asked for Surround51; the format now gives {0}", sp.Mode);
                }
                try { sp.Mode = (SpeakerMode)7; }
                catch (OrvoException e) { Console.WriteLine("mode 7: " + e.Message); }
                int bass = sp.BassManagement;
                sp.BassManagement = 2;
                Console.WriteLine("bass management set to {0}", sp.BassManagement);
                sp.BassManagement = bass;
                sp.Mode = mode;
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
