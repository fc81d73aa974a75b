"""The Python examples, each run as a program of its own on a fresh default
machine, as a user would run them."""
import os
import subprocess
import sys

import pytest

from helpers import SOURCE

EXAMPLES = SOURCE / "examples" / "python"

CASES = {
    "endpoints.py": ["playback 0: Speakers (Orvo HD Audio), effect PLAYBACK_1, active, 4 jacks, wave device 0 selected default",
                     "record 0: Microphone (Orvo HD Audio), effect RECORD_1"],
    "volume.py": ["Speakers: volume 26214 of 32767 (80%)", "volume is now 13107", "muted: True", "back to 26214, muted False"],
    "effects.py": ["width set to -3, reads -3", "equaliser type 2, 7 bands", "band 3 gain 0 -> -4"],
    "presets.py": ["10 presets, current 1", "applied preset 3", "preset 99: orvoSetPreset(99) failed"],
    "speakers.py": ["supported ['STEREO_0', 'STEREO', 'QUAD', 'SURROUND_5_1', 'SURROUND_7_1'] (mask 0x1f)",
                    "mode 7: orvoSetSpeakerMode(7) failed", "bass management set to 2"],
    "controls.py": ["Speakers: Loudness, off", "Microphone: Microphone Boost, 10.0 dB (0.0 to 30.0, step 10.0)",
                    "Microphone Boost set to 30.0 dB"],
    "notify.py": ["callback: PLAYBACK_VOLUME index 0", "queue: PLAYBACK_VOLUME index 0; volume now 13107"],
}


def test_every_example_has_a_case():
    assert sorted(p.name for p in EXAMPLES.glob("*.py")) == sorted(CASES)


@pytest.mark.parametrize("example", sorted(CASES))
def test_example_runs(example, tmp_path):
    env = dict(os.environ, ORVO_SIM_DIR=str(tmp_path / "sim"), ORVO_SIM_MACHINE="default")
    r = subprocess.run([sys.executable, str(EXAMPLES / example)], capture_output=True, text=True, env=env, timeout=60)
    assert r.returncode == 0, r.stderr
    for line in CASES[example]:
        assert line in r.stdout, f"{line!r} not in:\n{r.stdout}"


def test_the_install_carries_the_bindings_and_their_examples(tmp_path):
    build = os.environ.get("ORVO_BUILD")
    if not build:
        pytest.fail("ORVO_BUILD is not set: the test installs that build")
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path)], check=True, capture_output=True)
    docs = tmp_path / "share" / "doc" / "OrvoComm64" / "examples"
    for lang, pattern in (("python", "*.py"), ("dotnet", "*.cs")):
        installed = {p.name: p.read_bytes() for p in (docs / lang).glob(pattern)}
        assert installed == {p.name: p.read_bytes() for p in (SOURCE / "examples" / lang).glob(pattern)}, lang
    share = tmp_path / "share" / "OrvoComm64"
    assert (share / "orvocomm-api.json").read_bytes() == (SOURCE / "bindings" / "api" / "orvocomm-api.json").read_bytes()
    assert len(list((share / "python").glob("orvocomm-*-py3-none-any.whl"))) == 1
    assert (share / "dotnet" / "OrvoComm64.csproj").is_file() and (share / "dotnet" / "NativeMethods.g.cs").is_file()
    assert (tmp_path / "bin" / "OrvoComm64.Net.dll").is_file()
