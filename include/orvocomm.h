/**
 * @file orvocomm.h
 * @brief OrvoComm64 - control interface of the audio-effects processor.
 *
 * Every function returns one unsigned 32-bit value: 0 for a completed action,
 * the requested value for a getter, ORVO_ERROR for any failure. Call orvoInit
 * once, register a callback or a window for notifications, call getters and
 * setters, and orvoFree at the end.
 *
 * Endpoint indices are small integers naming a row of a direction's endpoint
 * table; they stay valid until the next rescan (notification codes 0 and 29).
 *
 * The rules every function shares (results, gates, indices, name buffers,
 * signed values, threads) are on the main page of the reference; each family
 * of functions below starts with what its members have in common.
 */

/**
 * @mainpage OrvoComm64 C API
 *
 * OrvoComm64 drives an audio-effects processor that runs inside the Windows
 * audio engine. A client loads `OrvoComm64.dll` (on the Linux build
 * `libOrvoComm64.so.1`, over a simulated machine), calls orvoInit() once,
 * registers a callback or a window for notifications, uses the getters and
 * setters, and calls orvoFree() at the end. The library never touches audio
 * samples: it lists endpoints, reads and sets volumes, mutes and topology
 * controls, keeps one block of effect parameters per playback endpoint in the
 * registry where the effect processor reads it, applies and saves presets,
 * and reports by numeric codes every change that did not come from the
 * client's own calls.
 *
 * The functions by family: @ref lifecycle, @ref endpoints, @ref jacks,
 * @ref wave, @ref volume, @ref levels, @ref effects, @ref speakers, @ref eq,
 * @ref presets, @ref controls, @ref notifications, @ref ping.
 *
 * @section results Results
 *
 * Every function but orvoPing() returns one `uint32_t`:
 * - 0 for a completed action;
 * - the value itself for a getter;
 * - #ORVO_ERROR (0x80000001) for any failure. No function tells causes of
 *   failure apart, sets `errno` or the thread's last-error value, or throws.
 *
 * A value whose 32 bits equal 0x80000001 reads as a failure: a default index
 * while there is no default endpoint, a wave device number that matched
 * nothing, a setting or a level whose stored bits are that pattern.
 *
 * Outputs through pointers are written only where a function's description
 * says so; an output that is not written keeps what the caller put there, so
 * give outputs a value before the call.
 *
 * @section gates Gates
 *
 * Most functions first test one or two gates, before they look at their
 * arguments, and return #ORVO_ERROR having changed nothing when a gate is
 * closed. Each function's description names the gates it tests; where it
 * tests both, availability comes first.
 *
 * - **Availability** is open from an orvoInit() that succeeded until
 *   orvoFree(). It is closed, until an orvoInit() succeeds, before the first
 *   orvoInit(), after orvoFree() (also one called in a callback, from its
 *   return on), after an orvoInit() that failed and left the library
 *   unavailable (see orvoInit()), and after a rebuild that failed; while the
 *   monitor thread runs, the start-up of a later rebuild that succeeds opens
 *   it again as well. It is closed for a moment while the
 *   monitor thread rebuilds the endpoint tables after a device change, from
 *   the start of the rebuild until its start-up has seeded the store; the
 *   rebuild ends with code #ORVO_NOTIFY_PLAYBACK_REINIT (0),
 *   #ORVO_NOTIFY_RECORD_REINIT (29) or both, after which a refused call can be
 *   made again (a rebuild that failed sends its code too, and the gate stays
 *   closed).
 * - **The effect gate** is open unless the effect kind that the library
 *   holds for the selected playback endpoint is #ORVO_EFFECT_NONE. The library
 *   never sets that kind from an endpoint, so the gate never closes, also on
 *   an endpoint whose effect kind is #ORVO_EFFECT_NONE: the settings of such
 *   an endpoint are stored, and no effect processor reads them.
 *
 * The setters of single effect settings do not test the gates themselves:
 * they store their value in memory first and leave the gates to the commit
 * (see @ref effects).
 *
 * @section indices Endpoint indices and ids
 *
 * An endpoint index is an `int32_t` naming a row of a direction's endpoint
 * table. It is valid when, taken as unsigned, it is below the direction's
 * count (orvoGetNumPlaybackDevices(), orvoGetNumRecordDevices()), so every
 * negative index is refused. The rows follow the platform's order; disabled
 * and unplugged endpoints are listed with the active ones, endpoints that are
 * not present are not; a direction lists at most 16 endpoints.
 *
 * An index stays valid until the next rebuild (codes 0 and 29), after which it
 * may name another endpoint. Across rebuilds an endpoint is known by its id:
 * the platform's endpoint id string, UTF-16 (#orvo_wchar), zero-terminated,
 * at most 159 code units, compared without regard to the case of ASCII
 * letters. orvoGetPlaybackDeviceIndex() and orvoGetRecordDeviceIndex() turn
 * an id into the current index. The library hands out no ids; a client takes
 * them from the platform (on Windows, `IMMDevice::GetId`).
 *
 * @section buffers Names and the buffer-size contract
 *
 * orvoGetPlaybackDeviceInfo(), orvoGetRecordDeviceInfo(),
 * orvoGetPlaybackControlInfo() and orvoGetRecordControlInfo() copy UTF-16
 * names into 8-bit buffers of the caller. Each name is fetched only when both
 * its size pointer and its buffer pointer are given. With n the length of the
 * name in UTF-16 code units, without the terminator, and `*size` the size of
 * the caller's buffer in bytes:
 *
 * | case | result of this output | `*size` afterwards | buffer |
 * |---|---|---|---|
 * | n > `*size` (so every negative `*size`, and 0 with a non-empty name) | #ORVO_ERROR; the outputs that follow are not written | n | untouched |
 * | `*size` ≥ n, and the converted name with its zero fits in `*size` bytes | success | unchanged | the whole name, zero-terminated |
 * | `*size` ≥ n, but the converted name with its zero does not fit (always when `*size` = n) | success | unchanged | the longest prefix of whole characters that fits with its zero, zero-terminated |
 * | `*size` = 0 and n = 0 | success | unchanged | untouched |
 *
 * The size written back is thus the length in code units, not the room the
 * name needs: a buffer of n bytes receives a shortened name ("Speaker" for
 * "Speakers") and the call still succeeds. The whole name needs n + 1 bytes
 * where the conversion gives one byte per code unit (a single-byte ANSI code
 * page, and every name on the Linux build) and at most 3 × n + 1 bytes in any
 * code page. A call that fails for another reason (the endpoint went away,
 * the name is missing) leaves `*size` as it was. The pattern that always
 * receives the whole name:
 *
 * @code
 * char probe[1] = {0};
 * int32_t size = 0;
 * uint32_t r = orvoGetPlaybackDeviceInfo(i, &size, probe, NULL, NULL, NULL);
 * if (r == ORVO_ERROR && size > 0) {     // too small: size is now n
 *     int32_t room = 3 * size + 1;
 *     char* name = malloc((size_t)room);
 *     if (name && orvoGetPlaybackDeviceInfo(i, &room, name, NULL, NULL, NULL) == 0)
 *         printf("%s\n", name);          // the whole name
 *     free(name);
 * } else if (r == 0) {
 *     printf("(no name)\n");            // an empty name: probe holds ""
 * }                                      // else: not available, bad index, gone
 * @endcode
 *
 * Endpoint names are converted to the system's ANSI code page (characters it
 * has no byte for become its default character); control names with the C
 * runtime's `wcstombs` in the calling process's current locale, and a control
 * name is cut before the first character that locale cannot convert.
 *
 * @section signedness Signed values
 *
 * Setters take `int32_t`; getters return the stored 32 bits as `uint32_t`:
 * a setting set to -3 reads back as 4294967293 (0xFFFFFFFD). Compare with
 * #ORVO_ERROR first, then cast: `(int32_t)r`. This holds for every effect
 * setting, every equaliser band word, the bass management mode and the level
 * of a volume-stage control (tenths of a decibel). The one value that cannot
 * be read back is -2147483647, whose bits are #ORVO_ERROR.
 *
 * @section threads Threads, callbacks and windows
 *
 * - Any function may be called on any thread, also on several at once.
 * - Notifications (see @ref notifications) are delivered by a callback or
 *   by messages posted to a window. A callback runs on the library's monitor
 *   thread (setting codes, default changes, rebuilds) or on one of the
 *   platform's notification threads (volume, mute, control, property codes):
 *   on more than one thread, and possibly on several at the same time. It
 *   never interrupts a call the client is making: the library does not call
 *   it from inside one of its functions on the client's thread.
 * - A callback may call any function of the library; the library holds none
 *   of its locks while it calls. What orvoInit() and orvoFree() do when they
 *   are called inside a callback is described with them.
 * - Unregistering does not wait: when orvoUnregisterNotificationCallback()
 *   returns, a call that another thread has already started (or is about to
 *   start, having read the registration just before) may still be running.
 *   Keep the function and what its context points to valid until orvoFree()
 *   has returned on a thread outside any callback: from then on no thread of
 *   the library runs.
 * - The callback and its context are read together, so a new callback is
 *   never called with an earlier context (nor a new window sent an earlier
 *   message number).
 * - The monitor thread handles the next change only when a callback it made
 *   has returned: keep callbacks short.
 *
 * @section tracing Trace lines
 *
 * While the REG_DWORD value "ORVOCommTraceOutput" under `HKEY_LOCAL_MACHINE\Software\Orvolan`
 * (64-bit view) is non-zero when orvoInit() runs, every export writes one line
 * to the debugger channel (`OutputDebugStringW`) as the first thing it does:
 * a setter with integer arguments its name and arguments, as
 * "orvoSetMasterPlaybackVolume(1,16384)", every other export its name and
 * "()". orvoGetNumPlaybackDevices() writes its line only when the library is
 * available, and without a line break. orvoGetLevel(), orvoGetMeterData(),
 * orvoGetRecordMeterData(), orvoGetProcessingInfo(), orvoPing() and the five
 * fixed-result functions write none. Setting the value back to 0 takes effect
 * only in a process that loads the library afresh. On the Linux build the
 * lines go to the simulated machine's debugger channel; `ORVO_SIM_TRACE=stderr`
 * shows them.
 *
 * @section store Where settings live
 *
 * Each playback endpoint's effect parameters are one block of 45 signed 32-bit
 * words (180 bytes, little-endian) in the REG_BINARY value "ParamData" under
 * `HKEY_LOCAL_MACHINE\Software\Orvolan\<endpoint id>` (64-bit view), beside
 * "ParamDataTime" (the millisecond counter of the last commit),
 * "NewSpeakerConfig" and "NewBassMgmt". The library holds one copy in memory,
 * the block of the selected playback endpoint; every effect setter changes a
 * word of it and commits the whole block, and the commit wakes every other
 * process that uses the library. Preset files live below
 * `<ProgramData>\Orvolan\Presets` (see @ref presets). The effect processor
 * reads the same values and files.
 */
#ifndef ORVOCOMM_H
#define ORVOCOMM_H

#include <stddef.h>
#include <stdint.h>

/* The version of this interface and of the library; OrvoComm64.dll carries the
 * same numbers in its version resource (file and product version). */
/** Major version of the interface and of the library; a change breaks clients. */
#define ORVOCOMM_VERSION_MAJOR 1
/** Minor version: additions that keep every earlier client working. */
#define ORVOCOMM_VERSION_MINOR 0
/** Patch version: fixes only. */
#define ORVOCOMM_VERSION_PATCH 0

/**
 * @def ORVO_CALL
 * The calling convention of every export and of #orvo_notify_callback:
 * `__cdecl` on Windows, the platform's default elsewhere. Declare a callback
 * with it.
 *
 * @def ORVO_API
 * Marks the library's exports: imported from the DLL on Windows (define
 * `ORVOCOMM_STATIC` for a static copy of the library), default visibility
 * while the library itself is built.
 */
