"""The Pythonic layer on the default simulated machine: endpoints, names,
volume, channels, jacks, controls, settings, equaliser, presets, speakers."""
import pytest

import orvocomm
from helpers import added_endpoint, orvoctl, orvoctl_json, wait_for, wait_until
from orvocomm import ControlType, DeviceState, EffectKind, NotifyCode, OrvoError, SpeakerMode

SPEAKERS = "{0.0.0.00000000}.{5c0e8f3a-41b2-4d6e-9a27-3f1b6c8d2e01}"
HEADPHONES = "{0.0.0.00000000}.{9d4a7b21-c3e5-4f80-b16d-2a5e7c9f0b12}"
MICROPHONE = "{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}"


def test_endpoints_of_the_default_machine(lib):
    cases = [
        (lib.playback, SPEAKERS, "Speakers", "Orvo HD Audio", EffectKind.PLAYBACK_1),
        (lib.playback, HEADPHONES, "Headphones", "Orvo USB Audio", EffectKind.PLAYBACK_2),
        (lib.record, MICROPHONE, "Microphone", "Orvo HD Audio", EffectKind.RECORD_1),
    ]
    for side, endpoint_id, name, adapter, kind in cases:
        ep = side.find(endpoint_id)
        assert (ep.name, ep.adapter, ep.effect_kind, ep.state) == (name, adapter, kind, DeviceState.ACTIVE)
        assert side[ep.index] == ep
    assert [e.name for e in lib.playback] == ["Speakers", "Headphones"]
    assert lib.playback.default == lib.playback.find(SPEAKERS)
    assert lib.record.default.name == "Microphone"
    assert lib.playback.find(SPEAKERS.upper()) == lib.playback.find(SPEAKERS)
    with pytest.raises(OrvoError):
        lib.playback.find(MICROPHONE)
    with pytest.raises(IndexError):
        lib.playback[2]


@pytest.mark.parametrize("name, expected", [
    ("Lautsprecher K\u00fcche", "Lautsprecher K\u00fcche"),        # Latin-1 letters are one byte each
    ("\u03a9 Studio", "? Studio"),                                  # outside the code page: the library's '?'
    ("x" * 126 + "\u00e9", "x" * 126 + "\u00e9"),                    # exactly fills the first buffer
    ("n" * 128, "n" * 128),                                         # one past it
    ("long " * 60, "long " * 60),                                   # the library asks for more room
])
def test_names_read_whole_whatever_their_length(lib, name, expected):
    with added_endpoint(lib, "playback", name, "{0.0.0.00000000}.{names-test}") as ep:
        assert ep.name == expected
        assert ep.adapter == "Orvo USB Audio"


@pytest.mark.parametrize("endpoint_id", [
    "{0.0.0.00000000}.{k\u00fcche-1}",
    "{0.0.0.00000000}.{\u30b9\u30d4\u30fc\u30ab\u30fc}",
    "{0.0.0.00000000}.{speaker-\U0001F50A}",                       # a surrogate pair in UTF-16
])
def test_ids_with_non_ascii_characters_find_their_endpoint(lib, endpoint_id):
    with added_endpoint(lib, "playback", "Kitchen", endpoint_id) as ep:
        assert ep.name == "Kitchen"
        assert lib.playback.find(endpoint_id) == ep
        with pytest.raises(OrvoError):
            lib.playback.find(endpoint_id[:-2] + "}")


def test_device_states_as_the_library_reports_them(lib):
    cases = [("unplug", DeviceState.UNPLUGGED), ("disable", DeviceState.DISABLED), ("plug", DeviceState.ACTIVE)]
    for action, state in cases:
        with lib.notifications() as q:
            orvoctl("sim", action, HEADPHONES)
            n = wait_for(q, NotifyCode.PLAYBACK_REINIT)
            assert n.index == 1  # Speakers stays selected
        assert lib.playback.find(HEADPHONES).state is state


def test_volume_mute_and_channels_read_back_after_the_platform_reports(lib):
    ep = lib.playback.find(HEADPHONES)
    before = ep.volume
    try:
        with lib.notifications() as q:
            ep.volume = 1000
            wait_until(q, NotifyCode.PLAYBACK_VOLUME, ep.index, lambda: ep.volume == 1000)
            ep.channels[1] = 30000
            wait_until(q, NotifyCode.PLAYBACK_VOLUME, ep.index, lambda: ep.channels[1] == 30000)
            assert len(ep.channels) == 2
            ep.mute = True
            wait_until(q, NotifyCode.PLAYBACK_MUTE, ep.index, lambda: ep.mute is True)
            ep.mute = False
            wait_until(q, NotifyCode.PLAYBACK_MUTE, ep.index, lambda: ep.mute is False)
    finally:
        ep.volume = before
    with pytest.raises(IndexError):
        ep.channels[2]


def test_jacks_and_the_speaker_modes_they_allow(lib):
    speakers, headphones = lib.playback.find(SPEAKERS), lib.playback.find(HEADPHONES)
    cli = {d["index"]: d for d in orvoctl_json("devices") if d["direction"] == "playback"}
    assert len(speakers.jacks) == cli[speakers.index]["jacks"] == 4
    assert headphones.jacks == (orvocomm.Jack(3, 0xFF00, 1, 1, 0, 0, 1),)
    try:
        assert lib.speakers.supported == tuple(SpeakerMode)
        assert lib.speakers.supported_mask == 0b11111
        headphones.select()
        assert lib.playback.selected == headphones
        assert lib.speakers.supported == (SpeakerMode.STEREO_0, SpeakerMode.STEREO)
        with pytest.raises(OrvoError):
            lib.speakers.mode = SpeakerMode.QUAD
        lib.speakers.mode = SpeakerMode.STEREO
        assert lib.speakers.mode in (SpeakerMode.STEREO_0, SpeakerMode.STEREO)
    finally:
        lib.playback.selected = speakers


