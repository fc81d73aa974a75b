// The export calls with hostile arguments that hostile_calls and
// hostile_lifecycle run in sequences: a table of operations, each taking what
// it needs from the input, and what puts back between two inputs what a
// sequence changed. Included by those two targets only.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/sim/sim_memory.h"
#include "support.h"

using namespace orvo;

namespace {

// Four of these nine, 0, 1, 2 and 15, are rows of the 16-row endpoint tables; the other five must
// be refused. Row 15 is inside the table whether or not an endpoint fills it, so the checks leave
// the answer for it open.
constexpr int32_t kIndices[] = {-1, 0, 1, 2, 15, 16, 17, INT_MAX, INT_MIN};
// 32767 is the top of the volume range and 32768 the first value past it. The same table feeds
// volumes, mutes, effect settings, presets and the registration calls' last argument, so a value
// that is ordinary for one call is out of range for another.
constexpr int32_t kValues[] = {0,  1,     -1,    2,      3,       7,       10,   100, 120,
                               20, 32767, 32768, -32768, INT_MAX, INT_MIN, 1000, 6,   -100000};
// Shared by two tables of different length: level indices run 0 to 7, equaliser bands 0 to 6. So 7
// is the last good level but the first bad band, and 8 is bad for both.
constexpr int32_t kBands[] = {-1, 0, 3, 6, 7, 8, INT_MAX, INT_MIN};
// Serves as the jack, the topology control and the volume channel index.
constexpr int32_t kControls[] = {-1, 0, 1, 2, 15, 16, 17, INT_MAX};
// Claimed buffer sizes; TextBuffer turns each into a real allocation.
constexpr int32_t kSizes[] = {0, -1, 1, 2, 3, 8, 64, 300, INT_MAX, INT_MIN};

template <size_t N>
int32_t Pick(FuzzedDataProvider& in, const int32_t (&table)[N]) {
    // One input byte chooses the entry, so a table must not grow beyond 256 entries or its tail
    // becomes unreachable. When the input has run out, ConsumeIntegral gives 0 for a byte and the
    // first entry is taken, for example index -1.
    return table[in.ConsumeIntegral<uint8_t>() % N];
}
int32_t Index(FuzzedDataProvider& in) { return Pick(in, kIndices); }
int32_t Value(FuzzedDataProvider& in) {
    // 224 of the 256 byte values, seven in eight, lead to the table; the rest take four more bytes
    // as a raw 32-bit number. A first byte of 200 picks from kValues, 230 reads a free value.
    return in.ConsumeIntegral<uint8_t>() < 224 ? Pick(in, kValues) : in.ConsumeIntegral<int32_t>();
}
// Mirrors the 16 rows of the endpoint, jack and control tables. If a table changes its length,
// this bound and the count checks against 16 must change with it.
bool OutOfTable(int32_t i) { return i < 0 || i >= 16; }

// A caller's buffer: exactly as large as its size claims (so ASan sees any
// write past it), or null. A huge claim gets a buffer larger than any text.
struct TextBuffer {
    // The call gets the address of this field, so it has to hold the claimed size before the call
    // and live until the call returns.
    int32_t size;
    std::unique_ptr<char[]> bytes;
    // Points at this object's own size field, or is null. A TextBuffer must therefore stay where
    // it was built: a moved one would still point into the old object.
    int32_t* sizePtr;
    char* data;
    int32_t claimed;

