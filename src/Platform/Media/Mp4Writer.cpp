#include "Platform/Media/Mp4Writer.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "Platform/Media/FFmpegHandles.h"

#include "Foundation/Concurrency/ThreadPriority.h"
#include "Foundation/Concurrency/ThreadName.h"

#include "Platform/Graphics/YuvConversion.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/PictureArena.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

namespace zentavo::platform {

namespace {

constexpr int audioSampleRate = 48000;
constexpr int audioChannels = 2;

// A run of repeated slots longer than this is a stall (the machine was suspended, the capture
// hung), not a picture held on purpose slot by slot. Its last this-many seconds are encoded slot
// by slot; before them the picture is held in long samples. Each repeat costs an encode, and a
// stall of hours would otherwise keep the encoder, a finish and a cancel busy for as long as
// encoding hours of pictures takes.
constexpr int longestEncodedRepeatSeconds = 10;
// The longest a held sample lasts: a sample's duration is a 32-bit count of the track's time
// scale (tens of thousands a second), which a sample of a few days would overflow. A stall costs
// one repeat an hour besides its last seconds.
constexpr int longestHeldSampleSeconds = 3600;

struct FormatContextFree {
    void operator()(AVFormatContext* context) const {
        if (context->pb != nullptr) {
            avio_closep(&context->pb);
        }
        avformat_free_context(context);
    }
};
struct AudioFifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct DictionaryFree {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;

void checkWriterStep(int status, const std::string& step) {
    if (status < 0) {
        throw MediaError::fromFFmpeg(step, status);
    }
}

void quietLibraryLogging() {
    // x264 reports its settings at info level on every open; only real problems belong on stderr.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// Converted pictures come from here and go back once the queue and the encoder are done with
// them, so a steady stream of pictures allocates nothing. The store may go before its pictures.
struct PictureStore {
    std::mutex mutex;
    std::vector<FramePtr> free;
    std::size_t maximumRetained = 0;
    // Where new pictures are made, in 2 MiB pages; absent when its memory could not be had.
    std::shared_ptr<PictureArena> arena;
};

struct ReturnPicture {
    std::weak_ptr<PictureStore> store;

    void operator()(AVFrame* raw) const {
        FramePtr frame(raw);
        if (auto kept = store.lock()) {
            const std::lock_guard lock(kept->mutex);
            if (kept->free.size() < kept->maximumRetained) {
                kept->free.push_back(std::move(frame));
            }
        }
    }
};

using Picture = std::shared_ptr<AVFrame>;

constexpr int preparedPictures = 3;

FramePtr allocatePicture(AVPixelFormat format, int width, int height) {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        throw MediaError(MediaError::Category::codec, "Cannot allocate a video frame.");
    }
    frame->format = format;
    frame->width = width;
    frame->height = height;
    checkWriterStep(av_frame_get_buffer(frame.get(), 0), "Cannot allocate a video frame");
    return frame;
}

// A picture for slot `index`, already in the encoder's format; without one, the slots up to
// `index` repeat the picture encoded last.
struct VideoItem {
    Picture picture;
    std::int64_t index = 0;
    // A slot between the one queued before and this one was refused: the encoder was behind.
    bool afterRefusal = false;
};
struct AudioItem {
    std::vector<float> samples;
    std::int64_t start = 0;
};
struct FinishItem {
    std::function<void()> completion;
};
using QueueItem = std::variant<VideoItem, AudioItem, FinishItem>;

}  // namespace

struct Mp4Writer::Impl {
    explicit Impl(Mp4WriterConfiguration configuration) : config(std::move(configuration)) {}

    Mp4WriterConfiguration config;

    // Touched by the encoder thread only once start() has succeeded.
    FormatContextPtr format;
    CodecContextPtr videoCodec;
    CodecContextPtr audioCodec;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // Set up before the encoder thread starts, read by the callers that convert pictures.
    AVPixelFormat pictureFormat = AV_PIX_FMT_NONE;
    std::shared_ptr<PictureStore> pictures = std::make_shared<PictureStore>();
    // The encoder thread's: the picture a repeat sends again.
    Picture lastEncodedPicture;
    FramePtr audioFrame;
    PacketPtr packet;
    AudioFifoPtr audioFifo;
    std::int64_t audioFifoStart = 0;      // sample time of the fifo's first sample
    std::optional<std::int64_t> audioEnd;  // sample time just after the last queued sample
    std::optional<std::int64_t> lastEncodedVideoIndex;

    std::thread thread;

    // Held by start() and cancel() for their whole work: a cancel from another thread must not
    // close the file while start() is writing its header. Taken before `mutex`, never inside it.
    std::mutex lifecycle;