#if defined(_WIN32)
#define ORVO_CALL __cdecl
#if defined(ORVOCOMM_BUILDING)
#define ORVO_API __declspec(dllexport)
#elif defined(ORVOCOMM_STATIC)
#define ORVO_API
#else
#define ORVO_API __declspec(dllimport)
#endif
#else
#define ORVO_CALL
#if defined(ORVOCOMM_BUILDING)
#define ORVO_API __attribute__((visibility("default")))
#else
#define ORVO_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * The one failure result of every function (see @ref results); a getter's
 * value with the same 32 bits cannot be told from a failure.
 */
#define ORVO_ERROR 0x80000001u

/**
 * @typedef orvo_wchar
 * A UTF-16 code unit of an endpoint id string: `wchar_t` on Windows,
 * `uint16_t` elsewhere (where `wchar_t` has 32 bits). An id passed to the
 * library is an array of these, zero-terminated.
 */
#if defined(_WIN32)
typedef wchar_t orvo_wchar;
#else
typedef uint16_t orvo_wchar;
#endif

/**
 * A window that receives posted notifications: an `HWND` on Windows. See
 * orvoRegisterNotificationWindow().
 */
typedef void* orvo_window;

/**
 * @ingroup notifications
 * The client's notification function, registered with
 * orvoRegisterNotificationCallback().
 *
 * @param context the context given at registration, passed on unchanged.
 * @param code    the notification code, one of the `ORVO_NOTIFY_` values.
 * @param index   the index that comes with the code (see each code).
 *
 * It runs on the library's monitor thread or on a platform notification
 * thread, possibly on several threads at once; see @ref threads.
 */
typedef void(ORVO_CALL* orvo_notify_callback)(void* context, uint32_t code, uint32_t index);

/**
 * @ingroup notifications
 * @brief Notification codes, each delivered with an index.
 *
 * A setting code (2, 3, 6, 7, 10 to 24, 26, 34 to 37) means that a word of the
 * selected playback endpoint's parameter block changed in the store, as the
 * monitor thread found when it reloaded the block after a commit: a change
 * another process committed for the endpoint selected here. A change this
 * process made through its own setters raises no setting code in this
 * process. Volume, mute and control codes (27, 28, 31, 32, 38, 39) reach every
 * process, the one that made the change included, once the platform reports
 * the change.
 *
 * Codes 5, 8 and 9 are never sent and no code is above 40. Codes 0, 1, 2, 3
 * (found in the block), 6, 7, 10 to 24, 26, 29, 30 and 34 to 37 come on the
 * monitor thread; 3 (derived from the speakers), 4, 25, 27, 28, 31 to 33, 38,
 * 39 and 40 on the platform's notification threads.
 */
enum {
    ORVO_NOTIFY_PLAYBACK_REINIT = 0,        /**< The playback endpoints were rebuilt after a device change (also by a
                                                rebuild that failed, which leaves the library unavailable). Index 1:
                                                the endpoint selected before is still selected (same id), else 0
                                                (the default endpoint is selected now). */
    ORVO_NOTIFY_DEFAULT_PLAYBACK = 1,       /**< The default playback endpoint changed (orvoGetDefaultPlaybackDevice()).
                                                A default endpoint unplugged or removed raises code 0 as well, and
                                                this code after it when the platform reports the state change
                                                first (the simulated machine does); the default then names the new
                                                endpoint in the rebuilt table. Index 0. */
    ORVO_NOTIFY_POWER = 2,                  /**< Power changed. Index 0. */
    ORVO_NOTIFY_BASS_MGMT_MODE = 3,         /**< BassMgmtMode changed: committed elsewhere, or derived here from the
                                                selected playback endpoint's full-range speakers (see
                                                orvoGetBassMgmtMode()). Index 0. */
    ORVO_NOTIFY_DEVICE_FORMAT = 4,          /**< The device format of the selected playback endpoint changed
                                                (orvoGetSpeakerMode() follows it). Index 0. */
    ORVO_NOTIFY_SUB_XOVER_FREQ = 6,         /**< SubXoverFreq changed. Index 0. */
    ORVO_NOTIFY_ROOM_DEPTH = 7,             /**< RoomDepth changed. Index 0. */
    ORVO_NOTIFY_SURROUND_FADER_X = 10,      /**< SurroundFaderX changed. Index 0. */
    ORVO_NOTIFY_SURROUND_FADER_Y = 11,      /**< SurroundFaderY changed. Index 0. */
    ORVO_NOTIFY_CENTER_LEVEL = 12,          /**< CenterLevel changed. Index 0. */
    ORVO_NOTIFY_PRESET = 13,                /**< Preset changed, or two or more of the 34 words a preset holds changed
                                                at once. Index 0. */
    ORVO_NOTIFY_DYNAMICS = 14,              /**< Dynamics changed. Index 0. */
    ORVO_NOTIFY_BRILLIANCE = 15,            /**< Brilliance changed. Index 0. */
    ORVO_NOTIFY_SOLO = 16,                  /**< Solo changed. Index 0. */
    ORVO_NOTIFY_DEEP_BASS = 17,             /**< DeepBass changed. Index 0. */
    ORVO_NOTIFY_AUDIO_CONTRAST = 18,        /**< AudioContrast changed. Index 0. */
    ORVO_NOTIFY_WIDTH = 19,                 /**< Width changed. Index 0. */
    ORVO_NOTIFY_AMBIENCE = 20,              /**< Ambience changed. Index 0. */
    ORVO_NOTIFY_REFLECTIONS = 21,           /**< Reflections changed. Index 0. */
    ORVO_NOTIFY_USER_EQ_BAND_FREQ = 22,     /**< The frequency of one equaliser band changed. Index: the band, 0..6. */
    ORVO_NOTIFY_USER_EQ_BAND_Q = 23,        /**< The quality factor of one equaliser band changed. Index: the band,
                                                0..6. */
    ORVO_NOTIFY_USER_EQ_BAND_GAIN = 24,     /**< The gain of one equaliser band changed. Index: the band, 0..6. */
    ORVO_NOTIFY_PLAYBACK_METERS = 25,       /**< A new status record (levels, meters) arrived for a playback endpoint;
                                                sent only while meter notifications are on. Index: the playback
                                                endpoint. */
    ORVO_NOTIFY_USER_EQ_POWER = 26,         /**< UserEQPower changed. Index 0. */
    ORVO_NOTIFY_PLAYBACK_VOLUME = 27,       /**< The master volume or a channel volume of a playback endpoint changed.
                                                Index: the playback endpoint. */
    ORVO_NOTIFY_RECORD_VOLUME = 28,         /**< The master volume or a channel volume of a record endpoint changed.
                                                Index: the record endpoint. */
    ORVO_NOTIFY_RECORD_REINIT = 29,         /**< The record endpoints were rebuilt after a device change (also by a
                                                rebuild that failed). Index 1: the record endpoint selected before
                                                is still selected, else 0. */
    ORVO_NOTIFY_DEFAULT_RECORD = 30,        /**< The default record endpoint changed (orvoGetDefaultRecordDevice());
                                                with code 29 as code 1 comes with code 0. Index 0. */
    ORVO_NOTIFY_PLAYBACK_MUTE = 31,         /**< The mute of a playback endpoint changed. Index: the playback
                                                endpoint. */
    ORVO_NOTIFY_RECORD_MUTE = 32,           /**< The mute of a record endpoint changed. Index: the record endpoint. */
    ORVO_NOTIFY_RECORD_METERS = 33,         /**< A new status record arrived for a record endpoint; sent only while
                                                meter notifications are on. Index: the record endpoint. */
    ORVO_NOTIFY_LOW_CUT_POWER = 34,         /**< LowCutPower changed. Index 0. */
    ORVO_NOTIFY_LOW_CUT_FREQ = 35,          /**< LowCutFreq changed. Index 0. */
    ORVO_NOTIFY_DEEP_BASS_FREQ = 36,        /**< DeepBassFreq changed. Index 0. */
    ORVO_NOTIFY_DEEP_BASS_Q = 37,           /**< DeepBassQ changed. Index 0. */
    ORVO_NOTIFY_PLAYBACK_CONTROL = 38,      /**< A topology control of a playback endpoint changed. Index 0: neither the
                                                endpoint nor the control is named. */
    ORVO_NOTIFY_RECORD_CONTROL = 39,        /**< A topology control of a record endpoint changed. Index 0. */
    ORVO_NOTIFY_PROCESSING_STATE = 40       /**< The processing state the effect processor reports for a playback
                                                endpoint changed (orvoGetProcessingInfo()); sent whatever the meter
                                                switch says. Index: the playback endpoint. */
};

/**
 * @ingroup endpoints
 * @brief Effect kinds reported by orvoGetPlaybackDeviceInfo() and
 * orvoGetRecordDeviceInfo(): which of the effect processor's classes the
 * platform has registered on an endpoint.
 *
 * A playback endpoint is tested against its post-mix effect, a record
 * endpoint against its pre-mix effect, each only against its own direction's
 * classes: a playback endpoint never reports 4 or 5, a record endpoint never
 * 0, 1 or 2.
 */
enum {
    ORVO_EFFECT_PLAYBACK_1 = 0, /**< Playback effect class 1 is the endpoint's post-mix effect. */
    ORVO_EFFECT_PLAYBACK_2 = 1, /**< Playback effect class 2. */
    ORVO_EFFECT_PLAYBACK_3 = 2, /**< Playback effect class 3. */
    ORVO_EFFECT_NONE = 3,       /**< None of the direction's classes is registered: no effect processor of this
                                     system runs on the endpoint. */
    ORVO_EFFECT_RECORD_1 = 4,   /**< Record effect class 1 is the endpoint's pre-mix effect. */
    ORVO_EFFECT_RECORD_2 = 5    /**< Record effect class 2. */
};

/**
 * @defgroup lifecycle Lifecycle
 * @brief Bringing the library up and down.
 *
 * orvoInit() before anything else, orvoFree() at the end; orvoInit() after
 * orvoFree() starts afresh. The notification registration (see
 * @ref notifications) survives both: a callback registered before orvoFree()
 * is called again after the next orvoInit().
 * @{
 */

