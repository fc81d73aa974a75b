"""The Pythonic layer over the exact one: the library as a context manager,
endpoints, settings, the equaliser, presets, speakers and notifications."""
import atexit
import ctypes
import enum
import re
import sys
import threading
from collections import namedtuple

from . import _api
from ._native import ORVO_ERROR, ORVO_ERROR_SIGNED, OrvoError, load
from ._notify import Dispatcher, NotifyCode

EffectKind = enum.IntEnum("EffectKind", list(_api.EFFECT_KINDS), module=__name__)
EffectKind.__doc__ = "Which of the effect processor's classes is registered on an endpoint (NONE: none is)."
DeviceState = enum.IntEnum("DeviceState", list(_api.DEVICE_STATES), module=__name__)
DeviceState.__doc__ = "The state of an endpoint."
SpeakerMode = enum.IntEnum("SpeakerMode", list(_api.SPEAKER_MODES), module=__name__)
SpeakerMode.__doc__ = "A speaker mode: STEREO_0 and STEREO are both two-channel layouts, told apart by the processor."
ControlType = enum.IntEnum("ControlType", list(_api.CONTROL_TYPES), module=__name__)
ControlType.__doc__ = "The kind of a topology control: a switch (0/1) or a volume stage (tenths of a dB)."

PLAYBACK = "playback"
RECORD = "record"
VOLUME_MAX = _api.CONSTANTS["volumeMaximum"]

Jack = namedtuple("Jack", [
    "channel_mapping", "color", "connection_type", "geo_location", "gen_location", "port_connection", "is_connected"])
Jack.__doc__ = "A jack's description as the platform reported it at the last scan (is_connected included)."

# Names are the system's ANSI text (Windows) or the simulated machine's
# code page, whose bytes are the UTF-16 units below 256.
_TEXT_ENCODING = "mbcs" if sys.platform == "win32" else "latin-1"


def _as_enum(kind, value):
    try:
        return kind(value)
    except ValueError:
        return value


def _fail(name, *args):
    return OrvoError(f"{name}({', '.join(map(str, args))}) failed (ORVO_ERROR)", name)


def _checked(name, r, *args):
    if r == ORVO_ERROR:
        raise _fail(name, *args)
    return r


def _signed(r):
    return r - (1 << 32) if r & 0x80000000 else r


def _read_text(fn, name, *lead):
    """The ask-and-grow pattern for an 8-bit name: the library reports a size
    too small as ORVO_ERROR with the name's length in UTF-16 units, and cuts a
    name that fits the units but not the converted bytes, so a text that fills
    the buffer is read again with more room."""
    size = 128
    while True:
        buf = ctypes.create_string_buffer(size)
        n = ctypes.c_int32(size)
        r = fn(*lead, ctypes.byref(n), buf)
        if r == ORVO_ERROR:
            if n.value > size - 1:
                size = max(size * 2, n.value * 4 + 1)
                continue
            raise _fail(name, *lead)
        raw = buf.value
        if len(raw) < size - 1 or size >= 1 << 20:
            return raw.decode(_TEXT_ENCODING, "replace")
        size *= 2


class _Side:
    """The exports of one direction, by their role."""

    def __init__(self, native, direction):
        p = "Playback" if direction == PLAYBACK else "Record"
        self.direction = direction
        g = lambda n: getattr(native, n)  # noqa: E731
        self.count = g(f"orvoGetNum{p}Devices")
        self.info = g(f"orvoGet{p}DeviceInfo")
        self.index = g(f"orvoGet{p}DeviceIndex")
        self.default = g(f"orvoGetDefault{p}Device")
        self.get_selected = g(f"orvoGetSelected{p}Device")
        self.set_selected = g(f"orvoSetSelected{p}Device")
        self.state = g(f"orvoGet{p}DeviceState")
        self.num_jacks = g(f"orvoGetNum{p}Jacks")
        self.jack_info = g(f"orvoGet{p}JackInfo")
        self.wave = g("orvoGetWaveOutDeviceIndex" if direction == PLAYBACK else "orvoGetWaveInDeviceIndex")
        self.set_volume = g(f"orvoSetMaster{p}Volume")
        self.get_volume = native.signed(f"orvoGetMaster{p}Volume")
        self.set_mute = g(f"orvoSetMaster{p}Mute")
        self.get_mute = g(f"orvoGetMaster{p}Mute")
        self.channel_count = g(f"orvoGet{p}VolumeChannelCount")
        self.set_channel = g(f"orvoSet{p}ChannelVolume")
        self.get_channel = native.signed(f"orvoGet{p}ChannelVolume")
        self.level = g("orvoGetLevel" if direction == PLAYBACK else "orvoGetRecordLevel")
        self.meters = g("orvoGetMeterData" if direction == PLAYBACK else "orvoGetRecordMeterData")
        self.num_controls = g(f"orvoGetNum{p}Controls")
        self.control_info = g(f"orvoGet{p}ControlInfo")
        self.control_range = g(f"orvoGet{p}ControlRange")
        self.get_control = native.signed(f"orvoGet{p}ControlValue")
        self.set_control = g(f"orvoSet{p}ControlValue")