    // Guards everything below.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<QueueItem> queue;
    std::size_t queuedVideo = 0;
    // Sample frames of the queued sound: the queue is bounded by how long it lasts, however the
    // caller cuts it into blocks.
    std::int64_t queuedAudioFrames = 0;
    bool stopRequested = false;
    bool finishQueued = false;
    Mp4WriterStatus state = Mp4WriterStatus::unknown;
    std::optional<std::string> error;
    std::optional<std::int64_t> lastVideoIndex;
    // The latest slot refused because the queue was full. Such a slot shows the picture before
    // it, held in that picture's sample (see repeatVideoThrough).
    std::optional<std::int64_t> lastRefusedVideoIndex;
    std::optional<std::int64_t> lastAudioEnd;

    std::atomic<std::int64_t> writtenVideoFrames{0};
    std::atomic<std::int64_t> longestEncodeMicroseconds{0};
    std::atomic<std::int64_t> longestWriteMicroseconds{0};
    std::atomic<std::int64_t> slowWrites{0};

    void setUp();
    void setUpVideo();
    void setUpAudio();
    void run();
    [[nodiscard]] Picture acquirePicture() const;
    // A picture never used before: from the arena while it has room, else allocated alone.
    [[nodiscard]] FramePtr newPicture() const;
    bool queueVideo(std::int64_t index, Picture picture);
    bool refuseWhileFull(std::int64_t index);
    [[nodiscard]] std::optional<QueueItem> takeLocked(bool soundOnly);
    bool encodeVideo(const VideoItem& item);
    bool repeatVideoThrough(std::int64_t index, bool behind, bool laterSlotQueued);
    bool takeSoundBetweenRepeats();
    void queueAudio(const AudioItem& item);
    void encodeAudioFrames(bool includePartial);
    void sendFrame(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    void complete();
    void closeFile();
    void fail(const std::string& text);
    void stopThread();
    void requireWriting() const;
    [[nodiscard]] std::int64_t audioQueueCapacityFrames() const {
        return static_cast<std::int64_t>(config.audioQueueSeconds) * audioSampleRate;
    }
};

namespace {

const char* muxerName(MovieContainer container) {
    switch (container) {
        case MovieContainer::mp4: return "mp4";
        case MovieContainer::mov: return "mov";
        case MovieContainer::m4a: return "ipod";
    }
    return "mp4";
}

}  // namespace

void Mp4Writer::Impl::setUp() {
    quietLibraryLogging();
    if (!config.includesVideo) {
        if (!config.includesAudio) {
            throw MediaError(MediaError::Category::invalidInput, "A movie needs a video or an audio track.");
        }
    } else if (config.width <= 0 || config.height <= 0 || config.width % 2 != 0 || config.height % 2 != 0) {
        throw MediaError(MediaError::Category::invalidInput, "The video size " + std::to_string(config.width) + "x" +
                                                                 std::to_string(config.height) +
                                                                 " is not a positive even size.");
    }
    if (config.includesVideo &&
        (config.framesPerSecond <= 0 || config.frameRateDenominator <= 0 || config.keyFrameInterval <= 0 ||
         (config.videoBitRate <= 0 && !config.constantRateFactor))) {
        throw MediaError(MediaError::Category::invalidInput, "The video frame rate, key-frame interval and bit rate "
                                                             "must be positive.");
    }
    // FFmpeg takes what comes before a colon for a protocol: through the file protocol named
    // outright, a name such as "take:2.mp4" stays a file's name.
    const std::string url = "file:" + config.path.string();
    AVFormatContext* raw = nullptr;
    // The muxer knows the file's name, so that moving the index to the front can reopen it.
    checkWriterStep(avformat_alloc_output_context2(&raw, nullptr, muxerName(config.container), url.c_str()),
          "Cannot create the MP4 muxer");
    format.reset(raw);
    if (config.includesVideo) {
        setUpVideo();
    }
    if (config.includesAudio) {
        setUpAudio();
    }
    const ScopedBlockingCall blocking("open a media file");
    const int status = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) {
        throw MediaError::fromFFmpeg("Cannot create " + config.path.string(), status);
    }
    packet.reset(av_packet_alloc());
    if (!packet) {
        throw MediaError(MediaError::Category::codec, "Cannot allocate a packet.");
    }
}

namespace {

// One and a half per core this process may run on (its affinity, as the encoder counts them),
// at most six.
int encoderThreadCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                    : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp((3 * std::max(cores, 1) + 1) / 2, 1, 6);
}

}  // namespace

void Mp4Writer::Impl::setUpVideo() {
    const bool hevc = config.codec == VideoCodec::hevc;
    const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (codec == nullptr) {
        throw MediaError(MediaError::Category::videoTrack,
                         std::string("The ") + (hevc ? "libx265" : "libx264") + " encoder is not available.");
    }
    videoCodec.reset(avcodec_alloc_context3(codec));
    if (!videoCodec) {
        throw MediaError(MediaError::Category::videoTrack, "Cannot allocate the video encoder.");
    }
    AVCodecContext* context = videoCodec.get();
    context->width = config.width;
    context->height = config.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{config.frameRateDenominator, config.framesPerSecond};
    context->framerate = AVRational{config.framesPerSecond, config.frameRateDenominator};
    context->bit_rate = config.constantRateFactor ? 0 : config.videoBitRate;
    context->gop_size = config.keyFrameInterval;
    context->max_b_frames = 0;
    // The encoder's own choice is one and a half threads per usable core, each holding frames of
    // its own: memory then grows with the machine, not with the work. Six frame threads keep a
    // 1080p60 stream at the writer's presets real-time; fewer cores get fewer, as before.
    context->thread_count = config.mostEncoderThreads > 0 ? std::min(encoderThreadCount(), config.mostEncoderThreads)
                                                          : encoderThreadCount();
    // What YuvConversion produces from screen pixels: sRGB primaries, BT.601 matrix, video range.
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVCOL_SPC_SMPTE170M;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_IEC61966_2_1;
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const std::string preset = config.preset.empty() ? Mp4Writer::defaultPreset(config.codec) : config.preset;
    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "preset", preset.c_str(), 0);
    if (config.constantRateFactor) {
        av_dict_set(&rawOptions, "crf", std::to_string(*config.constantRateFactor).c_str(), 0);
    }
    if (hevc) {
        av_dict_set(&rawOptions, "x265-params", "log-level=error", 0);
    } else {
        av_dict_set(&rawOptions, "profile", "high", 0);
    }
    std::unique_ptr<AVDictionary, DictionaryFree> options(rawOptions);
    rawOptions = options.release();
    // x264 and x265 start their worker threads while opening, and a thread inherits the
    // scheduling of the thread that starts it: opening from a thread of batch scheduling puts
    // them all there without touching the caller's. Batch, at the ordinary weight: a waking
    // capture thread or X server still takes the processor from them at once, yet they keep an
    // ordinary thread's share. Five nice steps back, a loaded machine's ordinary work took two
    // thirds of that share, and at 60 fps the encoder fell behind and refused a picture in every
    // few slots where the plain ffmpeg command, encoding at the ordinary weight, kept up.
    int status = 0;
    std::thread opener([&] {
        // The codec's own worker threads inherit this name as well as the priority.
        nameCurrentThread("zentavo-codec");
        useBatchSchedulingForCurrentThread();
        status = avcodec_open2(context, codec, &rawOptions);
    });
    opener.join();
    options.reset(rawOptions);
    if (status < 0) {
        throw MediaError(MediaError::Category::videoTrack,
                         MediaError::fromFFmpeg("Cannot open the video encoder", status).message());
    }
    videoStream = avformat_new_stream(format.get(), nullptr);
    if (videoStream == nullptr) {
        throw MediaError(MediaError::Category::videoTrack, "Cannot add the video track.");
    }
    checkWriterStep(avcodec_parameters_from_context(videoStream->codecpar, context), "Cannot describe the video track");
    videoStream->time_base = context->time_base;
    videoStream->avg_frame_rate = context->framerate;
    if (hevc) {
        // Players that follow the QuickTime rules only decode HEVC tagged hvc1 (parameter sets in
        // the sample description), not hev1.
        videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    }
    pictureFormat = context->pix_fmt;
    // The queue's pictures, the one encoded last and the one being converted.
    pictures->maximumRetained = config.videoQueueCapacity + 2;
    pictures->arena = PictureArena::make(pictureFormat, config.width, config.height, pictures->maximumRetained);
    // The first conversion into memory never written before faults on every page (a 1080p
    // picture spans two or three 2 MiB pages of the arena, some 760 small ones without it), at
    // the start of the session when the machine is busiest; the pictures a steady stream cycles
    // through are written once here, before capture begins.
    for (int i = 0; i < preparedPictures; ++i) {
        FramePtr picture = newPicture();
        for (AVBufferRef* plane : picture->buf) {
            if (plane != nullptr) std::memset(plane->data, 0, plane->size);
        }
        pictures->free.push_back(std::move(picture));
    }
}

