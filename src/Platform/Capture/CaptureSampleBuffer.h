#pragma once

#include "Foundation/Time/RationalTime.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Media/PcmFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zentavo::platform {

// Linear PCM as a capture stream delivered it.
struct CaptureAudioData {
    std::optional<PcmFormat> format;  // absent when the source gave no description
    std::vector<std::uint8_t> data;
    std::int64_t sampleCount = 0;  // frames: one sample of every channel

    bool operator==(const CaptureAudioData&) const = default;
};

// What a screen stream tells about one frame it delivers.
enum class CaptureFrameStatus {
    complete,  // new content
    idle,      // nothing changed since the previous frame; the pixels may be stale or absent
    blank,     // nothing to show (the content is hidden)
};

// A rectangle of the frame's own geometry, in the units its field names.
struct CaptureFrameRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const CaptureFrameRect&) const = default;
};

// Where a frame's pixels come from: the captured content within the frame (content points),
// the captured area of the display (display points, root-window coordinates), content points
// per display point, and frame pixels per content point. Consumers check it before use.
struct CaptureFrameGeometry {
    CaptureFrameRect contentRect;
    CaptureFrameRect screenRect;
    double contentScale = 1;
    double scaleFactor = 1;

    bool operator==(const CaptureFrameGeometry&) const = default;
};

// An application whose windows a frame would show, as the stream named it.
struct CaptureShownApplication {
    std::int32_t processID = 0;
    std::string bundleIdentifier;  // empty when the application has none
    std::string name;

    bool operator==(const CaptureShownApplication&) const = default;
};

// Whether a picture may show an application a filter of a display does not name; empty where
// nothing is screened.
using CaptureApplicationAdmission = std::function<bool(const CaptureShownApplication&)>;

struct CaptureFrameInfo {
    CaptureFrameStatus status = CaptureFrameStatus::complete;
    std::optional<CaptureFrameGeometry> geometry;
    // Changes of the captured content since the stream's previous frame that no frame shows: a
    // window changed again before the capture took the next frame.
    std::int64_t missedUpdates = 0;
    // Processes whose windows were kept out of frames since the stream's previous frame because
    // nothing named their application while applications were screened.
    std::int64_t unidentifiedApplications = 0;

    bool operator==(const CaptureFrameInfo&) const = default;
};

// One captured video frame or audio buffer, stamped on the host clock. Streams hand it on as
// a shared, immutable object (CaptureSampleBufferRef), so every copy of a sample that carries
// it keeps the pixels or the PCM alive without copying them.
struct CaptureSampleBuffer {
    RationalTime presentationTime;  // invalid when the source gave none
    RationalTime duration;
    std::variant<std::monostate, PixelBuffer, CaptureAudioData> payload;
    // Screen frames only. A frame without it counts as complete new content whose geometry is
    // unknown (protected regions then cover the whole picture).
    std::optional<CaptureFrameInfo> frameInfo;

    [[nodiscard]] const PixelBuffer* pixelBuffer() const { return std::get_if<PixelBuffer>(&payload); }
    [[nodiscard]] const CaptureAudioData* audio() const { return std::get_if<CaptureAudioData>(&payload); }
};

using CaptureSampleBufferRef = std::shared_ptr<const CaptureSampleBuffer>;

}  // namespace zentavo::platform
