"""Notifications by callback and by queue. A client hears of its own volume
changes, so moving the selected playback endpoint's volume is a change this
one program can make and be told about; run `orvoctl set width 30` (or
change anything else) from another terminal within --seconds to see more.

    python3 notify.py [--seconds N]
"""
import sys
import threading

import orvocomm
from orvocomm import NotifyCode


def main():
    seconds = float(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 0
    heard = threading.Event()

    def on_notification(n):
        # On the library's threads, possibly several at once: keep it short.
        print(f"callback: {n.code.name if isinstance(n.code, NotifyCode) else n.code} index {n.index}", flush=True)
        if n.code == NotifyCode.PLAYBACK_VOLUME:
            heard.set()

    with orvocomm.Library() as lib:
        lib.on_notification(on_notification)
        with lib.notifications() as changes:
            ep = lib.playback.selected
            before = ep.volume
            ep.volume = before // 2 if before > 16383 else before + 8192
            n = changes.wait_for(NotifyCode.PLAYBACK_VOLUME, ep.index, timeout=10)
            if n is None or not heard.wait(10):
                print("no volume notification within 10 seconds", file=sys.stderr)
                return 1
            print(f"queue: {n.code.name} index {n.index}; volume now {ep.volume}")
            ep.volume = before
            if seconds:
                print(f"listening for {seconds:g} s", flush=True)
                threading.Event().wait(seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