FramePtr Mp4Writer::Impl::newPicture() const {
    FramePtr frame = pictures->arena ? pictures->arena->take() : nullptr;
    return frame ? std::move(frame) : allocatePicture(pictureFormat, config.width, config.height);
}

Picture Mp4Writer::Impl::acquirePicture() const {
    FramePtr frame;
    {
        const std::lock_guard lock(pictures->mutex);
        if (!pictures->free.empty()) {
            frame = std::move(pictures->free.back());
            pictures->free.pop_back();
        }
    }
    if (!frame) {
        frame = newPicture();
    }
    // Should the encoder still hold a reference to these planes, they are replaced rather than
    // written under it.
    checkWriterStep(av_frame_make_writable(frame.get()), "Cannot reuse a video frame");
    return {frame.release(), ReturnPicture{pictures}};
}

void Mp4Writer::Impl::setUpAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) {
        throw MediaError(MediaError::Category::audioTrack, "The AAC encoder is not available.");
    }
    audioCodec.reset(avcodec_alloc_context3(codec));
    if (!audioCodec) {
        throw MediaError(MediaError::Category::audioTrack, "Cannot allocate the audio encoder.");
    }
    AVCodecContext* context = audioCodec.get();
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = audioSampleRate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    checkWriterStep(av_channel_layout_copy(&context->ch_layout, &stereo), "Cannot set the audio channel layout");
    context->bit_rate = config.audioBitRate;
    context->time_base = AVRational{1, audioSampleRate};
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int status = avcodec_open2(context, codec, nullptr);
    if (status < 0) {
        throw MediaError(MediaError::Category::audioTrack,
                         MediaError::fromFFmpeg("Cannot open the audio encoder", status).message());
    }
    audioStream = avformat_new_stream(format.get(), nullptr);
    if (audioStream == nullptr) {
        throw MediaError(MediaError::Category::audioTrack, "Cannot add the audio track.");
    }
    checkWriterStep(avcodec_parameters_from_context(audioStream->codecpar, context), "Cannot describe the audio track");
    audioStream->time_base = context->time_base;
    audioFrame.reset(av_frame_alloc());
    audioFifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, audioChannels, 4 * context->frame_size));
    if (!audioFrame || !audioFifo) {
        throw MediaError(MediaError::Category::audioTrack, "Cannot allocate the audio buffers.");
    }
}

