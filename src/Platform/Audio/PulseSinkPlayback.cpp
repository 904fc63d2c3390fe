/*
 * Plays generated audio into a null sink created for the purpose, so that it can be recorded from
 * the sink's monitor. Construction connects to the server, loads the sink module and attaches a
 * stream to it, in that order because each step needs the one before. From then on the server
 * pulls: each request for data reaches the render function on the connection's thread. Stopping
 * undoes the steps in reverse, and also cleans up after a start that failed halfway. The stream
 * and the module index are touched only under the connection's lock.
 */
#include "Platform/Audio/PulseSinkPlayback.h"

#include "Platform/Audio/AudioError.h"
#include "Platform/Audio/PulseThreadedConnection.h"

#include <pulse/pulseaudio.h>

#include <string_view>

namespace zentavo::platform {

namespace {

using Step = PulseSinkPlaybackError::Step;

// Each wait gets a fresh deadline, so the step timeouts add up: with the default 5000 ms,
// connecting, loading the sink and starting the stream may take about 15 s together.
std::chrono::steady_clock::time_point after(std::chrono::milliseconds timeout) {
    return std::chrono::steady_clock::now() + timeout;
}

}  // namespace

PulseSinkPlayback::PulseSinkPlayback(Options options, Render render)
    : options_(std::move(options)), render_(std::move(render)) {
    PulseThreadedConnection::Options connection;
    connection.clientName = options_.clientName;
    connection.threadName = options_.threadName;
    connection.timeout = options_.stepTimeout;
    try {
        connection_ = std::make_unique<PulseThreadedConnection>(connection);
    } catch (const AudioError& error) {
        // The server's own reason, without the connection's wording around it.
        constexpr std::string_view prefix = "Could not connect to the sound server: ";
        std::string reason = error.message();
        // "Could not connect to the sound server: no answer in time" becomes "no answer in time";
        // a message without the prefix is kept whole.
        if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
        throw PulseSinkPlaybackError(Step::connect, "no sound server answers (" + reason + ")");
    }
    // The destructor does not run for an object whose constructor throws, so the cleanup must
    // happen here. By then unwinding has released start()'s lock, and stop() skips whatever was
    // not reached.
    try {
        start();
    } catch (...) {
        // Nothing stays loaded on the server for a playback that never started.
        stop();
        throw;
    }
}

void PulseSinkPlayback::start() {
    PulseThreadedConnection::Lock lock(*connection_);
    pa_context* context = connection_->context();

    // Lives on this stack frame and is filled in by the callback on the loop's thread, which can
    // run only while waitUntil() sleeps and gives up the lock.
    struct Loaded {
        PulseThreadedConnection* connection;
        bool done = false;
        std::uint32_t index = PA_INVALID_INDEX;
    } loaded{connection_.get()};
    // The double quotes keep the property list one module argument, and the single quotes keep a
    // description with spaces one value: sink_properties="device.description='My sink'".
    const std::string arguments = "sink_name=" + options_.sinkName + " sink_properties=\"device.description='" +
                                  options_.sinkDescription + "'\"";
    pa_operation* load = pa_context_load_module(
        context, "module-null-sink", arguments.c_str(),
        [](pa_context*, std::uint32_t index, void* user) {
            auto* result = static_cast<Loaded*>(user);
            result->index = index;
            // Set on a refusal too, which arrives as PA_INVALID_INDEX; that ends the wait at once
            // instead of at the deadline.
            result->done = true;
            result->connection->signal();
        },
        &loaded);
    if (load == nullptr) fail(Step::loadSink, "the sound server did not load a null sink");
    const bool answered = connection_->waitUntil([&loaded] { return loaded.done; }, after(options_.stepTimeout));
    // Without the cancel, a late answer would write into `loaded` after this function has
    // returned.
    if (!answered) pa_operation_cancel(load);
    pa_operation_unref(load);
    if (!answered || loaded.index == PA_INVALID_INDEX) fail(Step::loadSink, "the sound server did not load a null sink");
    // From here on stop() has a module to unload.
    moduleIndex_ = loaded.index;

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sampleRate, channelCount};
    stream_ = pa_stream_new(context, options_.streamName.c_str(), &spec, nullptr);
    if (stream_ == nullptr) fail(Step::createStream, "");
    // Only wakes the wait below, which reads the stream's state itself.
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* user) { static_cast<PulseThreadedConnection*>(user)->signal(); },
        connection_.get());
    // The server may ask for data as soon as the stream is ready, so the render function can run
    // before the constructor returns.
    pa_stream_set_write_callback(stream_, &PulseSinkPlayback::write, this);
    pa_buffer_attr attributes{};
    // The value -1 leaves a field to the server; only the target length is chosen here.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // A frame is 2 channels of 4 bytes, so a second is 384,000 bytes and the default 40 ms come to
    // 15,360 bytes, or 1,920 frames.
    attributes.tlength = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(options_.targetLatency.count()), &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, options_.sinkName.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0) {
        fail(Step::startStream, "the playback stream was refused");
    }
    // Also ends when the stream fails, so a refusal is reported without waiting out the timeout;
    // the check below tells the two apart.
    const bool ready = connection_->waitUntil(
        [this] {
            const auto state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        after(options_.stepTimeout));
    if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        fail(Step::startStream, "the playback stream did not start");
    }
}

