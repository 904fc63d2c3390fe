#pragma once

#include "ZentavoCore/Recording/PermissionStatus.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::core {

// Permissions as a Linux X11 desktop has them. Screen capture needs no grant on X11: it is
// granted exactly when the display opens. The microphone is granted when the sound server
// answers; without a sound server it cannot be determined and is reported unavailable.
// There are no privacy settings pages to open; the openers only say so in the log.
class PermissionManager final : public PermissionChecking {
public:
    // The platform questions the manager asks: the desktop's answers (systemPermissionProbes() in
    // the X11 providers), or a test's.
    struct Probes {
        std::function<bool()> displayOpens;
        // Every recording source (name, description, monitor?, plugged in?); absent when no
        // sound server answers.
        struct Source {
            std::string name;
            std::string description;
            bool isMonitor = false;
            bool isAvailable = true;
        };
        std::function<std::optional<std::vector<Source>>()> soundSources;
        std::function<bool()> soundServerAnswers;
    };

    explicit PermissionManager(Probes probes);

    // Asks the desktop, which may wait for a server's connection time-out: call it off the GUI
    // thread. The answer is remembered for `lastKnown()`.
    [[nodiscard]] PermissionSnapshot status() const override;
    // A checker that answers at once with what `status()` answered last, for those that must
    // ask on the GUI thread (a session's start); only before any answer does it ask the desktop.
    [[nodiscard]] std::shared_ptr<PermissionChecking> lastKnown() const;
    [[nodiscard]] bool requestScreenRecording() const;
    // Asks the sound server on a blocking-work thread: a server that does not answer holds the
    // question for its connection time-out, which the main actor must not wait through.
    asio::awaitable<bool> requestMicrophone() const;
    // The microphones: every source that is not the monitor of an output, ordered by name as
    // a file browser orders them (numbers by value, case-insensitive), ties in server order.
    [[nodiscard]] std::vector<AudioDeviceDescriptor> microphoneDevices() const;
    void openScreenRecordingSettings() const;
    void openMicrophoneSettings() const;

private:
    struct Remembered {
        std::mutex mutex;
        std::optional<PermissionSnapshot> snapshot;
    };
    Probes probes_;
    std::shared_ptr<Remembered> remembered_ = std::make_shared<Remembered>();
};

}  // namespace zentavo::core
