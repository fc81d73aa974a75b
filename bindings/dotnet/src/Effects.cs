using System;
using System.Collections;
using System.Collections.Generic;

namespace OrvoComm64
{
    /// <summary>The effect settings of the selected playback endpoint as properties with signed
    /// values (the properties are generated from the interface's description). Setting one commits
    /// it: other processes receive its code, this one does not.</summary>
    public sealed partial class Settings
    {
        internal Settings() { }

        /// <summary>Every setting by its property name.</summary>
        public IDictionary<string, int> ToDictionary()
        {
            var all = new Dictionary<string, int>();
            foreach (string name in Names) all[name] = (int)typeof(Settings).GetProperty(name).GetValue(this, null);
            return all;
        }
    }

    /// <summary>One band of the user equaliser: Freq, Q and Gain (signed, the processor's units).</summary>
    public sealed class Band
    {
        internal Band(int band) { Number = band; }

        public int Number { get; private set; }

        public int Freq
        {
            get { return Checked.Signed(NativeMethods.orvoGetUserEQBandFreq(Number), "orvoGetUserEQBandFreq", Number); }
            set { Checked.Status(NativeMethods.orvoSetUserEQBandFreq(Number, value), "orvoSetUserEQBandFreq", Number, value); }
        }

        public int Q
        {
            get { return Checked.Signed(NativeMethods.orvoGetUserEQBandQ(Number), "orvoGetUserEQBandQ", Number); }
            set { Checked.Status(NativeMethods.orvoSetUserEQBandQ(Number, value), "orvoSetUserEQBandQ", Number, value); }
        }

        public int Gain
        {
            get { return Checked.Signed(NativeMethods.orvoGetUserEQBandGain(Number), "orvoGetUserEQBandGain", Number); }
            set { Checked.Status(NativeMethods.orvoSetUserEQBandGain(Number, value), "orvoSetUserEQBandGain", Number, value); }
        }
    }

    /// <summary>The seven-band user equaliser of the selected playback endpoint.</summary>
    public sealed class Equaliser : IEnumerable<Band>
    {
        internal Equaliser() { }

        public uint Type { get { return Checked.Unsigned(NativeMethods.orvoGetUserEQType(), "orvoGetUserEQType"); } }
        public int Count { get { return (int)Checked.Unsigned(NativeMethods.orvoGetUserEQNumBands(), "orvoGetUserEQNumBands"); } }

        public Band this[int band]
        {
            get
            {
                if (band < 0 || band >= Count) throw new ArgumentOutOfRangeException("band");
                return new Band(band);
            }
        }

        public int Power
        {
            get { return Checked.Signed(NativeMethods.orvoGetUserEQPower(), "orvoGetUserEQPower"); }
            set { Checked.Status(NativeMethods.orvoSetUserEQPower(value), "orvoSetUserEQPower", value); }
        }

        public IEnumerator<Band> GetEnumerator()
        {
            int count = Count;
            for (int b = 0; b < count; ++b) yield return new Band(b);
        }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }

    /// <summary>The numbered presets (1 to Count) of the selected playback endpoint.</summary>
    public sealed class Presets
    {
        internal Presets() { }

        /// <summary>10, or an OrvoException in OEM mode (no reference presets).</summary>
        public int Count { get { return (int)Checked.Unsigned(NativeMethods.orvoGetNumPresets(), "orvoGetNumPresets"); } }

        public int Current
        {
            get { return Checked.Signed(NativeMethods.orvoGetPreset(), "orvoGetPreset"); }
            set { Apply(value); }
        }

        /// <summary>Applies the endpoint's own version of the preset, else the reference one.</summary>
        public void Apply(int number) { Checked.Status(NativeMethods.orvoSetPreset(number), "orvoSetPreset", number); }

        /// <summary>Saves the current settings as the endpoint's own version of the current preset.
        /// The new file is built beside the old one and moved over it in one step: a save that fails
        /// (an OrvoException) leaves the earlier file as it was, and so does a process that ends
        /// part-way.</summary>
        public void Save() { Checked.Status(NativeMethods.orvoSavePreset(), "orvoSavePreset"); }

        /// <summary>Drops the endpoint's own version of the current preset and applies the reference one.</summary>
        public void Reset() { Checked.Status(NativeMethods.orvoResetPreset(), "orvoResetPreset"); }
    }

    /// <summary>Speaker mode and bass management of the selected playback endpoint.</summary>
    public sealed class Speakers
    {
        internal Speakers() { }

        /// <summary>Bit m set: SpeakerMode m may be chosen (from the endpoint's jacks).</summary>
        public uint SupportedMask
        {
            get { return Checked.Unsigned(NativeMethods.orvoGetSupportedSpeakerModes(), "orvoGetSupportedSpeakerModes"); }
        }

        public IList<SpeakerMode> Supported
        {
            get
            {
                uint mask = SupportedMask;
                var modes = new List<SpeakerMode>();
                foreach (SpeakerMode m in Enum.GetValues(typeof(SpeakerMode)))
                    if ((mask & (1u << (int)m)) != 0) modes.Add(m);
                return modes.AsReadOnly();
            }
        }

        /// <summary>The mode of the device format in use. Setting it sets the channel configuration
        /// and starts the ping; the mode read back follows once the platform has changed the device
        /// format as the ping opens the audio path again (also on the simulated machine and the Wine
        /// stand-in, where a part took the channel configuration), and NotifyCode.DeviceFormat
        /// arrives then.</summary>
        public SpeakerMode Mode
        {
            get { return (SpeakerMode)Checked.Signed(NativeMethods.orvoGetSpeakerMode(), "orvoGetSpeakerMode"); }
            set { Checked.Status(NativeMethods.orvoSetSpeakerMode((int)value), "orvoSetSpeakerMode", (int)value); }
        }

        public int BassManagement
        {
            get { return Checked.Signed(NativeMethods.orvoGetBassMgmtMode(), "orvoGetBassMgmtMode"); }
            set { Checked.Status(NativeMethods.orvoSetBassMgmtMode(value), "orvoSetBassMgmtMode", value); }
        }
    }
}