/**
 * @brief Brings the library up: lists both directions' endpoints, gives
 * every new playback endpoint its first parameter block, and starts watching
 * for changes.
 *
 * In order: reads the trace switch; creates the platform's device enumerator
 * (kept until orvoFree()); lists the playback endpoints with their jacks and
 * topology controls (each row is written before the count that shows it);
 * seeds the store, visiting the endpoints by row (each playback endpoint
 * without a stored block gets one: zero, then Preset 1, SubXoverFreq 120,
 * RoomDepth 20 and the 34 words of its user preset 1, else of reference
 * preset 1, see @ref presets; an endpoint whose id cannot name a store key, or
 * whose store takes no block, is passed over, and so, in an orvoInit() called
 * while the library is available, is an endpoint whose effect kind is
 * #ORVO_EFFECT_NONE) and reloads the selected endpoint's block; becomes
 * available; registers for the platform's device reports; creates the commit
 * event and starts the monitor thread (the first time); reads every playback
 * endpoint's volume afresh and registers for its volume reports; maps the
 * wave devices; then the same listing, volumes and wave mapping for the
 * record side.
 *
 * Each direction's selected endpoint becomes its default endpoint (the
 * platform's default for multimedia), or row 0 when there is none. This holds
 * also for an orvoInit() called again while the library is available: it runs
 * everything again and selects the default endpoints anew, where the rebuild
 * after a device change keeps each selection by its id. Meanwhile the library
 * stays available and the selection goes from the old endpoint straight to
 * the new one (the seeding never selects the endpoints it visits). A second
 * call keeps the enumerator, the device report registration, the events and
 * the thread, and replaces the volume registrations of the first.
 *
 * Needs the audio service with the platform's device enumerator and, for
 * every playback endpoint that has no stored block yet, a preset to start
 * from: the `ProgramData` environment variable (at most 79 characters) and
 * the endpoint's user preset 1 or reference preset 1 (in OEM mode the OEM or
 * base preset; see @ref presets). Write access to
 * `HKEY_LOCAL_MACHINE\Software\Orvolan` (64-bit view) is not needed to start:
 * an endpoint whose block cannot be stored is passed over, its store
 * operations fail while it is selected, and its next start needs a preset
 * again.
 *
 * Inside a notification callback on a platform notification thread (codes 3
 * from the full-range speakers, 4, 25, 27, 28, 31 to 33 and 38 to 40),
 * orvoInit() always returns #ORVO_ERROR and changes nothing: the start-up
 * would unregister the sink whose callback is running, and the platform waits
 * for that callback first. On the monitor thread (the other codes) it runs the
 * whole start-up there, unless an orvoFree() called in a callback is still
 * pending or another thread is starting, shutting down or rebuilding the
 * library (that thread may be waiting for the very callback): then it returns
 * #ORVO_ERROR at once and changes nothing. An orvoInit() outside a callback
 * first completes a pending orvoFree() that a callback started.
 *
 * What a failure leaves. In an orvoInit() while no monitor thread runs (the
 * first one, or one after orvoFree()), a failure before the thread runs (the
 * enumerator, the playback listing, the seeding, the device report
 * registration, the events, the thread) unregisters everything that start-up
 * registered, lets the enumerator go and leaves the library not available; a
 * later one (a volume step, the record listing) leaves it available although
 * #ORVO_ERROR was returned, without the steps that did not run. In an
 * orvoInit() while the thread runs (a second one, or a rebuild's), a failed
 * playback listing leaves the availability as it was, with the rows listed
 * before the failure; a failed seeding leaves the library not available; a
 * later failure leaves it available. Wherever the thread has started it keeps
 * running, and keeps the module loaded, until orvoFree(). Call orvoFree()
 * after every failed orvoInit(): it takes down whatever is left (its result
 * tells whether the library was available); orvoInit() again retries
 * everything.
 *
 * @return 0 when the library is available at the end; #ORVO_ERROR when the
 * enumerator cannot be created, an endpoint list cannot be read, the seeding
 * fails (an endpoint without a stored block and without a preset to start
 * from), the device report registration, the events or the thread cannot be
 * made, an endpoint cannot be taken again for its volume, or in a callback as
 * above.
 */
ORVO_API uint32_t ORVO_CALL orvoInit(void);

/**
 * @brief Takes the library down.
 *
 * When orvoFree() returns (outside a callback), nothing of the library is
 * registered with the platform any more (device reports, the volume callbacks
 * of both directions, every control callback), its events are closed and
 * the monitor thread has ended: no code of the library runs until the next
 * orvoInit(). This holds in every state, also after a failed orvoInit() or
 * during a rebuild; only the result tells the states apart.
 *
 * Inside a notification callback on the monitor thread, orvoFree() shuts the
 * library down there (the monitor thread itself ends once the callback has
 * returned). On a platform notification thread (a sink cannot be unregistered
 * from inside its own callback), and on the monitor thread while another
 * thread is starting, shutting down or rebuilding the library (it may be
 * waiting for this very callback), it returns at once, and the monitor thread,
 * or a thread of the library's own when there is none, completes the shut-down
 * once the callback has returned. Either way it returns the result for the
 * state it found, the library is unavailable from then on, and the monitor
 * pass or platform report that the callback belongs to sends no further code.
 *
 * orvoFree() leaves the notification registration, the last endpoint tables
 * and the status records in place: orvoGetLevel() and orvoGetRecordLevel()
 * still answer from them. Unloading the library or ending the process without
 * orvoFree() never waits for a thread; while the library is up its monitor
 * thread keeps the module loaded.
 *
 * @return 0 when the library was available; #ORVO_ERROR when it was not
 * (before orvoInit(), after orvoFree(), after an orvoInit() or a rebuild that
 * left it unavailable, during a rebuild). The shut-down takes place in either
 * case.
 */
ORVO_API uint32_t ORVO_CALL orvoFree(void);

/** @} */

/**
 * @defgroup endpoints Endpoints
 * @brief Listing the endpoints, their names, effect kinds and states, and the
 * selection of each direction.
 *
 * Every function here tests availability (see @ref gates) and returns
 * #ORVO_ERROR while the library is not available. Indices are those of
 * @ref indices. Each record function mirrors its playback twin over the
 * record endpoints. Sizes are in bytes and in/out; buffers receive the
 * system's ANSI text (see @ref buffers).
 * @{
 */

/**
 * @brief The number of playback endpoints listed at the last scan.
 *
 * Active, disabled and unplugged endpoints are listed; at most 16.
 *
 * @return the count (0 when there is none), or #ORVO_ERROR while the library
 * is not available. It changes only with orvoInit() or a rebuild.
 */
ORVO_API uint32_t ORVO_CALL orvoGetNumPlaybackDevices(void);

/**
 * @brief The number of record endpoints listed at the last scan.
 *
 * @return the count, or #ORVO_ERROR while the library is not available. It
 * changes only with orvoInit() or a rebuild (code 29).
 */
ORVO_API uint32_t ORVO_CALL orvoGetNumRecordDevices(void);

/**
 * @brief A playback endpoint's description, its adapter's name and its
 * effect kind.
 *
 * Opens the endpoint afresh and reads its properties. The three outputs are
 * fetched in this order and each is optional; a name is fetched only when
 * both its size and its buffer are given. Nothing is rolled back: when the
 * adapter name fails, the description already written stays.
 *
 * @param index       playback endpoint index (see @ref indices).
 * @param[in,out] nameSize  size of @p name in bytes; set to the description's
 *        length in UTF-16 code units when that is larger (see @ref buffers).
 * @param[out] name   receives the endpoint's description ("Speakers"),
 *        zero-terminated, or a shortened one (see @ref buffers).
 * @param[in,out] adapterSize  size of @p adapter in bytes, as @p nameSize.
 * @param[out] adapter  receives the name of the audio adapter that carries
 *        the endpoint.
 * @param[out] effectKind  receives an `ORVO_EFFECT_` value (0, 1, 2 or 3 for
 *        playback); #ORVO_EFFECT_NONE also when the property cannot be read,
 *        which is no failure. Written last, only when the names asked for
 *        succeeded.
 *
 * @return 0; or #ORVO_ERROR when the library is not available, the index is
 * not valid, the endpoint or its property store cannot be opened (it went
 * away since the last scan), a requested name is missing or not a string, or
 * a requested name does not fit the size given (the length is then stored
 * through the size pointer). With all five pointers null it returns 0 and
 * writes nothing, as long as the endpoint can still be opened.
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackDeviceInfo(int32_t index, int32_t* nameSize, char* name, int32_t* adapterSize,
                                                      char* adapter, uint32_t* effectKind);

/**
 * @brief A record endpoint's description, its adapter's name and its effect
 * kind.
 *
 * As orvoGetPlaybackDeviceInfo(), over the record endpoints, with the
 * endpoint's pre-mix effect.
 *
 * @param index       record endpoint index.
 * @param[in,out] nameSize  size of @p name in bytes (see @ref buffers).
 * @param[out] name   receives the endpoint's description.
 * @param[in,out] adapterSize  size of @p adapter in bytes.
 * @param[out] adapter  receives the adapter's name.
 * @param[out] effectKind  receives #ORVO_EFFECT_RECORD_1,
 *        #ORVO_EFFECT_RECORD_2 or #ORVO_EFFECT_NONE.
 *
 * @return 0, or #ORVO_ERROR for the causes of orvoGetPlaybackDeviceInfo().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordDeviceInfo(int32_t index, int32_t* nameSize, char* name, int32_t* adapterSize,
                                                    char* adapter, uint32_t* effectKind);

/**
 * @brief The index of the playback endpoint with this id.
 *
 * @param id the platform's endpoint id, UTF-16, zero-terminated; compared
 *        without regard to the case of ASCII letters with each listed id in
 *        table order.
 *
 * @return the index of the first endpoint whose id equals, or #ORVO_ERROR
 * when the library is not available, @p id is null, there is no playback
 * endpoint, or no playback endpoint has that id (a record endpoint's id
 * included).
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackDeviceIndex(const orvo_wchar* id);

/**
 * @brief The index of the record endpoint with this id.
 *
 * @param id the platform's endpoint id, UTF-16, zero-terminated.
 *
 * @return the index, or #ORVO_ERROR as for orvoGetPlaybackDeviceIndex().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordDeviceIndex(const orvo_wchar* id);

/**
 * @brief The index of the default playback endpoint.
 *
 * Found at the last scan (the platform's default for multimedia) and then
 * updated by every default-change report of the platform, whatever role it
 * names; code 1 follows each change.
 *
 * @return the index; #ORVO_ERROR when the library is not available, and also
 * (the library still available) when the platform named no default playback
 * endpoint, or at the last scan one that is not listed. A default-change
 * report that names an endpoint not listed leaves the index as it was.
 */
ORVO_API uint32_t ORVO_CALL orvoGetDefaultPlaybackDevice(void);

/**
 * @brief The index of the default record endpoint.
 *
 * @return the index, or #ORVO_ERROR as for orvoGetDefaultPlaybackDevice();
 * code 30 follows each change.
 */
ORVO_API uint32_t ORVO_CALL orvoGetDefaultRecordDevice(void);

/**
 * @brief The index of the selected playback endpoint: the one whose
 * parameter block is in memory and that every effect, speaker, equaliser and
 * preset function works on.
 *
 * orvoInit() selects the default endpoint (row 0 when there is none); a
 * rebuild keeps the selection by id and falls back to the default endpoint
 * when the selected one is gone (code 0 with index 0 then).
 *
 * @return the index, or #ORVO_ERROR while the library is not available. While
 * the direction has no endpoint at all, the index kept from before names no
 * row.
 */
ORVO_API uint32_t ORVO_CALL orvoGetSelectedPlaybackDevice(void);

/**
 * @brief The index of the selected record endpoint.
 *
 * Nothing in the library acts on the record selection; it is kept for the
 * client, across rebuilds by its id (code 29 tells whether it survived).
 *
 * @return the index, or #ORVO_ERROR while the library is not available.
 */
ORVO_API uint32_t ORVO_CALL orvoGetSelectedRecordDevice(void);

/**
 * @brief Selects a playback endpoint and brings its parameter block into
 * memory.
 *
 * Stores the index and reloads the endpoint's block from the store; the
 * block held before is not saved (every setter has committed it already).
 * Selecting the endpoint already selected reloads it all the same. No
 * notification is sent, and the selection lasts until the next orvoInit()
 * (a rebuild keeps it by id).
 *
 * @param index playback endpoint index.
 *
 * @return 0 once the index is stored, also when the endpoint has no block in
 * the store (the block in memory then stays as it was); #ORVO_ERROR when the
 * library is not available or the index is not valid.
 */
ORVO_API uint32_t ORVO_CALL orvoSetSelectedPlaybackDevice(int32_t index);

/**
 * @brief Selects a record endpoint.
 *
 * @param index record endpoint index.
 *
 * @return 0, or #ORVO_ERROR when the library is not available or the index
 * is not valid. Nothing else changes.
 */
ORVO_API uint32_t ORVO_CALL orvoSetSelectedRecordDevice(int32_t index);

/**
 * @brief A playback endpoint's device state, asked of the platform on every
 * call.
 *
 * @param index playback endpoint index.
 *
 * @return 0 active, 1 disabled, 2 not present, 3 unplugged (any other value
 * the platform reports is returned unchanged); #ORVO_ERROR when the library is
 * not available, the index is not valid, or the platform cannot open the
 * endpoint or tell its state. A change of state also starts a rebuild
 * (code 0).
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackDeviceState(int32_t index);

/**
 * @brief A record endpoint's device state.
 *
 * @param index record endpoint index.
 *
 * @return 0 active, 1 disabled, 2 not present, 3 unplugged, or #ORVO_ERROR
 * as for orvoGetPlaybackDeviceState(); a change starts a rebuild (code 29).
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordDeviceState(int32_t index);

/** @} */

