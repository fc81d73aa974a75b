"""Volume and mute: read the selected playback endpoint's master and channel
volumes (0..32767), move the master volume and wait until the platform has
taken it, mute and unmute, and put everything back."""
import sys
import time

import orvocomm
from orvocomm import NotifyCode


def wait_until(changes, code, ep, done, timeout=5.0):
    """Each report of a change is a notification; a getter shows the value once its report is in."""
    deadline = time.monotonic() + timeout
    while not done():
        if changes.wait_for(code, ep.index, timeout=deadline - time.monotonic()) is None:
            return done()
    return True


def main():
    with orvocomm.Library() as lib, lib.notifications() as changes:
        ep = lib.playback.selected
        before = ep.volume
        print(f"{ep.name}: volume {before} of {orvocomm.VOLUME_MAX} "
              f"({100 * before / orvocomm.VOLUME_MAX:.0f}%), muted {ep.mute}, channels {list(ep.channels)}")

        # A setter hands the value to the platform; the getter reads it back once
        # the platform has reported the change (this process hears of its own).
        wanted = before // 2 if before > 16383 else before + 8192
        ep.volume = wanted
        if not wait_until(changes, NotifyCode.PLAYBACK_VOLUME, ep, lambda: ep.volume == wanted):
            print("the volume change was not reported", file=sys.stderr)
            return 1
        print(f"volume is now {ep.volume}, channel 0 at {ep.channels[0]}")

        ep.mute = True
        wait_until(changes, NotifyCode.PLAYBACK_MUTE, ep, lambda: ep.mute)
        print(f"muted: {ep.mute}")
        # One change at a time: each is reported before the next is made.
        ep.mute = False
        wait_until(changes, NotifyCode.PLAYBACK_MUTE, ep, lambda: not ep.mute)
        ep.volume = before
        wait_until(changes, NotifyCode.PLAYBACK_VOLUME, ep, lambda: ep.volume == before)
        print(f"back to {ep.volume}, muted {ep.mute}")

        mic = lib.record.selected
        print(f"{mic.name}: volume {mic.volume}, muted {mic.mute}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
