using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace OrvoComm64.Tests
{
    // NativeMethods against the description of the interface, and every export called through it.
    [TestFixture]
    public class ApiTests
    {
        // Registered by the call of every export: the library may still call it after it was
        // unregistered, so it lives as long as the process.
        internal static NotifyCallback Registered;

        private static MethodInfo Declared(string name)
        {
            return typeof(NativeMethods).GetMethod(name, BindingFlags.Public | BindingFlags.Static);
        }

        private static Type Expected(Dictionary<string, object> arg)
        {
            switch ((string)arg["type"])
            {
                case "int32": return typeof(int);
                case "uint32": return typeof(uint);
                case "int32*": return typeof(int).MakeByRefType();
                case "uint32*": return typeof(uint).MakeByRefType();
                case "char*":
                case "uint8*": return typeof(byte[]);
                case "utf16*": return typeof(string);
                case "pointer":
                case "window": return typeof(IntPtr);
                case "callback": return typeof(NotifyCallback);
            }
            throw new ArgumentException("no type for " + arg["type"]);
        }

        [Test]
        public void EveryExportIsDeclaredWithItsExactSignature()
        {
            var described = Env.Items("exports").ToList();
            var declared = typeof(NativeMethods).GetMethods(BindingFlags.Public | BindingFlags.Static)
                .Where(m => m.GetCustomAttributes(typeof(DllImportAttribute), false).Length > 0).ToList();
            CollectionAssert.AreEquivalent(described.Select(e => (string)e["name"]), declared.Select(m => m.Name));
            Assert.AreEqual(121, declared.Count);
            foreach (var e in described)
            {
                string name = (string)e["name"];
                MethodInfo m = Declared(name);
                var import = (DllImportAttribute)m.GetCustomAttributes(typeof(DllImportAttribute), false)[0];
                Assert.AreEqual(CallingConvention.Cdecl, import.CallingConvention, name);
                Assert.AreEqual(NativeMethods.LibraryName, import.Value, name);
                Assert.IsTrue(import.ExactSpelling, name);
                string result = (string)((Dictionary<string, object>)e["result"])["type"];
                Assert.AreEqual(result == "void" ? typeof(void) : typeof(uint), m.ReturnType, name);
                var args = ((List<object>)e["args"]).Cast<Dictionary<string, object>>().ToList();
                ParameterInfo[] ps = m.GetParameters();
                Assert.AreEqual(args.Count, ps.Length, name);
                for (int i = 0; i < ps.Length; ++i)
                {
                    Assert.AreEqual(Expected(args[i]), ps[i].ParameterType, name + " " + ps[i].Name);
                    Assert.AreEqual(args[i]["name"], ps[i].Name, name);
                    if ((string)args[i]["type"] == "utf16*")
                    {
                        var marshal = (MarshalAsAttribute)ps[i].GetCustomAttributes(typeof(MarshalAsAttribute), false).Single();
                        Assert.AreEqual(UnmanagedType.LPWStr, marshal.Value, name);
                    }
                    if ((string)args[i]["type"] == "uint32*" || (string)args[i]["type"] == "int32*")
                        Assert.AreEqual((string)args[i]["direction"] == "out", ps[i].IsOut, name + " " + ps[i].Name);
                }
            }
            var cb = (UnmanagedFunctionPointerAttribute)typeof(NotifyCallback).GetCustomAttributes(typeof(UnmanagedFunctionPointerAttribute), false).Single();
            Assert.AreEqual(CallingConvention.Cdecl, cb.CallingConvention);
            CollectionAssert.AreEqual(new[] { typeof(IntPtr), typeof(uint), typeof(uint) },
                                      typeof(NotifyCallback).GetMethod("Invoke").GetParameters().Select(p => p.ParameterType));
        }

        [Test]
        public void EnumerationsCarryTheDescribedNumbers()
        {
            var groups = new[] {
                Tuple.Create(typeof(NotifyCode), "notifications", "code"), Tuple.Create(typeof(EffectKind), "effectKinds", "value"),
                Tuple.Create(typeof(DeviceState), "deviceStates", "value"), Tuple.Create(typeof(SpeakerMode), "speakerModes", "value"),
                Tuple.Create(typeof(ControlType), "controlTypes", "value"),
            };
            foreach (var g in groups)
            {
                var want = Env.Items(g.Item2).ToDictionary(i => ((string)i["name"]).Replace("_", "").ToLowerInvariant(), i => (long)i[g.Item3]);
                var have = Enum.GetValues(g.Item1).Cast<object>().ToDictionary(v => v.ToString().ToLowerInvariant(), v => Convert.ToInt64(v));
                CollectionAssert.AreEquivalent(want, have, g.Item2);
            }
            Assert.AreEqual((string)((Dictionary<string, object>)Env.Api["library"])["version"], NativeMethods.InterfaceVersion);
            Assert.AreEqual(new Version(NativeMethods.InterfaceVersion + ".0"), typeof(Library).Assembly.GetName().Version);
        }

        [Test]
        public void TheSettingsAreTheDescribedOnes()
        {
            CollectionAssert.AreEqual(((List<object>)Env.Api["settings"]).Cast<string>(), Settings.Names);
            foreach (string name in Settings.Names)
                Assert.AreEqual(typeof(int), typeof(Settings).GetProperty(name).PropertyType, name);
        }

        // Arguments that make a call valid on the default machine: endpoint 0, control 0, band 3,
        // jack 0, a value for setters, a buffer for every pointer.
        private static object[] Arguments(Dictionary<string, object> e)
        {
            var args = new List<object>();
            foreach (var a in ((List<object>)e["args"]).Cast<Dictionary<string, object>>())
            {
                string name = (string)a["name"];
                switch ((string)a["type"])
                {
                    case "int32":
                    case "uint32":
                        int v = name == "band" ? 3 : name == "level" ? 7 : name == "preset" ? 1 : name == "mode" ? 4 : name == "message" ? 0x8001 : 0;
                        args.Add((string)a["type"] == "int32" ? (object)v : (object)(uint)v);
                        break;
                    case "int32*": args.Add(256); break;
                    case "uint32*": args.Add(NativeMethods.OrvoError); break;
                    case "char*": args.Add(new byte[256]); break;
                    case "uint8*": args.Add(new byte[(long)a["bytes"]]); break;
                    case "utf16*": args.Add(e["name"].ToString().Contains("Record") ? Ids.Microphone : Ids.Speakers); break;
                    case "callback": args.Add((NotifyCallback)((c, code, index) => { })); break;
                    case "window": args.Add(new IntPtr(0x1234)); break;
                    case "pointer": args.Add(IntPtr.Zero); break;
                    default: Assert.Fail("no argument for " + a["type"]); break;
                }
            }
            return args.ToArray();
        }

        [Test]
        public void EveryExportAnswersThroughNativeMethods()
        {
            using (var lib = new Library())
            {
                foreach (var e in Env.Items("exports"))
                {
                    string name = (string)e["name"];
                    if (name == "orvoInit" || name == "orvoFree") continue;
                    object[] args = Arguments(e);
                    if (name == "orvoRegisterNotificationCallback") Registered = (NotifyCallback)args[0];
                    object r = Declared(name).Invoke(null, args);
                    var result = (Dictionary<string, object>)e["result"];
                    if ((string)result["type"] == "void") Assert.IsNull(r, name);
                    else if (result.ContainsKey("fixed")) Assert.AreEqual((uint)(long)result["fixed"], (uint)r, name);
                    else Assert.AreNotEqual(NativeMethods.OrvoError, (uint)r, name + " returned ORVO_ERROR");
                }
                Assert.AreEqual(0u, NativeMethods.orvoUnregisterNotificationCallback());
                Assert.AreEqual(0u, NativeMethods.orvoUnregisterNotificationWindow());
            }
        }

        [Test]
        public void IntegerArgumentsReachTheLibraryAsGiven()
        {
            string trace = Path.Combine(Path.GetTempPath(), "orvo-dotnet-trace-" + Guid.NewGuid() + ".txt");
            var expected = new List<string>();
            Run.Orvoctl("trace", "on");
            try
            {
                using (var lib = new Library())
                {
                    NativeMethods.orvoInit();  // the trace switch is read here
                    Environment.SetEnvironmentVariable("ORVO_SIM_TRACE", trace);
                    try
                    {
                        foreach (var e in Env.Items("exports").Where(x => (string)x["trace"] == "name-and-arguments"))
                        {
                            var args = ((List<object>)e["args"]).Cast<Dictionary<string, object>>()
                                .Select((a, i) => (string)a["name"] == "index" ? 99 : -7 - 1000 * i).ToArray();
                            Declared((string)e["name"]).Invoke(null, args.Cast<object>().ToArray());
                            expected.Add(e["name"] + "(" + string.Join(",", args) + ")");
                        }
                    }
                    finally { Environment.SetEnvironmentVariable("ORVO_SIM_TRACE", null); }
                }
            }
            finally { Run.Orvoctl("trace", "off"); }
            var lines = File.ReadAllLines(trace).Where(l => !l.StartsWith("orvoGetSupportedSpeakerModes")).ToList();
            File.Delete(trace);
            CollectionAssert.IsNotEmpty(expected);
            CollectionAssert.AreEqual(expected, lines);
        }
    }
}