/**
 * @defgroup jacks Jacks
 * @brief The physical jacks behind an endpoint, as the platform described
 * them at the last scan.
 *
 * The descriptions are read once per scan (at most 16 per endpoint) and not
 * refreshed: IsConnected tells the state at the last scan. The functions make
 * no platform call; they test availability. The selected playback endpoint's
 * jack channel masks decide the supported speaker modes
 * (orvoGetSupportedSpeakerModes()).
 * @{
 */

/**
 * @brief The number of jacks of a playback endpoint.
 *
 * @param index playback endpoint index.
 *
 * @return the count, 0 when the scan found no jack description; #ORVO_ERROR
 * when the library is not available or the index is not valid.
 */
ORVO_API uint32_t ORVO_CALL orvoGetNumPlaybackJacks(int32_t index);

/**
 * @brief One jack description of a playback endpoint: the seven fields of
 * the platform's `KSJACK_DESCRIPTION`.
 *
 * Each pointer is optional; a null pointer skips its field. The values are
 * the platform's, unchanged.
 *
 * @param index playback endpoint index.
 * @param jack  jack number, 0 up to orvoGetNumPlaybackJacks() - 1.
 * @param[out] channelMapping  the channels the jack carries, a mask of the
 *        platform's speaker position bits (1 front left, 2 front right,
 *        4 front centre, 8 low frequency, ...).
 * @param[out] color           the jack's colour, 0x00RRGGBB.
 * @param[out] connectionType  the platform's `EPcxConnectionType` value.
 * @param[out] geoLocation     the platform's `EPcxGeoLocation` value.
 * @param[out] genLocation     the platform's `EPcxGenLocation` value.
 * @param[out] portConnection  the platform's `EPxcPortConnection` value.
 * @param[out] isConnected     non-zero when something was plugged in at the
 *        last scan.
 *
 * @return 0; #ORVO_ERROR, with nothing written, when the library is not
 * available, the index is not valid, or the jack number (taken as unsigned,
 * so every negative one) is not below the jack count.
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackJackInfo(int32_t index, int32_t jack, uint32_t* channelMapping, uint32_t* color,
                                                    uint32_t* connectionType, uint32_t* geoLocation,
                                                    uint32_t* genLocation, uint32_t* portConnection,
                                                    uint32_t* isConnected);

/**
 * @brief The number of jacks of a record endpoint.
 *
 * @param index record endpoint index.
 *
 * @return the count, or #ORVO_ERROR as for orvoGetNumPlaybackJacks().
 */
ORVO_API uint32_t ORVO_CALL orvoGetNumRecordJacks(int32_t index);

/**
 * @brief One jack description of a record endpoint.
 *
 * As orvoGetPlaybackJackInfo(), over the record endpoints.
 *
 * @param index record endpoint index.
 * @param jack  jack number, below orvoGetNumRecordJacks().
 * @param[out] channelMapping  the channel mask.
 * @param[out] color           the colour, 0x00RRGGBB.
 * @param[out] connectionType  `EPcxConnectionType`.
 * @param[out] geoLocation     `EPcxGeoLocation`.
 * @param[out] genLocation     `EPcxGenLocation`.
 * @param[out] portConnection  `EPxcPortConnection`.
 * @param[out] isConnected     non-zero when connected at the last scan.
 *
 * @return 0, or #ORVO_ERROR as for orvoGetPlaybackJackInfo().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordJackInfo(int32_t index, int32_t jack, uint32_t* channelMapping, uint32_t* color,
                                                  uint32_t* connectionType, uint32_t* geoLocation,
                                                  uint32_t* genLocation, uint32_t* portConnection,
                                                  uint32_t* isConnected);

/** @} */

/**
 * @defgroup wave Wave device numbers
 * @brief Which legacy waveOut or waveIn device number belongs to an endpoint.
 *
 * A wave device belongs to the endpoint whose id equals the device's function
 * instance id (without regard to case). The numbers are found at every scan
 * (an endpoint no device matches gets #ORVO_ERROR) and again, without that
 * reset, at every default-change report. When two devices match one endpoint
 * the higher number is kept.
 * @{
 */

/**
 * @brief The waveOut device number of a playback endpoint.
 *
 * @param index playback endpoint index.
 *
 * @return the device number for `waveOutOpen`; #ORVO_ERROR when the library
 * is not available, the index is not valid, or no waveOut device matched the
 * endpoint.
 */
ORVO_API uint32_t ORVO_CALL orvoGetWaveOutDeviceIndex(int32_t index);

/**
 * @brief The waveIn device number of a record endpoint.
 *
 * @param index record endpoint index.
 *
 * @return the device number for `waveInOpen`, or #ORVO_ERROR as for
 * orvoGetWaveOutDeviceIndex().
 */
ORVO_API uint32_t ORVO_CALL orvoGetWaveInDeviceIndex(int32_t index);

/** @} */

/**
 * @defgroup volume Volume and mute
 * @brief The master volume, the mute and the per-channel volumes of any
 * endpoint; volumes are 0..32767 for the platform's 0.0..1.0.
 *
 * **Units.** A volume v from 0 to 32767 stands for the platform's volume
 * scalar s = v / 32767 (single precision); a scalar read from the platform
 * becomes v = s × 32767 + 0.5, truncated. So 8192 is a quarter, 16384 half,
 * 32767 full volume, and a volume set is read back unchanged. A percentage p
 * is p × 32767 / 100.
 *
 * **Setters** hand the value to the platform at once and return its answer:
 * 0 when it took the value, #ORVO_ERROR when it refused it. A value outside
 * 0..32767 is passed on as a scalar outside 0.0..1.0, which the Windows
 * platform and the simulated machine refuse (the volume stays as it was);
 * Wine's own endpoint volume refuses every master and channel level
 * (`E_NOTIMPL`). **Getters** never ask the platform: they answer from a cache
 * that the scan fills afresh for each row (a value the endpoint did not give
 * then reads #ORVO_ERROR, never the value of the endpoint that held the row
 * before) and that is refreshed whenever the platform reports a volume or mute
 * change of any endpoint of the direction (a value that cannot be read then
 * keeps its cached one). Right after a setter returns, the getter still
 * answers the old value until that report has been handled: code 27 (28 for
 * record) for a volume, 31 (32) for a mute, sent to every process, this one
 * included, with the endpoint's index. A mute change alone raises only 31
 * (32).
 *
 * Every function tests availability and fails for an endpoint without a
 * volume interface (one the platform could not give at the last scan). Each
 * record function mirrors its playback twin.
 * @{
 */

/**
 * @brief Sets a playback endpoint's master volume.
 *
 * @param index  playback endpoint index.
 * @param volume 0..32767 (see the units above); passed on unclamped.
 *
 * @return 0 once the platform has taken the value (code 27 follows when the
 * volume changes); #ORVO_ERROR when the library is not available, the index
 * is not valid, the endpoint has no volume interface, or the platform refuses
 * the value (see the setters above).
 */
ORVO_API uint32_t ORVO_CALL orvoSetMasterPlaybackVolume(int32_t index, int32_t volume);

/**
 * @brief A playback endpoint's master volume, from the cache.
 *
 * @param index playback endpoint index.
 *
 * @return 0..32767, or #ORVO_ERROR when the library is not available, the
 * index is not valid, the endpoint has no volume interface or did not give
 * its master volume at the last scan.
 */
ORVO_API uint32_t ORVO_CALL orvoGetMasterPlaybackVolume(int32_t index);

/**
 * @brief Mutes or unmutes a playback endpoint.
 *
 * @param index playback endpoint index.
 * @param mute  non-zero mutes, 0 unmutes.
 *
 * @return 0 once the platform has taken it (code 31 follows when the mute
 * changes), or #ORVO_ERROR as for orvoSetMasterPlaybackVolume().
 */
ORVO_API uint32_t ORVO_CALL orvoSetMasterPlaybackMute(int32_t index, int32_t mute);

/**
 * @brief A playback endpoint's mute, from the cache.
 *
 * @param index playback endpoint index.
 *
 * @return 1 muted, 0 not muted; #ORVO_ERROR when the library is not
 * available, the index is not valid, the endpoint has no volume interface or
 * did not give its mute at the last scan.
 */
ORVO_API uint32_t ORVO_CALL orvoGetMasterPlaybackMute(int32_t index);

/**
 * @brief The number of volume channels of a playback endpoint, from the
 * cache.
 *
 * @param index playback endpoint index.
 *
 * @return the platform's channel count (the cache holds channels 0 to 7);
 * #ORVO_ERROR when the library is not available, the index is not valid, the
 * endpoint has no volume interface or did not give its channel count at the
 * last scan (it then has no channel to get or set).
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackVolumeChannelCount(int32_t index);

/**
 * @brief Sets the volume of one channel of a playback endpoint.
 *
 * @param index   playback endpoint index.
 * @param channel 0 up to orvoGetPlaybackVolumeChannelCount() - 1 (also a
 *        channel beyond the 8 the cache holds).
 * @param volume  0..32767, passed on unclamped.
 *
 * @return 0 once the platform has taken the value (code 27 follows when a
 * cached channel changes); #ORVO_ERROR when the library is not available, the
 * index is not valid, the endpoint has no volume interface, the channel (taken
 * as unsigned) is not below the endpoint's channel count (every channel when
 * it gave none), or the platform refuses the value.
 */
ORVO_API uint32_t ORVO_CALL orvoSetPlaybackChannelVolume(int32_t index, int32_t channel, int32_t volume);

/**
 * @brief The volume of one channel of a playback endpoint, from the cache.
 *
 * @param index   playback endpoint index.
 * @param channel 0..7, and below the endpoint's channel count.
 *
 * @return 0..32767; #ORVO_ERROR when the library is not available, the index
 * is not valid, the endpoint has no volume interface, the channel (taken as
 * unsigned) is above 7 or not below the endpoint's channel count (every
 * channel when it gave none), or the endpoint did not give that channel's
 * volume.
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackChannelVolume(int32_t index, int32_t channel);

/**
 * @brief Sets a record endpoint's master volume.
 *
 * @param index  record endpoint index.
 * @param volume 0..32767, passed on unclamped.
 *
 * @return 0 once the platform has taken the value (code 28 follows a
 * change), or #ORVO_ERROR as for orvoSetMasterPlaybackVolume().
 */
ORVO_API uint32_t ORVO_CALL orvoSetMasterRecordVolume(int32_t index, int32_t volume);

/**
 * @brief A record endpoint's master volume, from the cache.
 *
 * @param index record endpoint index.
 *
 * @return 0..32767, or #ORVO_ERROR as for orvoGetMasterPlaybackVolume().
 */
ORVO_API uint32_t ORVO_CALL orvoGetMasterRecordVolume(int32_t index);

/**
 * @brief Mutes or unmutes a record endpoint.
 *
 * @param index record endpoint index.
 * @param mute  non-zero mutes, 0 unmutes.
 *
 * @return 0 once the platform has taken it (code 32 follows a change), or
 * #ORVO_ERROR as for orvoSetMasterPlaybackVolume().
 */
ORVO_API uint32_t ORVO_CALL orvoSetMasterRecordMute(int32_t index, int32_t mute);

/**
 * @brief A record endpoint's mute, from the cache.
 *
 * @param index record endpoint index.
 *
 * @return 1 muted, 0 not muted, or #ORVO_ERROR as for
 * orvoGetMasterPlaybackMute().
 */
ORVO_API uint32_t ORVO_CALL orvoGetMasterRecordMute(int32_t index);

/**
 * @brief The number of volume channels of a record endpoint, from the cache.
 *
 * @param index record endpoint index.
 *
 * @return the channel count, or #ORVO_ERROR as for
 * orvoGetPlaybackVolumeChannelCount().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordVolumeChannelCount(int32_t index);

/**
 * @brief Sets the volume of one channel of a record endpoint.
 *
 * @param index   record endpoint index.
 * @param channel below orvoGetRecordVolumeChannelCount().
 * @param volume  0..32767, passed on unclamped.
 *
 * @return 0 once the platform has taken the value (code 28 follows a
 * change), or #ORVO_ERROR as for orvoSetPlaybackChannelVolume().
 */
