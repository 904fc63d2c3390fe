#include "ZentavoApp/Relay/PulseRelayAudioTransport.h"

#include "ZentavoApp/Relay/DiscordAudioRelayError.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace zentavo::app {

namespace {

using Case = DiscordAudioRelayError::Case;

// Waits on the threaded main loop (its lock held) until `done` or the deadline.
template <typename Done>
bool waitFor(pa_threaded_mainloop* loop, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pa_threaded_mainloop_unlock(loop);
        struct timespec pause{0, 5'000'000};
        nanosleep(&pause, nullptr);
        pa_threaded_mainloop_lock(loop);
    }
    return true;
}

}  // namespace

PulseRelayAudioTransport::PulseRelayAudioTransport(std::shared_ptr<DiscordAudioRingBuffer> ring)
    : ring_(std::move(ring)) {}

PulseRelayAudioTransport::~PulseRelayAudioTransport() { stop(); }

DiscordAudioTransportFactory PulseRelayAudioTransport::factory() {
    return [](std::shared_ptr<DiscordAudioRingBuffer> ring) -> std::unique_ptr<DiscordAudioTransport> {
        return std::make_unique<PulseRelayAudioTransport>(std::move(ring));
    };
}

void PulseRelayAudioTransport::write(pa_stream* stream, std::size_t bytes, void* self) {
    auto* transport = static_cast<PulseRelayAudioTransport*>(self);
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
    const auto frames = static_cast<std::int64_t>(size / (2 * sizeof(float)));
    transport->ring_->renderInterleaved(frames, static_cast<float*>(data));
    pa_stream_write(stream, data, static_cast<std::size_t>(frames) * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

void PulseRelayAudioTransport::start() {
    stop();
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) throw DiscordAudioRelayError(Case::cannotStartPlayback, "no sound server loop");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Zentavo");
    const auto fail = [this](Case errorCase, const std::string& reason) {
        const std::string text = context_ != nullptr && pa_context_errno(context_) != 0
                                     ? reason + " (" + pa_strerror(pa_context_errno(context_)) + ")"
                                     : reason;
        pa_threaded_mainloop_unlock(mainloop_);
        stop();
        throw DiscordAudioRelayError(errorCase, text);
    };
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        stop();
        throw DiscordAudioRelayError(Case::cannotStartPlayback, "the sound server loop did not start");
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (context_ == nullptr || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(Case::cannotStartPlayback, "no sound server answers");
    }
    const bool connected = waitFor(mainloop_, [this] {
        const auto state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!connected || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        fail(Case::cannotStartPlayback, "no sound server answers");
    }

    struct Loaded {
        bool done = false;
        std::uint32_t index = PA_INVALID_INDEX;
    } loaded;
    const std::string arguments = std::string("sink_name=") + sinkName +
                                  " sink_properties=\"device.description='" + sinkDescription + "'\"";
    pa_operation* load = pa_context_load_module(
        context_, "module-null-sink", arguments.c_str(),
        [](pa_context*, std::uint32_t index, void* user) {
            auto* result = static_cast<Loaded*>(user);
            result->index = index;
            result->done = true;
        },
        &loaded);
    if (load != nullptr) pa_operation_unref(load);
    if (load == nullptr || !waitFor(mainloop_, [&loaded] { return loaded.done; }) || loaded.index == PA_INVALID_INDEX) {
        fail(Case::cannotCreateSink, "the sound server did not load a null sink");
    }
    moduleIndex_ = loaded.index;

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48'000, 2};
    stream_ = pa_stream_new(context_, streamName, &spec, nullptr);
    if (stream_ == nullptr) fail(Case::cannotCreateFormat, "");
    pa_stream_set_write_callback(stream_, &PulseRelayAudioTransport::write, this);
    // About 40 ms ahead of the device: short enough for a call, long enough not to starve.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40'000, &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, sinkName, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        fail(Case::cannotStartPlayback, "the playback stream was refused");
    }
    const bool ready = waitFor(mainloop_, [this] {
        const auto state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        fail(Case::cannotStartPlayback, "the playback stream did not start");
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

void PulseRelayAudioTransport::stop() {
    if (mainloop_ == nullptr) return;
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_ != nullptr && moduleIndex_ != PA_INVALID_INDEX &&
        pa_context_get_state(context_) == PA_CONTEXT_READY) {
        bool done = false;
        pa_operation* unload = pa_context_unload_module(
            context_, moduleIndex_, [](pa_context*, int, void* user) { *static_cast<bool*>(user) = true; }, &done);
        if (unload != nullptr) {
            pa_operation_unref(unload);
            waitFor(mainloop_, [&done] { return done; });
        }
    }
    moduleIndex_ = PA_INVALID_INDEX;
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

}  // namespace zentavo::app
