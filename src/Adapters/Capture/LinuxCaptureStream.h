#pragma once

#include "Platform/Capture/CaptureStream.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::platform {

class X11LeftBehindWatch;

// Where the Linux streams find their servers.
struct LinuxCaptureEnvironment {
    std::string x11Display;                  // empty: $DISPLAY
    std::optional<std::string> pulseServer;  // absent: PULSE_SERVER, else the user's server
    // The application's watch of where other clients' windows left pictures inside top-levels,
    // which every composer consults and whose refusal record it shares (see X11FrameComposer);
    // without one, each composer starts a watch of its own.
    std::shared_ptr<const X11LeftBehindWatch> leftBehind{};
};

// A capture stream over our X11 compositor and PulseAudio. Screen frames are composed from the
// windows the content filter permits (see X11FrameComposer), scaled into BGRA pixel buffers of
// the configured size with the aspect ratio kept, one in each slot of the minimum frame interval
// (see CaptureCadence): read at a point of the slot kept away from where the shown windows'
// changes land (or, when windows that change in every slot are late with this slot's change,
// right after it comes), and stamped on the host clock with the start of its slot. When
// nothing on the display changed, the last picture is handed out again (the same immutable
// buffer) under the new time, as an idle frame, and twice a second as a complete one, so that a
// consumer that refused the last complete frame is not left without a picture on a still screen.
// Each frame names the applications it shows that no earlier frame handed out showed. A slot that passes while the previous frame is still being made is
// skipped, not made up later. System audio is the default output's monitor and the microphone
// the configured source, both 32-bit float at 48 kHz in two channels.
//
// PulseAudio cannot leave one application out of a monitor, so `excludesCurrentProcessAudio`
// is not honoured: the recorder's own sounds are in the system audio.
//
// A failure of a server or the loss of the captured display or window stops the stream and is
// told to the delegate once; stopCapture() after that only frees what is left.
class LinuxCaptureStream final : public CaptureStream {
public:
    LinuxCaptureStream(CaptureContentFilter filter, CaptureStreamConfiguration configuration,
                       std::shared_ptr<CaptureStreamOutput> delegate, LinuxCaptureEnvironment environment = {});
    ~LinuxCaptureStream() override;
    LinuxCaptureStream(const LinuxCaptureStream&) = delete;
    LinuxCaptureStream& operator=(const LinuxCaptureStream&) = delete;

    void addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, CaptureOutputType type,
                         std::shared_ptr<const SerialQueue> queue) override;
    asio::awaitable<void> startCapture() override;
    asio::awaitable<void> updateContentFilter(CaptureContentFilter filter) override;
    asio::awaitable<void> stopCapture() override;

    struct Statistics {
        std::int64_t framesDelivered = 0;
        std::int64_t framesMissed = 0;   // frame times that passed while a frame was still being made
        std::int64_t framesDropped = 0;  // made, but the consumer still held the queue depth's buffers
        std::int64_t framesRepeated = 0;  // delivered again unchanged, among framesDelivered
        std::int64_t audioBuffersDelivered = 0;
        std::int64_t missedUpdates = 0;  // changes of captured windows that no delivered frame shows
    };
    [[nodiscard]] Statistics statistics() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

class LinuxCaptureStreamFactory final : public CaptureStreamFactory {
public:
    explicit LinuxCaptureStreamFactory(LinuxCaptureEnvironment environment = {}) : environment_(std::move(environment)) {}

    [[nodiscard]] std::shared_ptr<CaptureStream> makeStream(CaptureContentFilter filter, CaptureStreamConfiguration configuration,
                                                            std::shared_ptr<CaptureStreamOutput> delegate) override;

private:
    LinuxCaptureEnvironment environment_;
};

}  // namespace zentavo::platform
