#include "Platform/Media/MediaFileReader.h"

#include "Platform/Graphics/PixelBufferPool.h"
#include "Platform/Graphics/YuvConversion.h"
#include "Platform/Media/AudioResampler.h"
#include "Platform/Media/DescriptorInput.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/IsolatedMediaProbe.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaHeaderCheck.h"
#include "Platform/Media/MediaProbeCache.h"
#include "Platform/Media/PictureDecodeBounds.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>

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

std::atomic<std::uint64_t> filesOpenedCount{0};

std::int64_t pixelsOf(std::int64_t width, std::int64_t height) { return width * height; }

// The longest side a picture may be shown at, after its track's matrix: no display or canvas
// is larger, and a matrix that scales a picture far beyond it (or to nothing) is damage.
constexpr double maximumDisplayedSide = 16384;

MediaError changedError(const std::string& name) {
    return {MediaError::Category::io, changedText(name)};
}

// Finding a stream's parameters, FFmpeg decodes its first pictures wherever the container leaves
// some out, with the packets as read (past boundPicturePacket) and inside one call no stop
// reaches. Which streams those are is the file's choice: an attached picture, a stream whose
// container states no size, one whose coding is found only by probing its packets. So no
// decoder that parses Exif is among those FFmpeg may open there, whatever a stream holds; a
// stream it cannot decode is left without a pixel format (the decoder's, from the first picture
// read) and sized by what follows.
const char* decodersWithoutExif() {
    static const std::string names = [] {
        std::string list;
        void* iterator = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&iterator)) {
            if (av_codec_is_decoder(codec) == 0 || picturesMayCarryExif(codec->id)) continue;
            if (!list.empty()) list += ',';
            list += codec->name;
        }
        return list;
    }();
    return names.c_str();
}

// FFmpeg reports each decoder it was not let open, at error level and with the whole list of
// those it may open, and warns that it opened none: for every picture that may carry Exif, a
// refusal of this reader's own making that says nothing of the file. Everything else it
// reports is passed on as before.
void quietRefusedDecoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback([](void* object, int level, const char* text, va_list arguments) {
            if (text != nullptr &&
                (std::strstr(text, "not on whitelist") != nullptr || std::strstr(text, "Failed to open codec in") != nullptr)) {
                return;
            }
            av_log_default_callback(object, level, text, arguments);
        });
    });
}

// The size of a picture that may carry Exif and whose container states none, from its own
// header: a still picture's file, an attached picture's one packet. FFmpeg's open reads on
// without one until its limits, and the decoders' own parse comes later, bounded.
void sizeFromHeaders(const AVFormatContext& format, int fd) {
    // A picture demuxer's one stream is the file, which its header describes.
    const std::string_view demuxer = format.iformat->name;
    const bool still = format.nb_streams == 1 && demuxer.ends_with("_pipe");
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        AVCodecParameters& parameters = *stream.codecpar;
        if (parameters.codec_type != AVMEDIA_TYPE_VIDEO || !picturesMayCarryExif(parameters.codec_id) ||
            (parameters.width > 0 && parameters.height > 0)) {
            continue;
        }
        std::optional<DeclaredPictureSize> declared;
        if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && stream.attached_pic.size > 0) {
            declared = declaredPictureSize(stream.attached_pic.data, static_cast<std::size_t>(stream.attached_pic.size));
        } else if (still) {
            declared = declaredPictureSize(fd);
        }
        if (declared && declared->width > 0 && declared->height > 0 && declared->width <= INT_MAX &&
            declared->height <= INT_MAX) {
            parameters.width = static_cast<int>(declared->width);
            parameters.height = static_cast<int>(declared->height);
        }
    }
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
    boundDecoderSetup(*context);
    context->thread_count = threads;
    context->pkt_timebase = stream.time_base;
    context->max_pixels = maximumPixels;
    check(avcodec_open2(context.get(), codec, nullptr), "Cannot open the decoder");
    return context;
}

