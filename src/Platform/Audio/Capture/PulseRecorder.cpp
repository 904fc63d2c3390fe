#include "Platform/Audio/Capture/PulseRecorder.h"

#include "Foundation/Time/HostClock.h"
#include "Platform/Audio/AudioError.h"
#include "Platform/Audio/Capture/AudioBlockStamper.h"
#include "Platform/Audio/PulseThreadedConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace zentavo::platform {

namespace {

// A chunk is never handed on before the time its last frame claims to have been captured, less
// this margin: a run ahead of the clock (frames handed over faster than the stream's timing
// explains) waits rather than being placed over frames already handed on, and nothing
// downstream sees sound stamped later than it arrived.
constexpr std::int64_t aheadLimitNanoseconds = 40'000'000;
// How long frames of a capture source wait for the stream's first timing report before they
// are placed by their arrival time alone.
constexpr std::int64_t timingWaitLimitNanoseconds = 250'000'000;
// Chunks of about 21 ms (1024 frames at 48 kHz, the block size sound APIs commonly hand over):
// the capture path bounds its queues by the number of chunks in flight (128 audio samples),
// so their size sets how long a stalled consumer is survived: 2.7 s at this size, 1.3 s at
// 10 ms, which a busy machine was seen to exceed, ending the recording. Every chunk carries its
// own time, so the size does not move sound against the picture.
constexpr std::uint32_t fragmentMilliseconds = 1024 * 1000 / PulseAudioChunk::sampleRate;

constexpr std::int64_t pulseNanosecondsPerSecond = 1'000'000'000;

}  // namespace

struct PulseRecorder::State {
    ChunkHandler onChunk;
    FailureHandler onFailure;
    std::unique_ptr<PulseThreadedConnection> connection;
    // The connection's, while it is open.
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool running = false;  // guarded by the mainloop lock
    bool failed = false;
    AudioBlockStamper stamper{PulseAudioChunk::sampleRate};
    // Whether the source is the monitor of an output, once the server said so. A monitor's
    // frames are what the output renders as it renders them; its latency figures describe the
    // output's playback, not when the frames came about, so only a capture source's are used.
    bool sourceKindKnown = false;
    bool sourceIsMonitor = false;
    std::optional<std::int64_t> timingWaitStarted;
    // Chunks waiting until the clock reaches them (see aheadLimitNanoseconds), or, while shorter
    // than a fragment, for the frames that follow them.
    struct Held {
        PulseAudioChunk chunk;
        std::int64_t arrival = 0;
    };
    std::deque<Held> held;
    pa_time_event* heldTimer = nullptr;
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
        // Everything queued now was captured before now, back to back; a capture source's own
        // timing tells how much older its oldest frame is (a generator or a device that hands
        // over long blocks delivers each in pieces, long after the block's first frame).
        constexpr std::size_t frameBytes = sizeof(float) * PulseAudioChunk::channelCount;
        if (!sourceKindKnown) return;  // the source info's answer reads again
        const std::size_t queued = pa_stream_readable_size(stream);
        if (queued == static_cast<std::size_t>(-1) || queued == 0) return;
        const std::int64_t queuedFrames = static_cast<std::int64_t>(queued / frameBytes);
        const std::int64_t now = HostClock::nowNanoseconds();
        std::optional<std::int64_t> age;
        if (!sourceIsMonitor) {
            pa_usec_t latency = 0;
            int negative = 0;
            const int status = pa_stream_get_latency(stream, &latency, &negative);
            if (status == 0) {
                timingWaitStarted.reset();
                if (negative == 0) age = static_cast<std::int64_t>(latency) * 1000;
            } else if (status == -PA_ERR_NODATA) {
                // The first timing report is on its way; the latency update reads again.
                if (!timingWaitStarted) timingWaitStarted = now;
                if (now - *timingWaitStarted < timingWaitLimitNanoseconds) return;
            }
        }
        if (!sourceDelivered) {
            // The first frames of the source: the silence recorded while it was quiet ends
            // where they begin, and they take the place of any silence recorded beyond that.
            sourceDelivered = true;
            const std::int64_t began = stamper.estimate(now, queuedFrames, age);
            deliverSilenceUntil(began);
            if (!running) return;
            stamper.restartAt(began);
        } else {
            stamper.arrive(now, queuedFrames, age);
        }