class Endpoint:
    """An endpoint of one direction by its index. An index names a row of the
    library's table until the next rescan (codes PLAYBACK_REINIT and
    RECORD_REINIT): list the endpoints again after one."""

    def __init__(self, library, side, index):
        self._lib = library
        self._side = side
        self.index = index

    direction = property(lambda self: self._side.direction)

    def __repr__(self):
        try:
            name = repr(self.name)
        except OrvoError:
            name = "(unavailable)"
        return f"<{self._side.direction} endpoint {self.index} {name}>"

    def __eq__(self, other):
        return isinstance(other, Endpoint) and (other._side.direction, other.index) == (self._side.direction, self.index)

    def __hash__(self):
        return hash((self._side.direction, self.index))

    def _info(self, which):
        fn = self._side.info
        name = fn.__name__
        if which == "name":
            return _read_text(lambda i, s, b: fn(i, s, b, None, None, None), name, self.index)
        if which == "adapter":
            return _read_text(lambda i, s, b: fn(i, None, None, s, b, None), name, self.index)
        kind = ctypes.c_uint32(ORVO_ERROR)
        _checked(name, fn(self.index, None, None, None, None, ctypes.byref(kind)), self.index)
        return _as_enum(EffectKind, kind.value)

    @property
    def name(self):
        """The endpoint's description ("Speakers")."""
        return self._info("name")

    @property
    def adapter(self):
        """The name of the audio adapter that carries the endpoint."""
        return self._info("adapter")

    @property
    def effect_kind(self):
        return self._info("kind")

    @property
    def state(self):
        s = self._side.state
        return _as_enum(DeviceState, _checked(s.__name__, s(self.index), self.index))

    @property
    def selected(self):
        return self._lib._selected_index(self._side) == self.index

    @property
    def default(self):
        d = self._side.default()
        return d != ORVO_ERROR and d == self.index

    def select(self):
        """Makes this the selected endpoint of its direction (for playback:
        the one the effect settings, presets and speakers act on)."""
        s = self._side.set_selected
        _checked(s.__name__, s(self.index), self.index)

    @property
    def volume(self):
        """The master volume, 0..32767 (the platform's 0.0..1.0). A change
        reads back once the platform has reported it (code PLAYBACK_VOLUME /
        RECORD_VOLUME arrives then). Setting a value the platform refuses (one
        outside 0..32767; any level on Wine's own endpoint volume) raises
        OrvoError, as does reading a volume the endpoint did not give at the
        last scan."""
        r = self._side.get_volume(self.index)
        if r == ORVO_ERROR_SIGNED:
            raise _fail(self._side.get_volume.__name__, self.index)
        return r

    @volume.setter
    def volume(self, value):
        s = self._side.set_volume
        _checked(s.__name__, s(self.index, int(value)), self.index, value)

    @property
    def mute(self):
        """Muted or not. A change reads back once the platform has reported it
        (PLAYBACK_MUTE / RECORD_MUTE); a mute the platform refuses raises
        OrvoError (Wine's own endpoint volume takes one and ignores it)."""
        g = self._side.get_mute
        return bool(_checked(g.__name__, g(self.index), self.index))

    @mute.setter
    def mute(self, value):
        s = self._side.set_mute
        _checked(s.__name__, s(self.index, 1 if value else 0), self.index, value)

    @property
    def channels(self):
        """The volumes of the endpoint's channels, as a list-like object."""
        return ChannelVolumes(self)

    @property
    def jacks(self):
        side = self._side
        count = _checked(side.num_jacks.__name__, side.num_jacks(self.index), self.index)
        jacks = []
        for j in range(count):
            fields = [ctypes.c_uint32() for _ in _api.JACK_FIELDS]
            _checked(side.jack_info.__name__, side.jack_info(self.index, j, *map(ctypes.byref, fields)), self.index, j)
            jacks.append(Jack(*(f.value for f in fields)))
        return tuple(jacks)

    @property
    def controls(self):
        side = self._side
        count = _checked(side.num_controls.__name__, side.num_controls(self.index), self.index)
        return tuple(Control(self, c) for c in range(count))

    @property
    def wave_device(self):
        """The legacy wave device number, or None when no wave device serves this endpoint."""
        w = self._side.wave
        r = w(self.index)
        if r == ORVO_ERROR:
            # The stored number itself is ORVO_ERROR when nothing matched.
            count = self._side.count()
            if count != ORVO_ERROR and 0 <= self.index < count:
                return None
            raise _fail(w.__name__, self.index)
        return r

    @property
    def levels(self):
        """The eight level values of the effect processor's last status record (its own numbers)."""
        lv = self._side.level
        return tuple(_checked(lv.__name__, lv(self.index, n), self.index, n) for n in range(_api.CONSTANTS["levelCount"]))

    @property
    def meters(self):
        """The two meter records of the last status record, as bytes."""
        a = (ctypes.c_ubyte * _api.METER_BYTES[0])()
        b = (ctypes.c_ubyte * _api.METER_BYTES[1])()
        m = self._side.meters
        _checked(m.__name__, m(self.index, a, b), self.index)
        return bytes(a), bytes(b)

    @property
    def processing(self):
        """(state, value) the effect processor reports for a playback endpoint."""
        if self._side.direction != PLAYBACK:
            raise AttributeError("only playback endpoints report processing")
        state, value = ctypes.c_uint32(), ctypes.c_uint32()
        fn = self._lib.raw.orvoGetProcessingInfo
        _checked(fn.__name__, fn(self.index, ctypes.byref(state), ctypes.byref(value)), self.index)
        return state.value, value.value


