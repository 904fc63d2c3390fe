#include "Platform/Audio/Capture/AudioBlockStamper.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {
namespace {

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t framesPerMs = 48;

// One reading of the source: what arrived when, and the stream's own age of its oldest frame.
struct Reading {
    std::int64_t arrivalMs;
    std::int64_t frames;
    std::optional<std::int64_t> ageMs;
    std::int64_t expectedStartMs;  // where the frames are placed; within 1 ms
};

struct Case {
    std::string name;
    std::vector<Reading> readings;
};

// Readings delivered back to back at the same instant, as pieces of one long block arrive.
std::vector<Reading> burst(std::int64_t arrivalMs, int pieces, std::int64_t pieceMs, bool withAge, std::int64_t firstStartMs) {
    std::vector<Reading> readings;
    for (int i = 0; i < pieces; ++i) {
        const std::int64_t age = pieceMs * (pieces - i);
        // Without the stream's timing each piece seems to start before the previous one ended;
        // the run is only steered back by a hundredth of a piece at each.
        const std::int64_t start = withAge ? firstStartMs + pieceMs * i : firstStartMs + pieceMs * i * 99 / 100;
        readings.push_back({arrivalMs, pieceMs * framesPerMs, withAge ? std::optional<std::int64_t>(age) : std::nullopt, start});
    }
    return readings;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    // A real-time device: 10 ms every 10 ms, the thread once waking 30 ms late.
    all.push_back({"real time", {{10'000, 480, std::nullopt, 9'990},
                                 {10'010, 480, std::nullopt, 10'000},
                                 {10'050, 1440, std::nullopt, 10'010},
                                 {10'060, 480, std::nullopt, 10'040}}});
    // A generator handing over two seconds in twelve pieces at once, every two seconds, with
    // the stream's timing: one unbroken run from two seconds before the first arrival.
    {
        Case generator{"long blocks with the stream's timing", burst(10'000, 12, 170, true, 7'960)};
        for (auto reading : burst(12'040, 12, 170, true, 10'000)) generator.readings.push_back(reading);
        all.push_back(generator);
    }
    // The same pieces without the stream's timing are never placed over each other: the run
    // goes on from where the previous piece ended.
    all.push_back({"long blocks by arrival alone", burst(10'000, 6, 170, false, 9'830)});
    // Frames lost (an overrun): after half a second without frames the run restarts at the
    // arrival time less the queue, leaving a gap.
    all.push_back({"lost frames", {{10'000, 480, std::nullopt, 9'990}, {10'500, 480, std::nullopt, 10'490}}});
    // A device clock running fast: within the timing's jitter the run stays; beyond it the run
    // is steered back by a hundredth of a block at most.
    all.push_back({"fast device clock", {{10'000, 4800, std::nullopt, 9'900},
                                         {10'096, 4800, std::nullopt, 10'000},
                                         {10'190, 4800, std::nullopt, 10'099},
                                         {10'285, 4800, std::nullopt, 10'198}}});
    return all;
}

TEST(AudioBlockStamper, PlacesEveryFrameOnceInOneRun) {
    for (const auto& testCase : cases()) {
        SCOPED_TRACE(testCase.name);
        AudioBlockStamper stamper(48000);
        std::optional<std::int64_t> previousEnd;
        for (std::size_t i = 0; i < testCase.readings.size(); ++i) {
            const Reading& reading = testCase.readings[i];
            SCOPED_TRACE("reading " + std::to_string(i));
            stamper.arrive(reading.arrivalMs * ms, reading.frames,
                           reading.ageMs ? std::optional<std::int64_t>(*reading.ageMs * ms) : std::nullopt);
            const std::int64_t start = stamper.take(reading.frames, 0);
            EXPECT_NEAR(static_cast<double>(start) / ms, static_cast<double>(reading.expectedStartMs), 1.0);
            // Never over frames already placed, beyond the steering of a fast clock.
            if (previousEnd) EXPECT_GE(start, *previousEnd - reading.frames * ms / framesPerMs / 100 - 1);
            previousEnd = start + stamper.duration(reading.frames);
        }
    }
}

TEST(AudioBlockStamper, EstimatesTheOldestFrameFromTheQueueOrTheStreamsTiming) {
    const AudioBlockStamper stamper(48000);
    // The queue alone: all of it was captured before it arrived.
    EXPECT_EQ(stamper.estimate(1000 * ms, 480, std::nullopt), 990 * ms);
    // The stream says older: its figure holds.
    EXPECT_EQ(stamper.estimate(1000 * ms, 480, 2000 * ms), -1000 * ms);
    // The stream says younger than the queue's own length: the queue holds.
    EXPECT_EQ(stamper.estimate(1000 * ms, 480, 1 * ms), 990 * ms);
}

}  // namespace
}  // namespace zentavo::platform
