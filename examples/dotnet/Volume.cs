// Volume and mute: read the selected playback endpoint's master and channel volumes
// (0..32767), move the master volume and wait until the platform has taken it, mute and
// unmute, and put everything back.
using System;
using System.Linq;
using OrvoComm64;

static class VolumeExample
{
    static readonly TimeSpan Wait = TimeSpan.FromSeconds(5);

    // Each report of a change is a notification; a getter shows the value once its report is in.
    static bool WaitUntil(NotificationQueue changes, NotifyCode code, Endpoint e, Func<bool> done)
    {
        DateTime end = DateTime.UtcNow + Wait;
        while (!done())
            if (changes.WaitFor(code, (uint)e.Index, end - DateTime.UtcNow) == null) return done();
        return true;
    }

    static int Main()
    {
        try
        {
            using (var lib = new Library())
            using (NotificationQueue changes = lib.OpenQueue())
            {
                Endpoint e = lib.Playback.Selected;
                int before = e.Volume;
                Console.WriteLine("{0}: volume {1} of 32767 ({2:0}%), muted {3}, channels {4}", e.Name, before,
                                  100.0 * before / 32767, e.Mute, string.Join(", ", e.Channels.Select(v => v.ToString()).ToArray()));

                // A setter hands the value to the platform; the getter reads it back once the
                // platform has reported the change (this process hears of its own).
                int wanted = before > 16383 ? before / 2 : before + 8192;
                e.Volume = wanted;
                if (!WaitUntil(changes, NotifyCode.PlaybackVolume, e, () => e.Volume == wanted))
                {
                    Console.Error.WriteLine("the volume change was not reported");
                    return 1;
                }
                Console.WriteLine("volume is now {0}, channel 0 at {1}", e.Volume, e.Channels[0]);

                e.Mute = true;
                WaitUntil(changes, NotifyCode.PlaybackMute, e, () => e.Mute);
                Console.WriteLine("muted: {0}", e.Mute);
                // One change at a time: each is reported before the next is made.
                e.Mute = false;
                WaitUntil(changes, NotifyCode.PlaybackMute, e, () => !e.Mute);
                e.Volume = before;
                WaitUntil(changes, NotifyCode.PlaybackVolume, e, () => e.Volume == before);
                Console.WriteLine("back to {0}, muted {1}", e.Volume, e.Mute);

                Endpoint mic = lib.Record.Selected;
                Console.WriteLine("{0}: volume {1}, muted {2}", mic.Name, mic.Volume, mic.Mute);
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
