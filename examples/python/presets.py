"""Presets: apply one, keep a change as the endpoint's own version of it,
and drop that version again."""
import sys

import orvocomm


def main():
    with orvocomm.Library() as lib:
        presets = lib.presets
        print(f"{presets.count} presets, current {presets.current}")
        presets.apply(3)
        print(f"applied preset 3: ambience {lib.settings.ambience}, width {lib.settings.width}")
        lib.settings.ambience += 5
        presets.save()  # the endpoint's own preset 3 now holds the change
        presets.apply(1)
        presets.apply(3)
        print(f"own preset 3: ambience {lib.settings.ambience}")
        presets.reset()  # back to the reference preset 3
        print(f"after reset: ambience {lib.settings.ambience}")
        try:
            presets.apply(99)
        except orvocomm.OrvoError as e:
            print(f"preset 99: {e}")
        presets.apply(1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