// Decodes the first picture of each stream marked in `wanted`, reading on from where the
// demuxer is, every packet bounded first as a reader's are; `picture` is shown each stream's
// first picture. A stream whose decoder cannot be opened or whose first picture cannot be
// decoded is passed over. Returns the status of the last read (AVERROR_EXIT for a stop).
int decodeFirstPictures(AVFormatContext& format, const std::vector<bool>& wanted, const MediaReadPolicy& policy,
                        const std::string& name, const std::function<void(unsigned, const AVFrame&)>& picture) {
    // A first picture further in than this is no longer the one a layer starts with.
    constexpr int maximumPackets = 4096;
    std::vector<CodecContextPtr> decoders(format.nb_streams);
    std::size_t waiting = 0;
    for (unsigned i = 0; i < format.nb_streams && i < wanted.size(); ++i) {
        if (!wanted[i]) continue;
        try {
            decoders[i] = openDecoder(*format.streams[i], 1, policy.maximumPixels);
            ++waiting;
        } catch (const MediaError&) {
        }
    }
    if (waiting == 0) return 0;
    const PacketPtr packet(av_packet_alloc());
    const FramePtr frame(av_frame_alloc());
    if (!packet || !frame) throw std::bad_alloc();
    const auto received = [&](std::size_t stream) {
        const int status = avcodec_receive_frame(decoders[stream].get(), frame.get());
        if (status == 0 && picture) picture(static_cast<unsigned>(stream), *frame);
        av_frame_unref(frame.get());
        if (status == AVERROR(EAGAIN)) return false;
        decoders[stream].reset();  // a picture, the end, or an error: done with this stream
        --waiting;
        return true;
    };
    int status = 0;
    for (int read = 0; read < maximumPackets && waiting > 0; ++read) {
        status = av_read_frame(&format, packet.get());
        if (status < 0) break;
        const auto stream = static_cast<std::size_t>(packet->stream_index);
        if (stream < decoders.size() && decoders[stream]) {
            try {
                boundPicturePacket(decoders[stream]->codec_id, *packet, name);
            } catch (...) {
                av_packet_unref(packet.get());
                throw;
            }
            static_cast<void>(avcodec_send_packet(decoders[stream].get(), packet.get()));
            received(stream);
        }
        av_packet_unref(packet.get());
    }
    // Decoders that hold pictures back give them up at the end.
    for (std::size_t stream = 0; stream < decoders.size(); ++stream) {
        if (!decoders[stream]) continue;
        static_cast<void>(avcodec_send_packet(decoders[stream].get(), nullptr));
        static_cast<void>(received(stream));
    }
    return status;
}

}  // namespace

// An opened demuxer over one regular file, read through its descriptor.
class MediaInput {
public:
    // With `bound`, the open may build no more than the isolated probe measured for the file:
    // it reads the file no further than it was (`held`), and reads only the blocks the probe's
    // open read, as the probe read them, so it parses the very bytes the probe parsed within its
    // bounds and builds what the probe built, even should the file change without a trace in its
    // state. Without, it is the probe's own open, and notes what it reads.
    MediaInput(const MediaSourceFile& file, const MediaReadPolicy& policy, const ProbedMedia* bound,
               std::optional<FileState> held = std::nullopt)
        : file_(file), input_(file.sharedFd()) {
        filesOpenedCount.fetch_add(1, std::memory_order_relaxed);
        const std::string name = file.name();
        if (held) input_.holdTo(*held);
        if (bound != nullptr) {
            input_.verifyBlocks(&bound->blocks);
        } else {
            input_.recordBlocks(&blocks_);
        }
        input_.setStop(policy.stop);
        input_.setDeadline(std::chrono::steady_clock::now() + policy.openTimeLimit);
        const int opened = input_.openDemuxer(nullptr, allowedDemuxers, format_);
        checkOpening(opened, "Cannot open " + name, name);

        // Finding the streams' parameters may decode a picture: it gets the same size bound.
        std::vector<AVDictionary*> streamOptions(format_->nb_streams, nullptr);
        for (AVDictionary*& entry : streamOptions) {
            av_dict_set_int(&entry, "max_pixels", policy.maximumPixels, 0);
        }
        quietRefusedDecoders();
        if (av_opt_set(format_.get(), "codec_whitelist", decodersWithoutExif(), 0) < 0) {
            throw MediaError(MediaError::Category::codec, "Cannot set up the reading of " + name + ".");
        }
        sizeFromHeaders(*format_, file.fd());
        const int found = avformat_find_stream_info(format_.get(), streamOptions.empty() ? nullptr : streamOptions.data());
        for (AVDictionary*& entry : streamOptions) av_dict_free(&entry);
        checkOpening(found, "Cannot read " + name, name);
        sizeFromFirstPictures(policy, name);
        // The headers are parsed; samples read from here on are held to the file's state only.
        input_.endBlocks();
        input_.setDeadline(std::nullopt);
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVCodecParameters& parameters = *format_->streams[i]->codecpar;
            if (parameters.codec_type == AVMEDIA_TYPE_VIDEO &&
                pixelsOf(parameters.width, parameters.height) > policy.maximumPixels) {
                throw MediaError(MediaError::Category::invalidInput,
                                 pictureTooLargeText(name, parameters.width, parameters.height, policy.maximumPixels));
            }
        }
        if (bound != nullptr && !within(*bound)) {
            // The same bytes opened here built more than in the probe: they changed since.
            throw MediaError(MediaError::Category::invalidInput, tooComplexText(name));
        }
    }

    ~MediaInput() = default;
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    [[nodiscard]] AVFormatContext* get() const { return format_.get(); }
    // Whether the demuxer is where the open left it, before the first packet of every stream.
    [[nodiscard]] bool atStart() const { return atStart_; }

    // What this open built, stream by stream, and the blocks it read.
    [[nodiscard]] ProbedMedia measured() const {
        ProbedMedia result;
        result.blocks = blocks_;
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream& stream = *format_->streams[i];
            result.streams.push_back({stream.codecpar->codec_type, stream.codecpar->width, stream.codecpar->height,
                                      avformat_index_get_entries_count(&stream)});
        }
        return result;
    }

    // The stop of the reader reading now: every reader of a shared demuxer has its own.
    void setStop(std::shared_ptr<const std::atomic<bool>> stop) { input_.setStop(std::move(stop)); }

    void checkStop(const std::string& step) const {
        if (input_.stopRequested()) {
            throw MediaError(MediaError::Category::state, step + ": reading was stopped.");
        }
    }

    // A read that found the file other than it was checked, whatever FFmpeg made of it.
    void checkUnchanged() const {
        if (input_.changed()) throw changedError(file_.name());
    }

    // A failed read: the owner's stop, or FFmpeg's own failure.
    void check(int status, const std::string& step) {
        if (status >= 0) return;
        checkUnchanged();
        if (input_.stopped() || input_.stopRequested()) {
            throw MediaError(MediaError::Category::state, step + ": reading was stopped.");
        }
        throw MediaError::fromFFmpeg(step, status);
    }