class ChannelVolumes:
    """The channel volumes of an endpoint: len(), [i] and [i] = v (0..32767).
    len() is the platform's channel count (OrvoError when the endpoint gave
    none at the last scan, and then it has no channel to read or set). [i]
    reads channels 0..7 from the library's cache; [i] = v sets any channel
    below len() and raises OrvoError when the platform refuses the value."""

    def __init__(self, endpoint):
        self._ep = endpoint

    def __len__(self):
        side, i = self._ep._side, self._ep.index
        return _checked(side.channel_count.__name__, side.channel_count(i), i)

    def __getitem__(self, channel):
        side, i = self._ep._side, self._ep.index
        if isinstance(channel, slice):
            return [self[c] for c in range(*channel.indices(len(self)))]
        if channel < 0:
            channel += len(self)
        if not 0 <= channel < len(self):
            raise IndexError("channel out of range")
        r = side.get_channel(i, channel)
        if r == ORVO_ERROR_SIGNED:
            raise _fail(side.get_channel.__name__, i, channel)
        return r

    def __setitem__(self, channel, value):
        side, i = self._ep._side, self._ep.index
        if channel < 0:
            channel += len(self)
        _checked(side.set_channel.__name__, side.set_channel(i, channel, int(value)), i, channel, value)

    def __iter__(self):
        return iter(self[:])

    def __repr__(self):
        return repr(self[:])


class Control:
    """A topology control of an endpoint: automatic gain control and loudness
    (value 0 or 1) or a volume stage (value in tenths of a dB, signed)."""

    def __init__(self, endpoint, number):
        self.endpoint = endpoint
        self.number = number

    def __repr__(self):
        return f"<control {self.number} {self.name!r} of {self.endpoint!r}>"

    @property
    def name(self):
        side = self.endpoint._side
        fn = side.control_info
        return _read_text(lambda i, c, s, b: fn(i, c, s, b, None), fn.__name__, self.endpoint.index, self.number)

    @property
    def type(self):
        fn = self.endpoint._side.control_info
        t = ctypes.c_uint32()
        i = self.endpoint.index
        _checked(fn.__name__, fn(i, self.number, None, None, ctypes.byref(t)), i, self.number)
        return _as_enum(ControlType, t.value)

    @property
    def range(self):
        """(minimum, maximum, step), signed."""
        fn = self.endpoint._side.control_range
        lo, hi, st = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        i = self.endpoint.index
        _checked(fn.__name__, fn(i, self.number, ctypes.byref(lo), ctypes.byref(hi), ctypes.byref(st)), i, self.number)
        return lo.value, hi.value, st.value

    minimum = property(lambda self: self.range[0])
    maximum = property(lambda self: self.range[1])
    step = property(lambda self: self.range[2])

    @property
    def value(self):
        fn = self.endpoint._side.get_control
        i = self.endpoint.index
        r = fn(i, self.number)
        if r == ORVO_ERROR_SIGNED:
            raise _fail(fn.__name__, i, self.number)
        return r

    @value.setter
    def value(self, value):
        fn = self.endpoint._side.set_control
        i = self.endpoint.index
        _checked(fn.__name__, fn(i, self.number, int(value)), i, self.number, value)


