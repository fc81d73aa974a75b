using System;
using System.Collections;
using System.Collections.Generic;

namespace OrvoComm64
{
    /// <summary>Playback or record.</summary>
    public enum Direction
    {
        Playback,
        Record,
    }

    /// <summary>A jack's description as the platform reported it at the last scan.</summary>
    public struct Jack
    {
        public uint ChannelMapping;
        public uint Color;
        public uint ConnectionType;
        public uint GeoLocation;
        public uint GenLocation;
        public uint PortConnection;
        public bool IsConnected;
    }

    /// <summary>An endpoint of one direction by its index. An index names a row of the library's
    /// table until the next rescan (NotifyCode.PlaybackReinit, NotifyCode.RecordReinit): list the
    /// endpoints again after one.</summary>
    public sealed class Endpoint : IEquatable<Endpoint>
    {
        internal Endpoint(Direction direction, int index)
        {
            Direction = direction;
            Index = index;
        }

        public Direction Direction { get; private set; }
        public int Index { get; private set; }
        private bool IsPlayback { get { return Direction == Direction.Playback; } }

        /// <summary>The endpoint's description ("Speakers").</summary>
        public string Name { get { return InfoText(false); } }

        /// <summary>The name of the audio adapter that carries the endpoint.</summary>
        public string Adapter { get { return InfoText(true); } }

        // One of the two names of the information export; the other's pointers stay null.
        private string InfoText(bool adapter)
        {
            int index = Index, none = 0;
            uint ignored;
            string function = IsPlayback ? "orvoGetPlaybackDeviceInfo" : "orvoGetRecordDeviceInfo";
            Text.Reader read = (ref int size, byte[] b) =>
            {
                if (IsPlayback)
                    return adapter ? NativeMethods.orvoGetPlaybackDeviceInfo(index, ref none, null, ref size, b, out ignored)
                                   : NativeMethods.orvoGetPlaybackDeviceInfo(index, ref size, b, ref none, null, out ignored);
                return adapter ? NativeMethods.orvoGetRecordDeviceInfo(index, ref none, null, ref size, b, out ignored)
                               : NativeMethods.orvoGetRecordDeviceInfo(index, ref size, b, ref none, null, out ignored);
            };
            return Text.Read(read, function, index);
        }

        public EffectKind EffectKind
        {
            get
            {
                uint kind;
                int none = 0;
                uint r = IsPlayback ? NativeMethods.orvoGetPlaybackDeviceInfo(Index, ref none, null, ref none, null, out kind)
                                    : NativeMethods.orvoGetRecordDeviceInfo(Index, ref none, null, ref none, null, out kind);
                Checked.Status(r, IsPlayback ? "orvoGetPlaybackDeviceInfo" : "orvoGetRecordDeviceInfo", Index);
                return (EffectKind)kind;
            }
        }

        public DeviceState State
        {
            get
            {
                return IsPlayback ? (DeviceState)Checked.Unsigned(NativeMethods.orvoGetPlaybackDeviceState(Index), "orvoGetPlaybackDeviceState", Index)
                                  : (DeviceState)Checked.Unsigned(NativeMethods.orvoGetRecordDeviceState(Index), "orvoGetRecordDeviceState", Index);
            }
        }

        /// <summary>Makes this the selected endpoint of its direction (for playback: the one the effect
        /// settings, presets and speakers act on).</summary>
        public void Select()
        {
            if (IsPlayback) Checked.Status(NativeMethods.orvoSetSelectedPlaybackDevice(Index), "orvoSetSelectedPlaybackDevice", Index);
            else Checked.Status(NativeMethods.orvoSetSelectedRecordDevice(Index), "orvoSetSelectedRecordDevice", Index);
        }

        /// <summary>The master volume, 0..32767. A change reads back once the platform has reported it
        /// (NotifyCode.PlaybackVolume or RecordVolume arrives then). Setting a value the platform
        /// refuses (one outside 0..32767; any level on Wine's own endpoint volume) throws an
        /// OrvoException, as does reading a volume the endpoint did not give at the last scan.</summary>
        public int Volume
        {
            get
            {
                return IsPlayback ? Checked.Signed(NativeMethods.orvoGetMasterPlaybackVolume(Index), "orvoGetMasterPlaybackVolume", Index)
                                  : Checked.Signed(NativeMethods.orvoGetMasterRecordVolume(Index), "orvoGetMasterRecordVolume", Index);
            }
            set
            {
                if (IsPlayback) Checked.Status(NativeMethods.orvoSetMasterPlaybackVolume(Index, value), "orvoSetMasterPlaybackVolume", Index, value);
                else Checked.Status(NativeMethods.orvoSetMasterRecordVolume(Index, value), "orvoSetMasterRecordVolume", Index, value);
            }
        }

