// The plain effect settings: one setter and one getter per word of the block.
#include <mutex>

#include "core/exports.h"
#include "core/param_block.h"
#include "core/state.h"
#include "params/store.h"

namespace orvo {
namespace {

// The store and the commit are one step: a reload by the monitor thread in
// between would put the stored value back before the new one reaches the store.
// The gates are the commit's, so the word changes even when nothing is written.
uint32_t SetWord(int32_t ParamBlock::*field, int32_t value) {
    LibState& g = State();
    std::lock_guard lock(g.blockLock);
    g.block.*field = value;
    return CommitParamData();
}

// The word as the last finished step left it, without waiting for the lock.
ORVO_ALWAYS_INLINE uint32_t GetWord(int32_t ParamBlock::*field) {
    const LibState& g = State();
    return static_cast<uint32_t>(g.Published(g.block.*field));
}

}  // namespace
}  // namespace orvo

// Each export suffix is the name of its field, so the pair and the word it
// reaches cannot drift apart; the offsets are fixed in param_block.h.
#define ORVO_EFFECT_SETTINGS(X) \
    X(Dynamics)                 \
    X(Brilliance)               \
    X(Solo)                     \
    X(DeepBass)                 \
    X(DeepBassFreq)             \
    X(DeepBassQ)                \
    X(AudioContrast)            \
    X(Width)                    \
    X(Ambience)                 \
    X(Reflections)              \
    X(LowCutPower)              \
    X(LowCutFreq)               \
    X(UserEQPower)              \
    X(Power)                    \
    X(SubXoverFreq)             \
    X(RoomDepth)                \
    X(SurroundFaderX)           \
    X(SurroundFaderY)           \
    X(CenterLevel)              \
    X(CenterSubSwapState)       \
    X(SpeakerTest)

// Every member is a real export whose entry (trace line, gate) is its own row
// of export_list.inc, found through __func__.
#define ORVO_DEFINE_EFFECT_PAIR(Field)                                \
    ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSet##Field(int32_t value) { \
        if (!ORVO_ENTER(value)) return ORVO_ERROR;                    \
        return ::orvo::SetWord(&::orvo::ParamBlock::Field, value);    \
    }                                                                 \
    ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGet##Field() {              \
        if (!ORVO_ENTER()) return ORVO_ERROR;                         \
        return ::orvo::GetWord(&::orvo::ParamBlock::Field);           \
    }

ORVO_EFFECT_SETTINGS(ORVO_DEFINE_EFFECT_PAIR)

#undef ORVO_DEFINE_EFFECT_PAIR
#undef ORVO_EFFECT_SETTINGS

// Its setter is the speaker family's (speaker.cpp).
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetBassMgmtMode() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::GetWord(&orvo::ParamBlock::BassMgmtMode);
}

// Fixed results: nothing is tested or touched, and no trace line is written.
namespace {
uint32_t TestSong() { return 0; }
uint32_t DigitalMode() { return ORVO_ERROR; }
}  // namespace

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetTestSong() { return TestSong(); }
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetTestSong(int32_t) { return TestSong(); }
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetDigitalMode() { return DigitalMode(); }
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetDigitalMode(int32_t) { return DigitalMode(); }
ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetSupportedDigitalModes() { return DigitalMode(); }