    // Takes one byte each for the size, the null buffer and the null size, in that order. Another
    // order would give saved inputs a different meaning.
    explicit TextBuffer(FuzzedDataProvider& in) {
        size = Pick(in, kSizes);
        claimed = size;
        // About one buffer in five is null, drawn independently of the size pointer, so all four
        // combinations of null and non-null occur.
        const bool nullBuffer = in.ConsumeIntegral<uint8_t>() % 5 == 0;
        const bool nullSize = in.ConsumeIntegral<uint8_t>() % 5 == 0;
        // INT_MAX claims get 2048 bytes, 300 gets exactly 300, and 0, -1 and INT_MIN get none. A
        // zero-length array still has a non-null address, so with those sizes even a single byte
        // written is an overrun that ASan reports.
        const size_t real = size > 4096 ? 2048 : size > 0 ? static_cast<size_t>(size) : 0;
        bytes = std::make_unique<char[]>(real);
        data = nullBuffer ? nullptr : bytes.get();
        sizePtr = nullSize ? nullptr : &size;
    }
};

// The seven output pointers of a jack query, with each one separately null or pointing at its own
// slot.
struct JackOut {
    uint32_t f[7] = {};
    // These point into f of the same object, so a copy would write through to the source.
    uint32_t* p[7];
    explicit JackOut(FuzzedDataProvider& in) {
        // Bit k set makes pointer k null: mask 5 passes null for the first and third outputs and
        // real slots for the other five. Bit 7 has no effect.
        const uint8_t mask = in.ConsumeIntegral<uint8_t>();
        for (int k = 0; k < 7; ++k) p[k] = mask & (1 << k) ? nullptr : &f[k];
    }
};

// Atomic because notifications arrive on the library's threads while the sequence runs on the
// fuzzer's.
std::atomic<uint32_t> gCallbacks{0};
// Set by the registration operation, read by OnNotify on another thread.
std::atomic<bool> gCallBackIn{false};

// Runs on the library's notification threads, at the same time as the sequence's own calls, so it
// may touch only atomics and the library itself.
void ORVO_CALL OnNotify(void*, uint32_t code, uint32_t) {
    FUZZ_CHECK(code <= 40, "notification code " + std::to_string(code));
    gCallbacks.fetch_add(1);
    // A callback may call the library back.
    if (gCallBackIn.load()) {
        // The results are dropped, as the state at this moment is unknown; the point is that calls
        // made from within a notification come back.
        orvoGetNumPlaybackDevices();
        orvoGetWidth();
        orvoGetSelectedRecordDevice();
    }
}

// Made once in SetUp and kept for the whole process, since the window registration operation takes
// its handle in any sequence.
std::unique_ptr<sim::Window> gWindow;
// What a sequence changed that the next input must find as it was.
bool gPresetsTouched = true;
// Starts false while gPresetsTouched starts true: the first PutBack writes the reference preset
// files but leaves the freshly started machine alone.
bool gMachineTouched = false;
// RunSequence sets this for every sequence instead of leaving it to the single operations.
bool gStoresTouched = false;
// Numbers the added endpoints, so that the braced id can be added more than once in a sequence.
int gAdded = 0;
// The orvoInit and orvoFree calls a sequence makes, of each at most four: a
// start-up is most of a sequence's time (a scan, the seeding, the mapping), and
// the fuzzer, which counts how often an edge is hit, kept inputs that start the
// library again dozens of times in a row (a zero byte chooses orvoInit) for
// nothing more than the count. Four of each still reach every order of the
// life-cycle with the machine changing between the calls; the calls beyond them
// take nothing from the input, so the rest of a sequence reads as it did.
constexpr int kLifecycleCalls = 4;
// Counts the calls asked for, including those skipped beyond the limit; RunSequence resets both
// counters.
int gInits = 0;
int gFrees = 0;

using Op = std::function<void(FuzzedDataProvider&)>;

// Checks in one direction only: when cond holds the call must return ORVO_ERROR, otherwise any
// result passes. Row 16 has to fail, while row 15 may succeed or fail. The call is made exactly
// once whatever cond says, which matters where its arguments take bytes from the input.
#define EXPECT_REFUSED(cond, call, what)                                         \
    do {                                                                         \
        const uint32_t r_ = (call);                                              \
        if (cond) FUZZ_CHECK(r_ == ORVO_ERROR, std::string(what) + " accepted"); \
    } while (0)

// What a target's sequences hold: the calls on the running library alone
// (hostile_calls), or with the life-cycle and the machine changing under the
// library as well (hostile_lifecycle).
enum class Mode { kCalls, kLifecycle };

// Builds the table that RunSequence indexes with a byte modulo its length, so adding, removing or
// reordering an operation changes what saved inputs do. The modes number differently: with 39
// operations in kCalls and 47 in kLifecycle, byte 39 registers a callback in the first and saves a
// preset in the second.
std::vector<Op> Ops(Mode mode) {
    std::vector<Op> ops;
    // ---- life-cycle and registration
    if (mode == Mode::kLifecycle) {
        ops.push_back([](FuzzedDataProvider&) {
            if (++gInits <= kLifecycleCalls) orvoInit();
        });
        ops.push_back([](FuzzedDataProvider&) {
            if (++gFrees <= kLifecycleCalls) orvoFree();
        });
    }
    ops.push_back([](FuzzedDataProvider& in) {
        // One byte decides three things: bit 0 whether the callback calls back in, bit 1 whether a
        // null callback is passed, and the whole byte is the context pointer, which OnNotify never
        // follows.
        const uint8_t c = in.ConsumeIntegral<uint8_t>();
        // Stored before the registration, so a notification that arrives at once already sees the
        // new choice.
        gCallBackIn.store(c & 1);
        orvoRegisterNotificationCallback(c & 2 ? nullptr : OnNotify, reinterpret_cast<void*>(uintptr_t(c)), Value(in));
    });
    ops.push_back([](FuzzedDataProvider&) { orvoUnregisterNotificationCallback(); });
    ops.push_back([](FuzzedDataProvider& in) {
        // Chooses between null, the real window, and a made-up handle that belongs to no window
        // created here.
        const uint8_t c = in.ConsumeIntegral<uint8_t>() % 3;
        orvo_window w = c == 0   ? nullptr
                        : c == 1 ? gWindow->Handle()
                                 : reinterpret_cast<orvo_window>(uintptr_t(0x1234));
        orvoRegisterNotificationWindow(w, in.ConsumeIntegral<uint32_t>(), Value(in));
    });
    ops.push_back([](FuzzedDataProvider&) { orvoUnregisterNotificationWindow(); });
    ops.push_back([](FuzzedDataProvider&) { orvoPing(); });

    // ---- endpoints, both directions
    for (const bool playback : {true, false}) {
        // The direction is captured by value because the operations outlive this loop. Each lambda
        // then picks the playback or the record export by it, so both directions get identical
        // checks.
        ops.push_back([playback](FuzzedDataProvider&) {
            const uint32_t n = (playback ? orvoGetNumPlaybackDevices : orvoGetNumRecordDevices)();
            if (n != ORVO_ERROR) FUZZ_CHECK(n <= 16, "endpoint count");
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in);
            TextBuffer name(in), adapter(in);
            uint32_t kind = 0;
            // Drawn ahead of the call, since C++ leaves the order in which arguments are evaluated
            // open.
            const bool nullKind = in.ConsumeBool();
            EXPECT_REFUSED(OutOfTable(i),
                           (playback ? orvoGetPlaybackDeviceInfo : orvoGetRecordDeviceInfo)(
                               i, name.sizePtr, name.data, adapter.sizePtr, adapter.data, nullKind ? nullptr : &kind),
                           "device info of a row beyond the table");
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            static const std::u16string kIds[] = {fuzz::kSpeakers, fuzz::kMicrophone, u"", std::u16string(600, u'{'),
                                                  u"{0.0.0.00000000}.{F0220000-0000-4000-8000-00000000SPK}"};
            // 0 to 4 pick an id and 5 passes null. Both directions get both known ids, so the
            // playback table is also asked for the microphone. The index returned is not checked.
            const uint8_t c = in.ConsumeIntegral<uint8_t>() % 6;
            (playback ? orvoGetPlaybackDeviceIndex : orvoGetRecordDeviceIndex)(
                c == 5 ? nullptr : reinterpret_cast<const orvo_wchar*>(kIds[c].c_str()));
        });
        ops.push_back([playback](FuzzedDataProvider&) {
            (playback ? orvoGetDefaultPlaybackDevice : orvoGetDefaultRecordDevice)();
            (playback ? orvoGetSelectedPlaybackDevice : orvoGetSelectedRecordDevice)();
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            // A row inside the table may be taken or refused. A selection that succeeds stays for
            // the rest of the sequence, and PutBack undoes it.
            const int32_t i = Index(in);
            EXPECT_REFUSED(OutOfTable(i), (playback ? orvoSetSelectedPlaybackDevice : orvoSetSelectedRecordDevice)(i),
                           "selection of a row beyond the table");
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in);
            EXPECT_REFUSED(OutOfTable(i), (playback ? orvoGetPlaybackDeviceState : orvoGetRecordDeviceState)(i),
                           "state of a row beyond the table");
            EXPECT_REFUSED(OutOfTable(i), (playback ? orvoGetWaveOutDeviceIndex : orvoGetWaveInDeviceIndex)(i),
                           "wave device of a row beyond the table");
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in), j = Pick(in, kControls);
            JackOut out(in);
            // Asked for the row even when it is beyond the table; only a count that is not
            // ORVO_ERROR is held to the limit.
            const uint32_t n = (playback ? orvoGetNumPlaybackJacks : orvoGetNumRecordJacks)(i);
            if (n != ORVO_ERROR) FUZZ_CHECK(n <= 16, "jack count");
            // Either index out of range is enough to require a refusal. Null outputs alone are
            // not, so a valid row and jack with all seven null may succeed.
            EXPECT_REFUSED(OutOfTable(i) || OutOfTable(j),
                           (playback ? orvoGetPlaybackJackInfo : orvoGetRecordJackInfo)(
                               i, j, out.p[0], out.p[1], out.p[2], out.p[3], out.p[4], out.p[5], out.p[6]),
                           "jack beyond the table");
        });
        // ---- volume and mute
        ops.push_back([playback](FuzzedDataProvider& in) {
            // The value read afterwards is not compared with the one set, because the getters
            // answer from a cache that follows the platform's report later.
            const int32_t i = Index(in), v = Value(in);
            EXPECT_REFUSED(OutOfTable(i), (playback ? orvoSetMasterPlaybackVolume : orvoSetMasterRecordVolume)(i, v),
                           "master volume of a row beyond the table");
            EXPECT_REFUSED(OutOfTable(i), (playback ? orvoGetMasterPlaybackVolume : orvoGetMasterRecordVolume)(i),
                           "master volume of a row beyond the table");
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in), v = Value(in);
            EXPECT_REFUSED(OutOfTable(i), (playback ? orvoSetMasterPlaybackMute : orvoSetMasterRecordMute)(i, v),
                           "mute of a row beyond the table");
            EXPECT_REFUSED(OutOfTable(i), (playback ? orvoGetMasterPlaybackMute : orvoGetMasterRecordMute)(i),
                           "mute of a row beyond the table");
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in), c = Pick(in, kControls), v = Value(in);
            EXPECT_REFUSED(OutOfTable(i),
                           (playback ? orvoGetPlaybackVolumeChannelCount : orvoGetRecordVolumeChannelCount)(i),
                           "channel count of a row beyond the table");
            // Only a negative channel is required to fail here; for 15, 16, 17 and INT_MAX the
            // result is left open, and just a crash or a stray write would show.
            EXPECT_REFUSED(OutOfTable(i) || c < 0,
                           (playback ? orvoSetPlaybackChannelVolume : orvoSetRecordChannelVolume)(i, c, v),
                           "channel volume beyond the table");
            EXPECT_REFUSED(OutOfTable(i) || c < 0,
                           (playback ? orvoGetPlaybackChannelVolume : orvoGetRecordChannelVolume)(i, c),
                           "channel volume beyond the table");
        });
        // ---- levels and meters
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in), l = Pick(in, kBands);
            EXPECT_REFUSED(OutOfTable(i) || l < 0 || l > 7, (playback ? orvoGetLevel : orvoGetRecordLevel)(i, l),
                           "level beyond the record");
            const uint8_t c = in.ConsumeIntegral<uint8_t>();
            // Heap blocks of exactly the record sizes, so that one byte too many already lies
            // outside the allocation.
            auto a = std::make_unique<unsigned char[]>(136);
            auto b = std::make_unique<unsigned char[]>(296);
            // Unlike the jack and control queries, a null pointer must be refused here: c = 2
            // passes a real first buffer and a null second one and has to fail even for a valid
            // row.
            EXPECT_REFUSED(OutOfTable(i) || (c & 3),
                           (playback ? orvoGetMeterData : orvoGetRecordMeterData)(i, c & 1 ? nullptr : a.get(),
                                                                                  c & 2 ? nullptr : b.get()),
                           "meter data beyond the table or into null");
        });
        // ---- topology controls
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in), k = Pick(in, kControls);
            const uint32_t n = (playback ? orvoGetNumPlaybackControls : orvoGetNumRecordControls)(i);
            if (n != ORVO_ERROR) FUZZ_CHECK(n <= 16, "control count");
            TextBuffer name(in);
            uint32_t type = 0;
            const bool nullType = in.ConsumeBool();
            EXPECT_REFUSED(OutOfTable(i) || OutOfTable(k),
                           (playback ? orvoGetPlaybackControlInfo : orvoGetRecordControlInfo)(
                               i, k, name.sizePtr, name.data, nullType ? nullptr : &type),
                           "control info beyond the table");
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in), k = Pick(in, kControls);
            // Left uninitialised because nothing reads them after the call; they are only places
            // to write to.
            int32_t lo, hi, st;
            const uint8_t c = in.ConsumeIntegral<uint8_t>();
            // Nulls are allowed to succeed, so only the two indices enter the condition.
            EXPECT_REFUSED(OutOfTable(i) || OutOfTable(k),
                           (playback ? orvoGetPlaybackControlRange : orvoGetRecordControlRange)(
                               i, k, c & 1 ? nullptr : &lo, c & 2 ? nullptr : &hi, c & 4 ? nullptr : &st),
                           "control range beyond the table");
            EXPECT_REFUSED(OutOfTable(i) || OutOfTable(k),
                           (playback ? orvoGetPlaybackControlValue : orvoGetRecordControlValue)(i, k),
                           "control value beyond the table");
        });
        ops.push_back([playback](FuzzedDataProvider& in) {
            const int32_t i = Index(in), k = Pick(in, kControls), v = Value(in);
            EXPECT_REFUSED(OutOfTable(i) || OutOfTable(k),
                           (playback ? orvoSetPlaybackControlValue : orvoSetRecordControlValue)(i, k, v),
                           "control value beyond the table");
        });
    }
    ops.push_back([](FuzzedDataProvider& in) {
        const int32_t i = Index(in);
        uint32_t s, v;
        const uint8_t c = in.ConsumeIntegral<uint8_t>();
        EXPECT_REFUSED(OutOfTable(i) || (c & 3), orvoGetProcessingInfo(i, c & 1 ? nullptr : &s, c & 2 ? nullptr : &v),
                       "processing info beyond the table or into null");
    });

    // ---- effect settings, speakers, presets
    using Set = uint32_t (*)(int32_t);
    using Get = uint32_t (*)();
    // Static, so the lambda below can use the table without capturing it. Setter and getter of a
    // pair must belong together, and a new setting is best appended, as the position decides which
    // byte selects it: 30 modulo the 26 entries gives 4, DeepBassFreq.
    static constexpr std::pair<Set, Get> kSettings[] = {
        {orvoSetDynamics, orvoGetDynamics},
        {orvoSetBrilliance, orvoGetBrilliance},
        {orvoSetSolo, orvoGetSolo},
        {orvoSetDeepBass, orvoGetDeepBass},
        {orvoSetDeepBassFreq, orvoGetDeepBassFreq},
        {orvoSetDeepBassQ, orvoGetDeepBassQ},
        {orvoSetAudioContrast, orvoGetAudioContrast},
        {orvoSetWidth, orvoGetWidth},
        {orvoSetAmbience, orvoGetAmbience},
        {orvoSetReflections, orvoGetReflections},
        {orvoSetLowCutPower, orvoGetLowCutPower},
        {orvoSetLowCutFreq, orvoGetLowCutFreq},
        {orvoSetUserEQPower, orvoGetUserEQPower},
        {orvoSetPower, orvoGetPower},
        {orvoSetSubXoverFreq, orvoGetSubXoverFreq},
        {orvoSetRoomDepth, orvoGetRoomDepth},
        {orvoSetSurroundFaderX, orvoGetSurroundFaderX},
        {orvoSetSurroundFaderY, orvoGetSurroundFaderY},
        {orvoSetCenterLevel, orvoGetCenterLevel},
        {orvoSetCenterSubSwapState, orvoGetCenterSubSwapState},
        {orvoSetSpeakerTest, orvoGetSpeakerTest},
        {orvoSetSpeakerMode, orvoGetSpeakerMode},
        {orvoSetBassMgmtMode, orvoGetBassMgmtMode},
        {orvoSetPreset, orvoGetPreset},
        {orvoSetTestSong, orvoGetTestSong},
        {orvoSetDigitalMode, orvoGetDigitalMode},
    };
    ops.push_back([](FuzzedDataProvider& in) {
        const auto& s = kSettings[in.ConsumeIntegral<uint8_t>() % std::size(kSettings)];
        // Neither result is checked, since the accepted range differs from setting to setting.
        s.first(Value(in));
        s.second();
    });
    ops.push_back([](FuzzedDataProvider&) {
        for (Get g : {orvoGetSupportedSpeakerModes, orvoGetSupportedDigitalModes, orvoGetUserEQType,
                      orvoGetUserEQNumBands, orvoGetNumPresets})
            g();
    });
    ops.push_back([](FuzzedDataProvider& in) {
        using BandSet = uint32_t (*)(int32_t, int32_t);
        using BandGet = uint32_t (*)(int32_t);
        static constexpr std::pair<BandSet, BandGet> kBandFns[] = {{orvoSetUserEQBandFreq, orvoGetUserEQBandFreq},
                                                                   {orvoSetUserEQBandQ, orvoGetUserEQBandQ},
                                                                   {orvoSetUserEQBandGain, orvoGetUserEQBandGain}};
        const auto& f = kBandFns[in.ConsumeIntegral<uint8_t>() % 3];
        const int32_t band = Pick(in, kBands);
        // Seven bands, 0 to 6; this is where entry 7 of kBands counts as out of range.
        const bool beyond = band < 0 || band > 6;
        // The macro makes the call for bad bands too, so the value is drawn from the input either
        // way and the bytes that follow keep their meaning.
        EXPECT_REFUSED(beyond, f.first(band, Value(in)), "equaliser band beyond the table");
        EXPECT_REFUSED(beyond, f.second(band), "equaliser band beyond the table");
    });
    ops.push_back([](FuzzedDataProvider&) { orvoSavePreset(); });
    ops.push_back([](FuzzedDataProvider&) { orvoResetPreset(); });

    // ---- the machine changes under the library
    if (mode == Mode::kCalls) return ops;
    ops.push_back([](FuzzedDataProvider& in) {
        static const std::u16string kOdd[] = {u"{0.0.0.00000000}.{new}", u"a\\b", u"a/b", u"c:x", u"..",
                                              std::u16string(170, u'x'), u""};
        const bool playback = in.ConsumeBool();
        std::u16string id = kOdd[in.ConsumeIntegral<uint8_t>() % std::size(kOdd)];
        // Only the first id begins with a brace, and it becomes, for example,
        // {0.0.0.00000000}.{new}1. The empty check must come first because id[0] is then read.
        if (!id.empty() && id[0] == u'{') id += sim::ToUtf16(std::to_string(++gAdded));
        // An id already on the machine is not added twice. The operation ends here without taking
        // the bytes for the effect and the default.
        if (sim::Machine::Get().Find(id)) return;
        gMachineTouched = true;
        auto ep = sim::Machine::Get().Add(playback ? platform::kRender : platform::kCapture, id, u"New", u"Adapter");
        if (in.ConsumeBool()) ep.PostMixEffect(fuzz::kPlaybackEffect);
        if (in.ConsumeBool()) ep.SetDefault();
    });
    ops.push_back([](FuzzedDataProvider& in) {
        auto all = sim::Machine::Get().Endpoints(in.ConsumeBool() ? platform::kRender : platform::kCapture);
        // Returns before the modulo below, which would otherwise divide by zero once every
        // endpoint of this direction is gone.
        if (all.empty()) return;
        sim::Endpoint ep = all[in.ConsumeIntegral<uint8_t>() % all.size()];
        gMachineTouched = true;
        switch (in.ConsumeIntegral<uint8_t>() % 5) {
        case 0:
            ep.Remove();
            break;
        case 1:
            ep.SetState(platform::kStateUnplugged);
            break;
        case 2:
            ep.SetState(platform::kStateActive);
            break;
        case 3:
            ep.SetDefault();
            break;
        default:
            ep.PostMixEffect(u"");  // the effect processor goes away
            break;
        }
    });
    ops.push_back([](FuzzedDataProvider& in) {
        // No reference preset 1: the next start-up runs in OEM mode.
        // (What is there may be a FIFO or a folder the op below left.)
        gPresetsTouched = true;
        const std::u16string path = fuzz::PresetPath(u"RefPreset1.OVP");
        if (in.ConsumeBool())
            fuzz::PlacePreset(path, fuzz::Entry::File, fuzz::ReferencePresetFile(1));
        else
            fuzz::PlacePreset(path, fuzz::Entry::Missing);
    });
    ops.push_back([](FuzzedDataProvider& in) {
        // A preset that is no regular file: a FIFO no writer opens, or a folder.
        gPresetsTouched = true;
        // Gives 1 to 10, the same range PutBack rewrites. A larger number here would leave a FIFO
        // or folder behind for later inputs.
        const std::u16string n = sim::ToUtf16(std::to_string(1 + in.ConsumeIntegral<uint8_t>() % 10));
        const std::u16string path =
            fuzz::PresetPath(in.ConsumeBool() ? u"RefPreset" + n + u".OVP"
                                              : std::u16string(fuzz::kSpeakers) + u"\\Preset" + n + u".OVP");
        fuzz::PlacePreset(path, in.ConsumeBool() ? fuzz::Entry::Fifo : fuzz::Entry::Folder);
    });
    ops.push_back([](FuzzedDataProvider&) {
        // Every endpoint goes.
        gMachineTouched = true;
        for (const platform::Flow flow : {platform::kRender, platform::kCapture})
            for (sim::Endpoint& e : sim::Machine::Get().Endpoints(flow)) e.Remove();
    });
    ops.push_back([](FuzzedDataProvider&) { sim::Machine::Get().WaitIdle(); });
    return ops;
}

