using System;
using System.Collections.Generic;
using System.Linq;
using NUnit.Framework;

namespace OrvoComm64.Tests
{
    // The managed layer on the default simulated machine.
    [TestFixture]
    public class LibraryTests
    {
        private Library lib;

        [SetUp]
        public void Open() { lib = new Library(); }

        [TearDown]
        public void Close() { lib.Dispose(); }

        [Test]
        public void EndpointsOfTheDefaultMachine()
        {
            var cases = new[] {
                Tuple.Create(lib.Playback, Ids.Speakers, "Speakers", "Orvo HD Audio", EffectKind.Playback1),
                Tuple.Create(lib.Playback, Ids.Headphones, "Headphones", "Orvo USB Audio", EffectKind.Playback2),
                Tuple.Create(lib.Record, Ids.Microphone, "Microphone", "Orvo HD Audio", EffectKind.Record1),
            };
            foreach (var c in cases)
            {
                Endpoint e = c.Item1.Find(c.Item2);
                Assert.AreEqual(c.Item3, e.Name);
                Assert.AreEqual(c.Item4, e.Adapter);
                Assert.AreEqual(c.Item5, e.EffectKind);
                Assert.AreEqual(DeviceState.Active, e.State);
            }
            CollectionAssert.AreEqual(new[] { "Speakers", "Headphones" }, lib.Playback.Select(e => e.Name));
            Assert.AreEqual(lib.Playback.Find(Ids.Speakers), lib.Playback.Default);
            Assert.AreEqual(lib.Playback.Find(Ids.Speakers), lib.Playback.Find(Ids.Speakers.ToUpperInvariant()));
            Assert.Throws<OrvoException>(() => lib.Playback.Find(Ids.Microphone));
            Assert.Throws<ArgumentOutOfRangeException>(() => { var e = lib.Playback[2]; });
            CollectionAssert.AreEqual(new uint?[] { 0, 1 }, lib.Playback.Select(e => e.WaveDevice));
        }

        internal static readonly object[] Names = {
            new object[] { "Lautsprecher K\u00fcche", "Lautsprecher K\u00fcche" },  // Latin-1 letters are one byte each
            new object[] { "\u03a9 Studio", "? Studio" },                         // outside the code page: the library's '?'
            new object[] { new string('x', 126) + "\u00e9", new string('x', 126) + "\u00e9" },  // exactly fills the first buffer
            new object[] { new string('n', 128), new string('n', 128) },           // one past it
            new object[] { string.Concat(Enumerable.Repeat("long ", 60)), string.Concat(Enumerable.Repeat("long ", 60)) },
        };

        [TestCaseSource("Names")]
        public void NamesReadWholeWhateverTheirLength(string name, string expected)
        {
            using (var added = new AddedEndpoint(lib, name, "{0.0.0.00000000}.{names-test}"))
                Assert.AreEqual(expected, added.Endpoint.Name);
        }

        [TestCase("{0.0.0.00000000}.{k\u00fcche-1}")]
        [TestCase("{0.0.0.00000000}.{\u30b9\u30d4\u30fc\u30ab\u30fc}")]
        [TestCase("{0.0.0.00000000}.{speaker-\ud83d\udd0a}")]
        public void IdsWithNonAsciiCharactersFindTheirEndpoint(string id)
        {
            using (var added = new AddedEndpoint(lib, "Kitchen", id))
            {
                Assert.AreEqual("Kitchen", added.Endpoint.Name);
                Assert.AreEqual(added.Endpoint, lib.Playback.Find(id));
                Assert.Throws<OrvoException>(() => lib.Playback.Find(id.Substring(0, id.Length - 2) + "}"));
            }
        }

        [Test]
        public void EverySettingRoundTripsSigned()
        {
            foreach (string name in Settings.Names)
            {
                var p = typeof(Settings).GetProperty(name);
                foreach (int v in new[] { 25, int.MinValue, int.MaxValue, -3 })
                {
                    p.SetValue(lib.Settings, v, null);
                    Assert.AreEqual(v, p.GetValue(lib.Settings, null), name);
                }
                p.SetValue(lib.Settings, 0, null);
            }
            lib.Settings.CenterLevel = -6;
            StringAssert.Contains("\"center-level\":-6", Run.Orvoctl("get", "--json"));  // committed signed
            lib.Settings.CenterLevel = 0;
        }

