#pragma once

#include "Foundation/Error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pa_stream;

namespace zentavo::platform {

class PulseThreadedConnection;

// Why a playback into a sink of its own could not start; the detail carries the server's reason.
class PulseSinkPlaybackError final : public Error {
public:
    enum class Step { connect, loadSink, createStream, startStream };
    PulseSinkPlaybackError(Step step, std::string detail) : step_(step), detail_(std::move(detail)) {}
    [[nodiscard]] Step step() const { return step_; }
    [[nodiscard]] const std::string& detail() const { return detail_; }
    [[nodiscard]] std::string message() const override { return detail_; }

private:
    Step step_;
    std::string detail_;
};

// Plays interleaved 32-bit float stereo at 48 kHz into a null sink that it loads for itself and
// unloads when it stops; whoever records the sink's monitor hears it, the speakers do not. The
// render function runs on the sound server connection's thread and fills what the server asks
// for: it returns quickly and never calls stop().
class PulseSinkPlayback {
public:
    struct Options {
        std::string sinkName;
        std::string sinkDescription;
        std::string streamName;
        std::string clientName = "Zentavo";
        std::string threadName = "zentavo-playback";
        // How far ahead of the device the stream is kept.
        std::chrono::microseconds targetLatency{40'000};
        // For each step of starting (connecting, loading the sink, starting the stream).
        std::chrono::milliseconds stepTimeout{5000};
    };
    using Render = std::function<void(float* interleaved, std::int64_t frames)>;
    static constexpr int sampleRate = 48'000;
    static constexpr int channelCount = 2;

    // Starts playing; throws PulseSinkPlaybackError, leaving nothing loaded behind.
    PulseSinkPlayback(Options options, Render render);
    ~PulseSinkPlayback();
    PulseSinkPlayback(const PulseSinkPlayback&) = delete;
    PulseSinkPlayback& operator=(const PulseSinkPlayback&) = delete;

    // Stops the stream and unloads the sink; after it returns the render function is not called
    // again. Idempotent.
    void stop();

private:
    void start();
    static void write(pa_stream* stream, std::size_t bytes, void* self);
    [[noreturn]] void fail(PulseSinkPlaybackError::Step step, const std::string& reason);

    Options options_;
    Render render_;
    std::unique_ptr<PulseThreadedConnection> connection_;
    pa_stream* stream_ = nullptr;
    std::uint32_t moduleIndex_ = 0xFFFFFFFFU;
};

}  // namespace zentavo::platform