ORVO_API uint32_t ORVO_CALL orvoSetRecordChannelVolume(int32_t index, int32_t channel, int32_t volume);

/**
 * @brief The volume of one channel of a record endpoint, from the cache.
 *
 * @param index   record endpoint index.
 * @param channel 0..7 and below the channel count, as for
 *        orvoGetPlaybackChannelVolume().
 *
 * @return 0..32767, or #ORVO_ERROR as for orvoGetPlaybackChannelVolume().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordChannelVolume(int32_t index, int32_t channel);

/** @} */

/**
 * @defgroup levels Levels, meters and processing status
 * @brief What the effect processor publishes about each endpoint it serves.
 *
 * The effect processor publishes a status record as a property of the
 * endpoint; when the platform reports that it changed, the library copies the
 * record and tells the client. The functions here hand out the copy
 * unchanged: eight 32-bit level values (level indices 0 to 7), a meter record
 * of 136 bytes and one of 296 bytes, and for playback endpoints a processing
 * state and a processing value. Their meaning is the effect processor's; the
 * library interprets none of it.
 *
 * Before a record has arrived every value is 0, except the processing state,
 * which is 1; every scan sets the processing state back to 1, without a
 * notification. Nothing else is cleared by a rebuild, so an index that now
 * names another endpoint shows the previous endpoint's copy until the new one
 * publishes.
 *
 * Each record that arrives raises code 25 (playback) or 33 (record) while
 * meter notifications are on (the meter switch of the last registration, see
 * @ref notifications), and code 40 before it when a playback endpoint's
 * processing state changed, whatever the meter switch says. A change of the
 * processing value alone raises no code 40.
 * @{
 */

/**
 * @brief One of the eight level values of a playback endpoint's last status
 * record.
 *
 * Tests no gate: it still answers after orvoFree(), for indices below the
 * endpoint count then in force. Writes no trace line.
 *
 * @param index playback endpoint index.
 * @param level level index, 0..7.
 *
 * @return the 32-bit value as published (0 before any record); #ORVO_ERROR
 * when the level is negative or above 7, or the index is not below the
 * playback endpoint count (also when the value's bits equal #ORVO_ERROR).
 */
ORVO_API uint32_t ORVO_CALL orvoGetLevel(int32_t index, int32_t level);

/**
 * @brief One of the eight level values of a record endpoint's last status
 * record.
 *
 * As orvoGetLevel(), over the record endpoints; it does write a trace line.
 *
 * @param index record endpoint index.
 * @param level level index, 0..7.
 *
 * @return the value, or #ORVO_ERROR as for orvoGetLevel().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordLevel(int32_t index, int32_t level);

/**
 * @brief Copies the two meter records of a playback endpoint's last status
 * record.
 *
 * Tests availability; writes no trace line.
 *
 * @param index       playback endpoint index.
 * @param[out] meterA receives 136 bytes (all zero before any record).
 * @param[out] meterB receives 296 bytes.
 *
 * @return 0; #ORVO_ERROR, with nothing written, when the library is not
 * available, the index is not valid, or either buffer is null.
 */
ORVO_API uint32_t ORVO_CALL orvoGetMeterData(int32_t index, unsigned char* meterA, unsigned char* meterB);

/**
 * @brief Copies the two meter records of a record endpoint's last status
 * record.
 *
 * @param index       record endpoint index.
 * @param[out] meterA receives 136 bytes.
 * @param[out] meterB receives 296 bytes.
 *
 * @return 0, or #ORVO_ERROR as for orvoGetMeterData().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordMeterData(int32_t index, unsigned char* meterA, unsigned char* meterB);

/**
 * @brief The processing state and value a playback endpoint's effect
 * processor last published.
 *
 * Tests availability; writes no trace line. There is no record twin.
 *
 * @param index                playback endpoint index.
 * @param[out] processingState receives the processing state: 1 until the
 *        endpoint publishes a record and after every scan, otherwise the
 *        published 32-bit value.
 * @param[out] processingValue receives the processing value, 0 until a
 *        record arrives.
 *
 * @return 0; #ORVO_ERROR, with nothing written, when the library is not
 * available, the index is not valid, or either pointer is null.
 */
ORVO_API uint32_t ORVO_CALL orvoGetProcessingInfo(int32_t index, uint32_t* processingState, uint32_t* processingValue);

/** @} */

/**
 * @defgroup effects Effect settings
 * @brief One getter and one setter per word of the selected playback
 * endpoint's parameter block.
 *
 * Each setting is one signed 32-bit word of the 180-byte block (see
 * @ref store). Its meaning, unit and useful range belong to the effect
 * processor: the library never scales, clamps or tests a value, stores any
 * 32-bit value unchanged and returns it unchanged (see @ref signedness).
 *
 * **A setter** stores its value in the word and commits the whole block as
 * one step: it writes "ParamDataTime" and "ParamData" under the selected
 * endpoint's key and wakes every process that uses the library. It tests no
 * gate itself; the commit does. Its result is the commit's: 0, or
 * #ORVO_ERROR when the library is not available, the effect gate is closed,
 * the selection names no endpoint whose id can name a registry key, or the
 * key or the block cannot be written. After #ORVO_ERROR the word in memory
 * keeps the new value anyway (getters answer it) until the block is next
 * reloaded from the store (a selection, a rebuild, or the monitor thread's
 * next pass, which any commit by any process starts), which puts the stored
 * value back; so during a
 * rebuild a setter's value is lost, and should be set again after code 0.
 * **A getter** tests availability and the effect gate and returns the word as
 * the last completed step left it; it never reads the store.
 *
 * **Notifications.** A process's own change raises no code in that process.
 * Another process that uses the library and has the same playback endpoint
 * selected receives the setting's code once its monitor thread has reloaded
 * the block; when two or more of the 34 words a preset holds changed at once
 * it receives #ORVO_NOTIFY_PRESET instead. CenterSubSwapState and SpeakerTest
 * raise no code anywhere.
 *
 * **What is known of each word.** The words of the preset region (offsets 0 to
 * 135) are what a preset holds; a preset load sets them to the defaults below
 * and reads the preset file over them. A new endpoint's block starts at zero,
 * with Preset 1, SubXoverFreq 120, RoomDepth 20 and the preset region of
 * preset 1.
 *
 * | setting | offset | code | preset region | default under a preset |
 * |---|---|---|---|---|
 * | Dynamics | 0 | 14 | yes | 0 |
 * | Brilliance | 4 | 15 | yes | 0 |
 * | Solo | 8 | 16 | yes | 0 |
 * | DeepBass | 12 | 17 | yes | 0 |
 * | AudioContrast | 16 | 18 | yes | 0 |
 * | Width | 20 | 19 | yes | 0 |
 * | Ambience | 24 | 20 | yes | 0 |
 * | Reflections | 28 | 21 | yes | 0 |
 * | UserEQPower | 32 | 26 | yes | 0 |
 * | equaliser bands (see @ref eq) | 36 to 116 | 22, 23, 24 | yes | see @ref eq |
 * | LowCutPower | 120 | 34 | yes | 0 |
 * | LowCutFreq | 124 | 35 | yes | 40 |
 * | DeepBassFreq | 128 | 36 | yes | 62 |
 * | DeepBassQ | 132 | 37 | yes | 12 |
 * | Power | 136 | 2 | no | (new endpoint: 0) |
 * | SubXoverFreq | 140 | 6 | no | (new endpoint: 120) |
 * | BassMgmtMode (see @ref speakers) | 144 | 3 | no | (new endpoint: 0) |
 * | RoomDepth | 148 | 7 | no | (new endpoint: 20) |
 * | SurroundFaderX | 152 | 10 | no | (new endpoint: 0) |
 * | SurroundFaderY | 156 | 11 | no | (new endpoint: 0) |
 * | CenterLevel | 160 | 12 | no | (new endpoint: 0) |
 * | Preset (see @ref presets) | 164 | 13 | no | (new endpoint: 1) |
 * | CenterSubSwapState | 168 | none | no | (new endpoint: 0) |
 * | SpeakerTest | 172 | none | no | (new endpoint: 0) |
 * | SpeakerMode0Flag (see @ref speakers) | 176 | none | no | (new endpoint: 0) |
 *
 * The reference presets come with the effect processor. Those that the
 * simulated machine of the Linux build and the stand-in platform of the Wine
 * tests generate hold, for presets 1 to 10 (Flat, Music, Movie, Game, Voice,
 * Night, Live, Jazz, Rock, Classical):
 *
 * | preset | Dynamics | Brilliance | Solo | DeepBass | AudioContrast | Width | Ambience | Reflections | gains of bands 0..6 |
 * |---|---|---|---|---|---|---|---|---|---|
 * | 1 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 0 0 0 0 0 -6 |
 * | 2 | 40 | 30 | 0 | 35 | 20 | 30 | 20 | 10 | 3 2 0 0 1 2 -4 |
 * | 3 | 60 | 20 | 0 | 50 | 30 | 45 | 40 | 30 | 4 3 0 0 0 1 -5 |
 * | 4 | 50 | 40 | 0 | 40 | 40 | 40 | 30 | 20 | 2 2 1 1 2 3 -4 |
 * | 5 | 30 | 50 | 60 | 0 | 50 | 0 | 0 | 0 | -4 -2 2 4 3 1 -6 |
 * | 6 | 80 | 10 | 20 | 10 | 10 | 10 | 10 | 0 | -2 -1 0 1 1 0 -6 |
 * | 7 | 40 | 30 | 0 | 30 | 20 | 60 | 70 | 60 | 2 1 0 1 2 2 -3 |
 * | 8 | 30 | 35 | 0 | 25 | 15 | 35 | 25 | 20 | 2 1 0 1 2 3 -3 |
 * | 9 | 50 | 45 | 0 | 45 | 35 | 35 | 20 | 10 | 4 3 -1 0 2 4 -2 |
 * | 10 | 20 | 25 | 0 | 20 | 10 | 50 | 45 | 40 | 1 1 0 0 1 2 -4 |
 *
 * and in every one of them UserEQPower 1 (0 in preset 1), the band
 * frequencies 60, 120, 250, 750, 2500, 7500, 12000, quality factor 10 in every
 * band, LowCutPower 0, LowCutFreq 40, DeepBassFreq 62 and DeepBassQ 12.
 *
 * The last five functions of this group have fixed results and do nothing
 * else, at any time (also before orvoInit()), without a trace line.
 * @{
 */

/**
 * @brief Sets Dynamics (word at offset 0) and commits the block.
 * @param value any 32-bit value, stored unchanged; the effect processor's
 *        unit and range (the generated presets use 0 to 80).
 * @return the commit's result: 0, or #ORVO_ERROR (see the setters above).
 *         Other processes receive code 14.
 */
ORVO_API uint32_t ORVO_CALL orvoSetDynamics(int32_t value);
/**
 * @brief Dynamics, from the block in memory.
 * @return the word's 32 bits (cast to `int32_t` for the signed value), or
 *         #ORVO_ERROR when the library is not available or the effect gate
 *         is closed.
 */
ORVO_API uint32_t ORVO_CALL orvoGetDynamics(void);
/**
 * @brief Sets Brilliance (offset 4) and commits the block.
 * @param value any 32-bit value, stored unchanged (generated presets: 0 to 50).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 15.
 */
ORVO_API uint32_t ORVO_CALL orvoSetBrilliance(int32_t value);
/**
 * @brief Brilliance, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetBrilliance(void);
/**
 * @brief Sets Solo (offset 8) and commits the block.
 * @param value any 32-bit value, stored unchanged (generated presets: 0 to 60).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 16.
 */