void Mp4Writer::Impl::fail(const std::string& text) {
    const std::lock_guard lock(mutex);
    if (state == Mp4WriterStatus::writing || state == Mp4WriterStatus::unknown) {
        state = Mp4WriterStatus::failed;
        error = text;
    }
}

void Mp4Writer::Impl::requireWriting() const {
    if (state == Mp4WriterStatus::writing && !finishQueued) {
        return;
    }
    if (state == Mp4WriterStatus::failed && error) {
        throw MediaError(MediaError::Category::state, *error);
    }
    throw MediaError(MediaError::Category::state, "The MP4 writer is not writing.");
}

namespace {

std::int64_t microsecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

void keepLongest(std::atomic<std::int64_t>& longest, std::int64_t value) {
    if (value > longest.load(std::memory_order_relaxed)) longest.store(value, std::memory_order_relaxed);
}

}  // namespace

void Mp4Writer::Impl::sendFrame(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    const auto encodeStart = std::chrono::steady_clock::now();
    checkWriterStep(avcodec_send_frame(codec, frame), codec == videoCodec.get() ? "Cannot encode a video frame"
                                                                      : "Cannot encode audio");
    if (codec == videoCodec.get()) keepLongest(longestEncodeMicroseconds, microsecondsSince(encodeStart));
    while (true) {
        const int status = avcodec_receive_packet(codec, packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return;
        }
        checkWriterStep(status, "Cannot read an encoded packet");
        if (codec == videoCodec.get() && packet->duration == 0) {
            packet->duration = 1;
        }
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const bool video = codec == videoCodec.get();
        const auto writeStart = std::chrono::steady_clock::now();
        checkWriterStep(av_interleaved_write_frame(format.get(), packet.get()), "Cannot write to the MP4 file");
        const std::int64_t written = microsecondsSince(writeStart);
        keepLongest(longestWriteMicroseconds, written);
        if (written > 50'000) slowWrites.fetch_add(1, std::memory_order_relaxed);
        if (video) {
            writtenVideoFrames.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

// Repeated slots and slots the caller could not queue show the last encoded picture. While the
// encoder keeps up, each slot is a frame of its own: the picture is kept converted, so a repeat
// costs no conversion, and x264 codes an unchanged picture in very few bits. A slot refused
// because the queue was full (`behind`: the encoder is behind) is held instead: the muxer gives
// the sample before it the time up to the next one. Encoded, a repeat still costs most of a
// picture's encode, so on a loaded machine the refused slots cost as much as the pictures taken,
// the encoder never caught up, and a 60 fps session kept about every other picture to its end.
// Held, they cost nothing and the encoder spends itself on new pictures. A stall's picture is
// held in long samples too, up to its last slots, so a run costs a bounded number of encodes
// however long it is. `laterSlotQueued`: a slot after `index` is queued already and will end the
// sample, so a held run needs no frame of its own at its end (the file's end gets one, see
// complete()). False when a stop ended the run.
bool Mp4Writer::Impl::repeatVideoThrough(std::int64_t index, bool behind, bool laterSlotQueued) {
    if (!lastEncodedVideoIndex || !lastEncodedPicture) {
        return true;
    }
    const auto slotsIn = [&](int seconds) {
        return std::max<std::int64_t>(1, std::int64_t{seconds} * config.framesPerSecond / config.frameRateDenominator);
    };
    const std::int64_t encodedRun = slotsIn(longestEncodedRepeatSeconds);
    const std::int64_t longestHeld = slotsIn(longestHeldSampleSeconds);
    while (*lastEncodedVideoIndex < index) {
        if (!takeSoundBetweenRepeats()) {
            return false;
        }
        const std::int64_t remaining = index - *lastEncodedVideoIndex;
        if (behind) {
            const std::int64_t held = std::min(longestHeld, remaining);
            if (held == remaining && laterSlotQueued) {
                *lastEncodedVideoIndex = index;
                return true;
            }
            *lastEncodedVideoIndex += held - 1;
        } else if (remaining > encodedRun) {
            *lastEncodedVideoIndex += std::min(longestHeld, remaining - encodedRun) - 1;
        }
        lastEncodedPicture->pts = ++*lastEncodedVideoIndex;
        sendFrame(videoCodec.get(), videoStream, lastEncodedPicture.get());
    }
    return true;
}

// A run of repeats lasts a while: sound queued meanwhile is taken before each repeat, as it is
// before each queued picture, and a stop ends the run at once. False when stopped.
bool Mp4Writer::Impl::takeSoundBetweenRepeats() {
    while (true) {
        std::optional<QueueItem> sound;
        {
            const std::lock_guard lock(mutex);
            if (stopRequested) {
                return false;
            }
            sound = takeLocked(true);
        }
        if (!sound) {
            return true;
        }
        queueAudio(std::get<AudioItem>(*sound));
    }
}

bool Mp4Writer::Impl::encodeVideo(const VideoItem& item) {
    if (!item.picture) {
        bool laterSlotQueued = false;
        {
            const std::lock_guard lock(mutex);
            laterSlotQueued = queuedVideo > 0;
        }
        return repeatVideoThrough(item.index, item.afterRefusal, laterSlotQueued);
    }
    if (!repeatVideoThrough(item.index - 1, item.afterRefusal, true)) {
        return false;
    }
    item.picture->pts = item.index;
    sendFrame(videoCodec.get(), videoStream, item.picture.get());
    lastEncodedPicture = item.picture;
    lastEncodedVideoIndex = item.index;
    return true;
}

void Mp4Writer::Impl::queueAudio(const AudioItem& item) {
    const auto frames = static_cast<std::int64_t>(item.samples.size() / audioChannels);
    std::int64_t start = item.start;
    std::int64_t skip = 0;
    if (!audioEnd) {
        audioFifoStart = start;
        audioEnd = start;
    }
    if (start < *audioEnd) {
        skip = std::min(frames, *audioEnd - start);
    }
    // Silence in place of missing audio keeps every later sample at its own time.
    std::int64_t gap = std::max<std::int64_t>(0, start - *audioEnd);
    std::vector<float> left;
    std::vector<float> right;
    while (gap > 0) {
        const auto piece = static_cast<int>(std::min<std::int64_t>(gap, audioSampleRate));
        left.assign(static_cast<std::size_t>(piece), 0.0F);
        right.assign(static_cast<std::size_t>(piece), 0.0F);
        void* planes[] = {left.data(), right.data()};
        checkWriterStep(av_audio_fifo_write(audioFifo.get(), planes, piece), "Cannot buffer audio");
        gap -= piece;
        *audioEnd += piece;
        encodeAudioFrames(false);
    }
    const auto kept = frames - skip;
    if (kept <= 0) {
        return;
    }
    left.resize(static_cast<std::size_t>(kept));
    right.resize(static_cast<std::size_t>(kept));
    for (std::int64_t i = 0; i < kept; ++i) {
        const auto source = static_cast<std::size_t>((skip + i) * audioChannels);
        left[static_cast<std::size_t>(i)] = item.samples[source];
        right[static_cast<std::size_t>(i)] = item.samples[source + 1];
    }
    void* planes[] = {left.data(), right.data()};
    checkWriterStep(av_audio_fifo_write(audioFifo.get(), planes, static_cast<int>(kept)), "Cannot buffer audio");
    *audioEnd += kept;
    encodeAudioFrames(false);
}

void Mp4Writer::Impl::encodeAudioFrames(bool includePartial) {
    const int frameSize = audioCodec->frame_size;
    while (av_audio_fifo_size(audioFifo.get()) >= frameSize ||
           (includePartial && av_audio_fifo_size(audioFifo.get()) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(audioFifo.get()));
        av_frame_unref(audioFrame.get());
        audioFrame->nb_samples = count;
        audioFrame->format = AV_SAMPLE_FMT_FLTP;
        audioFrame->sample_rate = audioSampleRate;
        checkWriterStep(av_channel_layout_copy(&audioFrame->ch_layout, &audioCodec->ch_layout), "Cannot describe audio");
        checkWriterStep(av_frame_get_buffer(audioFrame.get(), 0), "Cannot allocate an audio frame");
        if (av_audio_fifo_read(audioFifo.get(), reinterpret_cast<void**>(audioFrame->data), count) != count) {
            throw MediaError(MediaError::Category::codec, "Cannot read buffered audio.");
        }
        audioFrame->pts = audioFifoStart;
        audioFifoStart += count;
        sendFrame(audioCodec.get(), audioStream, audioFrame.get());
    }
}

void Mp4Writer::Impl::complete() {
    if (audioCodec) {
        encodeAudioFrames(true);
        sendFrame(audioCodec.get(), audioStream, nullptr);
    }
    if (videoCodec) {
        // A run held up to the end still needs a frame at its last slot, or the file would end
        // at the start of the run.
        if (lastEncodedPicture && lastEncodedVideoIndex && lastEncodedPicture->pts < *lastEncodedVideoIndex) {
            lastEncodedPicture->pts = *lastEncodedVideoIndex;
            sendFrame(videoCodec.get(), videoStream, lastEncodedPicture.get());
        }
        sendFrame(videoCodec.get(), videoStream, nullptr);
    }
    checkWriterStep(av_write_trailer(format.get()), "Cannot complete the MP4 file");
    checkWriterStep(avio_closep(&format->pb), "Cannot close the MP4 file");
}

void Mp4Writer::Impl::closeFile() {
    if (format && format->pb != nullptr) {
        avio_closep(&format->pb);
    }
}

// Sound goes before the pictures queued ahead of it: encoding it takes a fraction of a picture's
// time, and behind pictures that a busy machine encodes slowly it would fill its own bounded
// queue and end the recording, where a late picture only repeats the one before. The file's
// muxer interleaves the packets by time either way. With `soundOnly`, nothing but sound is taken.
std::optional<QueueItem> Mp4Writer::Impl::takeLocked(bool soundOnly) {
    auto next = std::find_if(queue.begin(), queue.end(),
                             [](const QueueItem& queued) { return std::holds_alternative<AudioItem>(queued); });
    if (next == queue.end()) {
        if (soundOnly || queue.empty()) return std::nullopt;
        next = queue.begin();
    }
    std::optional<QueueItem> item(std::move(*next));
    queue.erase(next);
    if (std::holds_alternative<VideoItem>(*item)) {
        --queuedVideo;
    } else if (const auto* audio = std::get_if<AudioItem>(&*item)) {
        queuedAudioFrames -= static_cast<std::int64_t>(audio->samples.size() / audioChannels);
    }
    return item;
}

void Mp4Writer::Impl::run() {
    // This thread converts each picture and feeds the encoder: it yields as the encoder's threads do.
    useBatchSchedulingForCurrentThread();
    while (true) {
        QueueItem item;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopRequested || !queue.empty(); });
            if (stopRequested) {
                return;
            }
            item = std::move(*takeLocked(false));
        }
        if (auto* finish = std::get_if<FinishItem>(&item)) {
            try {
                std::optional<std::int64_t> refused;
                {
                    const std::lock_guard lock(mutex);
                    refused = lastRefusedVideoIndex;
                }
                // A stop in the last repeats leaves the file as it is, as a stop does anywhere.
                if (!videoCodec || !refused || repeatVideoThrough(*refused, true, false)) {
                    complete();
                    const std::lock_guard lock(mutex);
                    state = Mp4WriterStatus::completed;
                }
            } catch (const Error& failure) {
                fail(failure.message());
                closeFile();
            } catch (const std::exception& failure) {
                fail(failure.what());
                closeFile();
            }
            if (finish->completion) {
                finish->completion();
            }
            return;
        }
        try {
            if (auto* video = std::get_if<VideoItem>(&item)) {
                if (!encodeVideo(*video)) {
                    return;
                }
            } else if (auto* audio = std::get_if<AudioItem>(&item)) {
                queueAudio(*audio);
            }
        } catch (const std::exception& failure) {
            // The file keeps its fragments; appends and finish report this text from now on.
            const auto* described = dynamic_cast<const Error*>(&failure);
            fail(described != nullptr ? described->message() : failure.what());
            std::function<void()> pendingCompletion;
            {
                const std::lock_guard lock(mutex);
                for (auto& left : queue) {
                    if (auto* finish = std::get_if<FinishItem>(&left)) {
                        pendingCompletion = std::move(finish->completion);
                    }
                }
                queue.clear();
                queuedVideo = 0;
                queuedAudioFrames = 0;
            }
            closeFile();
            if (pendingCompletion) {
                pendingCompletion();
            }
            return;
        }
    }
}

void Mp4Writer::Impl::stopThread() {
    {
        const std::lock_guard lock(mutex);
        stopRequested = true;
        queue.clear();
        queuedVideo = 0;
        queuedAudioFrames = 0;
    }
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

Mp4Writer::Mp4Writer(Mp4WriterConfiguration configuration)
    : impl_(std::make_unique<Impl>(std::move(configuration))) {
    try {
        impl_->setUp();
    } catch (...) {
        // The file exists only when the last step opened it; a half-built writer leaves nothing.
        const bool opened = impl_->format && impl_->format->pb != nullptr;
        impl_->closeFile();
        if (opened) {
            std::error_code ignored;
            std::filesystem::remove(impl_->config.path, ignored);
        }
        throw;
    }
}

Mp4Writer::~Mp4Writer() {
    impl_->stopThread();
    impl_->closeFile();
    // A writer that never started holds an empty file, which must not pass for an
    // interrupted recording; one that started keeps its fragments for recovery.
    if (status() == Mp4WriterStatus::unknown) {
        std::error_code ignored;
        std::filesystem::remove(impl_->config.path, ignored);
    }
}

std::string Mp4Writer::defaultPreset(VideoCodec codec) {
    // Chosen by measurement (bench/Mp4WriterEncoding.cpp, 1080p60 held to two cores): x264's
    // veryfast and faster drop frames there, superfast keeps up. x265 is far slower per frame;
    // ultrafast is its only preset that comes near real time.
    return codec == VideoCodec::hevc ? "ultrafast" : "superfast";
}

bool Mp4Writer::start() {
    const std::lock_guard lifecycleLock(impl_->lifecycle);
    {
        const std::lock_guard lock(impl_->mutex);
        if (impl_->state != Mp4WriterStatus::unknown) {
            return impl_->state == Mp4WriterStatus::writing;
        }
    }
    AVDictionary* rawOptions = nullptr;
    // An empty moov followed by self-contained fragments, one per key frame: what has reached
    // the disk stays readable whatever happens to the process. The moov waits for the first
    // fragment so its edit list can hide the AAC encoder's priming samples; without that the
    // muxer would shift the whole video by their length to avoid negative times.
    if (impl_->config.fragmented) {
        av_dict_set(&rawOptions, "movflags", "frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
    } else if (impl_->config.fastStart) {
        av_dict_set(&rawOptions, "movflags", "faststart", 0);
    }
    std::unique_ptr<AVDictionary, DictionaryFree> options(rawOptions);
    rawOptions = options.release();
    // Fragments go to the file as soon as they are complete, not when the I/O buffer fills.
    impl_->format->flush_packets = 1;
    const int status = avformat_write_header(impl_->format.get(), &rawOptions);
    options.reset(rawOptions);
    if (status < 0) {
        impl_->fail(MediaError::fromFFmpeg("Cannot write the MP4 header", status).message());
        impl_->closeFile();
        return false;
    }
    {
        const std::lock_guard lock(impl_->mutex);
        impl_->state = Mp4WriterStatus::writing;
    }
    impl_->thread = std::thread([impl = impl_.get()] {
        nameCurrentThread("zentavo-encoder");
        impl->run();
    });
    return true;
}

Mp4WriterStatus Mp4Writer::status() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

std::optional<std::string> Mp4Writer::errorDescription() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->error;
}

const Mp4WriterConfiguration& Mp4Writer::configuration() const { return impl_->config; }

bool Mp4Writer::isReadyForVideo() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->videoCodec && impl_->state == Mp4WriterStatus::writing && !impl_->finishQueued &&
           impl_->queuedVideo < impl_->config.videoQueueCapacity;
}

bool Mp4Writer::isReadyForAudio() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->audioCodec && impl_->state == Mp4WriterStatus::writing && !impl_->finishQueued &&
           impl_->queuedAudioFrames < impl_->audioQueueCapacityFrames();
}