        // Everything queued goes on as one chunk: the server may hand a fragment over in
        // several pieces, and queues downstream count chunks, not time.
        std::vector<std::uint8_t> gathered;
        const void* data = nullptr;
        std::size_t bytes = 0;
        while (running && pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                fail("Could not read recorded sound: " + contextError());
                return;
            }
            if (bytes == 0) break;  // nothing buffered after all
            const std::size_t at = gathered.size();
            gathered.resize(at + bytes);
            // A hole in the server's buffer (data == nullptr) is silence of that length.
            if (data != nullptr) {
                std::memcpy(gathered.data() + at, data, bytes);
            } else {
                std::memset(gathered.data() + at, 0, bytes);
            }
            pa_stream_drop(stream);
        }
        if (running && !gathered.empty()) deliver(gathered.data(), gathered.size());
    }

    // Silent chunks of at most one fragment each, back to back from where the run stands (or
    // the stream's start) up to `until`, or only its whole fragments.
    void deliverSilenceUntil(std::int64_t until, bool wholeFragments = false) {
        constexpr std::size_t frameBytes = sizeof(float) * PulseAudioChunk::channelCount;
        constexpr std::int64_t fragmentFrames = PulseAudioChunk::sampleRate * fragmentMilliseconds / 1000;
        if (startHostTime) stamper.startAt(*startHostTime);
        const auto next = stamper.next();
        if (!next || until <= *next) return;
        std::int64_t remaining = (until - *next) * PulseAudioChunk::sampleRate / pulseNanosecondsPerSecond;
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
        const std::int64_t now = HostClock::nowNanoseconds();
        chunk.hostTimeNanoseconds = stamper.take(chunk.frameCount, now);
        held.push_back({std::move(chunk), now});
        deliverHeld(now);
    }

    // Joins the chunk after the first onto it while the first is shorter than a fragment and
    // the two butt together on the clock.
    void joinShortFront() {
        constexpr std::int64_t fragmentFrames = PulseAudioChunk::sampleRate * fragmentMilliseconds / 1000;
        constexpr std::int64_t seamToleranceNanoseconds = 1'000;
        while (held.size() >= 2 && held[0].chunk.frameCount < fragmentFrames) {
            PulseAudioChunk& first = held[0].chunk;
            PulseAudioChunk& second = held[1].chunk;
            const std::int64_t end = first.hostTimeNanoseconds + stamper.duration(first.frameCount);
            if (std::abs(second.hostTimeNanoseconds - end) > seamToleranceNanoseconds) return;
            first.data.insert(first.data.end(), second.data.begin(), second.data.end());
            first.frameCount += second.frameCount;
            held.erase(held.begin() + 1);
        }
    }

    // Hands on the held chunks whose time has come, in order, and waits for the next one. A
    // server playing with low latency hands a fragment over in pieces of a few milliseconds,
    // and queues downstream count chunks, not time: a piece shorter than a fragment waits, at
    // most as long as the rest of the fragment takes to arrive, for the pieces that follow it.
    void deliverHeld(std::int64_t now) {
        constexpr std::int64_t fragmentFrames = PulseAudioChunk::sampleRate * fragmentMilliseconds / 1000;
        while (running && !held.empty()) {
            joinShortFront();
            const PulseAudioChunk& front = held.front().chunk;
            std::int64_t due = front.hostTimeNanoseconds + stamper.duration(front.frameCount) - aheadLimitNanoseconds;
            if (front.frameCount < fragmentFrames && held.size() == 1) {
                due = std::max(due, held.front().arrival + stamper.duration(fragmentFrames - front.frameCount));
            }
            if (due > now) {
                const auto wait = static_cast<pa_usec_t>((due - now) / 1000 + 1);
                if (heldTimer == nullptr) {
                    heldTimer = pa_context_rttime_new(context, pa_rtclock_now() + wait, &State::heldTick, this);
                } else {
                    pa_context_rttime_restart(context, heldTimer, pa_rtclock_now() + wait);
                }
                return;
            }
            PulseAudioChunk chunk = std::move(held.front().chunk);
            held.pop_front();
            if (onChunk) onChunk(std::move(chunk));
        }
    }
    static void heldTick(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
        auto* self = static_cast<State*>(user);
        self->deliverHeld(HostClock::nowNanoseconds());
    }
    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* self = static_cast<State*>(user);
        if (info != nullptr) self->sourceIsMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        if (eol == 0) return;
        self->sourceKindKnown = true;
        if (self->running) self->read();
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }
    static void latencyUpdated(pa_stream*, void* user) {
        auto* self = static_cast<State*>(user);
        if (self->running && self->timingWaitStarted) self->read();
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

    void teardown() {
        if (mainloop == nullptr) return;
        pa_threaded_mainloop_lock(mainloop);
        running = false;
        if (silenceTimer != nullptr) {
            pa_threaded_mainloop_get_api(mainloop)->time_free(silenceTimer);
            silenceTimer = nullptr;
        }
        if (heldTimer != nullptr) {
            pa_threaded_mainloop_get_api(mainloop)->time_free(heldTimer);
            heldTimer = nullptr;
        }
        held.clear();
        if (stream != nullptr) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        pa_threaded_mainloop_unlock(mainloop);
        connection.reset();
        context = nullptr;
        mainloop = nullptr;
    }
};

