"""OrvoComm64 from Python: the control library of the audio-effects processor.

    import orvocomm
    with orvocomm.Library() as lib:
        for ep in lib.playback:
            print(ep.index, ep.name, ep.adapter, ep.effect_kind.name, ep.volume)
        lib.settings.width = 25

`orvocomm.Library().raw` (or `orvocomm.load()`) is the exact layer: every
export with its C signature, results unsigned as declared.
"""
from ._api import VERSION as INTERFACE_VERSION
from ._library import (PLAYBACK, RECORD, VOLUME_MAX, Band, ChannelVolumes, Control, ControlType, DeviceState,
                       EffectKind, Endpoint, Endpoints, Equaliser, Jack, Library, Presets, SpeakerMode, Speakers)
from ._native import LIBRARY_ENV, ORVO_ERROR, Native, OrvoError, load
from ._notify import Notification, NotificationQueue, NotifyCode

__version__ = INTERFACE_VERSION

__all__ = [
    "Band", "ChannelVolumes", "Control", "ControlType", "DeviceState", "EffectKind", "Endpoint", "Endpoints",
    "Equaliser", "INTERFACE_VERSION", "Jack", "LIBRARY_ENV", "Library", "Native", "Notification", "NotificationQueue",
    "NotifyCode", "ORVO_ERROR", "OrvoError", "PLAYBACK", "Presets", "RECORD", "SpeakerMode", "Speakers", "VOLUME_MAX",
    "load",
]