bool Mp4Writer::appendVideo(const PixelBuffer& frame, std::int64_t frameIndex, const PixelOverlay& overlay) {
    if (!impl_->videoCodec) {
        throw MediaError(MediaError::Category::state, "The MP4 writer has no video track.");
    }
    if (frame.isEmpty() || frame.width() != impl_->config.width || frame.height() != impl_->config.height) {
        throw MediaError(MediaError::Category::invalidInput,
                         "The pixel buffer is " + std::to_string(frame.width()) + "x" +
                             std::to_string(frame.height()) + ", the video track is " +
                             std::to_string(impl_->config.width) + "x" + std::to_string(impl_->config.height) + ".");
    }
    // A full queue refuses the frame before it is converted: converting takes a while, and a
    // producer that keeps offering frames to a full queue must not keep the encoder from the
    // processors with conversions that are thrown away. Only the encoder takes from the queue,
    // so the room seen here is still there when the picture is queued.
    if (impl_->refuseWhileFull(frameIndex)) return false;
    // Converted here, on the caller's thread: the queue holds the encoder's own pictures, never
    // the caller's buffer, which is free again as soon as this returns (a capture that lends
    // its buffers gets them back however far the encoder falls behind).
    Picture picture = impl_->acquirePicture();
    try {
        convertBgraToI420(frame, overlay,
                          I420Planes{picture->data[0], picture->linesize[0], picture->data[1], picture->linesize[1],
                                     picture->data[2], picture->linesize[2]});
    } catch (const Error& error) {
        throw MediaError(MediaError::Category::codec, error.message());
    }
    return impl_->queueVideo(frameIndex, std::move(picture));
}