ORVO_API uint32_t ORVO_CALL orvoSetSolo(int32_t value);
/**
 * @brief Solo, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetSolo(void);
/**
 * @brief Sets DeepBass (offset 12) and commits the block.
 * @param value any 32-bit value, stored unchanged (generated presets: 0 to 50).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 17.
 */
ORVO_API uint32_t ORVO_CALL orvoSetDeepBass(int32_t value);
/**
 * @brief DeepBass, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetDeepBass(void);
/**
 * @brief Sets DeepBassFreq (offset 128) and commits the block.
 * @param value any 32-bit value, stored unchanged (default under a preset:
 *        62).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 36.
 */
ORVO_API uint32_t ORVO_CALL orvoSetDeepBassFreq(int32_t value);
/**
 * @brief DeepBassFreq, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetDeepBassFreq(void);
/**
 * @brief Sets DeepBassQ (offset 132) and commits the block.
 * @param value any 32-bit value, stored unchanged (default under a preset:
 *        12).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 37.
 */
ORVO_API uint32_t ORVO_CALL orvoSetDeepBassQ(int32_t value);
/**
 * @brief DeepBassQ, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetDeepBassQ(void);
/**
 * @brief Sets AudioContrast (offset 16) and commits the block.
 * @param value any 32-bit value, stored unchanged (generated presets: 0 to
 *        50).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 18.
 */
ORVO_API uint32_t ORVO_CALL orvoSetAudioContrast(int32_t value);
/**
 * @brief AudioContrast, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetAudioContrast(void);
/**
 * @brief Sets Width (offset 20) and commits the block.
 * @param value any 32-bit value, stored unchanged (generated presets: 0 to 60).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 19.
 */
ORVO_API uint32_t ORVO_CALL orvoSetWidth(int32_t value);
/**
 * @brief Width, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetWidth(void);
/**
 * @brief Sets Ambience (offset 24) and commits the block.
 * @param value any 32-bit value, stored unchanged (generated presets: 0 to 70).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 20.
 */
ORVO_API uint32_t ORVO_CALL orvoSetAmbience(int32_t value);
/**
 * @brief Ambience, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetAmbience(void);
/**
 * @brief Sets Reflections (offset 28) and commits the block.
 * @param value any 32-bit value, stored unchanged (generated presets: 0 to
 *        60).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 21.
 */
ORVO_API uint32_t ORVO_CALL orvoSetReflections(int32_t value);
/**
 * @brief Reflections, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetReflections(void);
/**
 * @brief Sets LowCutPower (offset 120) and commits the block.
 * @param value any 32-bit value, stored unchanged (default under a preset:
 *        0; the name suggests a switch).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 34.
 */
ORVO_API uint32_t ORVO_CALL orvoSetLowCutPower(int32_t value);
/**
 * @brief LowCutPower, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetLowCutPower(void);
/**
 * @brief Sets LowCutFreq (offset 124) and commits the block.
 * @param value any 32-bit value, stored unchanged (default under a preset:
 *        40).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 35.
 */
ORVO_API uint32_t ORVO_CALL orvoSetLowCutFreq(int32_t value);
/**
 * @brief LowCutFreq, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetLowCutFreq(void);
/**
 * @brief Sets UserEQPower (offset 32), the equaliser's switch, and commits
 * the block.
 * @param value any 32-bit value, stored unchanged; the generated presets use
 *        1 for a shaped equaliser and 0 for a flat one. The bands are set with
 *        the functions of @ref eq.
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 26.
 */
ORVO_API uint32_t ORVO_CALL orvoSetUserEQPower(int32_t value);
/**
 * @brief UserEQPower, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetUserEQPower(void);
/**
 * @brief Sets Power (offset 136, outside the preset region) and commits the
 * block.
 * @param value any 32-bit value, stored unchanged (a new endpoint starts at
 *        0). Presets do not change it.
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 2.
 */
ORVO_API uint32_t ORVO_CALL orvoSetPower(int32_t value);
/**
 * @brief Power, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetPower(void);
/**
 * @brief Sets SubXoverFreq (offset 140) and commits the block.
 * @param value any 32-bit value, stored unchanged (a new endpoint starts at
 *        120). Presets do not change it.
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 6.
 */
ORVO_API uint32_t ORVO_CALL orvoSetSubXoverFreq(int32_t value);
/**
 * @brief SubXoverFreq, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetSubXoverFreq(void);
/**
 * @brief Sets RoomDepth (offset 148) and commits the block.
 * @param value any 32-bit value, stored unchanged (a new endpoint starts at
 *        20). Presets do not change it.
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 7.
 */
ORVO_API uint32_t ORVO_CALL orvoSetRoomDepth(int32_t value);
/**
 * @brief RoomDepth, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetRoomDepth(void);
/**
 * @brief Sets SurroundFaderX (offset 152) and commits the block.
 * @param value any 32-bit value, stored unchanged (a new endpoint starts at
 *        0); negative values pass through.
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 10.
 */
ORVO_API uint32_t ORVO_CALL orvoSetSurroundFaderX(int32_t value);
/**
 * @brief SurroundFaderX, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetSurroundFaderX(void);
/**
 * @brief Sets SurroundFaderY (offset 156) and commits the block.
 * @param value any 32-bit value, stored unchanged (a new endpoint starts at
 *        0).
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 11.
 */
ORVO_API uint32_t ORVO_CALL orvoSetSurroundFaderY(int32_t value);
/**
 * @brief SurroundFaderY, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetSurroundFaderY(void);
/**
 * @brief Sets CenterLevel (offset 160) and commits the block.
 * @param value any 32-bit value, stored unchanged (a new endpoint starts at
 *        0); -6 reads back as -6 after the cast.
 * @return the commit's result: 0 or #ORVO_ERROR. Other processes receive
 *         code 12.
 */
ORVO_API uint32_t ORVO_CALL orvoSetCenterLevel(int32_t value);
/**
 * @brief CenterLevel, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetCenterLevel(void);
/**
 * @brief Sets CenterSubSwapState (offset 168) and commits the block.
 * @param value any 32-bit value, stored unchanged (a new endpoint starts at
 *        0).
 * @return the commit's result: 0 or #ORVO_ERROR. No process receives a code
 *         for this word.
 */
ORVO_API uint32_t ORVO_CALL orvoSetCenterSubSwapState(int32_t value);
/**
 * @brief CenterSubSwapState, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetCenterSubSwapState(void);
/**
 * @brief Sets SpeakerTest (offset 172) and commits the block.
 * @param value any 32-bit value, stored unchanged (a new endpoint starts at
 *        0).
 * @return the commit's result: 0 or #ORVO_ERROR. No process receives a code
 *         for this word.
 */
ORVO_API uint32_t ORVO_CALL orvoSetSpeakerTest(int32_t value);
/**
 * @brief SpeakerTest, from the block in memory.
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetSpeakerTest(void);
/**
 * @brief BassMgmtMode (offset 144), from the block in memory; it is set with
 * orvoSetBassMgmtMode().
 *
 * Besides that setter, the library derives the mode itself when the platform
 * reports a change of the selected playback endpoint's full-range speakers,
 * from that mask F and the channel count of the device format: 4 channels
 * with F = 3 give 2; 6 or 8 channels give 1 for F = 8, 2 for F = 11 and 0 for
 * any other F; other combinations change nothing. A derived mode that differs
 * raises code 3 here. It is not committed, so the next reload of the block
 * (any commit wakes the monitor thread) puts the stored mode back and raises
 * code 3 again, unless a setter's commit stored the derived mode first.
 *
 * @return the word's 32 bits, or #ORVO_ERROR (not available, effect gate).
 */
ORVO_API uint32_t ORVO_CALL orvoGetBassMgmtMode(void);

/* Fixed results: the test-song pair always 0, the digital-mode trio always ORVO_ERROR. */
/**
 * @brief Fixed result: does nothing.
 * @return always 0.
 */
ORVO_API uint32_t ORVO_CALL orvoGetTestSong(void);
/**
 * @brief Fixed result: does nothing.
 * @param value ignored.
 * @return always 0.
 */
ORVO_API uint32_t ORVO_CALL orvoSetTestSong(int32_t value);
/**
 * @brief Fixed result: there is no digital mode.
 * @return always #ORVO_ERROR.
 */
ORVO_API uint32_t ORVO_CALL orvoGetDigitalMode(void);
/**
 * @brief Fixed result: there is no digital mode.
 * @param value ignored.
 * @return always #ORVO_ERROR.
 */
ORVO_API uint32_t ORVO_CALL orvoSetDigitalMode(int32_t value);
/**
 * @brief Fixed result: there is no digital mode.
 * @return always #ORVO_ERROR.
 */
ORVO_API uint32_t ORVO_CALL orvoGetSupportedDigitalModes(void);

/** @} */

/**
 * @defgroup speakers Speaker configuration and bass management
 * @brief The speaker layout and the bass management of the selected playback
 * endpoint.
 *
 * Neither reaches the effect processor through the parameter block alone:
 * each setter also writes its own value under the endpoint's store key
 * ("NewSpeakerConfig", "NewBassMgmt", neither read by the library), and
 * starts a hidden process that runs orvoPing() ("rundll32.exe" with this
 * library's full path, not awaited) so that the audio engine opens the path
 * again with the new setting.
 *
 * **Speaker modes** and the channel mask written for each:
 *
 * | mode | layout | channel mask | bit in the supported mask |
 * |---|---|---|---|
 * | 0 | stereo (SpeakerMode0Flag 1) | 3 | 0x01 |
 * | 1 | stereo | 3 | 0x02 |
 * | 2 | quadraphonic | 51 (0x33) | 0x04 |
 * | 3 | 5.1 | 63 (0x3F) | 0x08 |
 * | 4 | 7.1 surround | 1599 (0x63F) | 0x10 |
 *
 * Modes 0 and 1 are both two-channel layouts; only the block's word
 * SpeakerMode0Flag (offset 176: 1 while mode 0 is chosen) tells them apart.
 * What the effect processor makes of the two is its own matter.
 *
 * **Bass management modes** are the effect processor's numbers, stored in
 * the block's word BassMgmtMode (offset 144) and written as "NewBassMgmt";
 * the library tests no range. The values it derives itself are 0, 1 and 2
 * (see orvoGetBassMgmtMode()).
 * @{
 */

/**
 * @brief Which speaker modes the selected playback endpoint's jacks allow.
 *
 * Tests availability (not the effect gate). The channel masks of the
 * endpoint's jacks (orvoGetPlaybackJackInfo()) are or-ed together:
 *
 * | union of the jack masks | result | modes allowed |
 * |---|---|---|
 * | 3 (stereo) | 0x03 | 0, 1 |
 * | 51 (quadraphonic) | 0x07 | 0 to 2 |
 * | 63 (5.1) or 1551 (5.1 surround) | 0x0F | 0 to 3 |
 * | 255 (7.1) or 1599 (7.1 surround) | 0x1F | 0 to 4 |
 * | anything else, 0 without jacks included | #ORVO_ERROR | none |
 *
 * @return the mask, bit m set when mode m may be chosen; #ORVO_ERROR when the
 * library is not available or the union is none of the above.
 */
ORVO_API uint32_t ORVO_CALL orvoGetSupportedSpeakerModes(void);

/**
 * @brief Chooses the selected playback endpoint's speaker mode.
 *
 * Tests availability and the effect gate, then the mode against
 * orvoGetSupportedSpeakerModes() (which writes its own trace line). Then:
 * sets SpeakerMode0Flag (1 for mode 0, else 0) and commits the block when the
 * flag changed (that commit's result is not reported); writes the mode's
 * channel mask as "NewSpeakerConfig"; sets the channel configuration on the
 * first part upstream of the endpoint that takes one; starts the ping
 * process. The endpoint's device topology failing only shortens that walk.
 *
 * The mode read back by orvoGetSpeakerMode() follows the device format the
 * audio engine uses, not this call: it shows the new mode once the platform
 * has changed the format, which every process that has this endpoint
 * selected hears as code 4. The audio engine changes it when the ping opens
 * the path again, and so do the simulated machine of the Linux build and the
 * stand-in platform of the Wine tests, where a part took the channel
 * configuration. The flag itself raises no code.
 *
 * @param mode 0..4 (see the table above), and its bit must be set in the
 *        supported mask.
 *
 * @return 0; #ORVO_ERROR, having changed nothing, when the library is not
 * available, the effect gate is closed, no mode is supported, the mode is
 * outside 0..4 or not supported, or the endpoint has no store key yet;
 * #ORVO_ERROR also when the endpoint cannot be opened after
 * "NewSpeakerConfig" was written (no channel configuration is set and no ping
 * is started then).
 */
