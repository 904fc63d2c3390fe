#include "Platform/Audio/Capture/PulseRecorder.h"

#include "Foundation/Time/HostClock.h"
#include "Platform/Audio/AudioError.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zentavo::platform {

namespace {

// Timestamps follow the sample count while it agrees with the arrival time, so consecutive
// chunks butt together. A run that falls behind the arrival time by more than this lost frames
// (an overrun, a suspended source); less is the thread waking late.
constexpr std::int64_t lostFramesThresholdNanoseconds = 250'000'000;
// A run may never claim that frames were captured after they arrived. Within this margin it is
// steered back gently (a device clock running fast); beyond it the run restarts at the arrival
// time, because sound placed later than this against the picture is noticeably out of sync.
constexpr std::int64_t aheadLimitNanoseconds = 40'000'000;
// Small fragments keep audio close to video without waking the thread more than 100 times a
// second.
constexpr std::uint32_t fragmentMilliseconds = 10;

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

}  // namespace

struct PulseRecorder::State {
    ChunkHandler onChunk;
    FailureHandler onFailure;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool running = false;  // guarded by the mainloop lock
    bool failed = false;
    std::optional<std::int64_t> nextHostTime;
    // When the stream became ready: the recording covers the time from here on.
    std::optional<std::int64_t> startHostTime;
    // Until the source delivers its first frames, silence is recorded in real time.
    pa_time_event* silenceTimer = nullptr;
    bool sourceDelivered = false;

    std::string contextError() const { return pa_strerror(pa_context_errno(context)); }

    // Under the mainloop lock.
    void fail(const std::string& message) {
        if (!running || failed) return;
        failed = true;
        running = false;
        if (onFailure) onFailure(message);
    }

