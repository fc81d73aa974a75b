"""The binding's tests run on the Linux build over one shared simulated
machine of their own (the default machine in a fresh ORVO_SIM_DIR); other
processes (orvoctl) change it as the system or another client would.

Environment (bindings/python/run-suite.sh sets it):
    ORVOCOMM_LIBRARY  the library under test (libOrvoComm64.so.1 of a build)
    ORVOCTL           orvoctl of the same build
    ORVO_SOURCE       the source tree (the description's generator, the examples)
"""
import os
import tempfile
from pathlib import Path

import pytest

# Before the library first comes up in this process: the machine it starts on.
_state = tempfile.mkdtemp(prefix="orvocomm-pytest-")
os.environ["ORVO_SIM_DIR"] = os.path.join(_state, "sim")
os.environ["ORVO_SIM_MACHINE"] = "default"
for var in ("ProgramData", "ORVO_SIM_TRACE"):
    os.environ.pop(var, None)

import orvocomm  # noqa: E402


def pytest_report_header(config):
    return [f"orvocomm from {Path(orvocomm.__file__).parent}", f"library {os.environ.get('ORVOCOMM_LIBRARY', '(search path)')}",
            f"simulated machine in {os.environ['ORVO_SIM_DIR']}"]


from helpers import Recorder  # noqa: E402


@pytest.fixture(scope="session", autouse=True)
def machine():
    # The first process to come up (this one or an orvoctl) starts it.
    yield os.environ["ORVO_SIM_DIR"]


@pytest.fixture
def lib():
    with orvocomm.Library() as library:
        yield library


@pytest.fixture
def recorder():
    return Recorder()