bool Mp4Writer::appendRepeatedVideo(std::int64_t frameIndex) {
    if (!impl_->videoCodec) {
        throw MediaError(MediaError::Category::state, "The MP4 writer has no video track.");
    }
    return impl_->queueVideo(frameIndex, nullptr);
}

bool Mp4Writer::Impl::refuseWhileFull(std::int64_t index) {
    const std::lock_guard lock(mutex);
    // Anything else queueVideo would refuse, it refuses with its own error.
    if (state != Mp4WriterStatus::writing || queuedVideo < config.videoQueueCapacity) return false;
    if (lastVideoIndex && index <= *lastVideoIndex) return false;
    lastRefusedVideoIndex = index;
    return true;
}

// Checked and queued under one lock, so that what was checked still holds when queued.
// Without a picture, the slot repeats the picture before it.
bool Mp4Writer::Impl::queueVideo(std::int64_t index, Picture picture) {
    {
        const std::lock_guard lock(mutex);
        requireWriting();
        if (!picture && !lastVideoIndex) {
            throw MediaError(MediaError::Category::state, "There is no video frame to repeat.");
        }
        if (lastVideoIndex && index <= *lastVideoIndex) {
            throw MediaError(MediaError::Category::invalidInput, "Video frame " + std::to_string(index) +
                                                                     " does not follow frame " +
                                                                     std::to_string(*lastVideoIndex) + ".");
        }
        if (queuedVideo >= config.videoQueueCapacity) {
            lastRefusedVideoIndex = index;
            return false;
        }
        // A slot refused and offered again is not lost; one refused before this one is.
        const bool afterRefusal = lastRefusedVideoIndex && *lastRefusedVideoIndex < index &&
                                  (!lastVideoIndex || *lastRefusedVideoIndex > *lastVideoIndex);
        lastVideoIndex = index;
        queue.emplace_back(VideoItem{std::move(picture), index, afterRefusal});
        ++queuedVideo;
    }
    wake.notify_one();
    return true;
}

