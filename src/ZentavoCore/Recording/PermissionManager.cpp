/*
 * Answers permission questions by running the probes given to the constructor and translating
 * their results. status() asks the probes and stores the snapshot in a mutex-guarded object that
 * copies of the manager share; a checker from lastKnown() reads that object first. The two request
 * methods ask again and leave the stored snapshot as it is.
 */
#include "ZentavoCore/Recording/PermissionManager.h"

#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Text/Collator.h"
#include "Platform/System/Logger.h"

#include <algorithm>
#include <utility>

namespace zentavo::core {
namespace {

const platform::Logger& permissionsLogger() {
    static const platform::Logger logger("com.zentavo.recorder", "Permissions");
    return logger;
}

}  // namespace

PermissionManager::PermissionManager(Probes probes) : probes_(std::move(probes)) {}

PermissionSnapshot PermissionManager::status() const {
    // The probes run before the lock is taken, so a slow server does not block a checker that just
    // wants the remembered answer.
    const PermissionSnapshot snapshot{
        probes_.displayOpens() ? PermissionStatus::granted : PermissionStatus::denied,
        probes_.soundServerAnswers() ? PermissionStatus::granted : PermissionStatus::unavailable,
    };
    const std::lock_guard lock(remembered_->mutex);
    remembered_->snapshot = snapshot;
    return snapshot;
}

std::shared_ptr<PermissionChecking> PermissionManager::lastKnown() const {
    // Holds a copy of the manager, which shares the remembered answer: the checker may outlive
    // the manager that made it.
    struct Checker final : PermissionChecking {
        PermissionManager manager;
        explicit Checker(PermissionManager copy) : manager(std::move(copy)) {}
        [[nodiscard]] PermissionSnapshot status() const override {
            {
                // The inner block releases the mutex before status() is called, since status()
                // locks the same non-recursive mutex and would deadlock.
                const std::lock_guard lock(manager.remembered_->mutex);
                if (manager.remembered_->snapshot) return *manager.remembered_->snapshot;
            }
            return manager.status();
        }
    };
    return std::make_shared<Checker>(*this);
}

bool PermissionManager::requestScreenRecording() const {
    return probes_.displayOpens();
}

asio::awaitable<bool> PermissionManager::requestMicrophone() const {
    // Copies the probe into the lambda, so the blocking thread does not reach into the manager.
    auto ask = [answers = probes_.soundServerAnswers](std::stop_token) { return answers(); };
    co_return co_await runBlocking(std::move(ask));
}

std::vector<AudioDeviceDescriptor> PermissionManager::microphoneDevices() const {
    const auto sources = probes_.soundSources();
    if (!sources) {
        return {};
    }
    std::vector<AudioDeviceDescriptor> devices;
    for (const auto& source : *sources) {
        if (!source.isMonitor) {
            // The source's name becomes the descriptor's id, and its description becomes the name
            // shown and sorted by. Unplugged sources stay in the list, marked as not connected.
            devices.push_back({source.name, source.description, source.isAvailable});
        }
    }
    const auto collator = Collator::current();
    std::stable_sort(devices.begin(), devices.end(), [&collator](const auto& a, const auto& b) {
        return collator->standardCompare(a.name, b.name) == ComparisonResult::orderedAscending;
    });
    return devices;
}

void PermissionManager::openScreenRecordingSettings() const {
    permissionsLogger().notice(
        "Screen capture on X11 needs no permission, so there is no privacy settings page to open.");
}

void PermissionManager::openMicrophoneSettings() const {
    permissionsLogger().notice(
        "Microphone access is given by the sound server; there is no privacy settings page to open.");
}

}  // namespace zentavo::core
