#include "Adapters/Capture/CaptureCadence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::platform {

namespace capture_cadence_tests {
namespace {

constexpr std::int64_t microsecond = 1'000;
constexpr std::int64_t millisecond = 1'000'000;
constexpr std::int64_t second = 1'000'000'000;
constexpr std::int64_t start = 1'000 * second;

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

// The times at which a window changes: `rate` times a second at `phase` after the start, each
// change a little early or late.
std::vector<std::int64_t> repaints(int rate, std::int64_t phase, std::int64_t seconds, Jitter& jitter) {
    std::vector<std::int64_t> times;
    for (std::int64_t n = 0; n < seconds * rate; ++n) times.push_back(start + phase + n * second / rate + jitter.next(600 * microsecond) - 300 * microsecond);
    return times;
}

struct Frame {
    std::int64_t presentationTime;
    std::optional<std::size_t> repaint;  // the newest repaint of the recorded window the picture shows
};

struct Capture {
    std::vector<std::int64_t> recorded;  // when the recorded window repainted
    std::vector<Frame> frames;
};

// The capture thread's loop for `seconds` at `rate` frames a second. The recorded window repaints
// at `recorded`; `others` are the changes of the other windows a frame shows. Each change is told
// a moment after it happens; the capture wakes a little late, and its copy is carried out 0.8 ms
// after that, so a repaint landing in between is in the frame although it came after the read.
// As the capture does, a read that finds nothing new since the last copy waits for the next
// change up to the cadence's latest read time, and does not tell the cadence of what it waited for.
Capture capture(int rate, std::vector<std::int64_t> recorded, std::vector<std::int64_t> others, std::uint32_t seed) {
    const std::int64_t notice = 100 * microsecond;
    CaptureCadence cadence(start, (second + rate - 1) / rate);
    Jitter jitter(seed);
    std::vector<std::int64_t> reports = others;
    reports.insert(reports.end(), recorded.begin(), recorded.end());
    std::sort(reports.begin(), reports.end());
    auto told = reports.begin();
    const auto tellUntil = [&](std::int64_t now) {
        for (; told != reports.end() && *told + notice <= now; ++told) cadence.noteChange(*told + notice);
    };
    // Whether a change after `since` has been told by `now`.
    const auto changedBetween = [&](std::int64_t since, std::int64_t now) {
        const auto first = std::upper_bound(reports.begin(), reports.end(), since);
        return first != reports.end() && *first + notice <= now;
    };
    std::vector<Frame> frames;
    std::int64_t lastCopy = 0;
    const std::int64_t end = std::max(recorded.back(), others.empty() ? 0 : others.back());
    while (cadence.readTime() < end) {
        std::int64_t woke = cadence.readTime() + jitter.next(400 * microsecond);
        tellUntil(woke);
        if (!changedBetween(lastCopy, woke) && woke < cadence.latestReadTime()) {
            // What ends the wait is the late change itself, not where changes land.
            const auto next = std::upper_bound(reports.begin(), reports.end(), lastCopy);
            woke = next != reports.end() ? std::max(woke, std::min(*next + notice, cadence.latestReadTime())) : cadence.latestReadTime();
            for (; told != reports.end() && *told + notice <= woke; ++told) {
            }
        }
        const std::int64_t copied = woke + 800 * microsecond;
        const auto after = std::upper_bound(recorded.begin(), recorded.end(), copied);
        frames.push_back({cadence.stamp(), after == recorded.begin() ? std::nullopt
                                                                       : std::optional<std::size_t>(after - recorded.begin() - 1)});
        const bool changed = std::upper_bound(reports.begin(), reports.end(), lastCopy) != std::upper_bound(reports.begin(), reports.end(), copied);
        lastCopy = copied;
        const std::int64_t done = copied + 1'000 * microsecond;
        tellUntil(done);
        cadence.advance(done, changed);
    }
    return {std::move(recorded), std::move(frames)};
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

// Repaints the file never shows between the first it shows after `settled` slots and the last.
std::size_t missingRepaints(const std::vector<std::optional<std::size_t>>& slots, std::size_t settled) {
    std::set<std::size_t> shown;
    for (std::size_t n = settled; n < slots.size(); ++n) {
        if (slots[n]) shown.insert(*slots[n]);
    }
    if (shown.empty()) return 0;
    return *shown.rbegin() - *shown.begin() + 1 - shown.size();
}

// Once the read point has found its place (a few frames), a window repainting at the capture's
// rate loses no repaint in the file, whatever phase it keeps to the slots, beside another window
// changing at the same rate at another phase (the first change after a slot's start is then
// often not the recorded window's), or beside a window changing once a second, although
// everything wakes a little irregularly.
// The recorder counts a frame's slot in whole frames from the first frame's time. Frames stamped
// a whole slot of nanoseconds apart, rounded up, fall each into a slot of its own, counted from
// whichever frame the recording began with, for a day and more at either rate.
TEST(CaptureCadenceTest, SlotsAreWholeNanosecondsRoundedUpSoNoFrameFallsShortOfItsSlot) {
    struct Case {
        RationalTime minimumFrameInterval;
        std::int64_t interval;
    };
    const Case cases[] = {
        {RationalTime::make(1, 30), 33'333'334},
        {RationalTime::make(1, 60), 16'666'667},
        {RationalTime::make(1, 1), second},
        {RationalTime::make(3, 120), 25'000'000},
        {RationalTime::invalid(), 16'666'667},
        {RationalTime::zero(), 16'666'667},
        {RationalTime::make(-1, 30), 16'666'667},
        {RationalTime::make(3601, 1), 16'666'667},
        {RationalTime::infinity(), 16'666'667},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CaptureCadence::intervalNanoseconds(c.minimumFrameInterval), c.interval) << c.minimumFrameInterval;
    }
    for (const std::int64_t rate : {30, 60}) {
        const std::int64_t interval = CaptureCadence::intervalNanoseconds(RationalTime::make(1, static_cast<std::int32_t>(rate)));
        const std::int64_t day = 24 * 3600 * rate;
        for (const std::int64_t first : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{7}}) {
            for (const std::int64_t frame : {first, first + 1, first + 2, first + 3, first + 1000, first + day - 1, first + day}) {
                const std::int64_t apart = (frame - first) * interval;
                EXPECT_EQ(apart * rate / second, frame - first) << rate << " fps, frame " << frame << " from frame " << first;
            }
        }
    }
}

TEST(CaptureCadenceTest, WindowRepaintingAtTheCaptureRateLosesNoRepaintBesideOtherChanges) {
    for (const int rate : {30, 60}) {
        const std::int64_t interval = second / rate;
        // Every twelfth of the slot, and finely through the first milliseconds after its start
        // and after its middle, where a read that comes first races the copy.
        std::vector<std::int64_t> phases;
        for (int twelfth = 0; twelfth < 12; ++twelfth) phases.push_back(interval * twelfth / 12);
        for (std::int64_t after = 100 * microsecond; after < 3 * millisecond; after += 200 * microsecond) {
            phases.push_back(after);
            phases.push_back(interval / 2 + after);
        }
        for (const std::int64_t phase : phases) {
            for (int other = -1; other < 12; ++other) {
                Jitter jitter(static_cast<std::uint32_t>(rate * 1000 + phase / microsecond * 20 + other));
                const auto recorded = repaints(rate, phase, 6, jitter);
                // -1: a window changing once a second, at a phase of its own.
                const auto others = other < 0 ? repaints(1, interval * 5 / 7 + 3 * interval, 6, jitter)
                                              : repaints(rate, interval * other / 12 + 150 * microsecond, 6, jitter);
                const auto frames = capture(rate, recorded, others, static_cast<std::uint32_t>(phase / microsecond)).frames;
                EXPECT_EQ(missingRepaints(slotsOf(frames, rate), static_cast<std::size_t>(rate / 2)), 0U)
                    << rate << " fps, recorded window " << phase / microsecond << " µs into each slot, other window " << other << "/12";
            }
        }
    }
}

// On a loaded machine a window repainting at the capture's rate now and then repaints late, its
// application or the server held up by other work, so that its change lands after the read point
// instead of before it. No repaint is lost: the read waits for it. A window repainting at half the capture's rate, which leaves every other slot unchanged,
// never makes a read wait, so its repaints keep entering the file when they happened.
TEST(CaptureCadenceTest, LateRepaintOfAWindowChangingEverySlotIsWaitedFor) {
    for (const int rate : {30, 60}) {
        const std::int64_t interval = second / rate;
        // Repaints far enough from the middle of the slot that the read point stays there.
        for (const std::int64_t phase : {std::int64_t{0}, interval / 5, interval * 4 / 5}) {
            Jitter jitter(static_cast<std::uint32_t>(rate + phase / microsecond));
            auto recorded = repaints(rate, phase, 6, jitter);
            // One in six lands after the read that should show it, by up to a third of a slot,
            // and well before the next one lands.
            const std::int64_t beforeNext = (phase < interval / 2 ? phase + interval / 2 : phase - interval / 2) - interval / 8;
            const std::int64_t lateness = std::min(interval / 3, beforeNext);
            for (std::size_t n = 0; n < recorded.size(); n += 6) {
                const std::int64_t read = start + static_cast<std::int64_t>(n) * second / rate + interval / 2 + (phase < interval / 2 ? 0 : interval);
                recorded[n] = read + 500 * microsecond + jitter.next(lateness - 500 * microsecond);
            }
            const auto frames = capture(rate, recorded, {}, static_cast<std::uint32_t>(phase / microsecond + 3)).frames;
            // Once the window was seen changing in every slot for a second.
            EXPECT_EQ(missingRepaints(slotsOf(frames, rate), static_cast<std::size_t>(rate)), 0U)
                << rate << " fps, repaints " << phase / microsecond << " µs into each slot";
        }
    }
    CaptureCadence halfRate(start, 10 * millisecond);
    for (int n = 0; n < 200; ++n) {
        if (n % 2 == 0) halfRate.noteChange(halfRate.slotStart() + 2 * millisecond);
        EXPECT_EQ(halfRate.latestReadTime(), halfRate.readTime()) << n;
        halfRate.advance(halfRate.readTime() + millisecond, n % 2 == 0);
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
            Jitter jitter(static_cast<std::uint32_t>(sixteenth));
            const auto run = capture(rate, repaints(rate, interval * sixteenth / 16, 2, jitter), {}, 7);
            const auto slots = slotsOf(run.frames, rate);
            std::set<std::size_t> seen;
            for (std::size_t n = 0; n < slots.size(); ++n) {
                if (!slots[n] || !seen.insert(*slots[n]).second) continue;
                // Where the file shows this repaint first, on the clock the sound is stamped on.
                const std::int64_t shownAt = run.frames.front().presentationTime + static_cast<std::int64_t>(n) * interval;
                const std::int64_t lag = shownAt - run.recorded[*slots[n]];
                EXPECT_LE(std::abs(lag), interval / 2 + 2 * millisecond) << rate << " fps, phase " << sixteenth << "/16";
                lagSum += static_cast<double>(lag);
                ++lagCount;
            }
        }
        EXPECT_LT(std::abs(lagSum / static_cast<double>(lagCount)), static_cast<double>(interval) / 8) << rate << " fps";
    }
}

