#include "Platform/X11/Capture/X11RefusalUpkeep.h"

#include "Platform/X11/Capture/X11WindowLayout.h"
#include "Platform/X11/RefusalMemory.h"
#include "Platform/X11/X11Connection.h"

#include <utility>

namespace zentavo::platform {

namespace {

// Points of the server's order not yet passed by a notification, kept at most: dropping the
// oldest only leaves more for the server to be asked about.
constexpr std::size_t maximumPendingMarks = 256;

}  // namespace

X11LeftBehindWatch::RefusalUpkeep::RefusalUpkeep(std::shared_ptr<RefusalMemory> memory)
    : memory_(std::move(memory)) {}

X11LeftBehindWatch::RefusalUpkeep::Standing X11LeftBehindWatch::RefusalUpkeep::standingIn(const X11WindowLayout& layout,
                                                                                           xcb_window_t name) {
    if (isFormerGuest(name)) return layout.knows(name) ? Standing::vouched : Standing::noDrawable;
    return layout.hearsDestroyOf(name) ? Standing::vouched : Standing::unvouched;
}

void X11LeftBehindWatch::RefusalUpkeep::markRecordings(xcb_connection_t* connection) {
    const std::uint64_t recordings = memory_->recordings();
    if (recordings == marked_) return;
    const auto cookie = xcb_get_input_focus(connection);
    xcb_discard_reply(connection, cookie.sequence);
    xcb_flush(connection);
    if (pendingMarks_.size() >= maximumPendingMarks) pendingMarks_.pop_front();
    pendingMarks_.push_back({cookie.sequence, recordings});
    marked_ = recordings;
}

std::uint64_t X11LeftBehindWatch::RefusalUpkeep::recordedBefore(std::uint32_t sequence) {
    while (!pendingMarks_.empty() && static_cast<std::int32_t>(sequence - pendingMarks_.front().sequence) >= 0) {
        passed_ = pendingMarks_.front().recordings;
        pendingMarks_.pop_front();
    }
    return passed_;
}

void X11LeftBehindWatch::RefusalUpkeep::destroyed(xcb_window_t window, std::uint32_t sequence) {
    (void)forgetDestroyed(window, recordedBefore(sequence));
}

bool X11LeftBehindWatch::RefusalUpkeep::forgetDestroyed(xcb_window_t window, std::uint64_t recordedBefore) {
    const bool stays = memory_->forgetRecordedUpTo(window, recordedBefore);
    if (stays) unsettled_.insert(window);
    return stays;
}

std::vector<xcb_window_t> X11LeftBehindWatch::RefusalUpkeep::settle(xcb_connection_t* connection, const Judging& judging,
                                                                   Clock::time_point now) {
    std::set<xcb_window_t> asking = std::exchange(unsettled_, {});
    std::vector<xcb_window_t> forgotten;
    const bool first = !checkedAt_;
    if (first || now - *checkedAt_ >= checkInterval) {
        checkedAt_ = now;
        for (const auto window : memory_->windows()) {
            switch (judging(window)) {
                case Standing::noDrawable:
                    memory_->forget(window);
                    forgotten.push_back(window);
                    asking.erase(window);
                    break;
                case Standing::vouched:
                    if (first) asking.insert(window);
                    break;
                case Standing::unvouched:
                    asking.insert(window);
                    break;
            }
        }
    }
    if (asking.empty()) return forgotten;
    // Whatever was recorded of them before the question was a reading of a drawable that is gone
    // when the answer says so; what was recorded later may be of a new one under the same ID.
    const std::uint64_t asked = memory_->recordings();
    for (const auto window : gone(connection, {asking.begin(), asking.end()})) {
        (void)memory_->forgetRecordedUpTo(window, asked);
        forgotten.push_back(window);
    }
    return forgotten;
}

std::set<xcb_window_t> X11LeftBehindWatch::RefusalUpkeep::gone(xcb_connection_t* connection, const std::vector<xcb_window_t>& drawables) {
    std::vector<std::pair<xcb_window_t, xcb_get_geometry_cookie_t>> questions;
    questions.reserve(drawables.size());
    for (const auto drawable : drawables) questions.emplace_back(drawable, xcb_get_geometry(connection, drawable));
    std::set<xcb_window_t> named;
    for (const auto& [drawable, cookie] : questions) {
        xcb_generic_error_t* error = nullptr;
        const X11Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(connection, cookie, &error));
        const X11Reply<xcb_generic_error_t> failed(error);
        // Only the server's word that the ID names nothing: a window and a pixmap both answer.
        if (!reply && failed && failed->error_code == XCB_DRAWABLE) named.insert(drawable);
    }
    return named;
}

}  // namespace zentavo::platform
