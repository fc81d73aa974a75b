// The seven-band user equaliser: a frequency, a quality factor and a gain per
// band in the block. Its on/off switch is an effect setting (effects.cpp).
#include <mutex>

#include "core/exports.h"
#include "core/param_block.h"
#include "core/state.h"
#include "params/store.h"

namespace orvo {
namespace {

constexpr uint32_t kUserEqType = 2;
constexpr uint32_t kUserEqBands = 7;

using BandArray = int32_t (ParamBlock::*)[kUserEqBands];

// Taken as unsigned, so every negative band is out of range too.
bool ValidBand(int32_t band) { return static_cast<uint32_t>(band) < kUserEqBands; }

ORVO_ALWAYS_INLINE uint32_t GetBand(BandArray array, int32_t band) {
    if (!ValidBand(band)) return kError;
    const LibState& g = State();
    return static_cast<uint32_t>(g.Published((g.block.*array)[band]));
}

// As with every effect setter, the gates are the commit's.
uint32_t SetBand(BandArray array, int32_t band, int32_t value) {
    if (!ValidBand(band)) return kError;
    LibState& g = State();
    std::lock_guard lock(g.blockLock);
    (g.block.*array)[band] = value;
    return CommitParamData();
}

}  // namespace
}  // namespace orvo

using orvo::ParamBlock;

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQType() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::kUserEqType;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQNumBands() {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::kUserEqBands;
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQBandFreq(int32_t band) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::GetBand(&ParamBlock::UserEQBandFreq, band);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetUserEQBandFreq(int32_t band, int32_t value) {
    if (!ORVO_ENTER(band, value)) return ORVO_ERROR;
    return orvo::SetBand(&ParamBlock::UserEQBandFreq, band, value);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQBandQ(int32_t band) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::GetBand(&ParamBlock::UserEQBandQ, band);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetUserEQBandQ(int32_t band, int32_t value) {
    if (!ORVO_ENTER(band, value)) return ORVO_ERROR;
    return orvo::SetBand(&ParamBlock::UserEQBandQ, band, value);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoGetUserEQBandGain(int32_t band) {
    if (!ORVO_ENTER()) return ORVO_ERROR;
    return orvo::GetBand(&ParamBlock::UserEQBandGain, band);
}

ORVO_EXPORT_FN uint32_t ORVO_CALL orvoSetUserEQBandGain(int32_t band, int32_t value) {
    if (!ORVO_ENTER(band, value)) return ORVO_ERROR;
    return orvo::SetBand(&ParamBlock::UserEQBandGain, band, value);
}