// Changes landing all over the slot give no better point: the read point stays where it is
// rather than wander. A window repainting at twice the capture's rate is read between its two
// repaints.
TEST(CaptureCadenceTest, ReadPointMovesOnlyToAQuieterPlace) {
    const std::int64_t interval = 32 * millisecond;
    CaptureCadence everywhere(0, interval);
    const std::int64_t first = everywhere.readPhase();
    for (std::int64_t n = 0; n < 300; ++n) {
        for (std::int64_t bin = 0; bin < 32; ++bin) everywhere.noteChange(n * interval + bin * millisecond + 500 * microsecond);
        everywhere.advance(everywhere.readTime() + millisecond);
        EXPECT_EQ(everywhere.readPhase(), first);
    }

    CaptureCadence twice(0, interval);
    for (std::int64_t n = 0; n < 60; ++n) {
        twice.noteChange(n * interval + 15 * millisecond);
        twice.noteChange(n * interval + 31 * millisecond);
        twice.advance(twice.readTime() + millisecond);
    }
    const std::int64_t phase = twice.readPhase();
    EXPECT_TRUE((phase >= 19 * millisecond && phase <= 27 * millisecond) || (phase >= 3 * millisecond && phase <= 11 * millisecond)) << phase;
}

// Frames keep their order and the slots' spacing, and a frame late by several slots is read at
// once, in the slot whose read point it passed; the slots it passed are counted.
TEST(CaptureCadenceTest, LateFrameTakesTheSlotItIsTakenIn) {
    CaptureCadence cadence(0, 10 * microsecond);
    EXPECT_EQ(cadence.readTime(), 5 * microsecond);
    EXPECT_EQ(cadence.stamp(), 0);
    EXPECT_EQ(cadence.advance(7 * microsecond), 0);
    EXPECT_EQ(cadence.readTime(), 15 * microsecond);
    EXPECT_EQ(cadence.stamp(), 10 * microsecond);
    EXPECT_EQ(cadence.advance(47 * microsecond), 2);  // the reads at 25 and 35 passed while the frame was made
    EXPECT_EQ(cadence.readTime(), 45 * microsecond);
    EXPECT_EQ(cadence.advance(46 * microsecond), 0);
    EXPECT_EQ(cadence.readTime(), 55 * microsecond);
}

