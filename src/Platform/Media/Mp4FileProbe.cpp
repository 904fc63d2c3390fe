#include "Platform/Media/Mp4FileProbe.h"

#include "Foundation/Files/FileError.h"
#include "Foundation/Files/RegularFile.h"
#include "Platform/Media/DescriptorInput.h"
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/MediaError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
}

#include <memory>

namespace zentavo::platform {
namespace {


// Enough to get past encoder delay and a late-starting track without reading a long file.
constexpr int maximumProbePackets = 4000;

MediaError ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    const bool fileSystem = code == AVERROR(ENOENT) || code == AVERROR(EACCES) || code == AVERROR(EISDIR) ||
                            code == AVERROR(EIO) || code == AVERROR(ENOTDIR);
    return {fileSystem ? MediaError::Category::io : MediaError::Category::invalidInput, text};
}

RationalTime timeIn(std::int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE || base.num <= 0 || base.den <= 0) {
        return RationalTime::invalid();
    }
    if (base.num == 1) {
        return RationalTime::make(value, base.den);
    }
    return RationalTime::make(value, base.den).multipliedBy(base.num);
}

bool parametersUsable(const AVCodecParameters& parameters) {
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
        return parameters.width > 0 && parameters.height > 0;
    }
    return parameters.sample_rate > 0 && parameters.ch_layout.nb_channels > 0;
}

CodecContextPtr openDecoder(const AVStream& stream) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (codec == nullptr) {
        return nullptr;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream.codecpar) < 0) {
        return nullptr;
    }
    context->thread_count = 1;
    context->pkt_timebase = stream.time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

InspectedTrack describe(const AVStream& stream) {
    InspectedTrack track;
    track.streamIndex = stream.index;
    const AVCodecParameters& parameters = *stream.codecpar;
    track.isPlayable = avcodec_find_decoder(parameters.codec_id) != nullptr && parametersUsable(parameters);
    track.isDecodable = track.isPlayable && openDecoder(stream) != nullptr;
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO) {
        track.naturalWidth = parameters.width;
        track.naturalHeight = parameters.height;
        std::size_t size = 0;
        const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
        if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
            // The matrix is stored as in the file's track header: 16.16 fixed point, row-major
            // a b u / c d v / tx ty w.
            track.preferredTransform = {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0,
                                        matrix[4] / 65536.0, matrix[6] / 65536.0, matrix[7] / 65536.0};
        }
    }
    track.codecTag = parameters.codec_tag;
    if (parameters.codec_type == AVMEDIA_TYPE_VIDEO && stream.avg_frame_rate.num > 0 && stream.avg_frame_rate.den > 0) {
        track.nominalFrameRate = av_q2d(stream.avg_frame_rate);
    }
    track.start = timeIn(stream.start_time, stream.time_base);
    track.duration = timeIn(stream.duration, stream.time_base);
    return track;
}

// Decodes the first frame of each probed track. A track whose decoder rejects its data, or
// that ends without a single frame, is not decodable. Also reports whether the audio track's
// first packet had its encoder priming trimmed by the file's edit list.
struct ProbeResult {
    bool videoDecoded = false;
    bool audioDecoded = false;
    bool audioPrimingTrimmed = false;
};

class FirstFrameProbe {
public:
    explicit FirstFrameProbe(const AVStream* stream) : stream_(stream), decoder_(stream ? openDecoder(*stream) : nullptr) {}

    [[nodiscard]] bool waiting() const { return decoder_ != nullptr && !finished_; }
    [[nodiscard]] bool decoded() const { return decoded_; }
    [[nodiscard]] int index() const { return stream_ ? stream_->index : -1; }

    void feed(const AVPacket* packet) {
        if (!waiting()) {
            return;
        }
        if (avcodec_send_packet(decoder_.get(), packet) < 0) {
            finished_ = true;  // rejected data: not decodable
            return;
        }
        FramePtr frame(av_frame_alloc());
        const int result = avcodec_receive_frame(decoder_.get(), frame.get());
        if (result == 0) {
            decoded_ = true;
            finished_ = true;
        } else if (result != AVERROR(EAGAIN)) {
            finished_ = true;
        }
    }

private:
    const AVStream* stream_;
    CodecContextPtr decoder_;
    bool finished_ = false;
    bool decoded_ = false;
};

