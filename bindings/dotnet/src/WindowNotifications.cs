using System;
using System.Runtime.InteropServices;

namespace OrvoComm64
{
    /// <summary>Notifications as window messages, for a window procedure of a WinForms or WPF
    /// window: the library posts (message, code as WPARAM, index as LPARAM) to the window, and the
    /// window procedure hands each message to HandleMessage, which raises Notification on the
    /// window's own thread. A registered Notification handler of a Library takes precedence: while
    /// one is registered the window receives nothing.
    /// <code>
    /// // WinForms: in the Form
    /// protected override void WndProc(ref Message m)
    /// {
    ///     if (notifications == null || !notifications.HandleMessage(m.Msg, m.WParam, m.LParam)) base.WndProc(ref m);
    /// }
    /// // WPF: once the window has a handle
    /// var source = HwndSource.FromHwnd(new WindowInteropHelper(window).Handle);
    /// notifications = new WindowNotifications(source.Handle);
    /// source.AddHook((IntPtr h, int msg, IntPtr w, IntPtr l, ref bool handled) =>
    /// {
    ///     handled = notifications.HandleMessage(msg, w, l);
    ///     return IntPtr.Zero;
    /// });
    /// </code></summary>
    public sealed class WindowNotifications : IDisposable
    {
        /// <summary>The name of the message registered on Windows (RegisterWindowMessage).</summary>
        public const string MessageName = "OrvoComm64.Notification";

        // WM_APP + 0x0D0, where no registered message can be had.
        private const uint FallbackMessage = 0x8000 + 0x0D0;

        private bool registered;

        /// <param name="window">The window's handle (Form.Handle, or HwndSource.Handle).</param>
        /// <param name="message">The message number to post; 0 registers <see cref="MessageName"/>.</param>
        /// <param name="meters">Also post the meter codes.</param>
        /// <param name="registerTimeout">How long a refused registration is tried again; default 3 s.</param>
        public WindowNotifications(IntPtr window, uint message = 0, bool meters = false, TimeSpan? registerTimeout = null)
        {
            if (window == IntPtr.Zero) throw new ArgumentException("a window handle is needed", "window");
            Window = window;
            Message = message != 0 ? message : RegisteredMessage();
            Retry.Refused(() => NativeMethods.orvoRegisterNotificationWindow(window, Message, meters ? 1 : 0),
                          registerTimeout ?? TimeSpan.FromSeconds(3), "orvoRegisterNotificationWindow");
            registered = true;
        }

        public IntPtr Window { get; private set; }
        public uint Message { get; private set; }

        /// <summary>Raised by HandleMessage, on the thread of the window procedure.</summary>
        public event EventHandler<NotificationEventArgs> Notification;

        /// <summary>True when the message was a notification (then Notification was raised).</summary>
        public bool HandleMessage(int message, IntPtr wParam, IntPtr lParam)
        {
            if (unchecked((uint)message) != Message) return false;
            var n = new Notification((NotifyCode)unchecked((uint)wParam.ToInt64()), unchecked((uint)lParam.ToInt64()));
            EventHandler<NotificationEventArgs> h = Notification;
            if (h != null) h(this, new NotificationEventArgs(n));
            return true;
        }

        public void Dispose()
        {
            if (!registered) return;
            registered = false;
            NativeMethods.orvoUnregisterNotificationWindow();
        }

        private static uint RegisteredMessage()
        {
            if (!Text.IsWindows) return FallbackMessage;
            uint m = RegisterWindowMessageW(MessageName);
            return m != 0 ? m : FallbackMessage;
        }

        [DllImport("user32.dll", CharSet = CharSet.Unicode, ExactSpelling = true)]
        private static extern uint RegisterWindowMessageW(string name);
    }
}