private:
    // A stream of pictures that may carry Exif whose size neither its container nor its header
    // states is sized by its first picture, decoded here as a reader decodes (its Exif renamed,
    // its cost bounded, a stop seen between packets); then the reading starts over. A stream
    // whose first picture does not decode keeps no size, and is refused as one a player cannot
    // show.
    void sizeFromFirstPictures(const MediaReadPolicy& policy, const std::string& name) {
        AVFormatContext& format = *format_;
        std::vector<bool> wanted(format.nb_streams, false);
        bool any = false;
        for (unsigned i = 0; i < format.nb_streams; ++i) {
            const AVStream& stream = *format.streams[i];
            const AVCodecParameters& parameters = *stream.codecpar;
            wanted[i] = parameters.codec_type == AVMEDIA_TYPE_VIDEO && picturesMayCarryExif(parameters.codec_id) &&
                        (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 &&
                        (parameters.width <= 0 || parameters.height <= 0);
            any = any || wanted[i];
        }
        if (!any) return;
        const int status = decodeFirstPictures(format, wanted, policy, name, [&](unsigned stream, const AVFrame& picture) {
            AVCodecParameters& parameters = *format.streams[stream]->codecpar;
            parameters.width = picture.width;
            parameters.height = picture.height;
        });
        // Only a stop, the deadline or a changed file ends the open here; a damaged packet
        // leaves its stream unsized.
        if (status == AVERROR_EXIT) checkOpening(status, "Cannot read " + name, name);
        checkUnchanged();
        const std::int64_t start = format.start_time != AV_NOPTS_VALUE ? format.start_time : 0;
        atStart_ = avformat_seek_file(&format, -1, INT64_MIN, start, start, 0) >= 0;
    }

    void checkOpening(int status, const std::string& step, const std::string& name) {
        checkUnchanged();
        if (status >= 0) return;
        if (input_.timedOut() && !input_.stopped()) {
            throw MediaError(MediaError::Category::invalidInput, name + " takes too long to read.");
        }
        // Memory ran out while the file's own declarations were being built: its cost, not ours.
        if (status == AVERROR(ENOMEM)) throw MediaError(MediaError::Category::invalidInput, tooComplexText(name));
        check(status, step);
    }

    bool within(const ProbedMedia& bound) const {
        if (format_->nb_streams > bound.streams.size()) return false;
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream& stream = *format_->streams[i];
            const ProbedStream& limit = bound.streams[i];
            if (avformat_index_get_entries_count(&stream) > limit.indexEntries ||
                pixelsOf(stream.codecpar->width, stream.codecpar->height) > pixelsOf(limit.width, limit.height)) {
                return false;
            }
        }
        return true;
    }

    MediaSourceFile file_;  // keeps the descriptor open while FFmpeg reads it
    ReadBlocks blocks_;     // what the probe's own open read
    DescriptorInput input_;
    InputFormatPtr format_;  // closed before the reader it reads through
    bool atStart_ = true;
};

