#include "Platform/Media/MediaFileReader.h"

#include "Platform/Graphics/PixelBufferPool.h"
#include "Platform/Graphics/YuvConversion.h"
#include "Platform/Media/AudioResampler.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaHeaderCheck.h"
#include "Foundation/Files/FileError.h"
#include "Foundation/Files/RegularFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

namespace zentavo::platform {

namespace {

struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using ScalerPointer = std::unique_ptr<SwsContext, ScalerFreer>;

// A time this close to a frame's start counts as that frame: render times are whole ticks of
// 1/600,000 s and frame times are rounded to the file's own time base.
constexpr double sameInstant = 1e-6;
// Decoding forward over this much is slower than seeking to the nearest key frame.
constexpr double seekAhead = 2.0;

void check(int status, const std::string& step) {
    if (status < 0) {
        throw MediaError::fromFFmpeg(step, status);
    }
}

// Demuxers that read one self-contained file. Everything that follows references to other
// files or addresses (playlists, concatenation lists, image sequences by pattern, SDP, ...)
// is left out; FFmpeg names a demuxer by a comma list, any of whose names matches here.
constexpr const char* allowedDemuxers =
    "mov,matroska,avi,wav,w64,aiff,caf,mp3,aac,ac3,eac3,flac,ogg,mpegts,mpeg,flv,asf,"
    "png_pipe,jpeg_pipe,jpegls_pipe,webp_pipe,bmp_pipe,tiff_pipe,gif,gif_pipe,qoi_pipe";
constexpr int ioBufferSize = 64 * 1024;

// The one input of a reader: its descriptor and how far it may go. FFmpeg reads it through
// the callbacks below, which stop it when the owner asks or the open takes too long.
struct InputState {
    UniqueFd fd;
    std::shared_ptr<const std::atomic<bool>> stop;
    std::optional<std::chrono::steady_clock::time_point> deadline;  // while opening only
    bool stopped = false;
    bool timedOut = false;

