"""Effect settings and the user equaliser of the selected playback endpoint.
The values are the effect processor's own numbers; they are signed."""
import sys

import orvocomm


def main():
    with orvocomm.Library() as lib:
        s = lib.settings
        print("settings:", ", ".join(f"{k} {v}" for k, v in s.as_dict().items()))
        width = s.width
        s.width = -3  # other processes receive NotifyCode.WIDTH; this one does not
        print(f"width set to -3, reads {s.width}")
        s.width = width

        eq = lib.equaliser
        print(f"equaliser type {eq.type}, {len(eq)} bands, power {eq.power}")
        for band in eq:
            print(f"  band {band.band}: freq {band.freq}, q {band.q}, gain {band.gain}")
        gain = eq[3].gain
        eq[3].gain = gain - 4
        print(f"band 3 gain {gain} -> {eq[3].gain}")
        eq[3].gain = gain
    return 0


if __name__ == "__main__":
    sys.exit(main())