PulseRecorder::PulseRecorder(Options options, ChunkHandler onChunk, FailureHandler onFailure)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.onChunk = std::move(onChunk);
    s.onFailure = std::move(onFailure);
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;

    PulseThreadedConnection::Options connectionOptions;
    connectionOptions.clientName = options.clientName;
    connectionOptions.server = options.server;
    connectionOptions.threadName = options.threadName;
    connectionOptions.timeout = options.timeout;
    s.connection = std::make_unique<PulseThreadedConnection>(
        connectionOptions, [&s](const std::string& reason) { s.fail(reason); });
    s.mainloop = s.connection->mainloop();
    s.context = s.connection->context();

    pa_threaded_mainloop_lock(s.mainloop);
    const auto contextBroken = [&] { return s.connection->isBroken(); };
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
    pa_stream_set_latency_update_callback(s.stream, &State::latencyUpdated, &s);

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
    const auto streamReady = [&] { return pa_stream_get_state(s.stream) == PA_STREAM_READY; };
    if (!s.connection->waitUntil([&] { return streamReady() || streamBroken(); }, deadline) || !streamReady()) {
        const std::string reason = streamBroken() ? s.contextError() : "no answer in time";
        s.running = false;
        pa_threaded_mainloop_unlock(s.mainloop);
        s.teardown();
        throw AudioError("Could not start recording from " + (device.empty() ? std::string("the default input") : device) + ": " +
                         reason);
    }
    // Until the server names the kind of source, the recorder's own request decides.
    s.sourceIsMonitor = options.systemAudio;
    if (pa_operation* query = pa_context_get_source_info_by_index(s.context, pa_stream_get_device_index(s.stream), &State::sourceInfo, &s)) {
        (void)s.connection->waitUntil([&] { return s.sourceKindKnown || streamBroken(); }, deadline);
        pa_operation_unref(query);
    }
    if (!s.sourceKindKnown) {
        s.sourceKindKnown = true;
        s.read();
    }
    pa_threaded_mainloop_unlock(s.mainloop);
}

PulseRecorder::~PulseRecorder() { stop(); }

void PulseRecorder::stop() { state_->teardown(); }

}  // namespace zentavo::platform