    bool shouldEnd() {
        if (stop && stop->load()) stopped = true;
        if (deadline && std::chrono::steady_clock::now() > *deadline) timedOut = true;
        return stopped || timedOut;
    }
};

int readInput(void* opaque, std::uint8_t* buffer, int size) {
    auto& state = *static_cast<InputState*>(opaque);
    if (state.shouldEnd()) return AVERROR_EXIT;
    while (true) {
        const ssize_t count = ::read(state.fd.get(), buffer, static_cast<std::size_t>(size));
        if (count > 0) return static_cast<int>(count);
        if (count == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

std::int64_t seekInput(void* opaque, std::int64_t offset, int whence) {
    auto& state = *static_cast<InputState*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat status {};
        return ::fstat(state.fd.get(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(state.fd.get(), offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

int interruptInput(void* opaque) { return static_cast<InputState*>(opaque)->shouldEnd() ? 1 : 0; }

// A demuxer asking for another file or address gets none.
int refuseFurtherInput(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The FFmpeg objects of an input, freed however its construction ends.
struct InputHandles {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;

    InputHandles() = default;
    InputHandles(const InputHandles&) = delete;
    InputHandles& operator=(const InputHandles&) = delete;
    ~InputHandles() {
        avformat_close_input(&format);
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

std::atomic<std::uint64_t> filesOpenedCount{0};

}  // namespace

// An opened demuxer over one regular file, with the I/O it reads through.
class MediaInput {
public:
    MediaInput(const std::filesystem::path& file, const MediaReadPolicy& policy) : policy_(policy) {
        filesOpenedCount.fetch_add(1, std::memory_order_relaxed);
        const std::string name = file.filename().string();
        // Non-blocking, so a FIFO in the file's place is refused instead of waited on.
        UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) throw MediaError(MediaError::Category::io, "Cannot open " + name + ": " + std::strerror(errno));
        try {
            state_.fd = acceptRegularFile(std::move(fd), file);
        } catch (const FileError& error) {
            throw MediaError(MediaError::Category::io, "Cannot open " + name + ": " + error.message());
        }
        checkSampleTables(state_.fd.get(), name, policy.maximumIndexEntries);
        checkPictureHeader(state_.fd.get(), name, policy.maximumPixels);
        state_.stop = policy.stop;
        state_.deadline = std::chrono::steady_clock::now() + policy.openTimeLimit;

        auto* buffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
        if (buffer == nullptr) throw MediaError(MediaError::Category::codec, "Cannot allocate a read buffer.");
        handles_.io = avio_alloc_context(buffer, ioBufferSize, 0, &state_, readInput, nullptr, seekInput);
        if (handles_.io == nullptr) {
            av_free(buffer);
            throw MediaError(MediaError::Category::codec, "Cannot allocate a reader.");
        }
        handles_.format = avformat_alloc_context();
        AVFormatContext*& format = handles_.format;
        if (format == nullptr) throw MediaError(MediaError::Category::codec, "Cannot allocate a demuxer.");
        format->pb = handles_.io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->interrupt_callback = {interruptInput, &state_};
        format->io_open = refuseFurtherInput;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "format_whitelist", allowedDemuxers, 0);
        // The file's bytes decide its format; its name is never read as an address.
        const int opened = avformat_open_input(&format, "", nullptr, &options);
        av_dict_free(&options);
        checkOpening(opened, "Cannot open " + name, name);

        // Finding the streams' parameters may decode a picture: it gets the same size bound.
        std::vector<AVDictionary*> streamOptions(format->nb_streams, nullptr);
        for (AVDictionary*& entry : streamOptions) {
            av_dict_set_int(&entry, "max_pixels", policy.maximumPixels, 0);
        }
        const int found = avformat_find_stream_info(format, streamOptions.empty() ? nullptr : streamOptions.data());
        for (AVDictionary*& entry : streamOptions) av_dict_free(&entry);
        checkOpening(found, "Cannot read " + name, name);
        state_.deadline.reset();
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters& parameters = *format->streams[i]->codecpar;
            if (parameters.codec_type == AVMEDIA_TYPE_VIDEO &&
                static_cast<std::int64_t>(parameters.width) * parameters.height > policy.maximumPixels) {
                throw MediaError(MediaError::Category::invalidInput,
                                 pictureTooLargeText(name, parameters.width, parameters.height, policy.maximumPixels));
            }
        }
    }

    ~MediaInput() = default;
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    [[nodiscard]] AVFormatContext* get() const { return handles_.format; }
    [[nodiscard]] const MediaReadPolicy& policy() const { return policy_; }

    // A demuxer handed to another reader reads under that reader's policy and stop from then on
    // (the file's headers and index were checked when it was opened).
    void adopt(const MediaReadPolicy& policy) {
        policy_ = policy;
        state_.stop = policy.stop;
    }

    void checkStop(const std::string& step) const {
        if (state_.stop && state_.stop->load()) {
            throw MediaError(MediaError::Category::state, step + ": reading was stopped.");
        }
    }

    // A failed read: the owner's stop, or FFmpeg's own failure.
    void check(int status, const std::string& step) {
        if (status >= 0) return;
        if (state_.stopped || (state_.stop && state_.stop->load())) {
            throw MediaError(MediaError::Category::state, step + ": reading was stopped.");
        }
        throw MediaError::fromFFmpeg(step, status);
    }

private:
    void checkOpening(int status, const std::string& step, const std::string& name) {
        if (status >= 0) return;
        if (state_.timedOut && !state_.stopped) {
            throw MediaError(MediaError::Category::invalidInput, name + " takes too long to read.");
        }
        check(status, step);
    }

    MediaReadPolicy policy_;
    InputState state_;  // read by the handles' callbacks, so it outlives them
    InputHandles handles_;
};

namespace {

using InputPtr = std::unique_ptr<MediaInput>;

InputPtr openFile(const std::filesystem::path& file, const MediaReadPolicy& policy) {
    return std::make_unique<MediaInput>(file, policy);
}

const AVStream* firstStream(const AVFormatContext& format, AVMediaType type) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream* stream = format.streams[i];
        if (stream->codecpar->codec_type == type && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            return stream;
        }
    }
    return nullptr;
}

CodecContextPtr openDecoder(const AVStream& stream, int threads, std::int64_t maximumPixels) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        throw MediaError(MediaError::Category::codec, "No decoder for the track's codec.");
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        throw MediaError(MediaError::Category::codec, "Cannot allocate a decoder.");
    }
    check(avcodec_parameters_to_context(context.get(), stream.codecpar), "Cannot set up the decoder");
    context->thread_count = threads;
    context->pkt_timebase = stream.time_base;
    context->max_pixels = maximumPixels;
    check(avcodec_open2(context.get(), codec, nullptr), "Cannot open the decoder");
    return context;
}

// Seconds of the stream's own time, counted from its first presentation.
double secondsOf(std::int64_t timestamp, const AVStream& stream) {
    std::int64_t origin = 0;
    if (stream.start_time != AV_NOPTS_VALUE && stream.start_time > 0) {
        origin = stream.start_time;
    }
    return static_cast<double>(timestamp - origin) * av_q2d(stream.time_base);
}

std::int64_t timestampOf(double seconds, const AVStream& stream) {
    std::int64_t origin = 0;
    if (stream.start_time != AV_NOPTS_VALUE && stream.start_time > 0) {
        origin = stream.start_time;
    }
    return origin + static_cast<std::int64_t>(std::floor(seconds / av_q2d(stream.time_base)));
}

// Reads packets of one stream and hands out its decoded frames in order.
class StreamDecoder {
public:
    StreamDecoder(InputPtr format, const AVStream* stream, int threads)
        : format_(std::move(format)), stream_(stream),
          codec_(openDecoder(*stream, threads, format_->policy().maximumPixels)),
          packet_(av_packet_alloc()) {
        if (!packet_) {
            throw MediaError(MediaError::Category::codec, "Cannot allocate a packet.");
        }
    }

    [[nodiscard]] const AVStream& stream() const { return *stream_; }
    [[nodiscard]] const AVCodecContext& codec() const { return *codec_; }

    // The next frame, or null at the end of the stream.
    FramePtr next() {
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            throw MediaError(MediaError::Category::codec, "Cannot allocate a frame.");
        }
        while (true) {
            const int received = avcodec_receive_frame(codec_.get(), frame.get());
            if (received == 0) {
                return frame;
            }
            if (received == AVERROR_EOF) {
                return nullptr;
            }
            if (received != AVERROR(EAGAIN)) {
                check(received, "Cannot decode the track");
            }
            if (drained_) {
                return nullptr;
            }
            // The file may lie in FFmpeg's buffer already, where no read callback would see a stop.
            format_->checkStop("Cannot read the file");
            const int read = av_read_frame(format_->get(), packet_.get());
            if (read == AVERROR_EOF || read == AVERROR(EIO)) {
                drained_ = true;
                check(avcodec_send_packet(codec_.get(), nullptr), "Cannot finish decoding");
                continue;
            }
            format_->check(read, "Cannot read the file");
            if (packet_->stream_index == stream_->index) {
                const int sent = avcodec_send_packet(codec_.get(), packet_.get());
                av_packet_unref(packet_.get());
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    check(sent, "Cannot decode the track");
                }
            } else {
                av_packet_unref(packet_.get());
            }
        }
    }

    void seek(double seconds) {
        const std::int64_t target = timestampOf(std::max(seconds, 0.0), *stream_);
        // Backward: the key frame at or before the target, from which decoding reaches it.
        if (av_seek_frame(format_->get(), stream_->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(format_->get(), stream_->index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        }
        avcodec_flush_buffers(codec_.get());
        drained_ = false;
    }

    [[nodiscard]] double secondsOfFrame(const AVFrame& frame) const {
        const std::int64_t timestamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
        return timestamp == AV_NOPTS_VALUE ? 0.0 : secondsOf(timestamp, *stream_);
    }

private:
    InputPtr format_;
    const AVStream* stream_;
    CodecContextPtr codec_;
    PacketPtr packet_;
    bool drained_ = false;
};

std::array<double, 6> displayMatrixOf(const AVStream& stream) {
    std::size_t size = 0;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) {
        return {1, 0, 0, 1, 0, 0};
    }
    // 16.16 fixed point, row-major a b u / c d v / tx ty w, as in the track header.
    return {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0,
            matrix[4] / 65536.0, matrix[6] / 65536.0, matrix[7] / 65536.0};
}

MediaFileDescription describeInput(const MediaInput& format, const std::filesystem::path& file) {
    const AVFormatContext& context = *format.get();
    MediaFileDescription description;
    if (context.duration != AV_NOPTS_VALUE && context.duration >= 0) {
        description.durationSeconds = static_cast<double>(context.duration) / AV_TIME_BASE;
    }
    if (const AVStream* video = firstStream(context, AVMEDIA_TYPE_VIDEO)) {
        if (video->codecpar->width <= 0 || video->codecpar->height <= 0) {
            // What a player cannot size, it cannot show: a damaged or mislabelled picture.
            throw MediaError(MediaError::Category::invalidInput, file.filename().string() + " cannot be decoded.");
        }
        description.hasVideo = true;
        description.naturalWidth = video->codecpar->width;
        description.naturalHeight = video->codecpar->height;
        description.preferredTransform = displayMatrixOf(*video);
        if (video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0) {
            description.nominalFrameRate = av_q2d(video->avg_frame_rate);
        }
    }
    description.hasAudio = firstStream(context, AVMEDIA_TYPE_AUDIO) != nullptr;
    return description;
}

}  // namespace

MediaFileDescription MediaFileReader::describe(const std::filesystem::path& file, const MediaReadPolicy& policy) {
    return describeInput(*openFile(file, policy), file);
}

std::uint64_t MediaFileReader::filesOpened() { return filesOpenedCount.load(std::memory_order_relaxed); }

struct OpenedMediaFile::Impl {
    std::filesystem::path path;
    MediaFileDescription description;
    std::mutex lock;
    InputPtr kept;  // guarded by lock; taken by the first reader

    // The kept demuxer under `policy`, or a new one when a reader took it already.
    InputPtr take(const MediaReadPolicy& policy) {
        InputPtr input;
        {
            const std::lock_guard guard(lock);
            input = std::move(kept);
        }
        if (!input) return openFile(path, policy);
        input->adopt(policy);
        return input;
    }
};

OpenedMediaFile::OpenedMediaFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OpenedMediaFile::~OpenedMediaFile() = default;

std::shared_ptr<OpenedMediaFile> OpenedMediaFile::open(const std::filesystem::path& file, const MediaReadPolicy& policy) {
    auto impl = std::make_unique<Impl>();
    impl->path = file;
    impl->kept = openFile(file, policy);
    impl->description = describeInput(*impl->kept, file);
    return std::make_shared<OpenedMediaFile>(std::move(impl));
}

const std::filesystem::path& OpenedMediaFile::path() const { return impl_->path; }
const MediaFileDescription& OpenedMediaFile::description() const { return impl_->description; }

// ---------------------------------------------------------------------------------------------

struct VideoFrameSource::Impl {
    std::unique_ptr<StreamDecoder> decoder;
    std::unique_ptr<PixelBufferPool> pool;
    ScalerPointer scaler;
    FramePtr current;   // the frame last handed out, or about to be
    FramePtr pending;   // decoded ahead: the frame after `current`
    double currentStart = 0;
    double pendingStart = 0;
    bool ended = false;
    PixelBuffer converted;  // `current` as BGRA, made on first use
    bool hasAlpha = false;

    void reset(double seconds) {
        decoder->seek(seconds);
        current.reset();
        pending.reset();
        converted = PixelBuffer();
        ended = false;
    }

    bool fillPending() {
        if (pending) {
            return true;
        }
        if (ended) {
            return false;
        }
        pending = decoder->next();
        if (!pending) {
            ended = true;
            return false;
        }
        pendingStart = decoder->secondsOfFrame(*pending);
        return true;
    }

    void convert() {
        const AVFrame& frame = *current;
        if (frame.width != pool->width() || frame.height != pool->height()) {
            pool = std::make_unique<PixelBufferPool>(frame.width, frame.height, 4);
        }
        PixelBuffer picture = pool->acquire();
        const auto format = static_cast<AVPixelFormat>(frame.format);
        if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
            const bool fullRange = format == AV_PIX_FMT_YUVJ420P || frame.color_range == AVCOL_RANGE_JPEG;
            convertI420ToBgra({frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.data[2],
                               frame.linesize[2]},
                              picture, fullRange);
        } else {
            scaler.reset(sws_getCachedContext(scaler.release(), frame.width, frame.height, format, frame.width,
                                              frame.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!scaler) {
                throw MediaError(MediaError::Category::codec, "Cannot convert the video's pixel format.");
            }
            std::uint8_t* planes[] = {picture.mutableData()};
            const int strides[] = {static_cast<int>(picture.stride())};
            sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
            if (descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0) {
                premultiplyAlpha(picture);
            } else {
                // Formats without alpha may leave the alpha byte unset.
                for (int y = 0; y < picture.height(); ++y) {
                    std::uint8_t* row = picture.mutableRow(y);
                    for (int x = 0; x < picture.width(); ++x) {
                        row[x * 4 + 3] = 255;
                    }
                }
            }
        }
        converted = picture;
    }
};

VideoFrameSource::VideoFrameSource(const std::filesystem::path& file, const MediaReadPolicy& policy)
    : VideoFrameSource(openFile(file, policy), file) {}

VideoFrameSource::VideoFrameSource(const OpenedMediaFile& file, const MediaReadPolicy& policy)
    : VideoFrameSource(file.impl_->take(policy), file.path()) {}

VideoFrameSource::VideoFrameSource(std::unique_ptr<MediaInput> format, const std::filesystem::path& file)
    : impl_(std::make_unique<Impl>()) {
    const AVStream* stream = firstStream(*format->get(), AVMEDIA_TYPE_VIDEO);
    if (stream == nullptr) {
        throw MediaError(MediaError::Category::invalidInput, file.filename().string() + " has no video track.");
    }
    // Two decoding threads keep a 1080p source ahead of the compositor without crowding the
    // encoder, which runs its own threads.
    impl_->decoder = std::make_unique<StreamDecoder>(std::move(format), stream, 2);
    const int width = std::max(1, stream->codecpar->width);
    const int height = std::max(1, stream->codecpar->height);
    impl_->pool = std::make_unique<PixelBufferPool>(width, height, 4);
}

VideoFrameSource::~VideoFrameSource() = default;

int VideoFrameSource::width() const { return impl_->pool->width(); }
int VideoFrameSource::height() const { return impl_->pool->height(); }

PixelBuffer VideoFrameSource::frameAt(double seconds) {
    Impl& impl = *impl_;
    const bool backward = impl.current && seconds + sameInstant < impl.currentStart;
    const bool farAhead = impl.current && seconds > impl.currentStart + seekAhead &&
                          !(impl.pending && impl.pendingStart <= seconds + sameInstant);
    if (backward || farAhead) {
        impl.reset(seconds);
    }
    while (impl.fillPending() && impl.pendingStart <= seconds + sameInstant) {
        impl.current = std::move(impl.pending);
        impl.currentStart = impl.pendingStart;
        impl.converted = PixelBuffer();
    }
    if (!impl.current) {
        // Earlier than the first frame: the first frame stands in.
        if (!impl.fillPending()) {
            return {};
        }
        impl.current = std::move(impl.pending);
        impl.currentStart = impl.pendingStart;
        impl.converted = PixelBuffer();
    }
    if (impl.converted.isEmpty()) {
        impl.convert();
    }
    return impl.converted;
}

// ---------------------------------------------------------------------------------------------

namespace {

std::optional<PcmFormat> pcmFormatOf(AVSampleFormat format, int rate, int channels) {
    PcmFormat pcm;
    pcm.sampleRate = rate;
    pcm.channels = channels;
    pcm.interleaved = av_sample_fmt_is_planar(format) == 0;
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: pcm.sampleType = PcmSampleType::unsigned8; break;
        case AV_SAMPLE_FMT_S16: pcm.sampleType = PcmSampleType::signed16; break;
        case AV_SAMPLE_FMT_S32: pcm.sampleType = PcmSampleType::signed32; break;
        case AV_SAMPLE_FMT_FLT: pcm.sampleType = PcmSampleType::float32; break;
        case AV_SAMPLE_FMT_DBL: pcm.sampleType = PcmSampleType::float64; break;
        default: return std::nullopt;
    }
    return pcm;
}

}  // namespace

struct AudioSampleSource::Impl {
    std::unique_ptr<StreamDecoder> decoder;
    std::optional<AudioResampler> resampler;
    std::deque<float> buffered;   // interleaved stereo at 48 kHz, starting at `position`
    std::int64_t position = 0;    // output frame (at 48 kHz, from the file's time 0) of buffered.front()
    std::int64_t nextOutput = 0;  // output frame the caller reads next
    bool started = false;
    bool ended = false;
    std::vector<std::uint8_t> contiguous;

