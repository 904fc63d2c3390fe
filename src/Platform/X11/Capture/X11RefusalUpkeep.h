#pragma once

#include "Platform/X11/Capture/X11LeftBehindWatch.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zentavo::platform {

class RefusalMemory;
class X11WindowLayout;

// How the watch forgets from its display's RefusalMemory, on the server's word alone. A destroy
// the watch hears of forgets what was recorded of the window before the server carried it out.
// The rest is the periodic check's: every few seconds the server is asked about each remembered
// name the watch cannot vouch for (a window whose destroy its connection may not hear of: inside
// a tree not read whole or not read while shown, or unknown to it), and one the server says names
// no drawable is forgotten, as recorded before the question. The question is one any drawable
// answers, so a refused wallpaper (a pixmap) keeps its refusal while the pixmap exists. Where
// neither tells, the refusal stays: kept too long it costs a rectangle, dropped too soon it could
// let a protected window show. One per connection: a watch that connects again starts a new one,
// whose first check comes at once and asks about every remembered window, whatever happened while
// nothing listened. Not thread-safe: the watch's thread drives it.
class X11LeftBehindWatch::RefusalUpkeep {
public:
    using Clock = std::chrono::steady_clock;

    // What the watch can say of a remembered name.
    enum class Standing {
        vouched,     // its destroy is sure to be heard, or it is a last picture the watch still holds
        unvouched,   // the server is to be asked whether it still names a drawable
        noDrawable,  // it names nothing of the server's (a guest's last picture the watch no longer holds)
    };
    using Judging = std::function<Standing(xcb_window_t)>;

    // What a watch whose layout is `layout` can say of `name`. A guest's last picture (named with
    // formerGuestBit) is no drawable of the server's: it stands while the layout holds it. A
    // window is vouched for only where the layout's connection is sure to hear of its destroy.
    [[nodiscard]] static Standing standingIn(const X11WindowLayout& layout, xcb_window_t name);

    // How often the server is asked about the names the watch cannot vouch for.
    static constexpr std::chrono::seconds checkInterval{5};

    explicit RefusalUpkeep(std::shared_ptr<RefusalMemory> memory);

    // Notes, when there are recordings since the last mark, where the server's order stands
    // against them: one request on `connection`, whose answer is not waited for.
    void markRecordings(xcb_connection_t* connection);
    // The server destroyed `window`, as its notification numbered `sequence` tells.
    void destroyed(xcb_window_t window, std::uint32_t sequence);
    // The server destroyed `window` after carrying out every reading behind the recordings up to
    // `recordedBefore`: those are forgotten. Later ones may be of a new window under its ID, or of
    // this one read just before it went: the next settle() asks the server. Returns whether any stay.
    bool forgetDestroyed(xcb_window_t window, std::uint64_t recordedBefore);
    // Asks the server (on `connection`) about the windows whose destroy left recordings in
    // question and, when the check is due at `now`, about every remembered name `judging` does not
    // vouch for (about every one at the first check), and forgets those that name nothing now.
    // Returns those forgotten. Waits for the answers.
    std::vector<xcb_window_t> settle(xcb_connection_t* connection, const Judging& judging, Clock::time_point now);

    // Which of `drawables` the server says name no drawable. Any drawable, a window or a pixmap,
    // answers the question; no answer at all (a broken connection) says nothing. Waits.
    [[nodiscard]] static std::set<xcb_window_t> gone(xcb_connection_t* connection, const std::vector<xcb_window_t>& drawables);

private:
    // A point in the server's order: every recording up to `recordings` was made from a reading
    // the server carried out before it carried out the request numbered `sequence`.
    struct Mark {
        std::uint32_t sequence = 0;
        std::uint64_t recordings = 0;
    };
    // The recordings made before the server carried out what a notification numbered `sequence`
    // tells of.
    std::uint64_t recordedBefore(std::uint32_t sequence);

    std::shared_ptr<RefusalMemory> memory_;
    // Marks not yet passed by a notification, oldest first; the recordings of the last one passed;
    // the recordings at the newest mark.
    std::deque<Mark> pendingMarks_;
    std::uint64_t passed_ = 0;
    std::uint64_t marked_ = 0;
    std::set<xcb_window_t> unsettled_;
    std::optional<Clock::time_point> checkedAt_;
};

}  // namespace zentavo::platform