        /// <summary>Muted or not. A change reads back once the platform has reported it
        /// (NotifyCode.PlaybackMute or RecordMute); a mute the platform refuses throws an
        /// OrvoException (Wine's own endpoint volume takes one and ignores it).</summary>
        public bool Mute
        {
            get
            {
                return (IsPlayback ? Checked.Unsigned(NativeMethods.orvoGetMasterPlaybackMute(Index), "orvoGetMasterPlaybackMute", Index)
                                   : Checked.Unsigned(NativeMethods.orvoGetMasterRecordMute(Index), "orvoGetMasterRecordMute", Index)) != 0;
            }
            set
            {
                int v = value ? 1 : 0;
                if (IsPlayback) Checked.Status(NativeMethods.orvoSetMasterPlaybackMute(Index, v), "orvoSetMasterPlaybackMute", Index, v);
                else Checked.Status(NativeMethods.orvoSetMasterRecordMute(Index, v), "orvoSetMasterRecordMute", Index, v);
            }
        }

        /// <summary>The volumes of the endpoint's channels.</summary>
        public ChannelVolumes Channels { get { return new ChannelVolumes(this); } }

        public IList<Jack> Jacks
        {
            get
            {
                uint count = IsPlayback ? Checked.Unsigned(NativeMethods.orvoGetNumPlaybackJacks(Index), "orvoGetNumPlaybackJacks", Index)
                                        : Checked.Unsigned(NativeMethods.orvoGetNumRecordJacks(Index), "orvoGetNumRecordJacks", Index);
                var jacks = new List<Jack>();
                for (int j = 0; j < count; ++j)
                {
                    uint map, color, type, geo, gen, port, connected;
                    uint r = IsPlayback
                        ? NativeMethods.orvoGetPlaybackJackInfo(Index, j, out map, out color, out type, out geo, out gen, out port, out connected)
                        : NativeMethods.orvoGetRecordJackInfo(Index, j, out map, out color, out type, out geo, out gen, out port, out connected);
                    Checked.Status(r, IsPlayback ? "orvoGetPlaybackJackInfo" : "orvoGetRecordJackInfo", Index, j);
                    jacks.Add(new Jack { ChannelMapping = map, Color = color, ConnectionType = type, GeoLocation = geo,
                                         GenLocation = gen, PortConnection = port, IsConnected = connected != 0 });
                }
                return jacks.AsReadOnly();
            }
        }

        public IList<Control> Controls
        {
            get
            {
                uint count = IsPlayback ? Checked.Unsigned(NativeMethods.orvoGetNumPlaybackControls(Index), "orvoGetNumPlaybackControls", Index)
                                        : Checked.Unsigned(NativeMethods.orvoGetNumRecordControls(Index), "orvoGetNumRecordControls", Index);
                var controls = new List<Control>();
                for (int c = 0; c < count; ++c) controls.Add(new Control(this, c));
                return controls.AsReadOnly();
            }
        }

        /// <summary>The legacy wave device number, or null when no wave device serves this endpoint.</summary>
        public uint? WaveDevice
        {
            get
            {
                uint r = IsPlayback ? NativeMethods.orvoGetWaveOutDeviceIndex(Index) : NativeMethods.orvoGetWaveInDeviceIndex(Index);
                if (r != NativeMethods.OrvoError) return r;
                // The stored number itself is ORVO_ERROR when nothing matched.
                uint count = IsPlayback ? NativeMethods.orvoGetNumPlaybackDevices() : NativeMethods.orvoGetNumRecordDevices();
                if (count != NativeMethods.OrvoError && Index >= 0 && Index < count) return null;
                throw Checked.Failed(IsPlayback ? "orvoGetWaveOutDeviceIndex" : "orvoGetWaveInDeviceIndex", Index);
            }
        }

        /// <summary>The eight level values of the effect processor's last status record (its own numbers).</summary>
        public uint[] Levels
        {
            get
            {
                var levels = new uint[8];
                for (int n = 0; n < levels.Length; ++n)
                    levels[n] = IsPlayback ? Checked.Unsigned(NativeMethods.orvoGetLevel(Index, n), "orvoGetLevel", Index, n)
                                           : Checked.Unsigned(NativeMethods.orvoGetRecordLevel(Index, n), "orvoGetRecordLevel", Index, n);
                return levels;
            }
        }

        /// <summary>The two meter records of the last status record (136 and 296 bytes).</summary>
        public void GetMeters(out byte[] meterA, out byte[] meterB)
        {
            meterA = new byte[136];
            meterB = new byte[296];
            uint r = IsPlayback ? NativeMethods.orvoGetMeterData(Index, meterA, meterB) : NativeMethods.orvoGetRecordMeterData(Index, meterA, meterB);
            Checked.Status(r, IsPlayback ? "orvoGetMeterData" : "orvoGetRecordMeterData", Index);
        }

