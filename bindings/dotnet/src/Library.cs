using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;

namespace OrvoComm64
{
    /// <summary>The OrvoComm64 library, started with orvoInit and freed with orvoFree:
    /// <code>
    /// using (var lib = new Library())
    ///     foreach (Endpoint e in lib.Playback) Console.WriteLine(e.Name);
    /// </code>
    /// The native library is one per process: Library objects share it, the first starts it and
    /// the last one disposed frees it. Notifications are raised as the Notification event on the
    /// SynchronizationContext given (a WinForms or WPF UI thread), else on the thread pool, one at a
    /// time and in order. The constructor that starts the library throws an OrvoException when
    /// orvoInit fails, after the orvoFree that a failed start-up still needs.</summary>
    public sealed class Library : IDisposable
    {
        private static readonly object openGate = new object();
        private static int openCount;

        private readonly object gate = new object();
        private EventHandler<NotificationEventArgs> handlers;
        private readonly List<NotificationQueue> queues = new List<NotificationQueue>();
        private readonly Queue<Notification> pending = new Queue<Notification>();
        private bool draining, meters, disposed;

        public Library() : this(null) { }

        /// <param name="context">Where the Notification event is raised; null: on the thread pool.</param>
        public Library(SynchronizationContext context)
        {
            SynchronizationContext = context;
            RegisterTimeout = TimeSpan.FromSeconds(3);
            Playback = new Endpoints(Direction.Playback);
            Record = new Endpoints(Direction.Record);
            Settings = new Settings();
            Equaliser = new Equaliser();
            Presets = new Presets();
            Speakers = new Speakers();
            lock (openGate)
            {
                if (openCount == 0)
                {
                    Preload();
                    uint r;
                    try { r = NativeMethods.orvoInit(); }
                    catch (DllNotFoundException e) { throw new OrvoException("cannot load the OrvoComm64 library: " + e.Message, null); }
                    catch (EntryPointNotFoundException e) { throw new OrvoException("the OrvoComm64 library lacks an export: " + e.Message, null); }
                    // A start-up that fails late leaves its monitor thread and sinks behind
                    // until orvoFree takes them down.
                    if (r == NativeMethods.OrvoError) NativeMethods.orvoFree();
                    Checked.Status(r, "orvoInit");
                }
                ++openCount;
            }
        }

        /// <summary>The environment variable that names the library's file on Windows.</summary>
        public const string LibraryEnvironmentVariable = "ORVOCOMM_LIBRARY";

        public Endpoints Playback { get; private set; }
        public Endpoints Record { get; private set; }
        public Settings Settings { get; private set; }
        public Equaliser Equaliser { get; private set; }
        public Presets Presets { get; private set; }
        public Speakers Speakers { get; private set; }

        /// <summary>Where the Notification event is raised; null: on the thread pool.</summary>
        public SynchronizationContext SynchronizationContext { get; set; }

        /// <summary>How long a refused registration is tried again before an OrvoException. A
        /// registration is refused for a moment while the library rebuilds its tables after a device
        /// change, and for good while it is not available: not started, freed, or left unavailable
        /// by a start-up or a rebuild that failed (a later successful start-up ends that).</summary>
        public TimeSpan RegisterTimeout { get; set; }

        /// <summary>How often a registration was refused for a moment and tried again (all Library
        /// objects of the process).</summary>
        public static int RegistrationRefusals { get { return Dispatcher.Refusals; } }

        /// <summary>Under Mono elsewhere than on Windows: end the process without waiting for the
        /// library's threads that delivered notifications (older Mono waits for them forever).
        /// True by default.</summary>
        public static bool ExitWithoutWaitingForLibraryThreads
        {
            get { return MonoExit.Enabled; }
            set { MonoExit.Enabled = value; }
        }

        /// <summary>Also raise the meter codes (PlaybackMeters, RecordMeters) for this object.</summary>
        public bool MeterNotifications
        {
            get { return meters; }
            set
            {
                lock (gate)
                {
                    meters = value;
                    if (Listening) Dispatcher.Sync(this, true, RegisterTimeout);
                }
            }
        }

        internal bool WantsMeters
        {
            get
            {
                if (meters) return true;
                lock (queues) foreach (NotificationQueue q in queues) if (q.Meters) return true;
                return false;
            }
        }

        private bool Listening
        {
            get { lock (queues) return handlers != null || queues.Count > 0; }
        }

