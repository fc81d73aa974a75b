"""Notifications: changes made by other processes arrive with their code and
index, through a callable and through a queue; registration is retried
while the library rebuilds and a lasting refusal is reported."""
import gc
import logging
import threading
import time

import pytest

import orvocomm
from helpers import Recorder, added_endpoint, orvoctl, wait_for
from orvocomm import NotifyCode, OrvoError

HEADPHONES = "{0.0.0.00000000}.{9d4a7b21-c3e5-4f80-b16d-2a5e7c9f0b12}"


def _other_value(current, step=1):
    return current + step if current < 100 else current - step


def test_changes_from_another_process_arrive_with_code_and_index(lib):
    width = _other_value(lib.settings.width)
    gain = _other_value(lib.equaliser[3].gain)
    volume = 65 if lib.playback[1].volume != 21299 else 40
    agc = lib.record[0].controls[0]
    flip, back = ("off", "on") if agc.value else ("on", "off")
    muted = lib.record[0].mute
    cases = [
        (["set", "width", width], NotifyCode.WIDTH, 0),
        (["eq", "3", "--gain", gain], NotifyCode.USER_EQ_BAND_GAIN, 3),
        (["sim", "volume", "playback:1", volume], NotifyCode.PLAYBACK_VOLUME, 1),
        (["sim", "mute", "record:0", "off" if muted else "on"], NotifyCode.RECORD_MUTE, 0),
        (["sim", "mute", "record:0", "on" if muted else "off"], NotifyCode.RECORD_MUTE, 0),
        (["sim", "control", "record:0", "Automatic Gain Control", flip], NotifyCode.RECORD_CONTROL, 0),
        (["sim", "control", "record:0", "Automatic Gain Control", back], NotifyCode.RECORD_CONTROL, 0),
    ]
    with lib.notifications() as q:
        for args, code, index in cases:
            orvoctl(*args)
            n = wait_for(q, code)
            assert n.index == index, args
            assert isinstance(n.code, NotifyCode)
    assert lib.settings.width == width
    assert lib.equaliser[3].gain == gain


def test_a_callable_receives_them_on_the_library_threads(lib, recorder):
    lib.on_notification(recorder)
    orvoctl("set", "width", _other_value(lib.settings.width))
    n = recorder.wait_for(NotifyCode.WIDTH)
    assert n == (NotifyCode.WIDTH, 0)
    assert threading.get_ident() not in recorder.threads
    lib.remove_notification(recorder)
    with pytest.raises(ValueError):
        lib.remove_notification(recorder)


def test_the_callback_survives_a_garbage_collection(lib):
    arrived = threading.Event()

    def register():
        # Nothing but the library holds this callable once the function returns.
        lib.on_notification(lambda n: n.code == NotifyCode.AMBIENCE and arrived.set())

    register()
    for _ in range(3):
        gc.collect()
    orvoctl("set", "ambience", _other_value(lib.settings.ambience))
    assert arrived.wait(10)


def test_a_device_change_arrives_as_a_rescan(lib, recorder):
    lib.on_notification(recorder)
    with added_endpoint(lib, "playback", "USB Headset", "{0.0.0.00000000}.{rescan-test}") as ep:
        assert ep.name == "USB Headset"
        assert recorder.wait_for(NotifyCode.PLAYBACK_REINIT, 1)  # Speakers is still selected
    assert len(lib.playback) == 2


def test_meter_codes_only_for_those_that_ask(lib):
    with lib.notifications() as plain, lib.notifications(meters=True) as meters:
        orvoctl("sim", "status", "playback:1", "--levels", "5,5,5,5,5,5,5,5", "--state", "3")
        first = wait_for(meters, NotifyCode.PROCESSING_STATE, 1)
        after = wait_for(meters, NotifyCode.PLAYBACK_METERS, 1)
        assert first and after
        wait_for(plain, NotifyCode.PROCESSING_STATE, 1)
        assert all(n.code != NotifyCode.PLAYBACK_METERS for n in plain.drain())
        orvoctl("sim", "status", "playback:1", "--state", "1")
        wait_for(plain, NotifyCode.PROCESSING_STATE, 1)


def test_a_raising_callable_is_logged_and_delivery_goes_on(lib, recorder, caplog):
    def broken(n):
        raise RuntimeError("broken handler")

    lib.on_notification(broken)
    lib.on_notification(recorder)
    with caplog.at_level(logging.ERROR, logger="orvocomm"):
        orvoctl("set", "brilliance", _other_value(lib.settings.brilliance))
        assert recorder.wait_for(NotifyCode.BRILLIANCE)
        orvoctl("set", "solo", _other_value(lib.settings.solo))
        assert recorder.wait_for(NotifyCode.SOLO)
    assert any("broken handler" in r.exc_text or "" for r in caplog.records if r.exc_text)


def test_iterating_a_queue_ends_when_it_is_closed(lib):
    q = lib.notifications()
    seen = []
    reader = threading.Thread(target=lambda: seen.extend(q))
    reader.start()
    orvoctl("set", "reflections", _other_value(lib.settings.reflections))
    deadline = time.monotonic() + 10
    while not any(n.code == NotifyCode.REFLECTIONS for n in seen) and time.monotonic() < deadline:
        time.sleep(0.01)
    q.close()
    reader.join(10)
    assert not reader.is_alive()
    assert any(n.code == NotifyCode.REFLECTIONS for n in seen)


def test_closing_the_library_ends_its_queues():
    lib = orvocomm.Library().open()
    q = lib.notifications()
    lib.close()
    assert list(q) == []


def test_a_lasting_refusal_is_reported():
    lib = orvocomm.Library(register_timeout=0.2)  # not started: every registration is refused
    start = time.monotonic()
    with pytest.raises(OrvoError, match="refused for 0.2 s"):
        lib.on_notification(lambda n: None)
    assert time.monotonic() - start >= 0.2
    assert not lib._dispatcher._handlers


def test_a_refusal_for_a_moment_is_retried():
    answers = iter([orvocomm.ORVO_ERROR, orvocomm.ORVO_ERROR, 0])
    calls = []

    def register():
        calls.append(time.monotonic())
        return next(answers)

    assert orvocomm._notify.retry_refused(register, 5.0, "register") == 2
    assert len(calls) == 3


def test_registration_while_another_process_plugs_devices(lib, recorder):
    """Registering during rebuilds: each refusal the library gives meanwhile
    is retried, none surfaces, and notifications still arrive afterwards."""
    stop = threading.Event()

    def churn():
        while not stop.is_set():
            orvoctl("sim", "add", "playback", "Churn", "--id", "{0.0.0.00000000}.{churn}")
            orvoctl("sim", "remove", "{0.0.0.00000000}.{churn}")

    worker = threading.Thread(target=churn)
    worker.start()
    try:
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            fn = lambda n: None  # noqa: E731
            lib.on_notification(fn, meters=True)
            lib.remove_notification(fn)
    finally:
        stop.set()
        worker.join(30)
    # One more plug and unplug whose rescans are waited for: the library is settled after them.
    with added_endpoint(lib, "playback", "Churn", "{0.0.0.00000000}.{churn}"):
        pass
    lib.on_notification(recorder)
    orvoctl("set", "width", _other_value(lib.settings.width))
    assert recorder.wait_for(NotifyCode.WIDTH)
    print(f"registrations refused for a moment and retried: {lib.registration_refusals}")
