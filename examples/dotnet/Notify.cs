// Notifications as .NET events and through a queue. A client hears of its own volume changes,
// so moving the selected playback endpoint's volume is a change this one program can make and
// be told about; run `orvoctl set width 30` (or change anything else) from another terminal
// within --seconds to see more.
//
//   mono Notify.exe [--seconds N]
//
// In a WinForms or WPF program pass the UI thread's context, new Library(SynchronizationContext.Current),
// and the event is raised on the UI thread; WindowNotifications serves a window procedure instead.
using System;
using System.Threading;
using OrvoComm64;

static class NotifyExample
{
    static int Main(string[] args)
    {
        int seconds = args.Length == 2 && args[0] == "--seconds" ? int.Parse(args[1]) : 0;
        try
        {
            var heard = new ManualResetEvent(false);
            using (var lib = new Library())  // no SynchronizationContext: events come on the thread pool
            using (NotificationQueue changes = lib.OpenQueue())
            {
                lib.Notification += (sender, e) =>
                {
                    Console.WriteLine("event: {0} index {1}", e.Code, e.Index);
                    if (e.Code == NotifyCode.PlaybackVolume) heard.Set();
                };
                Endpoint ep = lib.Playback.Selected;
                int before = ep.Volume;
                ep.Volume = before > 16383 ? before / 2 : before + 8192;
                Notification? n = changes.WaitFor(NotifyCode.PlaybackVolume, (uint)ep.Index, TimeSpan.FromSeconds(10));
                if (n == null || !heard.WaitOne(10000))
                {
                    Console.Error.WriteLine("no volume notification within 10 seconds");
                    return 1;
                }
                Console.WriteLine("queue: {0} index {1}; volume now {2}", n.Value.Code, n.Value.Index, ep.Volume);
                ep.Volume = before;
                if (seconds > 0)
                {
                    Console.WriteLine("listening for {0} s", seconds);
                    Thread.Sleep(seconds * 1000);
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