PulseSinkPlayback::~PulseSinkPlayback() { stop(); }

void PulseSinkPlayback::fail(Step step, const std::string& reason) {
    // Called under the lock, so the server's text is read before anything is torn down.
    pa_context* context = connection_->context();
    const std::string text =
        pa_context_errno(context) != 0 ? reason + " (" + pa_strerror(pa_context_errno(context)) + ")" : reason;
    throw PulseSinkPlaybackError(step, text);
}

// Runs on the loop's thread with the lock held, so a slow render function delays everything else
// on the connection.
void PulseSinkPlayback::write(pa_stream* stream, std::size_t bytes, void* self) {
    auto* playback = static_cast<PulseSinkPlayback*>(self);
    void* data = nullptr;
    std::size_t size = bytes;
    // `size` goes in as the wish and comes back as the room actually granted, which may differ;
    // only the returned value counts from here.
    if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
    constexpr std::size_t frameBytes = channelCount * sizeof(float);
    // Rounds down to whole frames: 4,100 bytes give 512 frames, and 4,096 bytes are written. The
    // render function must fill them all, since all are sent.
    const auto frames = static_cast<std::int64_t>(size / frameBytes);
    playback->render_(static_cast<float*>(data), frames);
    // The buffer came from pa_stream_begin_write, so it belongs to the library and no free
    // callback is passed.
    pa_stream_write(stream, data, static_cast<std::size_t>(frames) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void PulseSinkPlayback::stop() {
    if (!connection_) return;
    {
        PulseThreadedConnection::Lock lock(*connection_);
        pa_context* context = connection_->context();
        if (stream_ != nullptr) {
            // Callbacks go first, so that disconnecting cannot call back into this object. As the
            // lock is held, no render call is under way either.
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        // A broken connection cannot carry the request, and waiting for its answer would be
        // pointless.
        if (moduleIndex_ != PA_INVALID_INDEX && pa_context_get_state(context) == PA_CONTEXT_READY) {
            struct Unloaded {
                PulseThreadedConnection* connection;
                bool done = false;
            } unloaded{connection_.get()};
            pa_operation* unload = pa_context_unload_module(
                context, moduleIndex_,
                [](pa_context*, int, void* user) {
                    auto* result = static_cast<Unloaded*>(user);
                    result->done = true;
                    result->connection->signal();
                },
                &unloaded);
            if (unload != nullptr) {
                // A missing answer is not an error here: the request is cancelled, because
                // `unloaded` is about to go out of scope, and stopping goes on.
                if (!connection_->waitUntil([&unloaded] { return unloaded.done; }, after(options_.stepTimeout))) {
                    pa_operation_cancel(unload);
                }
                pa_operation_unref(unload);
            }
        }
        moduleIndex_ = PA_INVALID_INDEX;
    }
    // Outside the block above, because destroying the connection joins the loop's thread and frees
    // the lock that `lock` would still have to release. The empty pointer makes a second stop()
    // return at once.
    connection_.reset();
}

}  // namespace zentavo::platform
