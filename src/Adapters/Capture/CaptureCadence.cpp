#include "Adapters/Capture/CaptureCadence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zentavo::platform {

namespace {

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return value % divisor != 0 && value < 0 ? quotient - 1 : quotient;
}

// The platform's default where the configuration leaves the interval open.
constexpr std::int64_t defaultIntervalNanoseconds = (1'000'000'000 + 59) / 60;

}  // namespace

std::int64_t CaptureCadence::intervalNanoseconds(RationalTime minimumFrameInterval) {
    const RationalTime& interval = minimumFrameInterval;
    if (!interval.isNumeric() || interval.seconds() <= 0 || interval.seconds() > 3600) return defaultIntervalNanoseconds;
    if (interval.value > 0 && interval.timescale > 0 && interval.value <= INT64_MAX / 1'000'000'000) {
        return (interval.value * 1'000'000'000 + interval.timescale - 1) / interval.timescale;
    }
    return static_cast<std::int64_t>(std::ceil(interval.seconds() * 1e9));
}

CaptureCadence::CaptureCadence(std::int64_t startNanoseconds, std::int64_t intervalNanoseconds)
    : start_(startNanoseconds), interval_(std::max<std::int64_t>(1, intervalNanoseconds)), phase_(interval_ * point_ / bins) {}

void CaptureCadence::noteChange(std::int64_t nanoseconds) {
    const std::int64_t offset = nanoseconds - start_ - floorDivide(nanoseconds - start_, interval_) * interval_;
    landed_[static_cast<std::size_t>(std::clamp<std::int64_t>(offset * bins / interval_, 0, bins - 1))] += 1;
}

double CaptureCadence::clearance(int point, double floor) const {
    const double heaviest = *std::max_element(landed_.begin(), landed_.end());
    const double least = std::max(floor, heaviest / 100);
    double nearest = bins / 2.0;
    for (int bin = 0; bin < bins; ++bin) {
        if (landed_[static_cast<std::size_t>(bin)] < least) continue;
        // From the boundary to the bin's middle, the short way round the slot.
        const double apart = std::fabs(bin + 0.5 - point);
        nearest = std::min(nearest, std::min(apart, bins - apart));
    }
    return nearest;
}

int CaptureCadence::quietAfter(int point, double floor) const {
    const double heaviest = *std::max_element(landed_.begin(), landed_.end());
    const double least = std::max(floor, heaviest / 100);
    for (int step = 0; step < bins; ++step) {
        if (landed_[static_cast<std::size_t>((point + step) % bins)] >= least) return step;
    }
    return bins;
}

std::int64_t CaptureCadence::latestReadTime() const {
    if (changing_ < everySlot) return readTime();
    // One bin is kept clear before the next changes, for the read's own time.
    const int grace = std::min(bins / 2, quietAfter(point_, steady) - 1);
    return readTime() + (grace > 0 ? interval_ * grace / bins : 0);
}

void CaptureCadence::reconsider() {
    if (++sinceMove_ < settle || clearance(point_, steady) > near) return;
    // The middle of the widest stretch where no change landed lately.
    int best = point_;
    for (int point = 0; point < bins; ++point) {
        if (clearance(point, seen) > clearance(best, seen)) best = point;
    }
    // Changes landing all over the slot leave no better place; the read point stays.
    if (clearance(best, seen) <= near + 1) return;
    // From the next slot on. A move to an earlier point of the slot brings the next read
    // closer than an interval; a move to a later point puts it farther, and a repaint landing
    // in between can be lost, once.
    phase_ = interval_ * best / bins;
    point_ = best;
    sinceMove_ = 0;
}

std::int64_t CaptureCadence::advance(std::int64_t now, bool showedChange) {
    changing_ = changing_ * changeFading + (showedChange ? 1 - changeFading : 0);
    for (double& weight : landed_) weight *= fading;
    reconsider();
    const std::int64_t reached = floorDivide(now - start_ - phase_, interval_);
    const std::int64_t next = std::max(slot_ + 1, reached);
    const std::int64_t passed = next - slot_ - 1;
    slot_ = next;
    return passed;
}

}  // namespace zentavo::platform