namespace {

using InputPtr = std::unique_ptr<MediaInput>;

// The isolated probe first (the header checks run in it too), and only then the open here,
// bounded by what the probe measured, of the bytes the probe read.
InputPtr openFile(const MediaSourceFile& file, const MediaReadPolicy& policy) {
    const DecodeCharge charge(policy.decodeBudgets, file.name());
    const std::optional<FileState> before = fileStateOf(file.fd());
    if (!before) throw MediaError(MediaError::Category::io, "Cannot read " + file.name() + ": " + std::strerror(errno));
    std::shared_ptr<const ProbedMedia> bound = policy.probes ? policy.probes->find(*before) : nullptr;
    if (!bound) {
        bound = std::make_shared<const ProbedMedia>(probeInChildProcess(file, policy));
        if (fileStateOf(file.fd()) != before) throw changedError(file.name());
        if (policy.probes) policy.probes->remember(*before, bound);
    }
    return std::make_unique<MediaInput>(file, policy, bound.get(), before);
}

InputPtr openFile(const std::filesystem::path& file, const MediaReadPolicy& policy) {
    return openFile(MediaSourceFile::open(file), policy);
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

// Packets one reader has been given but not yet taken may hold this much before the reader is
// let go and finds its place again by seeking: two readers far apart in the same file cost a
// seek now and then instead of memory without end.
constexpr std::size_t maximumQueuedBytes = 64ULL << 20;
constexpr std::size_t maximumQueuedPackets = 8192;

}  // namespace

// One parsed demuxer shared by every reader of a file, so that a file is opened and indexed once
// however many tracks and clips read it. Each reader follows one stream from its own place:
// packets read for one reader that another needs next are queued for that other. A reader the
// shared position has moved away from (by another's seek, or by falling too far behind) finds
// its place again by seeking back and skipping the packets it already had; its decoder sees the
// same packets, in the same order, as over a demuxer of its own. Thread-safe.
class SharedMediaInput {
public:
    struct Reader {
        int stream = 0;
        std::shared_ptr<const std::atomic<bool>> stop;
        std::deque<PacketPtr> queue;
        std::size_t queuedBytes = 0;
        // following: takes each packet of its stream; skipping: drops those up to `last`;
        // away: takes nothing until it seeks back to its place.
        enum class State { following, skipping, away } state = State::following;
        // The decoding timestamp of the last packet queued or handed out, if any since the
        // reader began or last seeked; without one, the reader starts from `resume`.
        std::optional<std::int64_t> last;
        std::int64_t resume = 0;
        bool ended = false;
    };

    // An input its open read packets from is not at its start: its first reader seeks there.
    explicit SharedMediaInput(InputPtr input) : input_(std::move(input)), atStart_(input_->atStart()) {}

    // A reader of the first stream of `type`, starting at the stream's beginning; null when the
    // file has no such stream. `stream` receives the stream, which lives as long as this input.
    // `prepare` runs first, under the lock (reading may update a stream's parameters), and a
    // failure in it leaves no reader.
    Reader* attach(AVMediaType type, std::shared_ptr<const std::atomic<bool>> stop, const AVStream*& stream,
                   const std::function<void(const AVStream&)>& prepare) {
        const std::lock_guard guard(lock_);
        stream = firstStream(*input_->get(), type);
        if (stream == nullptr) return nullptr;
        prepare(*stream);
        auto reader = std::make_unique<Reader>();
        reader->stream = stream->index;
        reader->stop = std::move(stop);
        reader->resume = startOf(*stream);
        // Nothing read since the file was opened or rewound: the reader is at its beginning.
        reader->state = atStart_ ? Reader::State::following : Reader::State::away;
        readers_.push_back(std::move(reader));
        return readers_.back().get();
    }

    void detach(Reader* reader) {
        const std::lock_guard guard(lock_);
        std::erase_if(readers_, [&](const std::unique_ptr<Reader>& entry) { return entry.get() == reader; });
    }

    // The reader's next packet into `packet`; false at the end of its stream.
    bool read(Reader& reader, AVPacket* packet) {
        const std::lock_guard guard(lock_);
        input_->setStop(reader.stop);
        // Queued packets too: a stopped reader ends at once, whatever others read for it.
        input_->checkStop("Cannot read the file");
        while (true) {
            if (!reader.queue.empty()) {
                PacketPtr front = std::move(reader.queue.front());
                reader.queue.pop_front();
                reader.queuedBytes -= static_cast<std::size_t>(front->size);
                av_packet_move_ref(packet, front.get());
                return true;
            }
            if (reader.state == Reader::State::away) {
                returnTo(reader);
            } else if (reader.ended) {
                return false;
            }
            // The file may lie in FFmpeg's buffer already, where no read callback would see a stop.
            input_->checkStop("Cannot read the file");
            const int status = av_read_frame(input_->get(), packet);
            atStart_ = false;
            // A demuxer may take the refused read for the end of the file.
            input_->checkUnchanged();
            if (status == AVERROR_EOF || status == AVERROR(EIO)) {
                for (const auto& entry : readers_) {
                    if (entry->state != Reader::State::away) entry->ended = true;
                }
                continue;
            }
            input_->check(status, "Cannot read the file");
            if (dispatch(reader, packet)) return true;
        }
    }

    // Moves the reader to the key frame at or before `seconds` of its stream.
    void seek(Reader& reader, double seconds) {
        const std::lock_guard guard(lock_);
        input_->setStop(reader.stop);
        const AVStream& stream = *input_->get()->streams[reader.stream];
        clear(reader);
        reader.last.reset();
        reader.resume = timestampOf(std::max(seconds, 0.0), stream);
        moveTo(reader);
    }

private:
    static std::int64_t startOf(const AVStream& stream) {
        return stream.start_time != AV_NOPTS_VALUE && stream.start_time > 0 ? stream.start_time : 0;
    }

    static void clear(Reader& reader) {
        reader.queue.clear();
        reader.queuedBytes = 0;
        reader.ended = false;
    }