        /// <summary>The state and value the effect processor reports for a playback endpoint.</summary>
        public void GetProcessing(out uint state, out uint value)
        {
            if (!IsPlayback) throw new InvalidOperationException("only playback endpoints report processing");
            Checked.Status(NativeMethods.orvoGetProcessingInfo(Index, out state, out value), "orvoGetProcessingInfo", Index);
        }

        public bool Equals(Endpoint other) { return other != null && other.Direction == Direction && other.Index == Index; }
        public override bool Equals(object obj) { return Equals(obj as Endpoint); }
        public override int GetHashCode() { return (int)Direction * 397 ^ Index; }

        public override string ToString()
        {
            string name;
            try { name = Name; } catch (OrvoException) { name = "(unavailable)"; }
            return (IsPlayback ? "playback" : "record") + " endpoint " + Index + " " + name;
        }
    }

    /// <summary>The channel volumes of an endpoint, 0..32767 each. Count is the platform's channel
    /// count (an OrvoException when the endpoint gave none at the last scan, and then it has no
    /// channel to read or set); the indexer reads channels 0..7 from the library's cache and sets
    /// any channel below Count, throwing an OrvoException when the platform refuses the
    /// value.</summary>
    public sealed class ChannelVolumes : IEnumerable<int>
    {
        private readonly Endpoint endpoint;
        internal ChannelVolumes(Endpoint endpoint) { this.endpoint = endpoint; }

        private bool IsPlayback { get { return endpoint.Direction == Direction.Playback; } }

        public int Count
        {
            get
            {
                return (int)(IsPlayback ? Checked.Unsigned(NativeMethods.orvoGetPlaybackVolumeChannelCount(endpoint.Index), "orvoGetPlaybackVolumeChannelCount", endpoint.Index)
                                        : Checked.Unsigned(NativeMethods.orvoGetRecordVolumeChannelCount(endpoint.Index), "orvoGetRecordVolumeChannelCount", endpoint.Index));
            }
        }

        public int this[int channel]
        {
            get
            {
                if (channel < 0 || channel >= Count) throw new ArgumentOutOfRangeException("channel");
                int i = endpoint.Index;
                return IsPlayback ? Checked.Signed(NativeMethods.orvoGetPlaybackChannelVolume(i, channel), "orvoGetPlaybackChannelVolume", i, channel)
                                  : Checked.Signed(NativeMethods.orvoGetRecordChannelVolume(i, channel), "orvoGetRecordChannelVolume", i, channel);
            }
            set
            {
                int i = endpoint.Index;
                if (IsPlayback) Checked.Status(NativeMethods.orvoSetPlaybackChannelVolume(i, channel, value), "orvoSetPlaybackChannelVolume", i, channel, value);
                else Checked.Status(NativeMethods.orvoSetRecordChannelVolume(i, channel, value), "orvoSetRecordChannelVolume", i, channel, value);
            }
        }

        public IEnumerator<int> GetEnumerator()
        {
            int count = Count;
            var volumes = new List<int>(count);
            for (int c = 0; c < count; ++c) volumes.Add(this[c]);
            return volumes.GetEnumerator();
        }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }

    /// <summary>A topology control: automatic gain control and loudness (value 0 or 1) or a volume
    /// stage (value in tenths of a dB, signed).</summary>
    public sealed class Control
    {
        internal Control(Endpoint endpoint, int number)
        {
            Endpoint = endpoint;
            Number = number;
        }

        public Endpoint Endpoint { get; private set; }
        public int Number { get; private set; }
        private bool IsPlayback { get { return Endpoint.Direction == Direction.Playback; } }

        public string Name
        {
            get
            {
                int i = Endpoint.Index, c = Number;
                uint ignored;
                if (IsPlayback)
                    return Text.Read((ref int size, byte[] b) => NativeMethods.orvoGetPlaybackControlInfo(i, c, ref size, b, out ignored),
                                     "orvoGetPlaybackControlInfo", i, c);
                return Text.Read((ref int size, byte[] b) => NativeMethods.orvoGetRecordControlInfo(i, c, ref size, b, out ignored),
                                 "orvoGetRecordControlInfo", i, c);
            }
        }

        public ControlType Type
        {
            get
            {
                uint type;
                int none = 0;
                uint r = IsPlayback ? NativeMethods.orvoGetPlaybackControlInfo(Endpoint.Index, Number, ref none, null, out type)
                                    : NativeMethods.orvoGetRecordControlInfo(Endpoint.Index, Number, ref none, null, out type);
                Checked.Status(r, IsPlayback ? "orvoGetPlaybackControlInfo" : "orvoGetRecordControlInfo", Endpoint.Index, Number);
                return (ControlType)type;
            }
        }