// Each playback endpoint's store as the first start-up left it, and the
// selections it made.
struct Start {
    // Pairs of endpoint id and ParamData bytes, in the order the machine lists its playback
    // endpoints.
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> stores;
    // Entry 0 is the playback selection, entry 1 the record selection.
    int32_t selected[2];
};

// Takes the snapshot on its first call and returns the same one ever after. SetUp makes that call
// right after the start; a first call after a sequence would record the changed state as the
// reference. The object is never deleted, so it stays valid through process exit.
Start& First() {
    static Start* start = [] {
        auto* s = new Start;
        for (const sim::Endpoint& e : sim::Machine::Get().Endpoints(platform::kRender)) {
            const auto v = fuzz::StoredValue(fuzz::StoreKey(e.Id()), u"ParamData");
            // An endpoint without a stored value is left out, and PutBack then writes nothing for
            // it.
            if (v) s->stores.emplace_back(e.Id(), v->data);
        }
        s->selected[0] = static_cast<int32_t>(orvoGetSelectedPlaybackDevice());
        s->selected[1] = static_cast<int32_t>(orvoGetSelectedRecordDevice());
        return s;
    }();
    return *start;
}

// Brings back what the last sequence changed: the machine, the preset files, the stores and the block, the
// selections, and a library that runs as the first start-up left it.
void PutBack() {
    // The order below matters: the machine, the preset files and the stores are in place before a
    // start-up, which reads them. The selections and the block come last, on a library known to
    // run.
    const Start& start = First();
    LibState& g = State();
    if (gMachineTouched) {
        // Swapped under the library when it runs (a start-up below scans it
        // anew); a stopped library starts from scratch on it.
        FUZZ_CHECK(fuzz::WaitForLibraryIdle(), "the machine's reports did not end");
        fuzz::SwapInReferenceMachine();
    }
    // The folder is also looked for because orvoSavePreset can create it without setting
    // gPresetsTouched.
    if (gPresetsTouched || sim::drives::Exists(fuzz::PresetPath(fuzz::kSpeakers))) {
        fuzz::PlacePreset(fuzz::PresetPath(fuzz::kSpeakers), fuzz::Entry::Missing);
        // The flag in the condition skips all ten files when only the endpoint's own presets were
        // there, since then no operation replaced a reference file.
        for (int n = 1; n <= 10 && gPresetsTouched; ++n)
            fuzz::PlacePreset(fuzz::PresetPath(u"RefPreset" + sim::ToUtf16(std::to_string(n)) + u".OVP"),
                              fuzz::Entry::File, fuzz::ReferencePresetFile(n));
    }
    if (gStoresTouched || gMachineTouched)
        for (const auto& [id, bytes] : start.stores) sim::registry::SetBinary(fuzz::StoreKey(id), u"ParamData", bytes);
    // A start-up is costly, so it happens only when the machine was swapped, the library is
    // stopped or unavailable, or it came up in OEM mode for want of a reference preset.
    if (gMachineTouched || g.available.load() != 1 || !g.threadStarted.load() || g.oemMode.load() != 0) {
        FUZZ_CHECK(orvoInit() == 0, "the library does not start again on the reference machine");
    } else {
        // Selected again only when different, which spares the reload a selection brings.
        if (orvoGetSelectedPlaybackDevice() != static_cast<uint32_t>(start.selected[0]))
            orvoSetSelectedPlaybackDevice(start.selected[0]);
        if (orvoGetSelectedRecordDevice() != static_cast<uint32_t>(start.selected[1]))
            orvoSetSelectedRecordDevice(start.selected[1]);
        // Must follow the selections, as a selection's reload could replace the block again. It
        // takes the first captured store, so the reference machine needs at least one playback
        // endpoint with a stored value.
        if (gStoresTouched) fuzz::SetBlock(start.stores.front().second, false);
    }
    FUZZ_CHECK(fuzz::WaitForLibraryIdle(), "the library did not come to rest");
    // Cleared only after the library is at rest, when everything the flags stand for has been
    // restored.
    gPresetsTouched = gMachineTouched = gStoresTouched = false;
    gAdded = 0;
}

