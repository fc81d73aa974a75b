using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Threading;
using NUnit.Framework;

namespace OrvoComm64.Tests
{
    // The suite runs over one shared simulated machine of its own (bindings/dotnet/run-suite.sh
    // sets ORVO_SIM_DIR and ORVO_SIM_MACHINE=default); orvoctl changes it as another process would.
    internal static class Env
    {
        public static string Source { get { return Environment.GetEnvironmentVariable("ORVO_SOURCE"); } }
        public static string Orvoctl { get { return Environment.GetEnvironmentVariable("ORVOCTL"); } }
        public static string Examples { get { return Environment.GetEnvironmentVariable("ORVO_DOTNET_EXAMPLES"); } }

        private static Dictionary<string, object> api;
        public static Dictionary<string, object> Api
        {
            get
            {
                if (api == null)
                    api = (Dictionary<string, object>)Json.Parse(File.ReadAllText(Path.Combine(Source, "bindings", "api", "orvocomm-api.json")));
                return api;
            }
        }

        public static IEnumerable<Dictionary<string, object>> Items(string key)
        {
            return ((List<object>)Api[key]).Cast<Dictionary<string, object>>();
        }
    }

    internal sealed class Result
    {
        public int ExitCode;
        public string Out, Err;
    }

    internal static class Run
    {
        public static Result Program(string file, string args, IDictionary<string, string> env = null, int timeoutMs = 60000)
        {
            var info = new ProcessStartInfo(file, args)
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            };
            if (env != null)
                foreach (var kv in env)
                {
                    if (kv.Value == null) info.EnvironmentVariables.Remove(kv.Key);
                    else info.EnvironmentVariables[kv.Key] = kv.Value;
                }
            using (Process p = Process.Start(info))
            {
                var err = p.StandardError.ReadToEndAsync();
                string output = p.StandardOutput.ReadToEnd();
                if (!p.WaitForExit(timeoutMs))
                {
                    p.Kill();
                    Assert.Fail(file + " " + args + ": still running after " + timeoutMs + " ms");
                }
                return new Result { ExitCode = p.ExitCode, Out = output, Err = err.Result };
            }
        }

        // Arguments with blanks are quoted as the process start expects.
        public static string Orvoctl(params string[] args)
        {
            string line = string.Join(" ", args.Select(a => a.Contains(" ") ? "\"" + a + "\"" : a));
            Result r = Program(Env.Orvoctl, line);
            Assert.AreEqual(0, r.ExitCode, "orvoctl " + line + ": " + r.Err);
            return r.Out;
        }
    }

    // Notifications handed to a handler, waited for with a monitor and a time-out.
    internal sealed class Recorder
    {
        private readonly List<NotificationEventArgs> items = new List<NotificationEventArgs>();
        public readonly List<Thread> Threads = new List<Thread>();
        public readonly List<bool> OnPool = new List<bool>();
        public readonly List<SynchronizationContext> Contexts = new List<SynchronizationContext>();

        public void Handler(object sender, NotificationEventArgs e)
        {
            lock (items)
            {
                items.Add(e);
                Threads.Add(Thread.CurrentThread);
                OnPool.Add(Thread.CurrentThread.IsThreadPoolThread);
                Contexts.Add(SynchronizationContext.Current);
                Monitor.PulseAll(items);
            }
        }

        public NotificationEventArgs WaitFor(NotifyCode code, uint? index = null, int timeoutMs = 10000)
        {
            DateTime deadline = DateTime.UtcNow.AddMilliseconds(timeoutMs);
            lock (items)
            {
                while (true)
                {
                    NotificationEventArgs found = items.FirstOrDefault(n => n.Code == code && (!index.HasValue || n.Index == index.Value));
                    if (found != null) return found;
                    TimeSpan left = deadline - DateTime.UtcNow;
                    if (left <= TimeSpan.Zero || !Monitor.Wait(items, left))
                    {
                        found = items.FirstOrDefault(n => n.Code == code && (!index.HasValue || n.Index == index.Value));
                        if (found != null) return found;
                        Assert.Fail("no " + code + " within " + timeoutMs + " ms; had " + string.Join(", ", items.Select(n => n.Notification.ToString())));
                    }
                }
            }
        }

        public List<Notification> All { get { lock (items) return items.Select(n => n.Notification).ToList(); } }
    }

    // A SynchronizationContext with a thread of its own, as a UI thread would be.
    internal sealed class ThreadContext : SynchronizationContext, IDisposable
    {
        private readonly Queue<KeyValuePair<SendOrPostCallback, object>> work = new Queue<KeyValuePair<SendOrPostCallback, object>>();
        private readonly Thread thread;
        private bool stop;
        public int Posts;

        public ThreadContext()
        {
            thread = new Thread(Loop) { IsBackground = true, Name = "test UI thread" };
            thread.Start();
        }

        public Thread Thread { get { return thread; } }

        public override void Post(SendOrPostCallback d, object state)
        {
            lock (work)
            {
                ++Posts;
                work.Enqueue(new KeyValuePair<SendOrPostCallback, object>(d, state));
                Monitor.PulseAll(work);
            }
        }

        public override void Send(SendOrPostCallback d, object state) { throw new NotSupportedException(); }

        private void Loop()
        {
            SetSynchronizationContext(this);
            while (true)
            {
                KeyValuePair<SendOrPostCallback, object> item;
                lock (work)
                {
                    while (work.Count == 0 && !stop) Monitor.Wait(work);
                    if (stop) return;
                    item = work.Dequeue();
                }
                item.Key(item.Value);
            }
        }

        public void Dispose()
        {
            lock (work)
            {
                stop = true;
                Monitor.PulseAll(work);
            }
            thread.Join(5000);
        }
    }

    internal static class Ids
    {
        public const string Speakers = "{0.0.0.00000000}.{5c0e8f3a-41b2-4d6e-9a27-3f1b6c8d2e01}";
        public const string Headphones = "{0.0.0.00000000}.{9d4a7b21-c3e5-4f80-b16d-2a5e7c9f0b12}";
        public const string Microphone = "{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}";
    }

    // An endpoint plugged in by another process for a using block; both changes waited for.
    internal sealed class AddedEndpoint : IDisposable
    {
        private readonly Library lib;
        public readonly string Id;
        public readonly Endpoint Endpoint;

        public AddedEndpoint(Library lib, string name, string id)
        {
            this.lib = lib;
            Id = id;
            using (NotificationQueue q = lib.OpenQueue())
            {
                Run.Orvoctl("sim", "add", "playback", name, "--id", id);
                // An id in neither table rebuilds both, playback first; the library is unavailable
                // again during the second rebuild.
                Assert.IsNotNull(q.WaitFor(NotifyCode.PlaybackReinit, null, TimeSpan.FromSeconds(10)));
                Assert.IsNotNull(q.WaitFor(NotifyCode.RecordReinit, null, TimeSpan.FromSeconds(10)));
            }
            Endpoint = lib.Playback.Find(id);
        }

        public void Dispose()
        {
            using (NotificationQueue q = lib.OpenQueue())
            {
                Run.Orvoctl("sim", "remove", Id);
                Assert.IsNotNull(q.WaitFor(NotifyCode.PlaybackReinit, null, TimeSpan.FromSeconds(10)));
            }
        }
    }
}