        /// <summary>The minimum, maximum and step, signed.</summary>
        public void GetRange(out int minimum, out int maximum, out int step)
        {
            uint r = IsPlayback ? NativeMethods.orvoGetPlaybackControlRange(Endpoint.Index, Number, out minimum, out maximum, out step)
                                : NativeMethods.orvoGetRecordControlRange(Endpoint.Index, Number, out minimum, out maximum, out step);
            Checked.Status(r, IsPlayback ? "orvoGetPlaybackControlRange" : "orvoGetRecordControlRange", Endpoint.Index, Number);
        }

        public int Minimum { get { int lo, hi, st; GetRange(out lo, out hi, out st); return lo; } }
        public int Maximum { get { int lo, hi, st; GetRange(out lo, out hi, out st); return hi; } }
        public int Step { get { int lo, hi, st; GetRange(out lo, out hi, out st); return st; } }

        public int Value
        {
            get
            {
                int i = Endpoint.Index;
                return IsPlayback ? Checked.Signed(NativeMethods.orvoGetPlaybackControlValue(i, Number), "orvoGetPlaybackControlValue", i, Number)
                                  : Checked.Signed(NativeMethods.orvoGetRecordControlValue(i, Number), "orvoGetRecordControlValue", i, Number);
            }
            set
            {
                int i = Endpoint.Index;
                if (IsPlayback) Checked.Status(NativeMethods.orvoSetPlaybackControlValue(i, Number, value), "orvoSetPlaybackControlValue", i, Number, value);
                else Checked.Status(NativeMethods.orvoSetRecordControlValue(i, Number, value), "orvoSetRecordControlValue", i, Number, value);
            }
        }
    }

    /// <summary>The endpoints of one direction: Count, [i], enumeration, Selected, Default, Find(id).</summary>
    public sealed class Endpoints : IEnumerable<Endpoint>
    {
        private readonly Direction direction;
        internal Endpoints(Direction direction) { this.direction = direction; }

        private bool IsPlayback { get { return direction == Direction.Playback; } }

        public int Count
        {
            get
            {
                return (int)(IsPlayback ? Checked.Unsigned(NativeMethods.orvoGetNumPlaybackDevices(), "orvoGetNumPlaybackDevices")
                                        : Checked.Unsigned(NativeMethods.orvoGetNumRecordDevices(), "orvoGetNumRecordDevices"));
            }
        }

        public Endpoint this[int index]
        {
            get
            {
                if (index < 0 || index >= Count) throw new ArgumentOutOfRangeException("index");
                return new Endpoint(direction, index);
            }
        }

        public Endpoint Selected
        {
            get
            {
                return new Endpoint(direction, IsPlayback ? Checked.Signed(NativeMethods.orvoGetSelectedPlaybackDevice(), "orvoGetSelectedPlaybackDevice")
                                                          : Checked.Signed(NativeMethods.orvoGetSelectedRecordDevice(), "orvoGetSelectedRecordDevice"));
            }
            set { value.Select(); }
        }

        /// <summary>The default endpoint, or null while the platform names none.</summary>
        public Endpoint Default
        {
            get
            {
                uint d = IsPlayback ? NativeMethods.orvoGetDefaultPlaybackDevice() : NativeMethods.orvoGetDefaultRecordDevice();
                if (d == NativeMethods.OrvoError)
                {
                    int ignored = Count;  // throws when the library is not available
                    return null;
                }
                return new Endpoint(direction, (int)d);
            }
        }

        /// <summary>The endpoint with this platform id (compared without regard to case).</summary>
        public Endpoint Find(string id)
        {
            uint r = IsPlayback ? NativeMethods.orvoGetPlaybackDeviceIndex(id) : NativeMethods.orvoGetRecordDeviceIndex(id);
            if (r == NativeMethods.OrvoError)
            {
                string fn = IsPlayback ? "orvoGetPlaybackDeviceIndex" : "orvoGetRecordDeviceIndex";
                throw new OrvoException(fn + "(\"" + id + "\") failed: no " + (IsPlayback ? "playback" : "record") +
                                        " endpoint has that id (or the library is not available)", fn);
            }
            return new Endpoint(direction, (int)r);
        }

        public IEnumerator<Endpoint> GetEnumerator()
        {
            int count = Count;
            var all = new List<Endpoint>(count);
            for (int i = 0; i < count; ++i) all.Add(new Endpoint(direction, i));
            return all.GetEnumerator();
        }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }
}
