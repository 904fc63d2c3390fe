/*
 * Answers one-off questions about the sound server: whether it can be reached and which sources it
 * offers. Each call opens its own connection and closes it on return, so nothing is kept between
 * calls. The source list arrives piece by piece through a callback, which runs on the calling
 * thread while that thread dispatches events.
 */
#include "Platform/Audio/SoundServer.h"

#include "Platform/Audio/AudioError.h"
#include "Platform/Audio/PulseConnection.h"

#include <pulse/introspect.h>
#include <pulse/operation.h>

namespace zentavo::platform {
namespace {

constexpr const char* clientName = "Zentavo";

struct SourceListing {
    std::vector<SoundSource> sources;
    bool finished = false;
};

void collectSource(pa_context*, const pa_source_info* info, int endOfList, void* userData) {
    auto& listing = *static_cast<SourceListing*>(userData);
    // The call that ends the listing carries no source, so `info` must not be read in it.
    if (endOfList != 0 || info == nullptr) {
        listing.finished = true;
        return;
    }
    SoundSource source;
    // The strings are copied because the library's record is valid only during this callback.
    source.name = info->name ? info->name : "";
    source.description = info->description && info->description[0] != '\0' ? info->description : source.name;
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    // A source without ports stays available. Otherwise one port not reported as unplugged is
    // enough, and unknown counts as plugged: "no" and "unknown" give true, "no" alone gives false.
    if (info->n_ports > 0) {
        bool anyPlugged = false;
        for (std::uint32_t i = 0; i < info->n_ports; ++i) {
            anyPlugged = anyPlugged || info->ports[i]->available != PA_PORT_AVAILABLE_NO;
        }
        source.isAvailable = anyPlugged;
    }
    listing.sources.push_back(std::move(source));
}

}  // namespace

bool SoundServer::isReachable(std::chrono::milliseconds timeout) {
    try {
        // Connecting is the whole test: the constructor throws when no server answers.
        PulseConnection connection(clientName, timeout);
        return true;
    } catch (const AudioError&) {
        return false;
    }
}

std::vector<SoundSource> SoundServer::sources(std::chrono::milliseconds timeout) {
    PulseConnection connection(clientName, timeout);
    SourceListing listing;
    pa_operation* operation = pa_context_get_source_info_list(connection.context(), collectSource, &listing);
    if (operation == nullptr) {
        throw AudioError("Could not list the sound sources: " + connection.lastError());
    }
    try {
        connection.runUntil([&listing] { return listing.finished; }, "list the sound sources");
    } catch (...) {
        // `listing` is destroyed before `connection`, so the callback must be detached from it
        // before the exception leaves.
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        throw;
    }
    pa_operation_unref(operation);
    return listing.sources;
}

}  // namespace zentavo::platform
