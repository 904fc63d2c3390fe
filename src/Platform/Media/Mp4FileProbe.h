#pragma once

#include "Foundation/Time/RationalTime.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace zentavo::platform {

// What a finished MP4 says about one of its tracks.
struct InspectedTrack {
    int streamIndex = -1;
    // A decoder exists for the track's codec and its parameters describe a stream it can take.
    bool isPlayable = false;
    // The decoder opened; for the first track of each kind it also produced a first frame.
    bool isDecodable = false;
    // Video only: the coded picture size, and the track matrix (a, b, c, d, tx, ty) that maps
    // a stored point (x, y) to (a·x + c·y + tx, b·x + d·y + ty) when the track is shown.
    double naturalWidth = 0;
    double naturalHeight = 0;
    std::array<double, 6> preferredTransform {1, 0, 0, 1, 0, 0};
    // Video only: the average frame rate the file states (frames per second), 0 when it does
    // not say.
    double nominalFrameRate = 0;
    // The sample description's four-character code as stored, first character in the lowest
    // byte ('avc1', 'hvc1', 'mp4a'); 0 when the file names none.
    std::uint32_t codecTag = 0;
    // Presentation range on the movie timeline; invalid when the file does not say. Encoder
    // priming of AAC audio lies before the range, as players skip it.
    RationalTime start;
    RationalTime duration;
};

struct InspectedAsset {
    bool isPlayable = false;   // at least one audio or video track is playable
    RationalTime duration;     // of the whole movie; invalid when the file does not say
    std::vector<InspectedTrack> videoTracks;  // in file order
    std::vector<InspectedTrack> audioTracks;
};

// Reads an MP4 (or QuickTime) file with FFmpeg, the way a player would open it. Throws
// MediaError carrying FFmpeg's description when the file cannot be opened or its header read,
// which includes missing, empty, truncated and non-MP4 files. Never changes the file.
class Mp4FileProbe {
public:
    [[nodiscard]] static InspectedAsset inspect(const std::filesystem::path& file);
};

}  // namespace zentavo::platform