bool Mp4Writer::appendAudio(const std::vector<float>& interleavedStereo, std::int64_t startSample) {
    std::vector<float> copy = interleavedStereo;
    return appendAudio(std::move(copy), startSample);
}

bool Mp4Writer::appendAudio(std::vector<float>&& interleavedStereo, std::int64_t startSample) {
    if (interleavedStereo.size() % audioChannels != 0) {
        throw MediaError(MediaError::Category::invalidInput, "Stereo audio must hold an even number of samples.");
    }
    {
        const std::lock_guard lock(impl_->mutex);
        if (!impl_->audioCodec) {
            throw MediaError(MediaError::Category::state, "The MP4 writer has no audio track.");
        }
        impl_->requireWriting();
        if (impl_->queuedAudioFrames >= impl_->audioQueueCapacityFrames()) {
            return false;
        }
        impl_->queuedAudioFrames += static_cast<std::int64_t>(interleavedStereo.size() / audioChannels);
        impl_->queue.emplace_back(AudioItem{std::move(interleavedStereo), startSample});
    }
    impl_->wake.notify_one();
    return true;
}

void Mp4Writer::finishAsync(std::function<void()> completion) {
    {
        const std::lock_guard lock(impl_->mutex);
        if (impl_->state == Mp4WriterStatus::writing && !impl_->finishQueued) {
            impl_->finishQueued = true;
            impl_->queue.emplace_back(FinishItem{std::move(completion)});
            completion = nullptr;
        }
    }
    impl_->wake.notify_one();
    if (completion) {
        completion();
    }
}