    // Hands `packet` to the readers of its stream; true when it is the caller's own, left in
    // `packet`, else the packet is queued or dropped and `packet` emptied.
    bool dispatch(Reader& caller, AVPacket* packet) {
        const std::int64_t order = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        bool forCaller = false;
        for (const auto& entry : readers_) {
            Reader& reader = *entry;
            if (reader.stream != packet->stream_index) continue;
            if (reader.state == Reader::State::skipping) {
                if (order != AV_NOPTS_VALUE && reader.last && order <= *reader.last) continue;
                reader.state = Reader::State::following;
            }
            if (reader.state != Reader::State::following) continue;
            if (&reader == &caller && reader.queue.empty()) {
                if (order != AV_NOPTS_VALUE) reader.last = order;
                forCaller = true;
                continue;
            }
            if (reader.queuedBytes + static_cast<std::size_t>(packet->size) > maximumQueuedBytes ||
                reader.queue.size() >= maximumQueuedPackets) {
                // What is queued stays valid; from its last packet on, the reader reads again later.
                reader.state = Reader::State::away;
                continue;
            }
            if (order != AV_NOPTS_VALUE) reader.last = order;
            PacketPtr copy(av_packet_clone(packet));
            if (!copy) throw MediaError(MediaError::Category::codec, "Cannot allocate a packet.");
            reader.queuedBytes += static_cast<std::size_t>(copy->size);
            reader.queue.push_back(std::move(copy));
        }
        if (!forCaller) av_packet_unref(packet);
        return forCaller;
    }

    // A reader the shared position left seeks back to where it was.
    void returnTo(Reader& reader) {
        clear(reader);
        moveTo(reader);
    }