def test_controls_with_their_types_ranges_and_signed_values(lib):
    loudness, = lib.playback.find(SPEAKERS).controls
    agc, boost = lib.record.find(MICROPHONE).controls
    cases = [(loudness, "Loudness", ControlType.LOUDNESS, (0, 1, 1)),
             (agc, "Automatic Gain Control", ControlType.AUTOMATIC_GAIN, (0, 1, 1)),
             (boost, "Microphone Boost", ControlType.VOLUME_STAGE, (0, 300, 100))]
    for control, name, kind, limits in cases:
        assert (control.name, control.type, control.range) == (name, kind, limits)
    before = boost.value
    try:
        boost.value = 200
        assert boost.value == 200
        assert orvoctl_json("controls", "list", "0", "--record")["controls"][1]["value"] == 20.0
        boost.value = -125  # passed on unchanged: the platform's matter whether it takes it
        assert boost.value in (-125, 200)
    finally:
        boost.value = before


@pytest.mark.parametrize("name", orvocomm._library.SETTINGS)
def test_every_setting_round_trips_signed(lib, name):
    for value in (25, -(2 ** 31), 2 ** 31 - 1, -3):
        setattr(lib.settings, name, value)
        assert getattr(lib.settings, name) == value
    # Committed as a signed word: another process reads -3 too.
    tool_name = {"center_sub_swap_state": "center-sub-swap"}.get(name, name.replace("_", "-"))
    assert orvoctl_json("get")[tool_name] == -3
    setattr(lib.settings, name, 0)


def test_a_setting_whose_bits_are_orvo_error_cannot_be_told_from_a_failure(lib):
    lib.settings.width = orvocomm.ORVO_ERROR - (1 << 32)
    with pytest.raises(OrvoError):
        lib.settings.width
    lib.settings.width = 0


def test_equaliser_bands_round_trip_signed(lib):
    eq = lib.equaliser
    assert (eq.type, len(eq)) == (2, 7)
    band = eq[3]
    saved = (band.freq, band.q, band.gain)
    try:
        band.gain, band.freq, band.q = -12, 750, 14
        assert (band.freq, band.q, band.gain) == (750, 14, -12)
        assert eq[-4].gain == -12
        eq.power = 1
        assert eq.power == 1 == lib.settings.user_eq_power
    finally:
        band.freq, band.q, band.gain = saved
        eq.power = 0
    with pytest.raises(IndexError):
        eq[7]


def test_presets_apply_save_and_reset(lib):
    presets = lib.presets
    assert presets.count == 10
    presets.apply(3)
    assert presets.current == 3
    applied = lib.settings.as_dict()
    lib.settings.width = applied["width"] + 7
    presets.save()
    presets.current = 2
    presets.current = 3
    assert lib.settings.width == applied["width"] + 7  # the endpoint's own preset 3
    presets.reset()
    assert lib.settings.as_dict() == applied  # reference preset 3 again
    with pytest.raises(OrvoError):
        presets.apply(12)
    presets.apply(1)


def test_bass_management_round_trips(lib):
    before = lib.speakers.bass_management
    try:
        for mode in (2, 1, 0):
            lib.speakers.bass_management = mode
            assert lib.speakers.bass_management == mode
    finally:
        lib.speakers.bass_management = before


def test_status_records_published_by_the_processor(lib):
    ep = lib.playback.find(SPEAKERS)
    assert ep.processing == (1, 0)
    with lib.notifications() as q:
        orvoctl("sim", "status", SPEAKERS, "--levels", "1,2,3,4,5,6,7,-8", "--state", "2", "--value", "9")
        wait_for(q, NotifyCode.PROCESSING_STATE, ep.index)
    assert ep.levels == (1, 2, 3, 4, 5, 6, 7, (1 << 32) - 8)
    assert ep.processing == (2, 9)
    a, b = ep.meters
    assert (len(a), len(b)) == (136, 296)
    with pytest.raises(AttributeError):
        lib.record[0].processing


def test_wave_devices(lib):
    assert [e.wave_device for e in lib.playback] == [0, 1]
    assert lib.record[0].wave_device == 0


def test_an_unavailable_library_raises_orvo_error(tmp_path):
    with pytest.raises(OrvoError, match="cannot load"):
        orvocomm.Library(tmp_path / "libOrvoComm64.so.1")
    lib = orvocomm.Library()
    with pytest.raises(OrvoError) as e:
        lib.settings.width  # before orvoInit
    assert e.value.function == "orvoGetWidth"
    with lib:
        assert len(lib.playback) == 2
    with pytest.raises(OrvoError):
        len(lib.playback)  # after orvoFree


def test_a_failed_start_up_is_freed_before_it_raises():
    lib = orvocomm.Library()
    calls = []

    class FailingStart:
        def orvoInit(self):
            calls.append("orvoInit")
            return orvocomm.ORVO_ERROR

        def orvoFree(self):
            calls.append("orvoFree")
            return 0

    lib.raw = FailingStart()
    with pytest.raises(OrvoError) as e:
        lib.open()
    assert e.value.function == "orvoInit"
    assert calls == ["orvoInit", "orvoFree"]
    lib.close()  # not open: frees nothing more
    assert calls == ["orvoInit", "orvoFree"]


def test_nested_libraries_share_one_start(lib):
    with orvocomm.Library() as inner:
        assert inner.raw is lib.raw
    assert len(lib.playback) == 2  # the inner close did not free it
