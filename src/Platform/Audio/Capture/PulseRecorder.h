#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {

// One block of recorded sound: interleaved 32-bit float, 48 kHz, two channels.
struct PulseAudioChunk {
    static constexpr int sampleRate = 48000;
    static constexpr int channelCount = 2;

    std::vector<std::uint8_t> data;
    std::int64_t frameCount = 0;
    // When the first frame was captured, on the host clock (CLOCK_MONOTONIC nanoseconds).
    std::int64_t hostTimeNanoseconds = 0;
};

// Records one source of the sound server on the server's own thread. System audio is the
// monitor of the default output: everything the machine plays, the recorder's own sounds
// included; PulseAudio offers no way to leave one application out of a monitor.
class PulseRecorder {
public:
    struct Options {
        std::string clientName = "Zentavo";
        std::string streamName = "Zentavo";
        // A source name; absent: the default output's monitor when `systemAudio`, else the
        // default input.
        std::optional<std::string> sourceName;
        bool systemAudio = false;
        // The server's address; absent: PULSE_SERVER, else the user's server.
        std::optional<std::string> server;
        std::chrono::milliseconds timeout{3000};
        // The name of the thread that records (at most 15 characters are kept).
        std::string threadName = "zentavo-audio";
    };
    // Both handlers run on the server's thread: they return quickly and never call stop().
    using ChunkHandler = std::function<void(PulseAudioChunk)>;
    // Called once, from the server's thread, when recording breaks (the server went away, the
    // source vanished). No chunk follows it.
    using FailureHandler = std::function<void(const std::string&)>;

    // Connects and starts recording; throws AudioError with the server's reason.
    PulseRecorder(Options options, ChunkHandler onChunk, FailureHandler onFailure);
    ~PulseRecorder();
    PulseRecorder(const PulseRecorder&) = delete;
    PulseRecorder& operator=(const PulseRecorder&) = delete;

    // After it returns no handler runs again. Idempotent.
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zentavo::platform
