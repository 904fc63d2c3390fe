#pragma once

#include "Platform/Media/PcmFormat.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct SwrContext;

namespace zentavo::platform {

// Converts one track's PCM to 48 kHz interleaved stereo 32-bit float. The resampler keeps its
// filter history from one call to the next and is never flushed, so consecutive blocks of a
// track join without clicks; a track keeps one resampler for as long as its format holds.
//
// Channels are routed at unity gain: a mono source feeds both outputs unchanged (no -3 dB pan
// law), stereo passes through, and further channels beyond the first two are left out.
class AudioResampler {
public:
    static constexpr int outputSampleRate = 48000;
    static constexpr int outputChannels = 2;
    // libswresample's own limit on channels per side: a track of more cannot be mixed.
    static constexpr int maximumInputChannels = 64;

    // Throws MediaError (invalidInput) for a format with no channels, too many channels or a rate
    // that is not positive, and (codec) when libswresample cannot be set up for it.
    explicit AudioResampler(const PcmFormat& input);
    ~AudioResampler();
    AudioResampler(AudioResampler&&) noexcept;
    AudioResampler& operator=(AudioResampler&&) noexcept;

    [[nodiscard]] const PcmFormat& inputFormat() const { return input_; }

    // Converts `frames` frames laid out as inputFormat() describes. Throws MediaError
    // (invalidInput) when `data` is shorter than that, (codec) when the conversion fails.
    // May return fewer or more frames than the input holds while the filter fills. What the
    // conversion holds meanwhile is bounded by a small window of output, whatever the rates and
    // the number of channels; the result itself is what the input becomes.
    [[nodiscard]] std::vector<float> convert(std::span<const std::uint8_t> data, std::int64_t frames);

private:
    struct SwrFree {
        void operator()(SwrContext* context) const;
    };

    PcmFormat input_;
    std::unique_ptr<SwrContext, SwrFree> context_;
};

}  // namespace zentavo::platform