class Endpoints:
    """The endpoints of one direction: len(), [i], iteration, selected,
    default and find(id)."""

    def __init__(self, library, side):
        self._lib = library
        self._side = side

    def __len__(self):
        c = self._side.count
        return _checked(c.__name__, c())

    def __getitem__(self, index):
        n = len(self)
        if index < 0:
            index += n
        if not 0 <= index < n:
            raise IndexError(f"no {self._side.direction} endpoint {index} (there are {n})")
        return Endpoint(self._lib, self._side, index)

    def __iter__(self):
        return iter([Endpoint(self._lib, self._side, i) for i in range(len(self))])

    def __repr__(self):
        return repr(list(self))

    @property
    def selected(self):
        return Endpoint(self._lib, self._side, self._lib._selected_index(self._side))

    @selected.setter
    def selected(self, endpoint):
        index = endpoint.index if isinstance(endpoint, Endpoint) else int(endpoint)
        Endpoint(self._lib, self._side, index).select()

    @property
    def default(self):
        """The default endpoint, or None while the platform names none."""
        d = self._side.default()
        if d == ORVO_ERROR:
            len(self)  # raises when the library is not available
            return None
        return Endpoint(self._lib, self._side, d)

    def find(self, endpoint_id):
        """The endpoint with this platform id (compared without regard to case)."""
        fn = self._side.index
        r = fn(endpoint_id)
        if r == ORVO_ERROR:
            raise OrvoError(f"{fn.__name__}({endpoint_id!r}) failed: no {self._side.direction} endpoint has that id "
                            "(or the library is not available)", fn.__name__)
        return Endpoint(self._lib, self._side, r)


def _snake(name):
    """UserEQPower -> user_eq_power, DeepBassQ -> deep_bass_q."""
    return re.sub(r"(?<=[a-z])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", name).lower()


# The effect settings: property name -> the name of the export pair.
SETTINGS = {_snake(suffix): suffix for suffix in _api.SETTINGS}


_SMALL_NEGATIVE = -(1 << 30) + 1


def _setting_property(native, suffix):
    get_name, set_name = "orvoGet" + suffix, "orvoSet" + suffix
    getter = native.signed(get_name)
    setter = getattr(native, set_name)

    # The first comparison is with a small int, which CPython compares quickest;
    # only a value below it can be ORVO_ERROR.
    def fget(self, _get=getter, _err=ORVO_ERROR_SIGNED, _low=_SMALL_NEGATIVE):
        r = _get()
        if r < _low and r == _err:
            raise _fail(get_name)
        return r

    def fset(self, value, _set=setter):
        if _set(value) == ORVO_ERROR:
            raise _fail(set_name, value)

    return property(fget, fset, doc=f"{suffix} of the selected playback endpoint (signed; the processor's own units).")


_settings_classes = {}


def _settings_class(native):
    cls = _settings_classes.get(id(native))
    if cls is None:
        body = {name: _setting_property(native, suffix) for name, suffix in SETTINGS.items()}
        body["__slots__"] = ()
        cls = type("Settings", (_SettingsBase,), body)
        _settings_classes[id(native)] = cls
    return cls


class _SettingsBase:
    """The effect settings of the selected playback endpoint as properties
    with signed values. Setting one commits it: other processes receive its
    code, this one does not."""

    __slots__ = ()
    names = tuple(SETTINGS)

    def as_dict(self):
        return {name: getattr(self, name) for name in self.names}

    def __repr__(self):
        try:
            return f"Settings({self.as_dict()})"
        except OrvoError:
            return "Settings(unavailable)"