// A frame that overruns its slot costs the slots whose read points it passed, and no more: the
// next frame is read at once, in the slot whose read point the late one passed last, and from
// then on every slot is read at its read point again, whether the frame was late by a fraction
// of a slot or by several.
TEST(CaptureCadenceTest, LateFrameCostsTheSlotsItOverranAndTheRateRecovers) {
    const std::int64_t interval = (second + 59) / 60;
    const struct {
        double took;  // how long the late frame took, in slots
        std::int64_t passed;
    } cases[] = {{0.4, 0}, {1.2, 0}, {1.6, 0}, {2.5, 1}, {10.3, 9}};
    for (const auto& c : cases) {
        CaptureCadence cadence(start, interval);
        for (int n = 0; n < 30; ++n) ASSERT_EQ(cadence.advance(cadence.readTime() + 2 * millisecond), 0);
        const std::int64_t lateSlot = (cadence.stamp() - start) / interval;
        std::int64_t now = cadence.readTime() + static_cast<std::int64_t>(c.took * static_cast<double>(interval));
        EXPECT_EQ(cadence.advance(now), c.passed) << c.took << " slots";
        EXPECT_EQ((cadence.stamp() - start) / interval, lateSlot + 1 + c.passed) << c.took << " slots";
        EXPECT_EQ(cadence.readTime() <= now, c.took > 1) << c.took << " slots: the next frame is due at once";
        std::int64_t passed = 0;
        for (int n = 0; n < 120; ++n) {
            now = std::max(now, cadence.readTime()) + 2 * millisecond;
            passed += cadence.advance(now);
        }
        EXPECT_EQ(passed, 0) << c.took << " slots";
        EXPECT_EQ((cadence.stamp() - start) / interval, lateSlot + 1 + c.passed + 120) << c.took << " slots";
        EXPECT_LT(now - cadence.readTime(), 0) << c.took << " slots: back on its read points";
    }
}

}  // namespace
}  // namespace capture_cadence_tests

}  // namespace zentavo::platform