ProbeResult probe(AVFormatContext* format, const AVStream* video, const AVStream* audio) {
    ProbeResult result;
    FirstFrameProbe videoProbe(video);
    FirstFrameProbe audioProbe(audio);
    bool sawFirstAudioPacket = false;
    PacketPtr packet(av_packet_alloc());
    for (int count = 0; count < maximumProbePackets && (videoProbe.waiting() || audioProbe.waiting()); ++count) {
        if (av_read_frame(format, packet.get()) < 0) {
            videoProbe.feed(nullptr);  // drain what the decoders hold
            audioProbe.feed(nullptr);
            break;
        }
        if (packet->stream_index == audioProbe.index() && !sawFirstAudioPacket) {
            sawFirstAudioPacket = true;
            std::size_t size = 0;
            result.audioPrimingTrimmed = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size) != nullptr;
        }
        if (packet->stream_index == videoProbe.index()) {
            videoProbe.feed(packet.get());
        } else if (packet->stream_index == audioProbe.index()) {
            audioProbe.feed(packet.get());
        }
        av_packet_unref(packet.get());
    }
    // Hitting the packet limit without an error is not a fault of the file.
    result.videoDecoded = videoProbe.decoded() || (video && videoProbe.waiting());
    result.audioDecoded = audioProbe.decoded() || (audio && audioProbe.waiting());
    return result;
}

}  // namespace

InspectedAsset Mp4FileProbe::inspect(const std::filesystem::path& file) {
    // The file is opened here, as a file: its name is never handed to FFmpeg, which would take
    // "http://…" or any first component with a colon for an address.
    std::shared_ptr<const UniqueFd> fd;
    try {
        fd = std::make_shared<const UniqueFd>(openRegularFile(file));
    } catch (const FileError& error) {
        throw MediaError(MediaError::Category::io, error.description());
    }
    DescriptorInput input(fd);
    InputFormatPtr format;
    // Only the MP4 family is read: any other container is not a finished recording.
    const AVInputFormat* mp4 = av_find_input_format("mp4");
    if (const int code = input.openDemuxer(mp4, nullptr, format); code < 0) {
        throw ffmpegError(code);
    }
    if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0) {
        throw ffmpegError(code);
    }

    InspectedAsset asset;
    asset.duration = format->duration == AV_NOPTS_VALUE ? RationalTime::invalid()
                                                         : RationalTime::make(format->duration, AV_TIME_BASE);
    const AVStream* firstVideo = nullptr;
    const AVStream* firstAudio = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            continue;
        }
        const auto type = stream->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        const InspectedTrack track = describe(*stream);
        asset.isPlayable = asset.isPlayable || track.isPlayable;
        if (type == AVMEDIA_TYPE_VIDEO) {
            asset.videoTracks.push_back(track);
            firstVideo = firstVideo ? firstVideo : stream;
        } else {
            asset.audioTracks.push_back(track);
            firstAudio = firstAudio ? firstAudio : stream;
        }
    }

    const ProbeResult probed = probe(format.get(), firstVideo, firstAudio);
    if (firstVideo) {
        asset.videoTracks.front().isDecodable = asset.videoTracks.front().isDecodable && probed.videoDecoded;
    }
    if (firstAudio) {
        auto& track = asset.audioTracks.front();
        track.isDecodable = track.isDecodable && probed.audioDecoded;
        // Without an edit list that trims it, the encoder's priming (1024 samples for AAC
        // unless the stream says otherwise) is still at the front of the track; players skip
        // it, so the audible range starts after it.
        const AVCodecParameters& parameters = *firstAudio->codecpar;
        if (parameters.codec_id == AV_CODEC_ID_AAC && !probed.audioPrimingTrimmed && parameters.sample_rate > 0 &&
            track.start.isNumeric() && track.duration.isNumeric()) {
            const int priming = parameters.initial_padding > 0 ? parameters.initial_padding : 1024;
            const auto primingTime = RationalTime::make(priming, parameters.sample_rate);
            track.start = track.start + primingTime;
            track.duration = track.duration - primingTime;
        }
    }
    return asset;
}

}  // namespace zentavo::platform