    // Seeks for `reader` (to just after its last packet, or else to its resume point) and sets
    // every other reader to pick up its own packets from there when it can.
    void moveTo(Reader& reader) {
        AVFormatContext* format = input_->get();
        const AVStream& stream = *format->streams[reader.stream];
        const std::int64_t target = reader.last.value_or(reader.resume);
        // Backward: the key frame at or before the target, from which decoding reaches it.
        if (av_seek_frame(format, reader.stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(format, reader.stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        }
        const bool toStart = !reader.last && reader.resume <= startOf(stream);
        atStart_ = toStart;
        reader.state = reader.last ? Reader::State::skipping : Reader::State::following;
        reader.ended = false;
        for (const auto& entry : readers_) {
            Reader& other = *entry;
            if (&other == &reader || other.state == Reader::State::away) continue;
            const AVStream& otherStream = *format->streams[other.stream];
            if (other.last) {
                // Packets after its last one come after the seek only when that one lies at or
                // after the target; else it would miss some and seeks back itself later.
                const bool behind = av_compare_ts(*other.last, otherStream.time_base, target, stream.time_base) < 0;
                other.state = behind ? Reader::State::away : Reader::State::skipping;
            } else {
                other.state = toStart && other.resume <= startOf(otherStream) ? Reader::State::following
                                                                              : Reader::State::away;
            }
            if (other.state != Reader::State::away) other.ended = false;
        }
    }

    std::mutex lock_;
    InputPtr input_;                               // guarded by lock_
    std::vector<std::unique_ptr<Reader>> readers_;  // guarded by lock_
    bool atStart_ = true;                          // guarded by lock_
};

namespace {

using SharedInputPtr = std::shared_ptr<SharedMediaInput>;

// Reads packets of one stream and hands out its decoded frames in order.
class StreamDecoder {
public:
    // Throws MediaError naming `file` when the input has no stream of `type`.
    StreamDecoder(SharedInputPtr input, AVMediaType type, const MediaReadPolicy& policy, int threads,
                  const std::filesystem::path& file)
        : input_(std::move(input)), packet_(av_packet_alloc()), name_(file.filename().string()),
          budgets_(policy.decodeBudgets) {
        if (type == AVMEDIA_TYPE_VIDEO) pictureTimeLimit_ = policy.pictureTimeLimit;
        if (!packet_) throw MediaError(MediaError::Category::codec, "Cannot allocate a packet.");
        reader_ = input_->attach(type, policy.stop, stream_, [&](const AVStream& stream) {
            codec_ = openDecoder(stream, threads, policy.maximumPixels);
        });
        if (reader_ == nullptr) {
            throw MediaError(MediaError::Category::invalidInput,
                             file.filename().string() + (type == AVMEDIA_TYPE_VIDEO ? " has no video track." : " has no audio track."));
        }
    }

    ~StreamDecoder() { input_->detach(reader_); }
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    [[nodiscard]] const AVStream& stream() const { return *stream_; }
    [[nodiscard]] const AVCodecContext& codec() const { return *codec_; }

    // The next frame, or null at the end of the stream.
    FramePtr next() {
        const DecodeCharge charge(budgets_, name_);
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            throw MediaError(MediaError::Category::codec, "Cannot allocate a frame.");
        }
        // No decoder can be interrupted inside a packet, so what one packet may cost is bounded
        // before it is sent, and a picture that still takes too long ends the reading after it.
        const auto started = std::chrono::steady_clock::now();
        while (true) {
            // Between pictures too: one packet may hold several, and a decoder may hold some back.
            if (reader_->stop && reader_->stop->load()) {
                throw MediaError(MediaError::Category::state, "Cannot decode the track: reading was stopped.");
            }
            if (pictureTimeLimit_ && std::chrono::steady_clock::now() - started >= *pictureTimeLimit_) {
                throw MediaError(MediaError::Category::invalidInput, name_ + " takes too long to decode.");
            }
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
            if (!input_->read(*reader_, packet_.get())) {
                drained_ = true;
                check(avcodec_send_packet(codec_.get(), nullptr), "Cannot finish decoding");
                continue;
            }
            try {
                boundPicturePacket(codec_->codec_id, *packet_, name_);
            } catch (...) {
                av_packet_unref(packet_.get());
                throw;
            }
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                check(sent, "Cannot decode the track");
            }
        }
    }

    void seek(double seconds) {
        input_->seek(*reader_, seconds);
        avcodec_flush_buffers(codec_.get());
        drained_ = false;
    }

    [[nodiscard]] double secondsOfFrame(const AVFrame& frame) const {
        const std::int64_t timestamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
        return timestamp == AV_NOPTS_VALUE ? 0.0 : secondsOf(timestamp, *stream_);
    }

private:
    SharedInputPtr input_;
    SharedMediaInput::Reader* reader_ = nullptr;
    const AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    PacketPtr packet_;
    std::string name_;
    std::optional<std::chrono::steady_clock::duration> pictureTimeLimit_;
    DecodeBudgets budgets_;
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
        // As a player sizes it: the coded size through the matrix, rounded to whole pixels.
        const auto& [a, b, c, d, tx, ty] = description.preferredTransform;
        const double width = description.naturalWidth;
        const double height = description.naturalHeight;
        const double shownWidth = std::round(std::abs(a * width + c * height));
        const double shownHeight = std::round(std::abs(b * width + d * height));
        const auto side = [](double value) { return value >= 1 && value <= maximumDisplayedSide; };
        if (!side(shownWidth) || !side(shownHeight)) {
            const auto whole = [](double value) { return std::to_string(static_cast<long long>(value)); };
            throw MediaError(MediaError::Category::invalidInput,
                             file.filename().string() + " is shown at " + whole(shownWidth) + "×" + whole(shownHeight) +
                                 " pixels, outside 1 to 16384 a side, and cannot be read.");
        }
        if (video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0) {
            description.nominalFrameRate = av_q2d(video->avg_frame_rate);
        }
    }
    if (const AVStream* audio = firstStream(context, AVMEDIA_TYPE_AUDIO)) {
        // Every channel of the track a sound layer hears goes through the mixer's resampler; a
        // track of more than it takes would otherwise be refused only when an export reaches it.
        if (const int channels = audio->codecpar->ch_layout.nb_channels; channels > AudioResampler::maximumInputChannels) {
            throw MediaError(MediaError::Category::invalidInput,
                             file.filename().string() + " has " + std::to_string(channels) +
                                 " audio channels, more than the " + std::to_string(AudioResampler::maximumInputChannels) +
                                 " a sound can be mixed from, and cannot be read.");
        }
        description.hasAudio = true;
    }
    return description;
}

// Decodes the first picture of every video stream (and so of a still image), as the export
// will, so that a picture whose decode costs more than the probe's bounds kills the probe, not
// the application. A stream whose first picture cannot be decoded is left to the reader that
// needs it, which reports its own error; only the cost is checked here.
void decodeFirstPictures(const MediaInput& input, const MediaReadPolicy& policy, const std::string& name) {
    AVFormatContext& format = *input.get();
    std::vector<bool> wanted(format.nb_streams, false);
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        wanted[i] = stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
    }
    static_cast<void>(decodeFirstPictures(format, wanted, policy, name, nullptr));
}

}  // namespace

MediaFileDescription MediaFileReader::describe(const std::filesystem::path& file, const MediaReadPolicy& policy) {
    return describe(MediaSourceFile::open(file), policy);
}

MediaFileDescription MediaFileReader::describe(const MediaSourceFile& file, const MediaReadPolicy& policy) {
    return describeInput(*openFile(file, policy), file.path());
}

ProbedMedia measureInThisProcess(const MediaSourceFile& file, const MediaReadPolicy& policy) {
    // The header checks walk what the file declares, which may be millions of elements: here
    // they run under the probe's bounds, and a stop kills them with it.
    checkSampleTables(file.fd(), file.name(), policy.maximumIndexEntries);
    checkPictureHeader(file.fd(), file.name(), policy.maximumPixels);
    const MediaInput input(file, policy, nullptr);
    // Describing may refuse what a player cannot show; such a file need not be opened again.
    static_cast<void>(describeInput(input, file.path()));
    ProbedMedia measured = input.measured();
    decodeFirstPictures(input, policy, file.name());
    return measured;
}

