using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using NUnit.Framework;

namespace OrvoComm64.Tests
{
    // The C# examples, each run as a program of its own on a fresh default machine.
    [TestFixture]
    public class ExampleTests
    {
        private static readonly Dictionary<string, string[]> Cases = new Dictionary<string, string[]> {
            { "Endpoints", new[] { "playback 0: Speakers (Orvo HD Audio), effect Playback1, Active, 4 jacks, wave device 0 selected default",
                                   "record 0: Microphone (Orvo HD Audio), effect Record1" } },
            { "Volume", new[] { "Speakers: volume 26214 of 32767 (80%)", "volume is now 13107", "muted: True", "back to 26214, muted False" } },
            { "Effects", new[] { "width set to -3, reads -3", "equaliser type 2, 7 bands", "band 3 gain 0 -> -4" } },
            { "Presets", new[] { "10 presets, current 1", "applied preset 3", "preset 99: orvoSetPreset(99) failed" } },
            { "Speakers", new[] { "supported Stereo0, Stereo, Quad, Surround51, Surround71 (mask 0x1F)", "mode 7: orvoSetSpeakerMode(7) failed",
                                  "bass management set to 2" } },
            { "Controls", new[] { "Speakers: Loudness, off", "Microphone: Microphone Boost, 10.0 dB (0.0 to 30.0, step 10.0)",
                                  "Microphone Boost set to 30.0 dB" } },
            { "Notify", new[] { "event: PlaybackVolume index 0", "queue: PlaybackVolume index 0; volume now 13107" } },
        };

        private static IEnumerable<string> Names() { return Cases.Keys; }

        [Test]
        public void EveryExampleHasACase()
        {
            var sources = Directory.GetFiles(Path.Combine(Env.Source, "examples", "dotnet"), "*.cs").Select(Path.GetFileNameWithoutExtension);
            CollectionAssert.AreEquivalent(Cases.Keys, sources);
        }

        [TestCaseSource("Names")]
        public void ExampleRuns(string example)
        {
            string dir = Path.Combine(Path.GetTempPath(), "orvo-dotnet-example-" + Guid.NewGuid());
            try
            {
                var env = new Dictionary<string, string> { { "ORVO_SIM_DIR", Path.Combine(dir, "sim") }, { "ORVO_SIM_MACHINE", "default" } };
                Result r = Run.Program("mono", Path.Combine(Env.Examples, example + ".exe"), env);
                Assert.AreEqual(0, r.ExitCode, r.Err);
                foreach (string line in Cases[example]) StringAssert.Contains(line, r.Out);
            }
            finally { if (Directory.Exists(dir)) Directory.Delete(dir, true); }
        }

        [Test]
        public void WithoutTheLibraryAnExampleSaysSoAndFails()
        {
            var env = new Dictionary<string, string> { { "LD_LIBRARY_PATH", Path.GetTempPath() } };
            Result r = Run.Program("mono", Path.Combine(Env.Examples, "Endpoints.exe"), env);
            Assert.AreEqual(1, r.ExitCode, r.Out + r.Err);
            StringAssert.Contains("cannot load the OrvoComm64 library", r.Err);
        }
    }
}