    void read() {
        // Everything queued now was captured before now, back to back: its first frame is as
        // old as the whole queue is long. The server's latency report is not used: virtual
        // sources (null-sink monitors, generators) deliver in bursts and report figures that
        // are off by whole bursts.
        constexpr std::size_t frameBytes = sizeof(float) * PulseAudioChunk::channelCount;
        const std::size_t queued = pa_stream_readable_size(stream);
        if (queued == static_cast<std::size_t>(-1) || queued == 0) return;
        const std::int64_t queuedFrames = static_cast<std::int64_t>(queued / frameBytes);
        const std::int64_t estimate = HostClock::nowNanoseconds() - queuedFrames * nanosecondsPerSecond / PulseAudioChunk::sampleRate;
        if (!sourceDelivered) {
            // The first frames of the source: the silence recorded while it was quiet ends
            // where they begin.
            sourceDelivered = true;
            deliverSilenceUntil(estimate);
            if (!running) return;
        }
        if (!nextHostTime || estimate - *nextHostTime > lostFramesThresholdNanoseconds ||
            *nextHostTime - estimate > aheadLimitNanoseconds) {
            // The first chunk, frames were lost, or a source handed over frames faster than real
            // time (a generator's burst, a backlog): restart the run from the arrival time. The
            // part that overlaps the previous chunk is dropped downstream.
            nextHostTime = estimate;
        } else if (*nextHostTime > estimate) {
            // Slightly ahead of the host clock: a device clock running fast. Steer back by at
            // most a hundredth of the queue's duration at a time, too little to hear.
            *nextHostTime -= std::min(*nextHostTime - estimate,
                                      std::max<std::int64_t>(1, queuedFrames * nanosecondsPerSecond / PulseAudioChunk::sampleRate / 100));
        }

        const void* data = nullptr;
        std::size_t bytes = 0;
        while (running && pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                fail("Could not read recorded sound: " + contextError());
                return;
            }
            if (bytes == 0) return;  // nothing buffered after all
            deliver(data, bytes);
            pa_stream_drop(stream);
        }
    }

    // Silent chunks of at most one fragment each, back to back from where the run stands (or
    // the stream's start) up to `until`, or only its whole fragments.
    void deliverSilenceUntil(std::int64_t until, bool wholeFragments = false) {
        constexpr std::size_t frameBytes = sizeof(float) * PulseAudioChunk::channelCount;
        constexpr std::int64_t fragmentFrames = PulseAudioChunk::sampleRate * fragmentMilliseconds / 1000;
        if (!nextHostTime) nextHostTime = startHostTime;
        if (!nextHostTime || until <= *nextHostTime) return;
        std::int64_t remaining = (until - *nextHostTime) * PulseAudioChunk::sampleRate / nanosecondsPerSecond;
        if (wholeFragments) remaining -= remaining % fragmentFrames;
        while (running && remaining > 0) {
            const std::int64_t frames = std::min(remaining, fragmentFrames);
            deliver(nullptr, static_cast<std::size_t>(frames) * frameBytes);
            remaining -= frames;
        }
    }

    // A source may stay quiet for a while after the stream is ready (an idle null sink wakes
    // only at the end of its long render block, a suspended device resumes). Nothing was
    // played meanwhile, so that time is recorded as silence, as it passes, and the recording
    // starts when it was asked to. It stays a little behind the clock, where the source's
    // first frames, arriving late, will begin.
    static void silenceTick(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* user) {
        auto* self = static_cast<State*>(user);
        if (!self->running || self->sourceDelivered) return;
        self->deliverSilenceUntil(HostClock::nowNanoseconds() - 2 * fragmentMilliseconds * 1'000'000, true);
        if (self->running && !self->sourceDelivered) {
            pa_context_rttime_restart(self->context, event, pa_rtclock_now() + fragmentMilliseconds * 1000);
        }
    }

    void deliver(const void* data, std::size_t bytes) {
        constexpr std::size_t frameBytes = sizeof(float) * PulseAudioChunk::channelCount;
        PulseAudioChunk chunk;
        chunk.frameCount = static_cast<std::int64_t>(bytes / frameBytes);
        if (chunk.frameCount == 0) return;
        chunk.data.resize(static_cast<std::size_t>(chunk.frameCount) * frameBytes);
        // A hole in the server's buffer (data == nullptr) is silence of that length.
        if (data != nullptr) {
            std::memcpy(chunk.data.data(), data, chunk.data.size());
        } else {
            std::memset(chunk.data.data(), 0, chunk.data.size());
        }
        chunk.hostTimeNanoseconds = nextHostTime.value_or(HostClock::nowNanoseconds());
        nextHostTime = chunk.hostTimeNanoseconds + chunk.frameCount * nanosecondsPerSecond / PulseAudioChunk::sampleRate;
        if (onChunk) onChunk(std::move(chunk));
    }

    static void contextChanged(pa_context* context, void* user) {
        auto* self = static_cast<State*>(user);
        const auto state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            self->fail("The sound server connection broke: " + self->contextError());
        }
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }
    static void streamChanged(pa_stream* stream, void* user) {
        auto* self = static_cast<State*>(user);
        const auto state = pa_stream_get_state(stream);
        // With PA_STREAM_DONT_MOVE a source that goes away (a microphone unplugged) fails the
        // stream instead of moving it to another device.
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
            self->fail("The sound server stopped the recording: " + self->contextError());
        }
        if (state == PA_STREAM_READY && !self->startHostTime) {
            self->startHostTime = HostClock::nowNanoseconds();
            self->silenceTimer = pa_context_rttime_new(self->context, pa_rtclock_now() + fragmentMilliseconds * 1000,
                                                       &State::silenceTick, self);
        }
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }
    static void readable(pa_stream*, std::size_t, void* user) { static_cast<State*>(user)->read(); }

    // Waits, under the lock, until `ready` or a failure; false at the deadline.
    template <typename Ready, typename Broken>
    bool waitFor(Ready ready, Broken broken, std::chrono::steady_clock::time_point deadline) {
        while (!ready()) {
            if (broken()) return false;
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The state callbacks signal; the short sleep bounds the wait when none comes.
            pa_threaded_mainloop_unlock(mainloop);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pa_threaded_mainloop_lock(mainloop);
        }
        return true;
    }

    void teardown() {
        if (mainloop == nullptr) return;
        pa_threaded_mainloop_lock(mainloop);
        running = false;
        if (silenceTimer != nullptr) {
            pa_threaded_mainloop_get_api(mainloop)->time_free(silenceTimer);
            silenceTimer = nullptr;
        }
        if (stream != nullptr) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        if (context != nullptr) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock(mainloop);
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
        mainloop = nullptr;
    }
};

