"""Speakers and bass management of the selected playback endpoint: the
modes its jacks allow, the mode of the format in use, and the bass mode."""
import sys

import orvocomm
from orvocomm import SpeakerMode


def main():
    with orvocomm.Library() as lib:
        sp = lib.speakers
        print(f"{lib.playback.selected.name}: supported {[m.name for m in sp.supported]} (mask {sp.supported_mask:#x})")
        print(f"mode in use: {sp.mode.name}, bass management {sp.bass_management}")
        mode = sp.mode
        if SpeakerMode.SURROUND_5_1 in sp.supported:
            # Accepted here; the mode reads back from the device format once the
            # audio path has been opened again with it.
            sp.mode = SpeakerMode.SURROUND_5_1
            print(f"asked for {SpeakerMode.SURROUND_5_1.name}; the format now gives {sp.mode.name}")
        try:
            sp.mode = 7
        except orvocomm.OrvoError as e:
            print(f"mode 7: {e}")
        bass = sp.bass_management
        sp.bass_management = 2
        print(f"bass management set to {sp.bass_management}")
        sp.bass_management = bass
        sp.mode = mode
    return 0


if __name__ == "__main__":
    sys.exit(main())
