using System;
using System.Linq;
using System.Threading;
using NUnit.Framework;

namespace OrvoComm64.Tests
{
    // Changes made by other processes arrive as events with their code and index, on the thread
    // pool or on a given SynchronizationContext; registration is retried and a lasting refusal
    // reported; the native callback outlives any collection.
    [TestFixture]
    public class NotificationTests
    {
        private static int Other(int current) { return current < 100 ? current + 1 : current - 1; }

        [Test]
        public void ChangesFromAnotherProcessArriveWithCodeAndIndex()
        {
            using (var lib = new Library())
            {
                var rec = new Recorder();
                lib.Notification += rec.Handler;
                int width = Other(lib.Settings.Width), gain = Other(lib.Equaliser[3].Gain);
                bool muted = lib.Record[0].Mute;
                var cases = new[] {
                    Tuple.Create(new[] { "set", "width", width.ToString() }, NotifyCode.Width, 0u),
                    Tuple.Create(new[] { "eq", "3", "--gain", gain.ToString() }, NotifyCode.UserEqBandGain, 3u),
                    Tuple.Create(new[] { "sim", "volume", "playback:1", lib.Playback[1].Volume == 21299 ? "40" : "65" }, NotifyCode.PlaybackVolume, 1u),
                    Tuple.Create(new[] { "sim", "mute", "record:0", muted ? "off" : "on" }, NotifyCode.RecordMute, 0u),
                };
                foreach (var c in cases)
                {
                    Run.Orvoctl(c.Item1);
                    Assert.AreEqual(c.Item3, rec.WaitFor(c.Item2).Index, string.Join(" ", c.Item1));
                }
                Run.Orvoctl("sim", "mute", "record:0", muted ? "on" : "off");
                Assert.AreEqual(width, lib.Settings.Width);
                Assert.IsTrue(rec.OnPool.All(p => p), "raised on the thread pool");
                lib.Notification -= rec.Handler;
            }
        }

        [Test]
        public void EventsAreRaisedOnTheGivenSynchronizationContextInOrder()
        {
            using (var ui = new ThreadContext())
            using (var lib = new Library(ui))
            {
                var rec = new Recorder();
                lib.Notification += rec.Handler;
                Run.Orvoctl("set", "dynamics", Other(lib.Settings.Dynamics).ToString());
                rec.WaitFor(NotifyCode.Dynamics);
                Run.Orvoctl("set", "solo", Other(lib.Settings.Solo).ToString());
                rec.WaitFor(NotifyCode.Solo);
                Assert.IsTrue(rec.Threads.All(t => t == ui.Thread));
                Assert.IsTrue(rec.Contexts.All(c => c == ui));
                var codes = rec.All.Select(n => n.Code).ToList();
                Assert.Less(codes.IndexOf(NotifyCode.Dynamics), codes.IndexOf(NotifyCode.Solo));
                Assert.GreaterOrEqual(ui.Posts, 2);
            }
        }

        [Test]
        public void TheCallbackSurvivesAGarbageCollection()
        {
            using (var lib = new Library())
            {
                var arrived = new ManualResetEvent(false);
                Subscribe(lib, arrived);  // nothing but the library holds the handler now
                for (int i = 0; i < 3; ++i)
                {
                    GC.Collect();
                    GC.WaitForPendingFinalizers();
                }
                Run.Orvoctl("set", "ambience", Other(lib.Settings.Ambience).ToString());
                Assert.IsTrue(arrived.WaitOne(10000));
            }
        }

        private static void Subscribe(Library lib, ManualResetEvent arrived)
        {
            lib.Notification += (s, e) => { if (e.Code == NotifyCode.Ambience) arrived.Set(); };
        }

        [Test]
        public void MeterCodesOnlyForThoseThatAsk()
        {
            using (var lib = new Library())
            using (NotificationQueue plain = lib.OpenQueue(), meters = lib.OpenQueue(true))
            {
                Run.Orvoctl("sim", "status", "playback:1", "--levels", "5,5,5,5,5,5,5,5", "--state", "3");
                Assert.IsNotNull(meters.WaitFor(NotifyCode.ProcessingState, 1, TimeSpan.FromSeconds(10)));
                Assert.IsNotNull(meters.WaitFor(NotifyCode.PlaybackMeters, 1, TimeSpan.FromSeconds(10)));
                Assert.IsNotNull(plain.WaitFor(NotifyCode.ProcessingState, 1, TimeSpan.FromSeconds(10)));
                Assert.IsFalse(plain.Drain().Any(n => n.IsMeter));
                Run.Orvoctl("sim", "status", "playback:1", "--state", "1");
            }
        }