    // Decodes one more frame into `buffered`; false at the end of the track.
    bool decodeMore() {
        const FramePtr frame = decoder->next();
        if (!frame) {
            ended = true;
            return false;
        }
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const std::optional<PcmFormat> pcm = pcmFormatOf(format, frame->sample_rate, frame->ch_layout.nb_channels);
        if (!pcm) {
            throw MediaError(MediaError::Category::codec, "The audio track's sample format is not supported.");
        }
        if (!resampler || !(resampler->inputFormat() == *pcm)) {
            resampler.emplace(*pcm);
        }
        const auto frames = static_cast<std::size_t>(frame->nb_samples);
        const std::size_t planeBytes = frames * pcm->bytesPerSample() * (pcm->interleaved ? pcm->channels : 1);
        contiguous.resize(planeBytes * (pcm->interleaved ? 1 : static_cast<std::size_t>(pcm->channels)));
        if (pcm->interleaved) {
            std::memcpy(contiguous.data(), frame->extended_data[0], planeBytes);
        } else {
            for (int channel = 0; channel < pcm->channels; ++channel) {
                std::memcpy(contiguous.data() + static_cast<std::size_t>(channel) * planeBytes,
                            frame->extended_data[channel], planeBytes);
            }
        }
        const std::vector<float> converted = resampler->convert(contiguous, frame->nb_samples);
        if (!started) {
            started = true;
            position = static_cast<std::int64_t>(
                std::llround(decoder->secondsOfFrame(*frame) * AudioResampler::outputSampleRate));
        }
        buffered.insert(buffered.end(), converted.begin(), converted.end());
        return true;
    }
};

AudioSampleSource::AudioSampleSource(const std::filesystem::path& file, double startSeconds,
                                     const MediaReadPolicy& policy)
    : AudioSampleSource(openFile(file, policy), file, startSeconds) {}

AudioSampleSource::AudioSampleSource(const OpenedMediaFile& file, double startSeconds, const MediaReadPolicy& policy)
    : AudioSampleSource(file.impl_->take(policy), file.path(), startSeconds) {}

AudioSampleSource::AudioSampleSource(std::unique_ptr<MediaInput> format, const std::filesystem::path& file,
                                     double startSeconds)
    : impl_(std::make_unique<Impl>()) {
    const AVStream* stream = firstStream(*format->get(), AVMEDIA_TYPE_AUDIO);
    if (stream == nullptr) {
        throw MediaError(MediaError::Category::invalidInput, file.filename().string() + " has no audio track.");
    }
    impl_->decoder = std::make_unique<StreamDecoder>(std::move(format), stream, 1);
    impl_->nextOutput = static_cast<std::int64_t>(std::llround(std::max(startSeconds, 0.0) * AudioResampler::outputSampleRate));
    if (startSeconds > 0) {
        impl_->decoder->seek(startSeconds);
    }
}

AudioSampleSource::~AudioSampleSource() = default;

std::vector<float> AudioSampleSource::read(std::int64_t frames) {
    Impl& impl = *impl_;
    std::vector<float> output(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) * 2, 0.0F);
    const std::int64_t wantedEnd = impl.nextOutput + frames;
    while (!impl.ended && (!impl.started || impl.position + static_cast<std::int64_t>(impl.buffered.size() / 2) < wantedEnd)) {
        impl.decodeMore();
        // Samples before what the caller reads next are never needed again.
        if (impl.started && impl.position < impl.nextOutput) {
            const std::int64_t drop =
                std::min<std::int64_t>(impl.nextOutput - impl.position, static_cast<std::int64_t>(impl.buffered.size() / 2));
            impl.buffered.erase(impl.buffered.begin(), impl.buffered.begin() + drop * 2);
            impl.position += drop;
        }
    }
    if (impl.started) {
        // A track that starts late leaves silence in front of its first sample.
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int64_t at = impl.nextOutput + i - impl.position;
            if (at < 0) {
                continue;
            }
            if (at >= static_cast<std::int64_t>(impl.buffered.size() / 2)) {
                break;
            }
            output[static_cast<std::size_t>(i) * 2] = impl.buffered[static_cast<std::size_t>(at) * 2];
            output[static_cast<std::size_t>(i) * 2 + 1] = impl.buffered[static_cast<std::size_t>(at) * 2 + 1];
        }
        const std::int64_t consumed = std::clamp<std::int64_t>(wantedEnd - impl.position, 0,
                                                                static_cast<std::int64_t>(impl.buffered.size() / 2));
        impl.buffered.erase(impl.buffered.begin(), impl.buffered.begin() + consumed * 2);
        impl.position += consumed;
    }
    impl.nextOutput = wantedEnd;
    return output;
}

}  // namespace zentavo::platform
