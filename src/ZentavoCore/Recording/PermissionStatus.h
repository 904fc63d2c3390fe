/*
 * Defines the vocabulary for permission answers: a status, a snapshot for screen and microphone, a
 * microphone description and the interface that delivers snapshots. Code that needs the answers
 * can depend on PermissionChecking alone, without knowing how they are obtained.
 */
#pragma once

#include "Foundation/EnumTable.h"

#include <string>

namespace zentavo::core {

enum class PermissionStatus { granted, denied, notDetermined, restricted, unknown, unavailable };

constexpr auto enumTable(PermissionStatus) {
    return makeEnumTable<PermissionStatus>("PermissionStatus", {
        {PermissionStatus::granted, "granted"},
        {PermissionStatus::denied, "denied"},
        {PermissionStatus::notDetermined, "notDetermined"},
        {PermissionStatus::restricted, "restricted"},
        {PermissionStatus::unknown, "unknown"},
        {PermissionStatus::unavailable, "unavailable"},
    });
}

// Strict on purpose: undetermined, unknown and unavailable count as not granted.
[[nodiscard]] constexpr bool isGranted(PermissionStatus status) {
    return status == PermissionStatus::granted;
}

struct PermissionSnapshot {
    // Starting at unknown means a snapshot nobody filled in does not pass for granted.
    PermissionStatus screenRecording = PermissionStatus::unknown;
    PermissionStatus microphone = PermissionStatus::unknown;

    friend bool operator==(const PermissionSnapshot&, const PermissionSnapshot&) = default;
};

// One microphone. `id` is what RecordingSettings.microphoneDeviceID stores.
struct AudioDeviceDescriptor {
    // PermissionManager fills this with the sound source's name, and the field below with its
    // description.
    std::string id;
    std::string name;
    bool isConnected = true;

    friend bool operator==(const AudioDeviceDescriptor&, const AudioDeviceDescriptor&) = default;
};

// What the recording coordinator reads before a session starts.
class PermissionChecking {
public:
    virtual ~PermissionChecking() = default;
    [[nodiscard]] virtual PermissionSnapshot status() const = 0;
};

}  // namespace zentavo::core