Mp4WriterStatus Mp4Writer::finish() {
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    finishAsync([&] {
        const std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    {
        std::unique_lock lock(doneMutex);
        doneSignal.wait(lock, [&] { return done; });
    }
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    return status();
}

void Mp4Writer::cancel() {
    std::function<void()> pendingCompletion;
    {
        const std::lock_guard lock(impl_->mutex);
        for (auto& left : impl_->queue) {
            if (auto* finish = std::get_if<FinishItem>(&left)) {
                pendingCompletion = std::move(finish->completion);
            }
        }
    }
    {
        const std::lock_guard lifecycleLock(impl_->lifecycle);
        impl_->stopThread();
        impl_->closeFile();
        {
            const std::lock_guard lock(impl_->mutex);
            if (impl_->state != Mp4WriterStatus::completed) {
                impl_->state = Mp4WriterStatus::cancelled;
            }
        }
        if (status() == Mp4WriterStatus::cancelled) {
            std::error_code ignored;
            std::filesystem::remove(impl_->config.path, ignored);
        }
    }
    if (pendingCompletion) {
        pendingCompletion();
    }
}

std::int64_t Mp4Writer::writtenVideoFrames() const {
    return impl_->writtenVideoFrames.load(std::memory_order_relaxed);
}

Mp4Writer::Timings Mp4Writer::timings() const {
    return {impl_->longestEncodeMicroseconds.load(std::memory_order_relaxed), impl_->longestWriteMicroseconds.load(std::memory_order_relaxed),
            impl_->slowWrites.load(std::memory_order_relaxed)};
}

}  // namespace zentavo::platform
