using System;
using System.Collections.Generic;
using System.Threading;

namespace OrvoComm64
{
    /// <summary>One notification: the code and its index (an endpoint, a band, 0, or after a rescan
    /// 1 when the same endpoint is still selected).</summary>
    public struct Notification
    {
        public Notification(NotifyCode code, uint index)
        {
            Code = code;
            Index = index;
        }

        public NotifyCode Code;
        public uint Index;

        public bool IsMeter { get { return Code == NotifyCode.PlaybackMeters || Code == NotifyCode.RecordMeters; } }

        public override string ToString() { return Code + " " + Index; }
    }

    public sealed class NotificationEventArgs : EventArgs
    {
        public NotificationEventArgs(Notification notification) { Notification = notification; }

        public Notification Notification { get; private set; }
        public NotifyCode Code { get { return Notification.Code; } }
        public uint Index { get { return Notification.Index; } }
    }

    /// <summary>A thread-safe queue of notifications, filled on the library's threads; for programs
    /// that wait for a change rather than react to it. Dispose it to stop receiving.</summary>
    public sealed class NotificationQueue : IDisposable
    {
        private readonly Queue<Notification> items = new Queue<Notification>();
        private readonly Library library;
        private bool closed;

        internal NotificationQueue(Library library, bool meters)
        {
            this.library = library;
            Meters = meters;
        }

        public bool Meters { get; private set; }

        internal void Add(Notification n)
        {
            lock (items)
            {
                if (closed) return;
                items.Enqueue(n);
                Monitor.PulseAll(items);
            }
        }

        /// <summary>The next notification, waiting at most `timeout`; false when none came.</summary>
        public bool TryTake(TimeSpan timeout, out Notification notification)
        {
            DateTime deadline = DateTime.UtcNow + timeout;
            lock (items)
            {
                while (items.Count == 0 && !closed)
                {
                    TimeSpan left = deadline - DateTime.UtcNow;
                    if (left <= TimeSpan.Zero || !Monitor.Wait(items, left)) break;
                }
                if (items.Count > 0)
                {
                    notification = items.Dequeue();
                    return true;
                }
                notification = default(Notification);
                return false;
            }
        }

        /// <summary>Skips notifications until one with this code (and index, when given) arrives;
        /// null after `timeout`.</summary>
        public Notification? WaitFor(NotifyCode code, uint? index, TimeSpan timeout)
        {
            DateTime deadline = DateTime.UtcNow + timeout;
            while (true)
            {
                TimeSpan left = deadline - DateTime.UtcNow;
                Notification n;
                if (left <= TimeSpan.Zero || !TryTake(left, out n)) return null;
                if (n.Code == code && (!index.HasValue || n.Index == index.Value)) return n;
            }
        }

        /// <summary>Every notification queued now, without waiting.</summary>
        public IList<Notification> Drain()
        {
            lock (items)
            {
                var all = new List<Notification>(items);
                items.Clear();
                return all;
            }
        }

        internal void Close()
        {
            lock (items)
            {
                closed = true;
                Monitor.PulseAll(items);
            }
        }

        public void Dispose()
        {
            Close();
            library.RemoveQueue(this);
        }
    }

    /// <summary>The one native registration of the process, kept in step with the listeners of
    /// every Library object: made when the first arrives, with meters while any asks for them,
    /// removed with the last.</summary>
    internal static class Dispatcher
    {
        // The delegate the library calls, held in a static field for as long as the process runs:
        // the library may call it on another thread even after it was unregistered.
        internal static readonly NotifyCallback Callback = Deliver;

        private static readonly object gate = new object();
        private static Library[] listeners = new Library[0];  // replaced whole; read without the lock
        private static bool? registeredMeters;                // null: not registered
        internal static int Refusals;

        [ThreadStatic] private static bool seen;

        private static void Deliver(IntPtr context, uint code, uint index)
        {
            if (!seen)
            {
                seen = true;
                Thread.CurrentThread.IsBackground = true;
                MonoExit.Arm();
            }
            Notification n = new Notification((NotifyCode)code, index);
            foreach (Library l in listeners) l.Deliver(n);
        }

        internal static void Sync(Library library, bool listening, TimeSpan timeout)
        {
            lock (gate)
            {
                var now = new List<Library>(listeners);
                now.Remove(library);
                if (listening) now.Add(library);
                Library[] before = listeners;
                listeners = now.ToArray();
                bool meters = false;
                foreach (Library l in listeners) meters |= l.WantsMeters;
                try
                {
                    if (listeners.Length > 0 && registeredMeters != meters)
                    {
                        Refusals += Retry.Refused(() => NativeMethods.orvoRegisterNotificationCallback(Callback, IntPtr.Zero, meters ? 1 : 0),
                                                  timeout, "orvoRegisterNotificationCallback");
                        registeredMeters = meters;
                    }
                    else if (listeners.Length == 0 && registeredMeters.HasValue)
                    {
                        registeredMeters = null;
                        Refusals += Retry.Refused(NativeMethods.orvoUnregisterNotificationCallback, timeout, "orvoUnregisterNotificationCallback");
                    }
                }
                catch (OrvoException)
                {
                    if (listening) listeners = before;
                    throw;
                }
            }
        }

        /// <summary>orvoFree is called: a later listener registers afresh.</summary>
        internal static void Forget()
        {
            lock (gate) registeredMeters = null;
        }
    }

    internal static class Retry
    {
        /// <summary>Calls until the result is not ORVO_ERROR. The library refuses a registration
        /// while it rebuilds its tables after a device change (a few milliseconds) and while it is
        /// not available; a refusal that lasts `timeout` is reported. Returns how often it was
        /// refused first.</summary>
        internal static int Refused(Func<uint> call, TimeSpan timeout, string what)
        {
            DateTime deadline = DateTime.UtcNow + timeout;
            int pause = 2, refusals = 0;
            while (call() == NativeMethods.OrvoError)
            {
                ++refusals;
                TimeSpan left = deadline - DateTime.UtcNow;
                if (left <= TimeSpan.Zero)
                    throw new OrvoException(what + " was refused for " + timeout.TotalSeconds + " s: the library is not available " +
                                            "(not started, freed, or left unavailable by a start-up or a rebuild that failed)", what);
                Thread.Sleep(Math.Min(pause, (int)Math.Ceiling(left.TotalMilliseconds)));
                pause = Math.Min(pause * 2, 50);
            }
            return refusals;
        }
    }

    /// <summary>Mono before 6.12 waits at exit for every native thread that has once called into
    /// managed code, and the library's threads (on the Linux build, the simulated machine's) never
    /// end: a program would hang after Main returns. There, once such a thread has delivered a
    /// notification, the end of the process flushes the console and leaves with the exit code
    /// without that wait (AppDomain.ProcessExit handlers added before it have run by then).
    /// Set Library.ExitWithoutWaitingForLibraryThreads to false to keep Mono's own exit.</summary>
    internal static class MonoExit
    {
        private static int armed;
        internal static volatile bool Enabled = true;

        internal static void Arm()
        {
            if (Text.IsWindows || Type.GetType("Mono.Runtime") == null) return;
            if (Interlocked.Exchange(ref armed, 1) != 0) return;
            AppDomain.CurrentDomain.ProcessExit += (sender, e) =>
            {
                if (!Enabled) return;
                Console.Out.Flush();
                Console.Error.Flush();
                _exit(Environment.ExitCode);
            };
        }

        [System.Runtime.InteropServices.DllImport("libc", EntryPoint = "_exit")]
        private static extern void _exit(int status);
    }
}