std::uint64_t MediaFileReader::filesOpened() { return filesOpenedCount.load(std::memory_order_relaxed); }

struct OpenedMediaFile::Impl {
    std::filesystem::path path;
    MediaFileDescription description;
    std::shared_ptr<SharedMediaInput> input;  // every reader of the file reads through it
};

OpenedMediaFile::OpenedMediaFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OpenedMediaFile::~OpenedMediaFile() = default;

std::shared_ptr<OpenedMediaFile> OpenedMediaFile::open(const std::filesystem::path& file, const MediaReadPolicy& policy) {
    return open(MediaSourceFile::open(file), policy);
}

std::shared_ptr<OpenedMediaFile> OpenedMediaFile::open(const MediaSourceFile& file, const MediaReadPolicy& policy) {
    auto impl = std::make_unique<Impl>();
    impl->path = file.path();
    InputPtr input = openFile(file, policy);
    impl->description = describeInput(*input, file.path());
    impl->input = std::make_shared<SharedMediaInput>(std::move(input));
    return std::make_shared<OpenedMediaFile>(std::move(impl));
}

std::shared_ptr<OpenedMediaFile> OpenedMediaFile::underName(std::filesystem::path path) const {
    auto impl = std::make_unique<Impl>(*impl_);
    impl->path = std::move(path);
    return std::make_shared<OpenedMediaFile>(std::move(impl));
}

bool OpenedMediaFile::sharesDemuxerWith(const OpenedMediaFile& other) const { return impl_->input == other.impl_->input; }

const std::filesystem::path& OpenedMediaFile::path() const { return impl_->path; }
const MediaFileDescription& OpenedMediaFile::description() const { return impl_->description; }

// ---------------------------------------------------------------------------------------------

struct VideoFrameSource::Impl {
    std::string name;  // the file's, for errors that do not name it yet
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

    // The picture shown at `seconds`, as VideoFrameSource::frameAt.
    PixelBuffer frameAt(double seconds);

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
    : VideoFrameSource(std::make_shared<SharedMediaInput>(openFile(file, policy)), file, policy) {}

VideoFrameSource::VideoFrameSource(const MediaSourceFile& file, const MediaReadPolicy& policy)
    : VideoFrameSource(std::make_shared<SharedMediaInput>(openFile(file, policy)), file.path(), policy) {}

VideoFrameSource::VideoFrameSource(const OpenedMediaFile& file, const MediaReadPolicy& policy)
    : VideoFrameSource(file.impl_->input, file.path(), policy) {}

VideoFrameSource::VideoFrameSource(std::shared_ptr<SharedMediaInput> input, const std::filesystem::path& file,
                                   const MediaReadPolicy& policy)
    : impl_(std::make_unique<Impl>()) {
    impl_->name = file.filename().string();
    // Two decoding threads keep a 1080p source ahead of the compositor without crowding the
    // encoder, which runs its own threads.
    try {
        impl_->decoder = std::make_unique<StreamDecoder>(std::move(input), AVMEDIA_TYPE_VIDEO, policy, 2, file);
    } catch (const MediaError& error) {
        throw error.naming(impl_->name);
    }
    // The decoder's own copy of the stream's parameters, which other readers' reads leave alone.
    const int width = std::max(1, impl_->decoder->codec().width);
    const int height = std::max(1, impl_->decoder->codec().height);
    impl_->pool = std::make_unique<PixelBufferPool>(width, height, 4);
}

VideoFrameSource::~VideoFrameSource() = default;

int VideoFrameSource::width() const { return impl_->pool->width(); }
int VideoFrameSource::height() const { return impl_->pool->height(); }

PixelBuffer VideoFrameSource::frameAt(double seconds) {
    try {
        return impl_->frameAt(seconds);
    } catch (const MediaError& error) {
        throw error.naming(impl_->name);
    }
}

PixelBuffer VideoFrameSource::Impl::frameAt(double seconds) {
    Impl& impl = *this;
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

// The most 48 kHz frames one piece of a decoded frame becomes. A track of a few samples a second
// would otherwise turn one frame of its samples (a WAV's 4,096) into hours of output held at
// once: gigabytes from a file of kilobytes.
constexpr std::int64_t maximumConvertedFrames = 1 << 16;

}  // namespace

struct AudioSampleSource::Impl {
    std::string name;  // the file's, for errors that do not name it yet
    std::unique_ptr<StreamDecoder> decoder;
    std::optional<AudioResampler> resampler;
    std::deque<float> buffered;   // interleaved stereo at 48 kHz, starting at `position`
    std::int64_t position = 0;    // output frame (at 48 kHz, from the file's time 0) of buffered.front()
    std::int64_t nextOutput = 0;  // output frame the caller reads next
    bool started = false;
    bool ended = false;
    std::vector<std::uint8_t> contiguous;
    FramePtr frame;         // the decoded frame being converted, a piece at a time
    int converted = 0;      // its samples converted so far
    PcmFormat format;       // its format

