/*
 * Shell helpers and small value types that let tests make media clips and measure what comes back.
 * Clips are written through the ffmpeg command or, for PCM headers, byte by byte. Results are read
 * the opposite way: ffmpeg decodes one picture or the whole soundtrack to raw bytes on its
 * standard output, and these become pixels or samples. Colours are compared within a tolerance and
 * sound by its level, since lossy codecs do not give exact values back. The last helpers shorten
 * the building of plan times and unanimated values.
 */
#pragma once

// Small source clips made with the ffmpeg command, and readers for what an export wrote.

#include "Platform/Media/MediaProbe.h"
#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zentavo::render::testing {

// mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable string. An
// empty path means the folder could not be made.
inline std::filesystem::path makeTemporaryFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    const char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

// Runs ffmpeg with `arguments`, writing `file`; true when the file exists afterwards.
inline bool makeWithFFmpeg(const std::string& arguments, const std::filesystem::path& file) {
    // The path is wrapped in single quotes for the shell, so it must not contain one itself. With
    // -y an older file is overwritten without a question, and -nostdin keeps ffmpeg off the
    // terminal.
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -y " + arguments + " '" + file.string() + "'";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(file);
}

// Writes a WAV of integer PCM holding `frames` frames of silence, of any channel count, rate
// and sample width the header can state (some no ffmpeg filter makes).
inline void writePcmWav(const std::filesystem::path& file, int channels, int rate, int bitsPerSample, int frames) {
    // Bytes for one sample of every channel: 2 channels of 16 bits give 4, so 100 frames make 400
    // data bytes.
    const auto blockAlign = static_cast<std::uint32_t>(channels * bitsPerSample / 8);
    const std::uint32_t dataBytes = blockAlign * static_cast<std::uint32_t>(frames);
    std::string bytes;
    const auto little = [&](std::uint32_t value, int size) {
        // RIFF numbers are stored with the least significant byte first, whatever the byte order
        // of the machine.
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    bytes += "RIFF";
    // The RIFF size leaves out its own 8 leading bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36.
    little(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    little(16, 4);
    little(1, 2);
    little(static_cast<std::uint32_t>(channels), 2);
    little(static_cast<std::uint32_t>(rate), 4);
    little(static_cast<std::uint32_t>(rate) * blockAlign, 4);
    little(blockAlign, 2);
    little(static_cast<std::uint32_t>(bitsPerSample), 2);
    bytes += "data";
    little(dataBytes, 4);
    bytes.append(dataBytes, '\0');
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

// GoogleTest prints values through this operator, so a failed colour check shows its three
// channels.
inline std::ostream& operator<<(std::ostream& stream, const Rgb& colour) {
    return stream << "rgb(" << colour.red << ", " << colour.green << ", " << colour.blue << ")";
}

// Decodes video frame `index` of a file as packed RGB.
class DecodedFrame {
public:
    DecodedFrame(const std::filesystem::path& file, int index, int width, int height) : width_(width) {
        // The comma inside eq() needs a backslash, or ffmpeg would take it as the start of another
        // filter.
        const std::string command = "ffmpeg -nostdin -v error -i '" + file.string() + "' -vf 'select=eq(n\\," +
                                    std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
        const std::string bytes = zentavo::testing::runCommand(command);
        pixels_.assign(bytes.begin(), bytes.end());
        // An index past the last frame yields no bytes, and a different picture size yields
        // another count. At 320 by 180 exactly 172,800 bytes are expected.
        complete_ = pixels_.size() == static_cast<std::size_t>(width) * height * 3;
    }

    [[nodiscard]] bool complete() const { return complete_; }
    // Nothing is checked against the buffer here, so callers assert complete() first and stay
    // inside the picture. In a 320-wide frame, (300, 45) starts at byte (45 * 320 + 300) * 3 =
    // 44,100.
    [[nodiscard]] Rgb at(int x, int y) const {
        const auto offset = (static_cast<std::size_t>(y) * width_ + x) * 3;
        // Plain char may be signed, and a full channel of 255 would then read as -1 without the
        // cast.
        return {static_cast<unsigned char>(pixels_[offset]), static_cast<unsigned char>(pixels_[offset + 1]),
                static_cast<unsigned char>(pixels_[offset + 2])};
    }

private:
    int width_;
    std::vector<char> pixels_;
    bool complete_ = false;
};

// The tolerance applies to each channel on its own, not to their sum.
inline bool near(const Rgb& actual, const Rgb& expected, int tolerance = 24) {
    return std::abs(actual.red - expected.red) <= tolerance && std::abs(actual.green - expected.green) <= tolerance &&
           std::abs(actual.blue - expected.blue) <= tolerance;
}

// EXPECT_PRED2 calls its predicate with exactly two arguments, so the default tolerance has to be
// bound here.
inline bool looksLike(const Rgb& actual, const Rgb& expected) { return near(actual, expected); }

// The left channel of a file's decoded audio, at 48 kHz.
inline std::vector<float> decodedAudio(const std::filesystem::path& file) {
    // Asking for two channels fixes the layout: left samples sit at even positions whatever the
    // file's own channel count.
    const std::string bytes = zentavo::testing::runCommand(
        "ffmpeg -nostdin -v error -i '" + file.string() + "' -vn -ac 2 -ar 48000 -f f32le -");
    std::vector<float> interleaved(bytes.size() / sizeof(float));
    std::memcpy(interleaved.data(), bytes.data(), interleaved.size() * sizeof(float));
    std::vector<float> left;
    for (std::size_t i = 0; i < interleaved.size(); i += 2) left.push_back(interleaved[i]);
    return left;
}

// Root mean square of [fromSeconds, toSeconds).
inline double rms(const std::vector<float>& samples, double fromSeconds, double toSeconds) {
    // Seconds become sample indexes at the 48 kHz of decodedAudio, so 0.6 s is sample 28,800. The
    // end is cut to the samples present, and a range left empty gives 0.
    const auto from = static_cast<std::size_t>(fromSeconds * 48000);
    const auto to = std::min(samples.size(), static_cast<std::size_t>(toSeconds * 48000));
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

inline RenderTime seconds(double value) { return RenderTime::fromSeconds(value); }

inline RenderScalarAnimation constant(double value) { return {value, {}}; }

inline RenderTransformAnimation still() {
    return {constant(0), constant(0), constant(1), constant(1), constant(0)};
}

}  // namespace zentavo::render::testing