ORVO_API uint32_t ORVO_CALL orvoSetSpeakerMode(int32_t mode);

/**
 * @brief The selected playback endpoint's speaker mode, from the channel
 * count of its device format.
 *
 * Tests no gate but needs the platform's enumerator, which exists from the
 * first orvoInit() until orvoFree() (a start-up that fails before its monitor
 * thread runs lets it go again); so it also answers during a rebuild.
 * 2 channels give mode 0 while SpeakerMode0Flag is set and 1 otherwise,
 * 4 give 2, 6 give 3, 8 give 4. "NewSpeakerConfig" is not read.
 *
 * @return the mode 0..4; #ORVO_ERROR before the first orvoInit(), after
 * orvoFree() and after such a failed start-up, when the selection names no
 * endpoint, when the endpoint, its properties or its device format cannot be
 * read, or for any other channel count.
 */
ORVO_API uint32_t ORVO_CALL orvoGetSpeakerMode(void);

/**
 * @brief Sets the selected playback endpoint's bass management mode.
 *
 * Stores the mode in BassMgmtMode (no gate and no range test come first),
 * writes it as "NewBassMgmt" under the endpoint's store key, starts the ping
 * process and commits the block. Other processes receive code 3. Read it back
 * with orvoGetBassMgmtMode(). As the gates are the commit's, a call while the
 * library is not available still writes "NewBassMgmt" and starts the ping
 * (when the endpoint's key exists) before it returns #ORVO_ERROR.
 *
 * @param mode the effect processor's bass management mode (the library
 *        derives 0, 1 and 2 itself), stored unchanged.
 *
 * @return the commit's result (0, or #ORVO_ERROR as for the setters of
 * @ref effects); #ORVO_ERROR also when the endpoint has no store key yet,
 * with the word in memory changed all the same until the next reload.
 */
ORVO_API uint32_t ORVO_CALL orvoSetBassMgmtMode(int32_t mode);

/** @} */

/**
 * @defgroup eq User equaliser
 * @brief The effect processor's seven-band user equaliser: bands 0..6, each
 * with a frequency, a quality factor and a gain.
 *
 * Band 0 is the lowest. The three arrays are words of the block's preset
 * region: the frequencies at offsets 36 to 60, the quality factors at 64 to
 * 88, the gains at 92 to 116, band 0 first. The equaliser's switch is
 * UserEQPower (orvoSetUserEQPower()).
 *
 * The units belong to the effect processor; the library stores any 32-bit
 * value unchanged. What is known: a preset load lays the frequencies 60, 120,
 * 250, 750, 2500, 7500 and 12000, the quality factor 10 in every band and the
 * gains 0, 0, 0, 0, 0, 0, -6 under the preset file's data, and the presets
 * that the simulated machine generates keep those frequencies and quality
 * factors and use gains from -6 to 4 (see @ref effects).
 *
 * The band getters test availability, the effect gate and the band; the band
 * setters test the band, store the word and commit the block like every
 * effect setter. Another process receives code 22 (frequency), 23 (quality)
 * or 24 (gain) with the band as the index.
 * @{
 */

/**
 * @brief The equaliser's type.
 *
 * Tests no gate; answers before orvoInit() too.
 *
 * @return always 2. The number names the effect processor's kind of
 * equaliser; this library knows that one kind: seven bands, each with a
 * frequency, a quality factor and a gain.
 */
ORVO_API uint32_t ORVO_CALL orvoGetUserEQType(void);

/**
 * @brief The number of equaliser bands.
 *
 * Tests no gate; answers before orvoInit() too.
 *
 * @return always 7 (bands 0..6).
 */
ORVO_API uint32_t ORVO_CALL orvoGetUserEQNumBands(void);

/**
 * @brief The frequency of one band, from the block in memory.
 * @param band 0..6.
 * @return the word's 32 bits (60 .. 12000 by default); #ORVO_ERROR when the
 *         library is not available, the effect gate is closed, or the band
 *         (taken as unsigned, so every negative band) is above 6.
 */
ORVO_API uint32_t ORVO_CALL orvoGetUserEQBandFreq(int32_t band);

/**
 * @brief Sets the frequency of one band and commits the block.
 * @param band  0..6; any other band returns #ORVO_ERROR and changes nothing.
 * @param value any 32-bit value, stored unchanged.
 * @return the commit's result (0, or #ORVO_ERROR as for the setters of
 *         @ref effects), or #ORVO_ERROR for a bad band. Other processes
 *         receive code 22 with the band.
 */
ORVO_API uint32_t ORVO_CALL orvoSetUserEQBandFreq(int32_t band, int32_t value);

/**
 * @brief The quality factor of one band, from the block in memory.
 * @param band 0..6.
 * @return the word's 32 bits (10 by default), or #ORVO_ERROR as for
 *         orvoGetUserEQBandFreq().
 */
ORVO_API uint32_t ORVO_CALL orvoGetUserEQBandQ(int32_t band);

/**
 * @brief Sets the quality factor of one band and commits the block.
 * @param band  0..6; any other band returns #ORVO_ERROR and changes nothing.
 * @param value any 32-bit value, stored unchanged.
 * @return the commit's result, or #ORVO_ERROR for a bad band. Other processes
 *         receive code 23 with the band.
 */
ORVO_API uint32_t ORVO_CALL orvoSetUserEQBandQ(int32_t band, int32_t value);

/**
 * @brief The gain of one band, from the block in memory.
 * @param band 0..6.
 * @return the word's 32 bits, a signed value (-6 reads 4294967290 before the
 *         cast); #ORVO_ERROR as for orvoGetUserEQBandFreq().
 */
ORVO_API uint32_t ORVO_CALL orvoGetUserEQBandGain(int32_t band);

/**
 * @brief Sets the gain of one band and commits the block.
 * @param band  0..6; any other band returns #ORVO_ERROR and changes nothing.
 * @param value any 32-bit value, stored unchanged; negative gains pass
 *        through.
 * @return the commit's result, or #ORVO_ERROR for a bad band. Other processes
 *         receive code 24 with the band.
 */
ORVO_API uint32_t ORVO_CALL orvoSetUserEQBandGain(int32_t band, int32_t value);

/** @} */

/**
 * @defgroup presets Presets
 * @brief Applying, saving and dropping presets of the selected playback
 * endpoint.
 *
 * A preset is a stored copy of the block's preset region: the 34 words from
 * Dynamics to DeepBassQ (offsets 0 to 135, see @ref effects), held at offset
 * 2012 of a preset file. The files live in the folder
 * `<ProgramData>\Orvolan\Presets`, where `<ProgramData>` is the value of the
 * environment variable `ProgramData` (normally `C:\ProgramData`; at most 79
 * characters):
 *
 * | file | name |
 * |---|---|
 * | reference preset n (comes with the effect processor; only read) | `RefPreset<n>.OVP` |
 * | base and OEM presets (for a machine set up without reference presets) | `BasePreset.OVP`, `OEMPreset.OVP` |
 * | the selected endpoint's own version of preset n (written by orvoSavePreset()) | `<endpoint id>\Preset<n>.OVP` |
 *
 * Numbered presets start at 1; orvoGetNumPresets() says 10, and any number
 * for which a file exists can be applied. A load first sets the region to its
 * defaults (see @ref effects) and reads the file over them, so a short file
 * leaves the defaults in the words it does not reach. The words from offset
 * 136 on are never touched by a preset, except Preset itself.
 *
 * **OEM mode**: at every orvoInit() the library checks for reference preset
 * 1. When `ProgramData` is set and that file cannot be opened, the library is
 * in OEM mode until the next orvoInit(): the OEM preset (or failing that the
 * base preset) stands for every numbered preset, no user preset is read, and
 * orvoGetNumPresets(), orvoSetPreset(), orvoGetPreset() and orvoSavePreset()
 * fail.
 * @{
 */

/**
 * @brief The number of numbered presets.
 *
 * Tests no gate; the OEM mode is that of the last orvoInit() (off before the
 * first one). No file is counted.
 *
 * @return 10, or #ORVO_ERROR in OEM mode.
 */
ORVO_API uint32_t ORVO_CALL orvoGetNumPresets(void);

/**
 * @brief Applies preset n to the selected playback endpoint.
 *
 * Loads the endpoint's own version of preset n, or failing that reference
 * preset n, into the preset region, sets Preset to n and commits the block.
 * Other processes receive code 13.
 *
 * @param preset the preset number n, 1..10 normally; no range test: any
 *        number with a file works.
 *
 * @return the commit's result (0, or #ORVO_ERROR as for the setters of
 * @ref effects); #ORVO_ERROR with the block unchanged when the library is not
 * available, the effect gate is closed, the library is in OEM mode, neither
 * file of preset n can be read (no `ProgramData`, no such file), or the
 * selection kept changing while the file was read.
 */
ORVO_API uint32_t ORVO_CALL orvoSetPreset(int32_t preset);

/**
 * @brief The number of the preset last applied to the selected playback
 * endpoint (the block's word Preset; 1 on a new endpoint).
 *
 * @return the number as 32 bits; #ORVO_ERROR when the library is not
 * available, the effect gate is closed or the library is in OEM mode.
 */
ORVO_API uint32_t ORVO_CALL orvoGetPreset(void);

/**
 * @brief Saves the current settings as the selected endpoint's own version of
 * its current preset.
 *
 * With p the current Preset: creates the endpoint's folder when needed,
 * builds the new file beside the old one (a copy of reference preset p with
 * the current preset region written at its offset 2012, flushed to the disk)
 * and moves it over `<endpoint id>\Preset<p>.OVP` in one step.
 * orvoSetPreset() with p then applies this version; orvoResetPreset() drops
 * it. Nothing is committed and no code is sent. A save that fails at any
 * step leaves the earlier file byte for byte and removes the new one. A
 * process that ends in the middle of a save leaves the earlier file too, and
 * its unfinished new file beside it (on Windows a `~ov*.TMP` file in the
 * endpoint's folder; the Linux build removes such a file at a later save).
 * Anything but a regular file in the preset's place (a folder, a pipe, a
 * device; on the Linux build a link) stays as it is, and the save fails.
 *
 * @return 0; #ORVO_ERROR when the library is not available, the effect gate
 * is closed, the library is in OEM mode, `ProgramData` is not set or a path
 * built from it does not fit 159 characters, the folder cannot be created,
 * there is no reference preset p to copy, or the new file cannot be made,
 * written or moved into place.
 */
ORVO_API uint32_t ORVO_CALL orvoSavePreset(void);

/**
 * @brief Drops the selected endpoint's own version of its current preset and
 * applies the reference preset again.
 *
 * With p the current Preset: deletes `<endpoint id>\Preset<p>.OVP` (whether
 * that succeeds is not examined), loads reference preset p (in OEM mode the
 * OEM or base preset) and commits the block. A load that fails leaves the
 * block as it was, and it is committed all the same. Other processes receive
 * the code of what changed (13 when two or more words did).
 *
 * @return the commit's result (0, or #ORVO_ERROR as for the setters of
 * @ref effects); #ORVO_ERROR when the library is not available, the effect
 * gate is closed, `ProgramData` is not set, a path does not fit, or the
 * selection kept changing. The OEM mode is not a failure here.
 */
ORVO_API uint32_t ORVO_CALL orvoResetPreset(void);

/** @} */