class Band:
    """One band of the user equaliser: freq, q and gain (signed, the processor's units)."""

    def __init__(self, native, band):
        self._n = native
        self.band = band

    def _get(self, what):
        name = f"orvoGetUserEQBand{what}"
        return _signed(_checked(name, getattr(self._n, name)(self.band), self.band))

    def _set(self, what, value):
        name = f"orvoSetUserEQBand{what}"
        _checked(name, getattr(self._n, name)(self.band, int(value)), self.band, value)

    freq = property(lambda self: self._get("Freq"), lambda self, v: self._set("Freq", v))
    q = property(lambda self: self._get("Q"), lambda self, v: self._set("Q", v))
    gain = property(lambda self: self._get("Gain"), lambda self, v: self._set("Gain", v))

    def __repr__(self):
        return f"<band {self.band}: freq {self.freq}, q {self.q}, gain {self.gain}>"


class Equaliser:
    """The seven-band user equaliser of the selected playback endpoint."""

    def __init__(self, native):
        self._n = native

    @property
    def type(self):
        return _checked("orvoGetUserEQType", self._n.orvoGetUserEQType())

    def __len__(self):
        return _checked("orvoGetUserEQNumBands", self._n.orvoGetUserEQNumBands())

    def __getitem__(self, band):
        if band < 0:
            band += len(self)
        if not 0 <= band < len(self):
            raise IndexError("no such band")
        return Band(self._n, band)

    def __iter__(self):
        return iter([Band(self._n, b) for b in range(len(self))])

    @property
    def power(self):
        return _signed(_checked("orvoGetUserEQPower", self._n.orvoGetUserEQPower()))

    @power.setter
    def power(self, value):
        _checked("orvoSetUserEQPower", self._n.orvoSetUserEQPower(int(value)), value)


class Presets:
    """The numbered presets (1 to count) of the selected playback endpoint."""

    def __init__(self, native):
        self._n = native

    @property
    def count(self):
        """10, or OrvoError in OEM mode (no reference presets)."""
        return _checked("orvoGetNumPresets", self._n.orvoGetNumPresets())

    @property
    def current(self):
        return _signed(_checked("orvoGetPreset", self._n.orvoGetPreset()))

    @current.setter
    def current(self, number):
        self.apply(number)

    def apply(self, number):
        """Applies the endpoint's own version of preset `number`, else the reference one."""
        _checked("orvoSetPreset", self._n.orvoSetPreset(int(number)), number)

    def save(self):
        """Saves the current settings as the endpoint's own version of the
        current preset. The new file is built beside the old one and moved over
        it in one step: a save that fails (OrvoError) leaves the earlier file
        as it was, and so does a process that ends part-way."""
        _checked("orvoSavePreset", self._n.orvoSavePreset())

    def reset(self):
        """Drops the endpoint's own version of the current preset and applies the reference one."""
        _checked("orvoResetPreset", self._n.orvoResetPreset())


class Speakers:
    """Speaker mode and bass management of the selected playback endpoint."""

    def __init__(self, native):
        self._n = native

    @property
    def supported_mask(self):
        """Bit m set: SpeakerMode(m) may be chosen (from the endpoint's jacks)."""
        return _checked("orvoGetSupportedSpeakerModes", self._n.orvoGetSupportedSpeakerModes())

    @property
    def supported(self):
        mask = self.supported_mask
        return tuple(m for m in SpeakerMode if mask & (1 << m))

    @property
    def mode(self):
        """The mode of the device format in use. Setting it sets the channel
        configuration and starts the ping; the mode read back follows once the
        platform has changed the device format as the ping opens the audio
        path again (also on the simulated machine and the Wine stand-in, where
        a part took the channel configuration), and DEVICE_FORMAT arrives
        then."""
        return _as_enum(SpeakerMode, _checked("orvoGetSpeakerMode", self._n.orvoGetSpeakerMode()))

    @mode.setter
    def mode(self, mode):
        _checked("orvoSetSpeakerMode", self._n.orvoSetSpeakerMode(int(mode)), int(mode))

    @property
    def bass_management(self):
        return _signed(_checked("orvoGetBassMgmtMode", self._n.orvoGetBassMgmtMode()))

    @bass_management.setter
    def bass_management(self, mode):
        _checked("orvoSetBassMgmtMode", self._n.orvoSetBassMgmtMode(int(mode)), mode)


