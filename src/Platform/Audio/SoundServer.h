#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zentavo::platform {

// A recording source as the sound server lists it.
struct SoundSource {
    std::string name;         // the server's unique name: stable while the device stays
    std::string description;  // the human-readable name
    bool isMonitor = false;   // the monitor of an output, not a microphone
    bool isAvailable = true;  // false when every port says the device is unplugged

    friend bool operator==(const SoundSource&, const SoundSource&) = default;
};

class SoundServer {
public:
    // True when a sound server answers within the timeout.
    [[nodiscard]] static bool isReachable(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

    // Every source in the server's order. Throws AudioError when no server answers.
    [[nodiscard]] static std::vector<SoundSource> sources(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
};

}  // namespace zentavo::platform
