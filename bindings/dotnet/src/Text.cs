using System;
using System.Runtime.InteropServices;
using System.Text;

namespace OrvoComm64
{
    /// <summary>Names as the library writes them: 8-bit text in the system's ANSI code page on
    /// Windows; on the Linux build's simulated machine each byte is the UTF-16 unit below 256.</summary>
    internal static class Text
    {
        internal static readonly bool IsWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        internal delegate uint Reader(ref int size, byte[] buffer);

        // The library reports a buffer too small as ORVO_ERROR with the name's length in UTF-16
        // units, and cuts a name whose converted bytes do not fit: a text that fills the buffer is
        // read again with more room.
        internal static string Read(Reader read, string function, params object[] args)
        {
            int size = 128;
            while (true)
            {
                byte[] buffer = new byte[size];
                int given = size;
                if (read(ref given, buffer) == NativeMethods.OrvoError)
                {
                    if (given > size - 1)
                    {
                        size = Math.Max(size * 2, given * 4 + 1);
                        continue;
                    }
                    throw Checked.Failed(function, args);
                }
                int length = Array.IndexOf(buffer, (byte)0);
                if (length < 0) length = size;
                if (length < size - 1 || size >= (1 << 20)) return Decode(buffer, length);
                size *= 2;
            }
        }

        internal static string Decode(byte[] bytes, int length)
        {
            if (length == 0) return string.Empty;
            if (IsWindows)
            {
                int chars = MultiByteToWideChar(0, 0, bytes, length, null, 0);
                char[] text = new char[chars];
                MultiByteToWideChar(0, 0, bytes, length, text, chars);
                return new string(text);
            }
            StringBuilder sb = new StringBuilder(length);
            for (int i = 0; i < length; ++i) sb.Append((char)bytes[i]);
            return sb.ToString();
        }

        [DllImport("kernel32.dll", ExactSpelling = true)]
        private static extern int MultiByteToWideChar(uint codePage, uint flags, byte[] bytes, int byteCount,
                                                      [Out] char[] chars, int charCount);
    }
}