        /// <summary>Every notification, raised on the SynchronizationContext or the thread pool. The
        /// first handler registers with the library (retried while the library rebuilds; an
        /// OrvoException when it keeps refusing), the last one removed unregisters.</summary>
        public event EventHandler<NotificationEventArgs> Notification
        {
            add
            {
                lock (gate)
                {
                    CheckOpen();
                    EventHandler<NotificationEventArgs> before = handlers;
                    handlers += value;
                    try { Dispatcher.Sync(this, true, RegisterTimeout); }
                    catch { handlers = before; throw; }
                }
            }
            remove
            {
                lock (gate)
                {
                    handlers -= value;
                    if (!disposed) Dispatcher.Sync(this, Listening, RegisterTimeout);
                }
            }
        }

        /// <summary>A queue that receives every notification from now on.</summary>
        public NotificationQueue OpenQueue(bool meters = false)
        {
            lock (gate)
            {
                CheckOpen();
                var q = new NotificationQueue(this, meters);
                lock (queues) queues.Add(q);
                try { Dispatcher.Sync(this, true, RegisterTimeout); }
                catch
                {
                    lock (queues) queues.Remove(q);
                    throw;
                }
                return q;
            }
        }

        internal void RemoveQueue(NotificationQueue q)
        {
            lock (gate)
            {
                lock (queues) queues.Remove(q);
                if (!disposed)
                {
                    try { Dispatcher.Sync(this, Listening, RegisterTimeout); }
                    catch (OrvoException) { }  // a library that stays unavailable calls nobody
                }
            }
        }

        // On the library's threads: hand on, never wait.
        internal void Deliver(Notification n)
        {
            NotificationQueue[] targets;
            lock (queues) targets = queues.ToArray();
            foreach (NotificationQueue q in targets)
                if (!n.IsMeter || q.Meters) q.Add(n);
            if (handlers == null || (n.IsMeter && !meters)) return;
            SynchronizationContext context = SynchronizationContext;
            if (context != null)
            {
                context.Post(state => Raise((Notification)state), n);
                return;
            }
            lock (pending)
            {
                pending.Enqueue(n);
                if (draining) return;
                draining = true;
            }
            ThreadPool.QueueUserWorkItem(_ => Drain());
        }

        // One thread-pool item at a time, so handlers see the codes in the order they came.
        private void Drain()
        {
            while (true)
            {
                Notification n;
                lock (pending)
                {
                    if (pending.Count == 0)
                    {
                        draining = false;
                        return;
                    }
                    n = pending.Dequeue();
                }
                Raise(n);
            }
        }

        private void Raise(Notification n)
        {
            EventHandler<NotificationEventArgs> h = handlers;
            if (h == null) return;
            foreach (EventHandler<NotificationEventArgs> one in h.GetInvocationList())
            {
                try { one(this, new NotificationEventArgs(n)); }
                catch (Exception e) { ReportHandlerException(e); }
            }
        }

        /// <summary>Where an exception from a Notification handler goes (it does not stop the others);
        /// by default it is written to the trace listeners.</summary>
        public event EventHandler<UnhandledExceptionEventArgs> HandlerException;

        private void ReportHandlerException(Exception e)
        {
            EventHandler<UnhandledExceptionEventArgs> h = HandlerException;
            if (h != null) h(this, new UnhandledExceptionEventArgs(e, false));
            else System.Diagnostics.Trace.TraceError("OrvoComm64 notification handler: " + e);
        }

        /// <summary>Opens and closes every wave output device once.</summary>
        public void Ping() { NativeMethods.orvoPing(); }

        private void CheckOpen()
        {
            if (disposed) throw new ObjectDisposedException("Library");
        }

        /// <summary>Stops this object's notifications; the last Library disposed frees the library.</summary>
        public void Dispose()
        {
            lock (gate)
            {
                if (disposed) return;
                disposed = true;
                handlers = null;
                NotificationQueue[] open;
                lock (queues)
                {
                    open = queues.ToArray();
                    queues.Clear();
                }
                foreach (NotificationQueue q in open) q.Close();
                try { Dispatcher.Sync(this, false, RegisterTimeout); }
                catch (OrvoException) { }
            }
            lock (openGate)
            {
                if (--openCount == 0)
                {
                    Dispatcher.Forget();
                    NativeMethods.orvoFree();
                }
            }
        }

        // ORVOCOMM_LIBRARY names the file on Windows: once loaded, the P/Invoke declarations bind to
        // it by its module name.
        private static void Preload()
        {
            string path = Environment.GetEnvironmentVariable(LibraryEnvironmentVariable);
            if (string.IsNullOrEmpty(path) || !Text.IsWindows) return;
            if (LoadLibraryW(path) == IntPtr.Zero)
                throw new OrvoException("cannot load the OrvoComm64 library " + path + " (" + LibraryEnvironmentVariable +
                                        "): error " + Marshal.GetLastWin32Error(), null);
        }

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, SetLastError = true, ExactSpelling = true)]
        private static extern IntPtr LoadLibraryW(string path);
    }
}
