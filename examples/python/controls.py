"""Topology controls: automatic gain control and loudness are switches
(0 or 1), a volume stage counts in tenths of a dB."""
import sys

import orvocomm
from orvocomm import ControlType


def main():
    with orvocomm.Library() as lib:
        for ep in list(lib.playback) + list(lib.record):
            for c in ep.controls:
                lo, hi, step = c.range
                if c.type == ControlType.VOLUME_STAGE:
                    print(f"{ep.name}: {c.name}, {c.value / 10:.1f} dB ({lo / 10:.1f} to {hi / 10:.1f}, step {step / 10:.1f})")
                else:
                    print(f"{ep.name}: {c.name}, {'on' if c.value else 'off'}")
        for c in lib.record.selected.controls:
            if c.type == ControlType.VOLUME_STAGE:
                before = c.value
                c.value = c.maximum
                print(f"{c.name} set to {c.value / 10:.1f} dB")
                c.value = before
    return 0


if __name__ == "__main__":
    sys.exit(main())
