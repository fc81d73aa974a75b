// Topology controls: automatic gain control and loudness are switches (0 or 1), a volume
// stage counts in tenths of a dB.
using System;
using System.Globalization;
using System.Linq;
using OrvoComm64;

static class ControlsExample
{
    static string Db(int tenths) { return (tenths / 10.0).ToString("0.0", CultureInfo.InvariantCulture); }

    static int Main()
    {
        try
        {
            using (var lib = new Library())
            {
                foreach (Endpoint e in lib.Playback.Concat(lib.Record))
                    foreach (Control c in e.Controls)
                    {
                        if (c.Type == ControlType.VolumeStage)
                            Console.WriteLine("{0}: {1}, {2} dB ({3} to {4}, step {5})", e.Name, c.Name, Db(c.Value), Db(c.Minimum),
                                              Db(c.Maximum), Db(c.Step));
                        else
                            Console.WriteLine("{0}: {1}, {2}", e.Name, c.Name, c.Value != 0 ? "on" : "off");
                    }
                foreach (Control c in lib.Record.Selected.Controls.Where(x => x.Type == ControlType.VolumeStage))
                {
                    int before = c.Value;
                    c.Value = c.Maximum;
                    Console.WriteLine("{0} set to {1} dB", c.Name, Db(c.Value));
                    c.Value = before;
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
