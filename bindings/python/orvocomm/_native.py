"""The exact layer: every export of the native library with its C signature,
loaded once per file and kept for the life of the process (the library's
threads may call into it until the process ends)."""
import ctypes
import os
import sys
import threading

from . import _api

ORVO_ERROR = _api.ORVO_ERROR
# The same bits as a signed 32-bit result.
ORVO_ERROR_SIGNED = ORVO_ERROR - (1 << 32)

LIBRARY_ENV = "ORVOCOMM_LIBRARY"
DEFAULT_NAME = "OrvoComm64.dll" if sys.platform == "win32" else "libOrvoComm64.so.1"


class OrvoError(Exception):
    """A call of the native library failed (it returned ORVO_ERROR), or the
    library could not be loaded. `function` names the export, when there is one."""

    def __init__(self, message, function=None):
        super().__init__(message)
        self.function = function


class Utf16Id:
    """An endpoint id argument: a str (or None), passed as zero-terminated
    16-bit UTF-16 units on every platform. ctypes' c_wchar is 32-bit on Linux,
    where the library's orvo_wchar is 16-bit, so c_wchar_p would not do."""

    @classmethod
    def from_param(cls, value):
        if value is None:
            return None
        if isinstance(value, str):
            data = value.encode("utf-16-le", "surrogatepass") + b"\0\0"
            units = (ctypes.c_uint16 * (len(data) // 2)).from_buffer_copy(data)
            return ctypes.cast(units, ctypes.POINTER(ctypes.c_uint16))
        if isinstance(value, ctypes.Array) and value._type_ is ctypes.c_uint16:
            return ctypes.cast(value, ctypes.POINTER(ctypes.c_uint16))
        if isinstance(value, ctypes.POINTER(ctypes.c_uint16)):
            return value
        raise TypeError(f"an endpoint id is a str, not {type(value).__name__}")


CTYPES = {
    "void": None,
    "int32": ctypes.c_int32,
    "uint32": ctypes.c_uint32,
    "int32*": ctypes.POINTER(ctypes.c_int32),
    "uint32*": ctypes.POINTER(ctypes.c_uint32),
    "char*": ctypes.POINTER(ctypes.c_char),
    "uint8*": ctypes.POINTER(ctypes.c_ubyte),
    "utf16*": Utf16Id,
    "pointer": ctypes.c_void_p,
    "window": ctypes.c_void_p,
}

# void (ORVO_CALL*)(void* context, uint32_t code, uint32_t index); cdecl on Windows too.
NotifyCallback = ctypes.CFUNCTYPE(None, *(CTYPES[t] for _, t in _api.CALLBACK_ARGS))
CTYPES["callback"] = NotifyCallback


class Native:
    """The loaded library: an attribute per export (orvoGetWidth, ...) with
    the restype and argtypes of its declaration, results unsigned as declared."""

    def __init__(self, dll, path):
        self._dll = dll
        self.path = path
        self.exports = tuple(_api.EXPORTS)
        for name, (result, args, _value) in _api.EXPORTS.items():
            try:
                fn = getattr(dll, name)
            except AttributeError:
                raise OrvoError(f"{path} has no export {name}; it is not a library of interface {_api.VERSION}",
                                name) from None
            fn.restype = CTYPES[result]
            fn.argtypes = [CTYPES[t] for _, t in args]
            setattr(self, name, fn)
        # One callback object for the process: what any registration passes, so
        # nothing the library may still call is ever collected.
        self.dispatch = None
        self.callback = NotifyCallback(self._deliver)

    def _deliver(self, context, code, index):
        target = self.dispatch
        if target is not None:
            target(code, index)

    def signed(self, name):
        """The export again with a signed 32-bit result, for the getters whose
        values are signed: ORVO_ERROR then reads as ORVO_ERROR_SIGNED."""
        result, args, _ = _api.EXPORTS[name]
        proto = ctypes.CFUNCTYPE(ctypes.c_int32, *(CTYPES[t] for _, t in args))
        return proto((name, self._dll))


_loaded = {}
_load_lock = threading.Lock()


def _open(path):
    if sys.platform == "win32" and os.path.basename(path) == path:
        # A bare name: the usual search, PATH included.
        return ctypes.CDLL(path, winmode=0)
    return ctypes.CDLL(path)


def load(path=None):
    """The native library: `path`, else the file named by ORVOCOMM_LIBRARY,
    else OrvoComm64.dll (Windows) or libOrvoComm64.so.1 on the usual search path."""
    chosen = path or os.environ.get(LIBRARY_ENV) or DEFAULT_NAME
    chosen = os.fspath(chosen)
    with _load_lock:
        native = _loaded.get(chosen)
        if native is None:
            try:
                dll = _open(chosen)
            except OSError as e:
                where = "" if path else f" (set {LIBRARY_ENV} to its path)"
                raise OrvoError(f"cannot load the OrvoComm64 library {chosen}{where}: {e}") from None
            # The same library under another name is the same library.
            native = next((n for n in _loaded.values() if n._dll._handle == dll._handle), None) or Native(dll, chosen)
            _loaded[chosen] = native
        return native