    // Converts one more piece of the track into `buffered`; false at the end of the track.
    bool decodeMore() {
        if (!frame && !decodeFrame()) {
            return false;
        }
        const double outputPerSample = AudioResampler::outputSampleRate / format.sampleRate;
        if (buffered.empty() && static_cast<double>(frame->nb_samples) * outputPerSample > maximumConvertedFrames) {
            // After a seek what is wanted may lie hours into one long frame: its samples before
            // that are passed over rather than converted to be dropped, and the resampler starts
            // afresh a little ahead of it (a second, or 64 samples, for its filter to settle).
            // Frames of ordinary tracks are converted whole, as they always were.
            const double lead = std::max<double>(AudioResampler::outputSampleRate, 64 * outputPerSample);
            const double passable = std::floor((static_cast<double>(nextOutput - position) - lead) / outputPerSample);
            if (passable >= 1) {
                const int passed = static_cast<int>(std::min<double>(passable, frame->nb_samples - converted));
                converted += passed;
                position += std::llround(passed * outputPerSample);
                resampler.emplace(format);
            }
        }
        const auto perPiece = static_cast<int>(
            std::clamp(std::floor(static_cast<double>(maximumConvertedFrames) / outputPerSample), 1.0, static_cast<double>(INT_MAX)));
        const int count = std::min(frame->nb_samples - converted, perPiece);
        if (count <= 0) {
            frame.reset();
            return true;
        }
        const std::size_t sampleBytes = format.bytesPerSample() * (format.interleaved ? format.channels : 1);
        const std::size_t planeBytes = static_cast<std::size_t>(count) * sampleBytes;
        const std::size_t skipped = static_cast<std::size_t>(converted) * sampleBytes;
        contiguous.resize(planeBytes * (format.interleaved ? 1 : static_cast<std::size_t>(format.channels)));
        if (format.interleaved) {
            std::memcpy(contiguous.data(), frame->extended_data[0] + skipped, planeBytes);
        } else {
            for (int channel = 0; channel < format.channels; ++channel) {
                std::memcpy(contiguous.data() + static_cast<std::size_t>(channel) * planeBytes,
                            frame->extended_data[channel] + skipped, planeBytes);
            }
        }
        const std::vector<float> output = resampler->convert(contiguous, count);
        buffered.insert(buffered.end(), output.begin(), output.end());
        converted += count;
        if (converted >= frame->nb_samples) {
            frame.reset();
        }
        return true;
    }

    // The next `frames` frames, as AudioSampleSource::read.
    std::vector<float> read(std::int64_t frames);

    // Decodes the next frame of the track into `frame`; false at its end.
    bool decodeFrame() {
        FramePtr next = decoder->next();
        if (!next) {
            ended = true;
            return false;
        }
        const std::optional<PcmFormat> pcm =
            pcmFormatOf(static_cast<AVSampleFormat>(next->format), next->sample_rate, next->ch_layout.nb_channels);
        if (!pcm) {
            throw MediaError(MediaError::Category::codec, "The audio track's sample format is not supported.");
        }
        if (!resampler || !(resampler->inputFormat() == *pcm)) {
            resampler.emplace(*pcm);
        }
        if (!started) {
            started = true;
            position = static_cast<std::int64_t>(
                std::llround(decoder->secondsOfFrame(*next) * AudioResampler::outputSampleRate));
        }
        format = *pcm;
        frame = std::move(next);
        converted = 0;
        return true;
    }
};

AudioSampleSource::AudioSampleSource(const std::filesystem::path& file, double startSeconds,
                                     const MediaReadPolicy& policy)
    : AudioSampleSource(std::make_shared<SharedMediaInput>(openFile(file, policy)), file, startSeconds, policy) {}

AudioSampleSource::AudioSampleSource(const OpenedMediaFile& file, double startSeconds, const MediaReadPolicy& policy)
    : AudioSampleSource(file.impl_->input, file.path(), startSeconds, policy) {}

AudioSampleSource::AudioSampleSource(std::shared_ptr<SharedMediaInput> input, const std::filesystem::path& file,
                                     double startSeconds, const MediaReadPolicy& policy)
    : impl_(std::make_unique<Impl>()) {
    impl_->name = file.filename().string();
    try {
        impl_->decoder = std::make_unique<StreamDecoder>(std::move(input), AVMEDIA_TYPE_AUDIO, policy, 1, file);
        impl_->nextOutput =
            static_cast<std::int64_t>(std::llround(std::max(startSeconds, 0.0) * AudioResampler::outputSampleRate));
        if (startSeconds > 0) {
            impl_->decoder->seek(startSeconds);
        }
    } catch (const MediaError& error) {
        throw error.naming(impl_->name);
    }
}

AudioSampleSource::~AudioSampleSource() = default;

std::vector<float> AudioSampleSource::read(std::int64_t frames) {
    try {
        return impl_->read(frames);
    } catch (const MediaError& error) {
        throw error.naming(impl_->name);
    }
}

std::vector<float> AudioSampleSource::Impl::read(std::int64_t frames) {
    Impl& impl = *this;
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