PulseRecorder::PulseRecorder(Options options, ChunkHandler onChunk, FailureHandler onFailure)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.onChunk = std::move(onChunk);
    s.onFailure = std::move(onFailure);
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;

    s.mainloop = pa_threaded_mainloop_new();
    if (s.mainloop == nullptr) throw AudioError("Could not create the sound server connection.");
    s.context = pa_context_new(pa_threaded_mainloop_get_api(s.mainloop), options.clientName.c_str());
    if (s.context == nullptr) {
        s.teardown();
        throw AudioError("Could not create the sound server connection.");
    }
    pa_context_set_state_callback(s.context, &State::contextChanged, &s);
    if (pa_context_connect(s.context, options.server ? options.server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const std::string reason = s.contextError();
        s.teardown();
        throw AudioError("Could not connect to the sound server: " + reason);
    }
    if (pa_threaded_mainloop_start(s.mainloop) < 0) {
        s.teardown();
        throw AudioError("Could not start the sound server connection.");
    }

    pa_threaded_mainloop_lock(s.mainloop);
    const auto contextBroken = [&] {
        const auto state = pa_context_get_state(s.context);
        return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
    };
    if (!s.waitFor([&] { return pa_context_get_state(s.context) == PA_CONTEXT_READY; }, contextBroken, deadline)) {
        const std::string reason = contextBroken() ? s.contextError() : "no answer in time";
        pa_threaded_mainloop_unlock(s.mainloop);
        s.teardown();
        throw AudioError("Could not connect to the sound server: " + reason);
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, PulseAudioChunk::sampleRate, PulseAudioChunk::channelCount};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    s.stream = pa_stream_new(s.context, options.streamName.c_str(), &spec, &map);
    if (s.stream == nullptr) {
        const std::string reason = s.contextError();
        pa_threaded_mainloop_unlock(s.mainloop);
        s.teardown();
        throw AudioError("Could not create the recording: " + reason);
    }
    pa_stream_set_state_callback(s.stream, &State::streamChanged, &s);
    pa_stream_set_read_callback(s.stream, &State::readable, &s);

    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);  // (uint32_t)-1: the server's choice
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragmentMilliseconds * 1000, &spec));
    const std::string device = options.sourceName ? *options.sourceName : options.systemAudio ? "@DEFAULT_MONITOR@" : "";
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                      PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
    s.running = true;
    if (pa_stream_connect_record(s.stream, device.empty() ? nullptr : device.c_str(), &attributes, flags) < 0) {
        const std::string reason = s.contextError();
        s.running = false;
        pa_threaded_mainloop_unlock(s.mainloop);
        s.teardown();
        throw AudioError("Could not start recording from " + (device.empty() ? std::string("the default input") : device) + ": " +
                         reason);
    }
    const auto streamBroken = [&] {
        const auto state = pa_stream_get_state(s.stream);
        return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED || contextBroken();
    };
    if (!s.waitFor([&] { return pa_stream_get_state(s.stream) == PA_STREAM_READY; }, streamBroken, deadline)) {
        const std::string reason = streamBroken() ? s.contextError() : "no answer in time";
        s.running = false;
        pa_threaded_mainloop_unlock(s.mainloop);
        s.teardown();
        throw AudioError("Could not start recording from " + (device.empty() ? std::string("the default input") : device) + ": " +
                         reason);
    }
    pa_threaded_mainloop_unlock(s.mainloop);
}

PulseRecorder::~PulseRecorder() { stop(); }

void PulseRecorder::stop() { state_->teardown(); }

}  // namespace zentavo::platform
