"""What the tests share: orvoctl on the session's machine, a recorder of
notifications, waiting on a queue."""
import json
import os
import subprocess
import time
import threading
from pathlib import Path

import pytest

import orvocomm

SOURCE = Path(os.environ.get("ORVO_SOURCE", Path(__file__).resolve().parents[3]))
ORVOCTL = os.environ.get("ORVOCTL", "")
API = json.loads((SOURCE / "bindings" / "api" / "orvocomm-api.json").read_text(encoding="utf-8"))


def orvoctl(*args, check=True, env=None, timeout=60):
    """Runs orvoctl on this session's machine; its standard output, or the whole result with check=False."""
    if not ORVOCTL:
        pytest.fail("ORVOCTL is not set: the tests need the orvoctl of the build under test")
    r = subprocess.run([ORVOCTL, *map(str, args)], capture_output=True, text=True, timeout=timeout,
                       env=env or os.environ.copy())
    if check:
        assert r.returncode == 0, f"orvoctl {' '.join(map(str, args))}: exit {r.returncode}: {r.stderr.strip()}"
        return r.stdout
    return r


def orvoctl_json(*args):
    return json.loads(orvoctl(*args, "--json"))


class Recorder:
    """Notifications handed to a callable, waited for with a condition
    variable and a time-out."""

    def __init__(self):
        self.items = []
        self.threads = set()
        self._cv = threading.Condition()

    def __call__(self, n):
        with self._cv:
            self.items.append(n)
            self.threads.add(threading.get_ident())
            self._cv.notify_all()

    def wait_for(self, code, index=None, timeout=10.0):
        def found():
            return next((n for n in self.items if n.code == code and (index is None or n.index == index)), None)

        with self._cv:
            self._cv.wait_for(found, timeout)
            return found()


def wait_for(q, code, index=None, timeout=10.0):
    n = q.wait_for(code, index, timeout)
    assert n is not None, f"no {code!r} (index {index}) within {timeout} s; had {q.drain()}"
    return n


class added_endpoint:
    """An endpoint plugged in by another process for the length of a with
    block; both changes are waited for as the library reports them."""

    def __init__(self, lib, flow, name, endpoint_id, *extra):
        self.lib, self.flow, self.name, self.id, self.extra = lib, flow, name, endpoint_id, extra
        self.code = orvocomm.NotifyCode.PLAYBACK_REINIT if flow == "playback" else orvocomm.NotifyCode.RECORD_REINIT

    def __enter__(self):
        with self.lib.notifications() as q:
            orvoctl("sim", "add", self.flow, self.name, "--id", self.id, *self.extra)
            # An id in neither table rebuilds both, playback first; the library
            # is unavailable again during the second rebuild.
            wait_for(q, orvocomm.NotifyCode.PLAYBACK_REINIT)
            wait_for(q, orvocomm.NotifyCode.RECORD_REINIT)
        side = self.lib.playback if self.flow == "playback" else self.lib.record
        return side.find(self.id)

    def __exit__(self, *exc):
        with self.lib.notifications() as q:
            orvoctl("sim", "remove", self.id)
            wait_for(q, self.code)


def wait_until(q, code, index, done, timeout=10.0):
    """Each report of a change is a notification, and one change may come as several reports: wait
    for notifications of this code until the getter shows the value."""
    deadline = time.monotonic() + timeout
    while not done():
        left = deadline - time.monotonic()
        if left <= 0 or q.wait_for(code, index, left) is None:
            assert done(), f"no {code!r} (index {index}) brought the value within {timeout} s"
            return
