/*
 * Translates X application events into the core's focus events and publishes them to any number of
 * streams through one shared broadcast. Events are pushed from the source's thread, while the
 * frontmost application is fetched from the source on request. Both routes use the same
 * application conversion, so they describe an application alike. The source is absent when it
 * could not be started, and the tracker then stays usable but silent.
 */
#include "Adapters/X11/WorkspaceApplicationFocusTracker.h"

#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11EventSource.h"
#include "Platform/X11/X11Log.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::platform {

WorkspaceApplicationFocusTracker::WorkspaceApplicationFocusTracker() : WorkspaceApplicationFocusTracker(std::string()) {}

WorkspaceApplicationFocusTracker::WorkspaceApplicationFocusTracker(const std::string& displayName)
    : eventBroadcast_(core::ApplicationFocusEventBroadcast::make()) {
    auto entries = platform::DesktopEntryIndex::shared();
    // The handler holds the broadcast, not the tracker: it runs on the watcher thread, which
    // the source joins before the tracker is gone.
    try {
        source_ = std::make_unique<platform::X11EventSource>(
            displayName, std::move(entries),
            [broadcast = eventBroadcast_](const platform::X11ApplicationEvent& event) { broadcast->yield(focusEvent(event)); });
    } catch (const platform::X11Error& error) {
        // The fault ends here and source_ stays null, which later calls must allow for. The
        // broadcast already exists, so events() still hands out a stream.
        platform::logX11Fault("application focus events are unavailable: " + error.message());
    }
}

WorkspaceApplicationFocusTracker::~WorkspaceApplicationFocusTracker() {
    // The order matters: ending the source first joins its thread, so no event can be yielded
    // after the broadcast is finished.
    source_.reset();
    eventBroadcast_->finish();
}

std::optional<core::TrackedApplication> WorkspaceApplicationFocusTracker::currentFrontmostApplication() {
    // No value covers both a source that never started and one that currently knows of no
    // frontmost application.
    if (!source_) return std::nullopt;
    const auto application = source_->frontmostApplication();
    if (!application) return std::nullopt;
    return trackedApplication(*application, true);
}

AsyncStream<core::ApplicationFocusEvent> WorkspaceApplicationFocusTracker::events() { return eventBroadcast_->stream(); }

core::TrackedApplication WorkspaceApplicationFocusTracker::trackedApplication(const platform::X11Application& application,
                                                                        bool isRunning) {
    // The substitute name is chosen before the identity is built, so the identity and the
    // displayed name rest on the same text.
    const std::string name = application.name.empty() ? std::string("Unknown Application") : application.name;
    // Process ids below 1 count as unknown: 0 becomes no value, 4321 is kept. The helper test
    // searches the normalized name, so it depends on what that normalization does to letter case.
    // The literal 0 is the window count, which is not gathered here.
    return core::TrackedApplication(core::ApplicationIdentity::reported(application.bundleIdentifier, name), name,
                              application.processId < 1 ? std::nullopt : std::optional<std::int32_t>(application.processId),
                              isRunning, 0, application.activationPolicy == platform::X11ActivationPolicy::prohibited,
                              core::normalizedIdentifier(name).find("helper") != std::string::npos);
}

core::ApplicationFocusEvent WorkspaceApplicationFocusTracker::focusEvent(const platform::X11ApplicationEvent& event) {
    core::ApplicationFocusEventKind kind = core::ApplicationFocusEventKind::activated;
    // There is no default branch, so compilers that check enum switches can point out a newly
    // added kind; until handled, it would be reported as an activation.
    switch (event.kind) {
    case platform::X11ApplicationEvent::Kind::activated: kind = core::ApplicationFocusEventKind::activated; break;
    case platform::X11ApplicationEvent::Kind::launched: kind = core::ApplicationFocusEventKind::launched; break;
    case platform::X11ApplicationEvent::Kind::terminated: kind = core::ApplicationFocusEventKind::terminated; break;
    }
    // The time is that of the conversion, not one supplied by the X server.
    return core::ApplicationFocusEvent{kind, trackedApplication(event.application, event.isRunning), Date::now()};
}

}  // namespace zentavo::platform