void SetUp() {
    // Without a running library no later check means anything, so a failed start ends the run
    // here.
    if (!fuzz::StartLibrary()) fuzz::Fail("the library does not start on the reference machine");
    gWindow = std::make_unique<sim::Window>();
    First();
}

void RunSequence(const uint8_t* data, size_t size, Mode mode) {
    // Built on the first call and kept, so the mode of that call holds for the process; each
    // target passes a single mode.
    static const std::vector<Op> ops = Ops(mode);
    // The first byte goes to the choice of an early orvoFree and is consumed in both modes. Then
    // each step takes one byte for the operation plus whatever that operation draws. An operation
    // may run out of input midway and then works with the provider's fallback values.
    FuzzedDataProvider in(data, size);
    // Done before the sequence, not after it, so each input starts from the reference state
    // whatever the one before left behind.
    PutBack();
    // With the life-cycle, one sequence in eight starts after an orvoFree.
    if ((in.ConsumeIntegral<uint8_t>() & 7) == 0 && mode == Mode::kLifecycle) orvoFree();
    // Any call may change a store: a setter, a preset, a selection's reload.
    gStoresTouched = true;
    // Reset per sequence; otherwise the limit of four would be used up for the whole process.
    gInits = gFrees = 0;
    // The running library's sequences are shorter: most calls commit, and a
    // commit costs a store write and a monitor pass.
    for (int step = 0; step < (mode == Mode::kCalls ? 16 : 64) && in.remaining_bytes() > 0; ++step)
        ops[in.ConsumeIntegral<uint8_t>() % ops.size()](in);
    // A registration left in place would carry over and receive the notifications that the next
    // PutBack causes.
    orvoUnregisterNotificationCallback();
    orvoUnregisterNotificationWindow();
    // Waits for work the sequence set off, so that a failure in it is reported against this input
    // and not the next.
    FUZZ_CHECK(fuzz::WaitForLibraryIdle(), "the library did not come to rest after the sequence");
}

}  // namespace
