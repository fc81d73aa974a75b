using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace OrvoComm64.Tests
{
    // Enough of a JSON reader for the interface description: objects become dictionaries,
    // arrays lists, numbers long, and the rest strings, booleans and null.
    internal static class Json
    {
        public static object Parse(string text)
        {
            int at = 0;
            object value = Value(text, ref at);
            Space(text, ref at);
            if (at != text.Length) throw new FormatException("text after the value at " + at);
            return value;
        }

        private static void Space(string s, ref int at)
        {
            while (at < s.Length && char.IsWhiteSpace(s[at])) ++at;
        }

        private static object Value(string s, ref int at)
        {
            Space(s, ref at);
            char c = s[at];
            if (c == '{')
            {
                var o = new Dictionary<string, object>();
                ++at;
                Space(s, ref at);
                if (s[at] == '}') { ++at; return o; }
                while (true)
                {
                    Space(s, ref at);
                    string key = Str(s, ref at);
                    Space(s, ref at);
                    Expect(s, ref at, ':');
                    o[key] = Value(s, ref at);
                    Space(s, ref at);
                    if (s[at] == ',') { ++at; continue; }
                    Expect(s, ref at, '}');
                    return o;
                }
            }
            if (c == '[')
            {
                var a = new List<object>();
                ++at;
                Space(s, ref at);
                if (s[at] == ']') { ++at; return a; }
                while (true)
                {
                    a.Add(Value(s, ref at));
                    Space(s, ref at);
                    if (s[at] == ',') { ++at; continue; }
                    Expect(s, ref at, ']');
                    return a;
                }
            }
            if (c == '"') return Str(s, ref at);
            if (s.Substring(at).StartsWith("true")) { at += 4; return true; }
            if (s.Substring(at).StartsWith("false")) { at += 5; return false; }
            if (s.Substring(at).StartsWith("null")) { at += 4; return null; }
            int start = at;
            while (at < s.Length && "+-0123456789.eE".IndexOf(s[at]) >= 0) ++at;
            return long.Parse(s.Substring(start, at - start), CultureInfo.InvariantCulture);
        }

        private static void Expect(string s, ref int at, char c)
        {
            if (s[at] != c) throw new FormatException("expected '" + c + "' at " + at);
            ++at;
        }

        private static string Str(string s, ref int at)
        {
            Expect(s, ref at, '"');
            var sb = new StringBuilder();
            while (s[at] != '"')
            {
                char c = s[at++];
                if (c != '\\') { sb.Append(c); continue; }
                char e = s[at++];
                switch (e)
                {
                    case 'n': sb.Append('\n'); break;
                    case 't': sb.Append('\t'); break;
                    case 'u': sb.Append((char)int.Parse(s.Substring(at, 4), NumberStyles.HexNumber)); at += 4; break;
                    default: sb.Append(e); break;
                }
            }
            ++at;
            return sb.ToString();
        }
    }
}