        [Test]
        public void ARaisingHandlerIsReportedAndDeliveryGoesOn()
        {
            using (var lib = new Library())
            {
                var reported = new ManualResetEvent(false);
                lib.HandlerException += (s, e) => { if (((Exception)e.ExceptionObject).Message == "broken handler") reported.Set(); };
                var rec = new Recorder();
                lib.Notification += (s, e) => { throw new InvalidOperationException("broken handler"); };
                lib.Notification += rec.Handler;
                Run.Orvoctl("set", "brilliance", Other(lib.Settings.Brilliance).ToString());
                rec.WaitFor(NotifyCode.Brilliance);
                Run.Orvoctl("set", "reflections", Other(lib.Settings.Reflections).ToString());
                rec.WaitFor(NotifyCode.Reflections);
                Assert.IsTrue(reported.WaitOne(10000));
            }
        }

        [Test]
        public void ALastingRefusalIsReported()
        {
            using (var lib = new Library())
            {
                lib.RegisterTimeout = TimeSpan.FromMilliseconds(200);
                Assert.AreEqual(0u, NativeMethods.orvoFree());  // unavailable: every registration is refused
                try
                {
                    DateTime start = DateTime.UtcNow;
                    var ex = Assert.Throws<OrvoException>(() => lib.Notification += (s, e) => { });
                    StringAssert.Contains("was refused for 0.2 s", ex.Message);
                    Assert.GreaterOrEqual((DateTime.UtcNow - start).TotalMilliseconds, 190);
                    Assert.Throws<OrvoException>(() => lib.OpenQueue());
                }
                finally { Assert.AreEqual(0u, NativeMethods.orvoInit()); }
            }
        }

        [Test]
        public void RegistrationWhileAnotherProcessPlugsDevices()
        {
            using (var lib = new Library())
            {
                bool stop = false;
                var churn = new Thread(() =>
                {
                    while (!Volatile.Read(ref stop))
                    {
                        Run.Orvoctl("sim", "add", "playback", "Churn", "--id", "{0.0.0.00000000}.{churn}");
                        Run.Orvoctl("sim", "remove", "{0.0.0.00000000}.{churn}");
                    }
                });
                churn.Start();
                int refusals = Library.RegistrationRefusals;
                try
                {
                    DateTime end = DateTime.UtcNow.AddSeconds(3);
                    EventHandler<NotificationEventArgs> h = (s, e) => { };
                    while (DateTime.UtcNow < end)
                    {
                        lib.Notification += h;
                        lib.Notification -= h;
                    }
                }
                finally
                {
                    Volatile.Write(ref stop, true);
                    churn.Join(30000);
                }
                using (new AddedEndpoint(lib, "Churn", "{0.0.0.00000000}.{churn}")) { }  // settled after its rescans
                var rec = new Recorder();
                lib.Notification += rec.Handler;
                Run.Orvoctl("set", "width", Other(lib.Settings.Width).ToString());
                rec.WaitFor(NotifyCode.Width);
                Console.WriteLine("registrations refused for a moment and retried: " + (Library.RegistrationRefusals - refusals));
            }
        }

        [Test]
        public void WindowMessagesAreHandedOnByTheWindowProcedureHelper()
        {
            using (var lib = new Library())
            using (var window = new WindowNotifications(new IntPtr(0x4242)))
            {
                var rec = new Recorder();
                window.Notification += rec.Handler;
                Assert.IsFalse(window.HandleMessage((int)window.Message + 1, new IntPtr(19), IntPtr.Zero));
                Assert.IsTrue(window.HandleMessage((int)window.Message, new IntPtr(27), new IntPtr(1)));
                NotificationEventArgs n = rec.WaitFor(NotifyCode.PlaybackVolume, 1, 0);
                Assert.AreEqual(Thread.CurrentThread, rec.Threads.Single());
                Assert.AreEqual(1u, n.Index);
                Assert.Throws<ArgumentException>(() => new WindowNotifications(IntPtr.Zero));
            }
        }
    }
}