/**
 * @defgroup controls Topology controls
 * @brief The switchable controls found on each endpoint's device topology.
 *
 * At every scan the library walks each endpoint's signal path (upstream for
 * playback, downstream for record, following the first part of each list)
 * and lists, in the order met, at most 16 controls per endpoint:
 *
 * | type | control | endpoints | value | range (minimum, maximum, step) |
 * |---|---|---|---|---|
 * | 1 | automatic gain control | both | 0 off, 1 on | 0, 1, 1 |
 * | 2 | loudness | both | 0 off, 1 on | 0, 1, 1 |
 * | 3 | volume stage: one channel, steps of more than 5 dB | record | level in tenths of a decibel, signed (see @ref signedness) | the stage's own, in tenths of a decibel |
 *
 * Tenths of a decibel are the platform's decibels times 10, truncated toward
 * zero (-12.55 dB gives -125). The list and the ranges come from the last
 * scan; values are read from and written to the device on every call, by
 * walking the endpoint's topology again. A control is addressed by an
 * endpoint index and a control number, 0 up to the endpoint's count - 1.
 *
 * Every function tests availability (not the effect gate) and the index; all
 * but the count also the control number. A change of any control, made here
 * or elsewhere, reaches every process as code 38 (playback) or 39 (record)
 * with index 0. Each record function mirrors its playback twin.
 * @{
 */

/**
 * @brief The number of controls listed for a playback endpoint.
 *
 * @param index playback endpoint index.
 *
 * @return the count (0 to 16); #ORVO_ERROR when the library is not available
 * or the index is not valid.
 */
ORVO_API uint32_t ORVO_CALL orvoGetNumPlaybackControls(int32_t index);

/**
 * @brief A playback control's name and type.
 *
 * Both outputs are optional; the name is fetched only when both its size and
 * its buffer are given, converted with `wcstombs` (see @ref buffers).
 *
 * @param index   playback endpoint index.
 * @param control control number, below orvoGetNumPlaybackControls().
 * @param[in,out] nameSize size of @p name in bytes; set to the name's length
 *        in UTF-16 code units when that is larger.
 * @param[out] name receives the control's name as the platform gives it
 *        (at most 159 code units), zero-terminated.
 * @param[out] type receives 1 (automatic gain control) or 2 (loudness);
 *        not written when the name does not fit.
 *
 * @return 0; #ORVO_ERROR when the library is not available, the index or the
 * control number is not valid, or the name does not fit the size given (the
 * length is stored through @p nameSize).
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackControlInfo(int32_t index, int32_t control, int32_t* nameSize, char* name,
                                                       uint32_t* type);

/**
 * @brief A playback control's range.
 *
 * Each pointer is optional.
 *
 * @param index         playback endpoint index.
 * @param control       control number.
 * @param[out] minimum  receives 0 for types 1 and 2.
 * @param[out] maximum  receives 1 for types 1 and 2.
 * @param[out] step     receives 1 for types 1 and 2.
 *
 * @return 0; #ORVO_ERROR, with nothing written, when the library is not
 * available or the index or the control number is not valid.
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackControlRange(int32_t index, int32_t control, int32_t* minimum,
                                                        int32_t* maximum, int32_t* step);

/**
 * @brief A playback control's value, read from the device.
 *
 * @param index   playback endpoint index.
 * @param control control number.
 *
 * @return 0 off or 1 on; #ORVO_ERROR when the library is not available, the
 * index or the control number is not valid, the platform now lists another
 * endpoint at the index than the scan did, the endpoint has no topology or no
 * connector, the control cannot be reached on its path, or its value cannot
 * be read.
 */
ORVO_API uint32_t ORVO_CALL orvoGetPlaybackControlValue(int32_t index, int32_t control);

/**
 * @brief Sets a playback control on the device.
 *
 * @param index   playback endpoint index.
 * @param control control number.
 * @param value   0 off, non-zero on; passed to the platform unchanged.
 *
 * @return 0 once the value is handed to the platform, also when the platform
 * refuses it (code 38 follows a change); #ORVO_ERROR when the library is not
 * available, the index or the control number is not valid, the platform now
 * lists another endpoint at the index, the endpoint has no topology or no
 * connector, or the control cannot be reached.
 */
ORVO_API uint32_t ORVO_CALL orvoSetPlaybackControlValue(int32_t index, int32_t control, int32_t value);

/**
 * @brief The number of controls listed for a record endpoint.
 *
 * @param index record endpoint index.
 *
 * @return the count (0 to 16), or #ORVO_ERROR as for
 * orvoGetNumPlaybackControls().
 */
ORVO_API uint32_t ORVO_CALL orvoGetNumRecordControls(int32_t index);

/**
 * @brief A record control's name and type.
 *
 * As orvoGetPlaybackControlInfo(), over the record endpoints.
 *
 * @param index   record endpoint index.
 * @param control control number, below orvoGetNumRecordControls().
 * @param[in,out] nameSize size of @p name in bytes (see @ref buffers).
 * @param[out] name receives the control's name, zero-terminated.
 * @param[out] type receives 1 (automatic gain control), 2 (loudness) or 3
 *        (volume stage); not written when the name does not fit.
 *
 * @return 0, or #ORVO_ERROR as for orvoGetPlaybackControlInfo().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordControlInfo(int32_t index, int32_t control, int32_t* nameSize, char* name,
                                                     uint32_t* type);

/**
 * @brief A record control's range.
 *
 * Each pointer is optional.
 *
 * @param index         record endpoint index.
 * @param control       control number.
 * @param[out] minimum  receives 0 for types 1 and 2, a volume stage's lowest
 *        level in tenths of a decibel.
 * @param[out] maximum  receives 1 for types 1 and 2, a stage's highest level
 *        in tenths of a decibel.
 * @param[out] step     receives 1 for types 1 and 2, a stage's step in tenths
 *        of a decibel (above 50).
 *
 * @return 0, or #ORVO_ERROR as for orvoGetPlaybackControlRange().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordControlRange(int32_t index, int32_t control, int32_t* minimum,
                                                      int32_t* maximum, int32_t* step);

/**
 * @brief A record control's value, read from the device.
 *
 * @param index   record endpoint index.
 * @param control control number.
 *
 * @return 0 or 1 for types 1 and 2; for a volume stage its level (channel 0)
 * in tenths of a decibel as 32 bits, a signed value; #ORVO_ERROR as for
 * orvoGetPlaybackControlValue().
 */
ORVO_API uint32_t ORVO_CALL orvoGetRecordControlValue(int32_t index, int32_t control);

/**
 * @brief Sets a record control on the device.
 *
 * @param index   record endpoint index.
 * @param control control number.
 * @param value   types 1 and 2: 0 off, non-zero on; a volume stage: the level
 *        of channel 0 in tenths of a decibel (value / 10 dB), signed. Not
 *        limited to the range or the steps: the platform decides.
 *
 * @return 0 once handed to the platform (code 39 follows a change), or
 * #ORVO_ERROR as for orvoSetPlaybackControlValue().
 */
ORVO_API uint32_t ORVO_CALL orvoSetRecordControlValue(int32_t index, int32_t control, int32_t value);

/** @} */

/**
 * @defgroup notifications Notifications
 * @brief How the client hears of changes: a callback takes precedence over a
 * window.
 *
 * The library sends each notification, a code and an index (see the
 * `ORVO_NOTIFY_` codes), to the registered callback; only while no callback
 * is registered, it posts it to the registered window; with neither, the
 * notification is dropped, not queued. The registration is read afresh for
 * every notification, so a change takes effect from the next one on. One
 * meter switch serves both kinds: whichever registration came last sets it.
 *
 * The registration is not cleared by orvoFree() or a rebuild: a callback
 * registered before orvoFree() is still used after the next orvoInit().
 * Codes raised before the first registration are lost.
 *
 * Callbacks run on the library's threads, possibly several at once, and
 * unregistering does not wait for a call already started; see @ref threads.
 *
 * The four functions test availability and the effect gate (which never
 * closes, see @ref gates); a refusal leaves the whole registration unchanged.
 * Besides a null callback or window, a registration is refused only while
 * the library is not available, of two kinds. Lasting, until an orvoInit()
 * succeeds: before the first orvoInit(), after orvoFree() (also one called in
 * a callback, from its return on), after an orvoInit() that left the library
 * unavailable (see orvoInit()), and after a rebuild that failed. Passing:
 * while the monitor thread rebuilds the tables after an endpoint was added,
 * removed or changed state, from the start of the rebuild until its start-up
 * has seeded the store (a few milliseconds; code 0 or 29 ends it for a client
 * that is already registered): try again shortly. Right after an orvoInit()
 * that succeeded a refusal is of the passing kind, unless that rebuild fails.
 * @{
 */

/**
 * @brief Registers the callback that receives every notification.
 *
 * Replaces an earlier callback registration, and sets the meter switch for
 * the window as well.
 *
 * @param callback the function; not null.
 * @param context  handed back unchanged as the callback's first argument;
 *        never looked at.
 * @param meterNotify non-zero asks for codes 25 and 33 (every status record
 *        of the effect processor); 0 leaves them out.
 *
 * @return 0; #ORVO_ERROR, with the earlier registration left in force, when
 * @p callback is null or the library is not available (see
 * @ref notifications).
 */
ORVO_API uint32_t ORVO_CALL orvoRegisterNotificationCallback(orvo_notify_callback callback, void* context,
                                                             int32_t meterNotify);

/**
 * @brief Removes the callback; a registered window receives the following
 * notifications.
 *
 * Clears only the callback; the context and the meter switch keep their
 * values. A call that another thread has already begun may still run after
 * this returns (see @ref threads).
 *
 * @return 0, also when no callback was registered; #ORVO_ERROR when the
 * library is not available (see @ref notifications).
 */
ORVO_API uint32_t ORVO_CALL orvoUnregisterNotificationCallback(void);

/**
 * @brief Registers a window that receives the notifications as posted
 * messages while no callback is registered.
 *
 * Each notification is posted as `PostMessageW(window, message, code, index)`:
 * the code as WPARAM and the index as LPARAM, both zero-extended. The
 * messages arrive through the window thread's message loop. A message that
 * cannot be posted (a destroyed window, a full queue) is lost without a
 * report.
 *
 * @param window  the window (an `HWND`); not null.
 * @param message the message number to post, chosen by the client and never
 *        interpreted by the library (a number from `WM_APP` up is the usual
 *        choice).
 * @param meterNotify non-zero asks for codes 25 and 33; sets the switch for
 *        the callback as well.
 *
 * @return 0; #ORVO_ERROR, with the earlier registration left in force, when
 * @p window is null or the library is not available (see @ref notifications).
 */
ORVO_API uint32_t ORVO_CALL orvoRegisterNotificationWindow(orvo_window window, uint32_t message, int32_t meterNotify);

/**
 * @brief Removes the window registration.
 *
 * Clears only the window; the message number and the meter switch keep their
 * values.
 *
 * @return 0, also when no window was registered; #ORVO_ERROR when the library
 * is not available (see @ref notifications).
 */
ORVO_API uint32_t ORVO_CALL orvoUnregisterNotificationWindow(void);

/** @} */

/**
 * @defgroup ping Ping
 * @brief Restarting the audio path after a speaker or bass management change.
 * @{
 */

/**
 * @brief Opens every legacy waveOut device once and closes it again at once,
 * without playing anything.
 *
 * Each device is offered 48 kHz, 16-bit, stereo PCM; one that does not accept
 * it is passed over. Uses none of the library's state and works without
 * orvoInit(); writes no trace line and reports nothing. orvoSetSpeakerMode()
 * and orvoSetBassMgmtMode() run it in a hidden process of its own,
 * "rundll32.exe <path of the DLL>,orvoPing", which is also why it takes no
 * arguments: a host that calls it with the four arguments of a rundll32 entry
 * point is served as well.
 */
ORVO_API void ORVO_CALL orvoPing(void);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* ORVOCOMM_H */
