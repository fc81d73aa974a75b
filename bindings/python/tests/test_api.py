"""The exact layer against the description of the interface, and the
description against the sources and the built library."""
import ctypes
import os
import re
import subprocess
import sys

import pytest

import orvocomm
from helpers import API, SOURCE, orvoctl

ERR = orvocomm.ORVO_ERROR

EXPECTED_CTYPES = {
    "int32": ctypes.c_int32,
    "uint32": ctypes.c_uint32,
    "int32*": ctypes.POINTER(ctypes.c_int32),
    "uint32*": ctypes.POINTER(ctypes.c_uint32),
    "char*": ctypes.POINTER(ctypes.c_char),
    "uint8*": ctypes.POINTER(ctypes.c_ubyte),
    "pointer": ctypes.c_void_p,
    "window": ctypes.c_void_p,
}


def test_the_description_is_what_the_sources_give():
    r = subprocess.run([sys.executable, str(SOURCE / "bindings" / "api" / "generate.py"), "--check"],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


def test_the_library_exports_exactly_the_described_functions():
    path = os.environ["ORVOCOMM_LIBRARY"]
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    exported = {line.split()[-1] for line in out.splitlines() if re.search(r" T orvo", line)}
    described = {e["name"] for e in API["exports"]}
    assert exported == described
    assert len(described) == 121


def test_every_export_has_its_declared_signature():
    raw = orvocomm.load()
    assert set(raw.exports) == {e["name"] for e in API["exports"]}
    for e in API["exports"]:
        fn = getattr(raw, e["name"])
        want_result = None if e["result"]["type"] == "void" else EXPECTED_CTYPES[e["result"]["type"]]
        assert fn.restype is want_result, e["name"]
        assert len(fn.argtypes) == len(e["args"]), e["name"]
        for a, t in zip(e["args"], fn.argtypes):
            if a["type"] == "utf16*":
                assert t is orvocomm._native.Utf16Id, (e["name"], a["name"])
            elif a["type"] == "callback":
                assert t is orvocomm._native.NotifyCallback, (e["name"], a["name"])
                assert t._flags_ & ctypes._FUNCFLAG_CDECL
                assert t._restype_ is None and list(t._argtypes_) == [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32]
            else:
                assert t is EXPECTED_CTYPES[a["type"]], (e["name"], a["name"])


def test_enumerations_carry_the_described_numbers():
    groups = [(orvocomm.NotifyCode, "notifications", "code"), (orvocomm.EffectKind, "effectKinds", "value"),
              (orvocomm.DeviceState, "deviceStates", "value"), (orvocomm.SpeakerMode, "speakerModes", "value"),
              (orvocomm.ControlType, "controlTypes", "value")]
    for enum, key, field in groups:
        assert {m.name: int(m) for m in enum} == {i["name"]: i[field] for i in API[key]}, key
    header = (SOURCE / "include" / "orvocomm.h").read_text()
    for n in API["notifications"]:
        assert re.search(rf"\b{n['c']}\s*=\s*{n['code']}\b", header), n["c"]


def test_the_package_version_is_the_interface_version():
    header = (SOURCE / "include" / "orvocomm.h").read_text()
    version = ".".join(re.search(rf"#define ORVOCOMM_VERSION_{p} +(\d+)", header).group(1) for p in ("MAJOR", "MINOR", "PATCH"))
    assert orvocomm.__version__ == version == API["library"]["version"]
    from importlib import metadata
    assert metadata.version("orvocomm") == version


def _arguments(e, buffers):
    """Arguments that make a call valid on the default machine: endpoint 0,
    control 0, band 3, jack 0, a value for setters, a buffer for every pointer."""
    args = []
    for a in e["args"]:
        t, name = a["type"], a["name"]
        if t in ("int32", "uint32"):
            args.append({"band": 3, "level": 7, "preset": 1, "mode": 4, "meterNotify": 0, "message": 0x8001}.get(name, 0))
        elif t == "int32*":
            cell = ctypes.c_int32(256)
            buffers.append(cell)
            args.append(ctypes.byref(cell))
        elif t == "uint32*":
            cell = ctypes.c_uint32(ERR)
            buffers.append(cell)
            args.append(ctypes.byref(cell))
        elif t == "char*":
            buf = ctypes.create_string_buffer(256)
            buffers.append(buf)
            args.append(buf)
        elif t == "uint8*":
            buf = (ctypes.c_ubyte * a["bytes"])()
            buffers.append(buf)
            args.append(buf)
        elif t == "utf16*":
            args.append("{0.0.0.00000000}.{5c0e8f3a-41b2-4d6e-9a27-3f1b6c8d2e01}")
        elif t == "callback":
            args.append(orvocomm.load().callback)
        elif t == "window":
            args.append(0x1234)  # a window of nobody's: the post goes nowhere
        elif t == "pointer":
            args.append(None)
        else:
            raise AssertionError(f"no argument for type {t}")
    return args


# The one record endpoint has no id of the playback side, and the selected
# endpoint's record twin is looked up by its own id.
_OVERRIDES = {"orvoGetRecordDeviceIndex": ["{0.0.1.00000000}.{e27b5d90-6a14-4c3f-8e52-7b0d9f1a3c23}"]}


def test_every_export_answers_through_the_exact_layer(lib):
    raw = lib.raw
    later = ("orvoFree", "orvoInit")
    for e in API["exports"]:
        if e["name"] in later:
            continue
        buffers = []
        args = _OVERRIDES.get(e["name"]) or _arguments(e, buffers)
        r = getattr(raw, e["name"])(*args)
        if e["result"]["type"] == "void":
            assert r is None
        elif "fixed" in e["result"]:
            assert r == e["result"]["fixed"], e["name"]
        else:
            assert r != ERR, f"{e['name']}{tuple(args)} returned ORVO_ERROR"
    raw.orvoUnregisterNotificationCallback()
    raw.orvoUnregisterNotificationWindow()
    assert raw.orvoFree() == 0
    assert raw.orvoFree() == ERR
    assert raw.orvoInit() == 0


def test_integer_arguments_reach_the_library_as_given(lib, tmp_path):
    """Every export whose trace line shows its arguments, called with
    distinct signed values: the line shows them in order and sign."""
    orvoctl("trace", "on")
    trace = tmp_path / "trace.txt"
    try:
        lib.raw.orvoInit()  # the trace switch is read here
        os.environ["ORVO_SIM_TRACE"] = str(trace)
        expected = []
        for e in API["exports"]:
            if e["trace"] != "name-and-arguments":
                continue
            # Endpoint 99 does not exist, so nothing but the value setters changes.
            values = [99 if a["name"] == "index" else -7 - 1000 * i for i, a in enumerate(e["args"])]
            getattr(lib.raw, e["name"])(*values)
            expected.append(f"{e['name']}({','.join(map(str, values))})")
    finally:
        os.environ.pop("ORVO_SIM_TRACE", None)
        orvoctl("trace", "off")
    lines = [line for line in trace.read_text().splitlines() if not line.startswith("orvoGetSupportedSpeakerModes")]
    assert expected and lines == expected


def test_endpoint_ids_travel_as_utf16_units(lib):
    units = orvocomm._native.Utf16Id.from_param("a\u00fc\U0001F50A")
    assert [units[i] for i in range(5)] == [0x61, 0xFC, 0xD83D, 0xDD0A, 0]
    with pytest.raises(TypeError):
        orvocomm._native.Utf16Id.from_param(b"bytes")
    assert lib.raw.orvoGetPlaybackDeviceIndex(None) == ERR
