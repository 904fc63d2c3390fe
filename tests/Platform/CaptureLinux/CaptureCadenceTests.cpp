#include "Platform/CaptureLinux/CaptureCadence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::platform {

namespace capture_cadence_tests {
namespace {

constexpr std::int64_t microsecond = 1'000;
constexpr std::int64_t second = 1'000'000'000;

// A small deterministic spread of delays, so runs repeat exactly.
class Jitter {
public:
    explicit Jitter(std::uint32_t seed) : state_(seed) {}
    // A value in [0, range).
    std::int64_t next(std::int64_t range) {
        state_ = state_ * 1664525U + 1013904223U;
        return static_cast<std::int64_t>((state_ >> 8) % static_cast<std::uint32_t>(range));
    }

private:
    std::uint32_t state_;
};

struct Frame {
    std::int64_t presentationTime;
    std::optional<std::size_t> repaint;  // the newest repaint the picture shows
};

struct Capture {
    std::vector<std::int64_t> repaints;  // when each repaint happened
    std::vector<Frame> frames;
};

// The capture thread's loop against an application repainting `rate` times a second at `phase`
// into each slot, each repaint a little early or late, and a capture that wakes a little late.
Capture capture(int rate, std::int64_t phase, std::size_t slots) {
    const std::int64_t start = 1'000 * second;
    CaptureCadence cadence(start, (second + rate - 1) / rate);
    Jitter jitter(static_cast<std::uint32_t>(phase) + static_cast<std::uint32_t>(rate));
    std::vector<std::int64_t> repaints;
    for (std::size_t n = 0; n < slots + 2; ++n) {
        repaints.push_back(start + phase + static_cast<std::int64_t>(n) * second / rate + jitter.next(600 * microsecond) - 300 * microsecond);
    }
    const auto newestBy = [&](std::int64_t time) -> std::optional<std::size_t> {
        const auto after = std::upper_bound(repaints.begin(), repaints.end(), time);
        if (after == repaints.begin()) return std::nullopt;
        return static_cast<std::size_t>(after - repaints.begin() - 1);
    };
    std::vector<Frame> frames;
    std::int64_t lastCapture = start - 1;
    for (std::size_t i = 0; i < slots; ++i) {
        const std::int64_t wake = cadence.slotStart() + jitter.next(400 * microsecond);
        const bool pending = newestBy(wake) != newestBy(lastCapture);
        std::int64_t capturedAt = wake;
        if (!pending) {
            // The first repaint after waking, if it comes before the deadline; its notice takes a moment.
            const auto next = std::upper_bound(repaints.begin(), repaints.end(), wake);
            capturedAt = next != repaints.end() && *next <= cadence.waitDeadline() ? *next + 100 * microsecond
                                                                                     : std::max(wake, cadence.waitDeadline());
        }
        frames.push_back({cadence.stamp(), newestBy(capturedAt)});
        lastCapture = capturedAt;
        cadence.advance(capturedAt + 2'000 * microsecond);
    }
    return {repaints, frames};
}

// What a file at `rate` frames a second holds: slot n, at n / rate after the first frame's time,
// shows the newest frame whose time reached it, as the media pipeline fills its slots.
std::vector<std::optional<std::size_t>> slotsOf(const std::vector<Frame>& frames, int rate) {
    std::vector<std::optional<std::size_t>> slots;
    const std::int64_t origin = frames.front().presentationTime;
    for (const auto& frame : frames) {
        const std::int64_t target = (frame.presentationTime - origin) * rate / second;
        while (static_cast<std::int64_t>(slots.size()) <= target) slots.push_back(frame.repaint);
    }
    return slots;
}

std::size_t missingRepaints(const std::vector<std::optional<std::size_t>>& slots) {
    std::set<std::size_t> shown;
    for (const auto& slot : slots) {
        if (slot) shown.insert(*slot);
    }
    if (shown.empty()) return 0;
    return *shown.rbegin() - *shown.begin() + 1 - shown.size();
}

// An application repainting at the capture's rate loses no repaint in the file, whatever phase
// its repaints keep to the capture's slots, although both wake a little irregularly.
TEST(CaptureCadenceTest, ApplicationRepaintingAtTheCaptureRateLosesNoRepaintAtAnyPhase) {
    for (const int rate : {30, 60}) {
        for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
            const std::int64_t phase = second / rate * sixteenth / 16;
            const auto frames = capture(rate, phase, 20 * static_cast<std::size_t>(rate)).frames;
            EXPECT_EQ(missingRepaints(slotsOf(frames, rate)), 0U) << rate << " fps, repaints " << phase / microsecond << " µs into each slot";
        }
    }
}

// Sound is stamped when it was heard, so a picture's time must be as close to when it was drawn:
// over every phase, a repaint enters the file on average level with when it happened, and never
// more than half an interval (and the capture's jitter) from it.
TEST(CaptureCadenceTest, RepaintsEnterTheFileLevelWithWhenTheyHappened) {
    for (const int rate : {30, 60}) {
        const std::int64_t interval = (second + rate - 1) / rate;
        double lagSum = 0;
        std::int64_t lagCount = 0;
        for (int sixteenth = 0; sixteenth < 16; ++sixteenth) {
            const auto run = capture(rate, second / rate * sixteenth / 16, 2 * static_cast<std::size_t>(rate));
            const auto slots = slotsOf(run.frames, rate);
            std::set<std::size_t> seen;
            for (std::size_t n = 0; n < slots.size(); ++n) {
                if (!slots[n] || !seen.insert(*slots[n]).second) continue;
                // Where the file shows this repaint first, on the clock the sound is stamped on.
                const std::int64_t shownAt = run.frames.front().presentationTime + static_cast<std::int64_t>(n) * interval;
                const std::int64_t lag = shownAt - run.repaints[*slots[n]];
                EXPECT_LE(std::abs(lag), interval / 2 + 1'000 * microsecond) << rate << " fps, phase " << sixteenth << "/16";
                lagSum += static_cast<double>(lag);
                ++lagCount;
            }
        }
        EXPECT_LT(std::abs(lagSum / static_cast<double>(lagCount)), static_cast<double>(interval) / 8) << rate << " fps";
    }
}

// Frames keep their order and the slots' spacing, and a frame late by several slots is given
// the slot it was taken in; the slots it passed are counted.
TEST(CaptureCadenceTest, LateFrameTakesTheSlotItIsTakenIn) {
    CaptureCadence cadence(0, 10 * microsecond);
    EXPECT_EQ(cadence.slotStart(), 0);
    EXPECT_EQ(cadence.waitDeadline(), 5 * microsecond);
    EXPECT_EQ(cadence.advance(3 * microsecond), 0);
    EXPECT_EQ(cadence.slotStart(), 10 * microsecond);
    EXPECT_EQ(cadence.advance(47 * microsecond), 2);  // slots 2 and 3 passed while the frame was made
    EXPECT_EQ(cadence.slotStart(), 40 * microsecond);
    EXPECT_EQ(cadence.advance(41 * microsecond), 0);
    EXPECT_EQ(cadence.slotStart(), 50 * microsecond);
}

}  // namespace
}  // namespace capture_cadence_tests

}  // namespace zentavo::platform