        [Test]
        public void ASettingWhoseBitsAreOrvoErrorCannotBeToldFromAFailure()
        {
            lib.Settings.Width = unchecked((int)NativeMethods.OrvoError);
            Assert.Throws<OrvoException>(() => { int w = lib.Settings.Width; });
            lib.Settings.Width = 0;
        }

        // Each report of a change is a notification, and one change may come as several reports:
        // wait for notifications of this code until the getter shows the value.
        private static void WaitUntil(NotificationQueue q, NotifyCode code, Endpoint e, Func<bool> done)
        {
            DateTime end = DateTime.UtcNow.AddSeconds(10);
            while (!done())
                if (q.WaitFor(code, (uint)e.Index, end - DateTime.UtcNow) == null)
                {
                    Assert.IsTrue(done(), "no " + code + " brought the value within 10 s");
                    return;
                }
        }

        [Test]
        public void VolumeMuteAndChannelsReadBackAfterThePlatformReports()
        {
            Endpoint e = lib.Playback.Find(Ids.Headphones);
            int before = e.Volume;
            try
            {
                using (NotificationQueue q = lib.OpenQueue())
                {
                    e.Volume = 1000;
                    WaitUntil(q, NotifyCode.PlaybackVolume, e, () => e.Volume == 1000);
                    e.Channels[1] = 30000;
                    WaitUntil(q, NotifyCode.PlaybackVolume, e, () => e.Channels[1] == 30000);
                    Assert.AreEqual(2, e.Channels.Count);
                    e.Mute = true;
                    WaitUntil(q, NotifyCode.PlaybackMute, e, () => e.Mute);
                    e.Mute = false;
                    WaitUntil(q, NotifyCode.PlaybackMute, e, () => !e.Mute);
                }
            }
            finally { e.Volume = before; }
            Assert.Throws<ArgumentOutOfRangeException>(() => { int v = e.Channels[2]; });
        }

        [Test]
        public void JacksAndTheSpeakerModesTheyAllow()
        {
            Endpoint speakers = lib.Playback.Find(Ids.Speakers), headphones = lib.Playback.Find(Ids.Headphones);
            Assert.AreEqual(4, speakers.Jacks.Count);
            Jack j = headphones.Jacks.Single();
            Assert.AreEqual(3u, j.ChannelMapping);
            Assert.AreEqual(0xFF00u, j.Color);
            Assert.IsTrue(j.IsConnected);
            try
            {
                CollectionAssert.AreEqual(Enum.GetValues(typeof(SpeakerMode)), lib.Speakers.Supported);
                headphones.Select();
                Assert.AreEqual(headphones, lib.Playback.Selected);
                CollectionAssert.AreEqual(new[] { SpeakerMode.Stereo0, SpeakerMode.Stereo }, lib.Speakers.Supported);
                Assert.Throws<OrvoException>(() => lib.Speakers.Mode = SpeakerMode.Quad);
                lib.Speakers.Mode = SpeakerMode.Stereo;
            }
            finally { lib.Playback.Selected = speakers; }
        }

        [Test]
        public void ControlsWithTheirTypesRangesAndSignedValues()
        {
            Control loudness = lib.Playback.Find(Ids.Speakers).Controls.Single();
            IList<Control> mic = lib.Record.Find(Ids.Microphone).Controls;
            var cases = new[] {
                Tuple.Create(loudness, "Loudness", ControlType.Loudness, 0, 1, 1),
                Tuple.Create(mic[0], "Automatic Gain Control", ControlType.AutomaticGain, 0, 1, 1),
                Tuple.Create(mic[1], "Microphone Boost", ControlType.VolumeStage, 0, 300, 100),
            };
            foreach (var c in cases)
            {
                Assert.AreEqual(c.Item2, c.Item1.Name);
                Assert.AreEqual(c.Item3, c.Item1.Type);
                Assert.AreEqual(new[] { c.Item4, c.Item5, c.Item6 }, new[] { c.Item1.Minimum, c.Item1.Maximum, c.Item1.Step });
            }
            int before = mic[1].Value;
            try
            {
                mic[1].Value = 200;
                Assert.AreEqual(200, mic[1].Value);
            }
            finally { mic[1].Value = before; }
        }

