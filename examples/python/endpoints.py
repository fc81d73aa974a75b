"""Endpoints and their names: both directions, one line each, with the
selected and default endpoint, the state, the jacks and the wave device."""
import sys

import orvocomm


def main():
    with orvocomm.Library() as lib:
        for side in (lib.playback, lib.record):
            selected, default = side.selected, side.default
            for ep in side:
                marks = ("selected " if ep == selected else "") + ("default" if ep == default else "")
                print(f"{ep.direction} {ep.index}: {ep.name} ({ep.adapter}), effect {ep.effect_kind.name}, "
                      f"{ep.state.name.lower()}, {len(ep.jacks)} jacks, wave device {ep.wave_device} {marks}".rstrip())
        # An id (as `orvoctl devices --json` lists them) names an endpoint too.
        if len(sys.argv) > 1:
            ep = lib.playback.find(sys.argv[1])
            print(f"{sys.argv[1]} is playback endpoint {ep.index}, {ep.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
