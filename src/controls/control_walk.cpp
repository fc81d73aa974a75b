/*
 * Follows a topology from a starting part, one neighbour at a time, and yields the parts that
 * qualify as controls. Next drives the walk: it steps with Advance, filters by part type and
 * subtype, and leaves volume nodes to QualifyVolumeStage. Position and count persist between
 * calls, so each call resumes after the last control found, and the starting part itself is never
 * reported.
 */
#include "controls/control_walk.h"

namespace orvo {

using platform::Ref;

namespace {

// Stepping must be coarser than this for a volume node to count as a switchable stage.
constexpr float kMinStageStepDb = 5.0f;

}  // namespace

// Only the first neighbour is followed, so side branches are not visited. Clearing current_ at the
// end makes later calls fail at once.
bool ControlWalk::Advance() {
    if (!current_) return false;
    Ref<platform::PartsList> list;
    const bool listed = dir_ == kPlayback ? current_->EnumPartsIncoming(list) : current_->EnumPartsOutgoing(list);
    Ref<platform::Part> next;
    if (!listed || !list->GetPart(0, next)) {
        current_.Reset();
        return false;
    }
    current_ = std::move(next);
    return true;
}

bool ControlWalk::QualifyVolumeStage(FoundControl& out) {
    Ref<platform::VolumeLevel> level;
    if (!current_->ActivateVolumeLevel(level)) return false;
    // Reads that fail leave zeros, which fail the test below.
    float minDb = 0, maxDb = 0, stepDb = 0;
    uint32_t channels = 0;
    level->GetLevelRange(0, minDb, maxDb, stepDb);
    level->GetChannelCount(channels);
    // Written as a negated comparison so that a NaN step is refused too; a step of exactly 5 dB
    // also fails.
    if (!(stepDb > kMinStageStepDb) || channels != 1) return false;
    // A range that is no number is as good as one that cannot be read.
    if (!DbToTenths(minDb, out.minimum) || !DbToTenths(maxDb, out.maximum) || !DbToTenths(stepDb, out.step))
        return false;
    out.type = kVolumeStage;
    out.iface = platform::ControlInterface::VolumeLevel;
    out.level = std::move(level);
    return true;
}

bool ControlWalk::Next(FoundControl& out) {
    if (listed_ >= kMaxControls) return false;
    while (Advance()) {
        platform::PartType partType = platform::PartType::Connector;
        // Reaching anything but a subunit, such as the next connector, ends the walk for good.
        if (!current_->GetPartType(partType) || partType != platform::PartType::Subunit) {
            current_.Reset();
            return false;
        }
        platform::Guid subtype;
        // An unreadable subtype skips just this part, and the walk goes on.
        if (!current_->GetSubType(subtype)) continue;
        FoundControl found;
        if (subtype == platform::kNodeTypeAgc) {
            found.type = kAutoGainControl;
            found.iface = platform::ControlInterface::AutoGainControl;
        } else if (subtype == platform::kNodeTypeLoudness) {
            found.type = kLoudness;
            found.iface = platform::ControlInterface::Loudness;
        } else if (dir_ == kRecord && subtype == platform::kNodeTypeVolume) {
            if (!QualifyVolumeStage(found)) continue;
        } else {
            continue;
        }
        found.part = current_;
        out = std::move(found);
        ++listed_;
        return true;
    }
    return false;
}

}  // namespace orvo