        [Test]
        public void EqualiserPresetsAndBassManagement()
        {
            Assert.AreEqual(2u, lib.Equaliser.Type);
            Assert.AreEqual(7, lib.Equaliser.Count);
            Band band = lib.Equaliser[3];
            int gain = band.Gain;
            band.Gain = -12;
            Assert.AreEqual(-12, lib.Equaliser[3].Gain);
            band.Gain = gain;

            Assert.AreEqual(10, lib.Presets.Count);
            lib.Presets.Apply(3);
            Assert.AreEqual(3, lib.Presets.Current);
            var applied = lib.Settings.ToDictionary();
            lib.Settings.Width = applied["Width"] + 7;
            lib.Presets.Save();
            lib.Presets.Current = 2;
            lib.Presets.Current = 3;
            Assert.AreEqual(applied["Width"] + 7, lib.Settings.Width);
            lib.Presets.Reset();
            CollectionAssert.AreEquivalent(applied, lib.Settings.ToDictionary());
            Assert.Throws<OrvoException>(() => lib.Presets.Apply(12));
            lib.Presets.Apply(1);

            int bass = lib.Speakers.BassManagement;
            lib.Speakers.BassManagement = 2;
            Assert.AreEqual(2, lib.Speakers.BassManagement);
            lib.Speakers.BassManagement = bass;
        }

        [Test]
        public void DeviceStatesAsTheLibraryReportsThem()
        {
            var cases = new[] { Tuple.Create("unplug", DeviceState.Unplugged), Tuple.Create("disable", DeviceState.Disabled),
                                Tuple.Create("plug", DeviceState.Active) };
            foreach (var c in cases)
            {
                using (NotificationQueue q = lib.OpenQueue())
                {
                    Run.Orvoctl("sim", c.Item1, Ids.Headphones);
                    Notification? n = q.WaitFor(NotifyCode.PlaybackReinit, null, TimeSpan.FromSeconds(10));
                    Assert.IsNotNull(n, c.Item1);
                    Assert.AreEqual(1u, n.Value.Index);  // Speakers stays selected
                }
                Assert.AreEqual(c.Item2, lib.Playback.Find(Ids.Headphones).State);
            }
        }

        [Test]
        public void StatusRecordsPublishedByTheProcessor()
        {
            Endpoint e = lib.Playback.Find(Ids.Speakers);
            using (NotificationQueue q = lib.OpenQueue())
            {
                Run.Orvoctl("sim", "status", Ids.Speakers, "--levels", "1,2,3,4,5,6,7,-8", "--state", "5", "--value", "9");
                Assert.IsNotNull(q.WaitFor(NotifyCode.ProcessingState, (uint)e.Index, TimeSpan.FromSeconds(10)));
            }
            CollectionAssert.AreEqual(new uint[] { 1, 2, 3, 4, 5, 6, 7, unchecked((uint)-8) }, e.Levels);
            uint state, value;
            e.GetProcessing(out state, out value);
            Assert.AreEqual(5u, state);
            Assert.AreEqual(9u, value);
            byte[] a, b;
            e.GetMeters(out a, out b);
            Assert.AreEqual(136, a.Length);
            Assert.AreEqual(296, b.Length);
            Assert.Throws<InvalidOperationException>(() => lib.Record[0].GetProcessing(out state, out value));
            Run.Orvoctl("sim", "status", Ids.Speakers, "--state", "1");
        }

        [Test]
        public void AfterTheLastDisposeEveryCallRaisesOrvoException()
        {
            using (var inner = new Library())
                Assert.AreEqual(2, inner.Playback.Count);
            Assert.AreEqual(2, lib.Playback.Count);  // still started: lib is open
            lib.Dispose();
            var ex = Assert.Throws<OrvoException>(() => { int w = lib.Settings.Width; });
            Assert.AreEqual("orvoGetWidth", ex.Function);
            Assert.Throws<OrvoException>(() => { int c = lib.Playback.Count; });
            lib = new Library();
            Assert.AreEqual(2, lib.Playback.Count);
        }
    }
}
