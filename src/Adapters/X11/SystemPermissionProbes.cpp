/*
 * Builds the set of callbacks through which permission state is read from the X server and the
 * sound server. Nothing is contacted while the set is built; each callback asks anew when invoked
 * and captures no state.
 */
#include "Adapters/X11/SystemPermissionProbes.h"

#include "Foundation/Error.h"
#include "Platform/Audio/AudioError.h"
#include "Platform/Audio/SoundServer.h"
#include "Platform/X11/X11Connection.h"

#include <utility>

namespace zentavo::platform {

core::PermissionManager::Probes systemPermissionProbes() {
    core::PermissionManager::Probes probes;
    probes.displayOpens = [] {
        try {
            // Opens a connection for the test instead of using the process's session. A null
            // result and a thrown Error both count as no.
            return X11Connection::open() != nullptr;
        } catch (const zentavo::Error&) {
            return false;
        }
    };
    probes.soundSources = []() -> std::optional<std::vector<core::PermissionManager::Probes::Source>> {
        try {
            std::vector<core::PermissionManager::Probes::Source> sources;
            for (auto& source : SoundServer::sources()) {
                sources.push_back({std::move(source.name), std::move(source.description), source.isMonitor,
                                   source.isAvailable});
            }
            return sources;
        } catch (const AudioError&) {
            // No value means the listing failed; an empty vector means it succeeded and found no
            // sources. Callers need that difference.
            return std::nullopt;
        }
    };
    probes.soundServerAnswers = [] { return SoundServer::isReachable(); };
    return probes;
}

}  // namespace zentavo::platform
