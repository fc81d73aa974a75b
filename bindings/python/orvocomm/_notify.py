"""Notifications: one native registration per library, handed on to every
registered callable and every open queue."""
import enum
import logging
import queue
import threading
import time
from collections import namedtuple

from . import _api
from ._native import ORVO_ERROR, OrvoError

NotifyCode = enum.IntEnum("NotifyCode", list(_api.NOTIFY_CODES), module=__name__)
NotifyCode.__doc__ = "The code of a notification (orvocomm.h names each, with what its index means)."

_log = logging.getLogger("orvocomm")


class Notification(namedtuple("Notification", "code index")):
    """One notification: `code` (a NotifyCode, or an int for a code this
    version does not know) and `index` (an endpoint, a band, 0 or 1 after a
    rescan: NOTIFY_INDEX says which)."""

    __slots__ = ()

    @property
    def index_meaning(self):
        return _api.NOTIFY_INDEX.get(int(self.code), "unknown")


_CODES = {int(c): c for c in NotifyCode}
_METER_CODES = (int(NotifyCode.PLAYBACK_METERS), int(NotifyCode.RECORD_METERS))

_STOP = object()


def retry_refused(call, timeout, what):
    """Calls `call` until it returns something other than ORVO_ERROR. The
    library refuses a registration while it rebuilds its tables after a device
    change (a few milliseconds) and while it is not available; a refusal that
    lasts `timeout` seconds is reported. Returns the number of refusals before
    the success."""
    deadline = time.monotonic() + timeout
    pause = 0.002
    refusals = 0
    while True:
        if call() != ORVO_ERROR:
            return refusals
        refusals += 1
        now = time.monotonic()
        if now >= deadline:
            raise OrvoError(
                f"{what} was refused for {timeout:g} s: the library is not available (not started, freed, or "
                "left unavailable by a start-up or a rebuild that failed)", what)
        time.sleep(min(pause, deadline - now))
        pause = min(pause * 2, 0.05)


class NotificationQueue:
    """A thread-safe queue of notifications, filled on the library's threads.
    Iterating blocks for the next one and ends when the queue is closed;
    get() and wait_for() take a time-out. Close it (or use it in a with
    block) to stop receiving."""

    def __init__(self, dispatcher, meters, maxsize, timeout):
        self._dispatcher = dispatcher
        self.meters = meters
        self.timeout = timeout
        self._queue = queue.Queue(maxsize)
        self.dropped = 0
        self._closed = False

    def _put(self, item):
        try:
            self._queue.put_nowait(item)
        except queue.Full:
            # A reader that has fallen behind loses the newest; the library's
            # thread never waits for it.
            self.dropped += 1

    def get(self, timeout=None):
        """The next notification; queue.Empty after `timeout` seconds."""
        item = self._queue.get(timeout=timeout)
        if item is _STOP:
            self._queue.put_nowait(_STOP)
            raise queue.Empty
        return item

    def wait_for(self, code, index=None, timeout=10.0):
        """Skips notifications until one with this code (and index, when given)
        arrives and returns it; None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                n = self.get(timeout=left)
            except queue.Empty:
                return None
            if n.code == code and (index is None or n.index == index):
                return n

    def drain(self):
        """Every notification queued now, without waiting."""
        items = []
        while True:
            try:
                item = self._queue.get_nowait()
            except queue.Empty:
                return items
            if item is _STOP:
                self._queue.put_nowait(_STOP)
                return items
            items.append(item)

    def __iter__(self):
        return self

    def __next__(self):
        item = self._queue.get()
        if item is _STOP:
            self._queue.put_nowait(_STOP)
            raise StopIteration
        return item

    def close(self):
        if not self._closed:
            self._closed = True
            self._dispatcher.remove_queue(self)
            self._queue.put(_STOP)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Dispatcher:
    """Keeps the one native registration of a library in step with its
    listeners: made when the first arrives, with meters while any asks for
    them, removed with the last. One per loaded library, shared by every
    Library object over it."""

    def __init__(self, native):
        self._native = native
        self._lock = threading.Lock()
        # Replaced whole, so the delivering thread reads one consistent tuple.
        self._handlers = ()  # (callable, meters)
        self._queues = ()
        self._registered_meters = None  # None: not registered
        self.refusals = 0
        native.dispatch = self.deliver

    @classmethod
    def of(cls, native):
        with _create_lock:
            d = getattr(native, "_dispatcher", None)
            if d is None:
                d = native._dispatcher = cls(native)
            return d

    def deliver(self, code, index):
        n = Notification(_CODES.get(code, code), index)
        meters = code in _METER_CODES
        for fn, wants_meters in self._handlers:
            if meters and not wants_meters:
                continue
            try:
                fn(n)
            except Exception:
                _log.exception("a notification handler raised (code %d, index %d)", code, index)
        for q in self._queues:
            if not meters or q.meters:
                q._put(n)

    def add_handler(self, fn, meters, timeout):
        with self._lock:
            entry = (fn, meters)
            self._handlers = self._handlers + (entry,)
            try:
                self._sync(timeout)
            except BaseException:
                self._handlers = tuple(h for h in self._handlers if h is not entry)
                raise

    def remove_handler(self, fn, timeout):
        with self._lock:
            before = self._handlers
            kept = list(before)
            for i, h in enumerate(kept):
                if h[0] is fn or h[0] == fn:
                    del kept[i]
                    break
            else:
                raise ValueError("that callable is not registered")
            self._handlers = tuple(kept)
            self._sync(timeout)

    def add_queue(self, meters, maxsize, timeout):
        q = NotificationQueue(self, meters, maxsize, timeout)
        with self._lock:
            self._queues = self._queues + (q,)
            try:
                self._sync(timeout)
            except BaseException:
                self._queues = tuple(x for x in self._queues if x is not q)
                raise
        return q

    def remove_queue(self, q):
        with self._lock:
            self._queues = tuple(x for x in self._queues if x is not q)
            try:
                self._sync(q.timeout)
            except OrvoError:
                pass  # the library has gone away: nothing arrives for it anyway

    def _sync(self, timeout):
        wanted = bool(self._handlers or self._queues)
        meters = any(m for _, m in self._handlers) or any(q.meters for q in self._queues)
        native = self._native
        if wanted and self._registered_meters != meters:
            self.refusals += retry_refused(
                lambda: native.orvoRegisterNotificationCallback(native.callback, None, int(meters)),
                timeout, "orvoRegisterNotificationCallback")
            self._registered_meters = meters
        elif not wanted and self._registered_meters is not None:
            self.unregister(timeout)

    def unregister(self, timeout=0.0):
        """Removes the native registration (refused, like a registration,
        while the library rebuilds). Calls already started on another thread
        may still arrive; they find no listener, and the callback object
        itself lives on with the library."""
        if self._registered_meters is None:
            return
        self._registered_meters = None
        self.refusals += retry_refused(self._native.orvoUnregisterNotificationCallback, timeout,
                                       "orvoUnregisterNotificationCallback")

    def drop(self, handlers, queues, timeout):
        """Removes these listeners of a Library object that closes."""
        with self._lock:
            self._handlers = tuple(h for h in self._handlers if h not in handlers)
            self._queues = tuple(q for q in self._queues if q not in queues)
            if not (self._handlers or self._queues):
                try:
                    self.unregister(timeout)
                except OrvoError:
                    pass  # a library that stays unavailable calls nobody
        for q in queues:
            q._closed = True
            q._queue.put(_STOP)

    def forget_registration(self):
        """orvoFree was called: a later listener registers afresh."""
        with self._lock:
            self._registered_meters = None


_create_lock = threading.Lock()