_open_counts = {}
_open_lock = threading.Lock()
_open_libraries = set()


class Library:
    """The OrvoComm64 library, started with orvoInit and freed with orvoFree:

        with orvocomm.Library() as lib:
            print([e.name for e in lib.playback])

    The native library is one per process: Library objects over the same file
    share it, the first open() starts it and the last close() frees it.
    `path` names the file (else ORVOCOMM_LIBRARY, else the platform's name);
    `register_timeout` is how long a refused notification registration is
    tried again before OrvoError. A registration is refused for a moment
    while the library rebuilds its tables after a device change, and for
    good while it is not available: not started, freed, or left unavailable
    by a start-up or a rebuild that failed (a later successful start-up ends
    that). open() raises OrvoError when orvoInit fails, after the orvoFree
    that a failed start-up still needs."""

    def __init__(self, path=None, *, register_timeout=3.0):
        self.raw = load(path)
        self.register_timeout = register_timeout
        self._open = False
        self._handlers = []
        self._queues = []
        self._dispatcher = Dispatcher.of(self.raw)
        self.playback = Endpoints(self, _side(self.raw, PLAYBACK))
        self.record = Endpoints(self, _side(self.raw, RECORD))
        self.settings = _settings_class(self.raw)()
        self.equaliser = Equaliser(self.raw)
        self.presets = Presets(self.raw)
        self.speakers = Speakers(self.raw)

    version = _api.VERSION

    def open(self):
        if self._open:
            return self
        key = id(self.raw)
        with _open_lock:
            if _open_counts.get(key, 0) == 0:
                status = self.raw.orvoInit()
                if status == ORVO_ERROR:
                    # A start-up that fails late leaves its monitor thread and
                    # sinks behind until orvoFree takes them down.
                    self.raw.orvoFree()
                _checked("orvoInit", status)
            _open_counts[key] = _open_counts.get(key, 0) + 1
            self._open = True
            _open_libraries.add(self)
        return self

    def close(self):
        """Stops this object's notifications; the last close frees the library."""
        if not self._open:
            return
        key = id(self.raw)
        with _open_lock:
            self._open = False
            _open_libraries.discard(self)
            handlers, self._handlers = self._handlers, []
            queues, self._queues = self._queues, []
            self._dispatcher.drop(handlers, queues, self.register_timeout)
            _open_counts[key] -= 1
            if _open_counts[key] == 0:
                try:
                    self._dispatcher.unregister(self.register_timeout)
                except OrvoError:
                    pass
                self._dispatcher.forget_registration()
                self.raw.orvoFree()

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.close()

    def _selected_index(self, side):
        r = side.get_selected()
        if r == ORVO_ERROR:
            raise _fail(side.get_selected.__name__)
        return _signed(r)

    # ---- notifications ----

    def on_notification(self, fn=None, *, meters=False):
        """Calls fn(Notification) for every notification, on the library's
        threads (several at once are possible). Usable as a decorator. With
        meters=True it also receives the meter codes 25 and 33."""
        if fn is None:
            return lambda f: self.on_notification(f, meters=meters)
        self._dispatcher.add_handler(fn, meters, self.register_timeout)
        self._handlers.append((fn, meters))
        return fn

    def remove_notification(self, fn):
        for i, (f, m) in enumerate(self._handlers):
            if f is fn or f == fn:
                del self._handlers[i]
                self._dispatcher.remove_handler(fn, self.register_timeout)
                return
        raise ValueError("that callable is not registered")

    def notifications(self, *, meters=False, maxsize=0):
        """A NotificationQueue that receives every notification from now on."""
        q = self._dispatcher.add_queue(meters, maxsize, self.register_timeout)
        self._queues.append(q)
        return q

    @property
    def registration_refusals(self):
        """How often a registration was refused for a moment and tried again."""
        return self._dispatcher.refusals

    def ping(self):
        """Opens and closes every wave output device once."""
        self.raw.orvoPing()


_sides = {}


def _side(native, direction):
    key = (id(native), direction)
    s = _sides.get(key)
    if s is None:
        s = _sides[key] = _Side(native, direction)
    return s


@atexit.register
def _close_all():
    # The library's threads must not call into an interpreter that is going away.
    for lib in list(_open_libraries):
        try:
            lib.close()
        except Exception:
            pass
