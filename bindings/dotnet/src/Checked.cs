using System;
using System.Globalization;

namespace OrvoComm64
{
    /// <summary>A call of the native library failed: it returned ORVO_ERROR (the library tells no
    /// cause), or the library could not be used at all.</summary>
    public class OrvoException : Exception
    {
        public OrvoException(string message, string function) : base(message) { Function = function; }

        /// <summary>The export that failed, when there is one.</summary>
        public string Function { get; private set; }
    }

    /// <summary>Turns 32-bit results into values and exceptions. The overloads without an array
    /// keep a getter that succeeds free of allocations; the message is made only on failure.</summary>
    internal static class Checked
    {
        internal static OrvoException Failed(string function, params object[] args)
        {
            string[] shown = new string[args.Length];
            for (int i = 0; i < args.Length; ++i) shown[i] = Convert.ToString(args[i], CultureInfo.InvariantCulture);
            return new OrvoException(function + "(" + string.Join(", ", shown) + ") failed (ORVO_ERROR)", function);
        }

        internal static uint Unsigned(uint result, string function)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function);
            return result;
        }

        internal static uint Unsigned(uint result, string function, int a)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function, a);
            return result;
        }

        internal static uint Unsigned(uint result, string function, int a, int b)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function, a, b);
            return result;
        }

        // The word a setter stored, signed as it was given.
        internal static int Signed(uint result, string function)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function);
            return unchecked((int)result);
        }

        internal static int Signed(uint result, string function, int a)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function, a);
            return unchecked((int)result);
        }

        internal static int Signed(uint result, string function, int a, int b)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function, a, b);
            return unchecked((int)result);
        }

        internal static void Status(uint result, string function)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function);
        }

        internal static void Status(uint result, string function, int a)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function, a);
        }

        internal static void Status(uint result, string function, int a, int b)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function, a, b);
        }

        internal static void Status(uint result, string function, int a, int b, int c)
        {
            if (result == NativeMethods.OrvoError) throw Failed(function, a, b, c);
        }
    }
}
