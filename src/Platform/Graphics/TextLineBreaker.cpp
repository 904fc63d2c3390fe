#include "Platform/Graphics/TextLineBreaker.h"

#include "Foundation/Text/Unicode.h"

#include <pango/pango.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::platform {

namespace {

struct IterDeleter {
    void operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
};

// A window holds at least this many bytes, and room for this many of the longest lines seen
// so far, so that the one line laid out twice per window is a small share of the work and
// a window never ends inside its first line. The largest window stays far below the
// paragraph size at which pango stops breaking lines.
constexpr std::size_t minimumWindow = 256;
constexpr std::size_t maximumWindow = 64 * 1024;
constexpr std::size_t linesPerWindow = 8;

// The longest run of combining marks laid out, as in Unicode's stream-safe text format.
// Zero-width characters between marks (joiners, spaces, format characters) leave them one
// run for the shaper, which looks back over those too.
constexpr std::size_t longestMarkRun = 30;

bool extendsMarkRun(gunichar character) { return g_unichar_ismark(character) || g_unichar_iszerowidth(character); }

// Pango reads a text up to its first NUL and replaces bytes that are not UTF-8, which would
// move the byte offsets the windows are cut at.
std::string readable(std::string_view text) {
    std::string made = toUtf8(toUtf16(text));
    std::size_t at = 0;
    while ((at = made.find('\0', at)) != std::string::npos) made.replace(at, 1, "\xEF\xBF\xBD");
    return made;
}

// Whether valid UTF-8 `text` holds a run of more marks than are laid out.
bool hasOverlongMarkRun(std::string_view text) {
    std::size_t run = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
        run = extendsMarkRun(g_utf8_get_char(at)) ? run + 1 : 0;
        if (run > longestMarkRun) return true;
    }
    return false;
}

std::string withMarkRunsCut(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t run = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); at < end;) {
        const char* const next = g_utf8_next_char(at);
        run = extendsMarkRun(g_utf8_get_char(at)) ? run + 1 : 0;
        if (run <= longestMarkRun) kept.append(at, static_cast<std::size_t>(next - at));
        at = next;
    }
    return kept;
}

// The text as it is laid out, when that differs from `text`.
std::optional<std::string> laidOutText(std::string_view text) {
    std::optional<std::string> made;
    if (!isValidUtf8(text) || text.find('\0') != std::string_view::npos) {
        made = readable(text);
        text = *made;
    }
    if (hasOverlongMarkRun(text)) made = withMarkRunsCut(text);
    return made;
}

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes of the paragraph separator that starts at `at`, or 0: pango ends a paragraph at
// LF, CR, CR LF and U+2029.
std::size_t separatorLength(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (text.substr(at, 3) == "\xE2\x80\xA9") return 3;
    return 0;
}

// The end of the paragraph at `start`, separator included, when it ends before `limit`.
std::optional<std::size_t> paragraphEnd(std::string_view text, std::size_t start, std::size_t limit) {
    for (std::size_t at = start; at < limit; ++at) {
        if (const std::size_t length = separatorLength(text, at); length > 0) return at + length;
    }
    return std::nullopt;
}

// Where the window from `start` ends: after at most `size` bytes, on a character boundary and
// never inside CR LF.
std::size_t windowEnd(std::string_view text, std::size_t start, std::size_t size) {
    if (text.size() - start <= size) return text.size();
    std::size_t end = start + size;
    while (end > start + 1 && isContinuationByte(text[end])) --end;
    if (end > start + 1 && text[end - 1] == '\r' && text[end] == '\n') --end;
    return end;
}

// The direction of the first strong character, the rule pango's layout itself applies with the
// function it has deprecated for other users.
PangoDirection firstStrongDirection(std::string_view text, std::size_t start, std::size_t end) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return pango_find_base_dir(text.data() + start, static_cast<int>(end - start));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

bool isRightToLeft(PangoDirection direction) {
    return direction == PANGO_DIRECTION_RTL || direction == PANGO_DIRECTION_WEAK_RTL;
}

PangoAlignment mirrored(PangoAlignment alignment) {
    if (alignment == PANGO_ALIGN_LEFT) return PANGO_ALIGN_RIGHT;
    if (alignment == PANGO_ALIGN_RIGHT) return PANGO_ALIGN_LEFT;
    return alignment;
}

// Pango gives a paragraph the direction of its first strong character, else that of the
// paragraph before it, and aligns a paragraph whose direction is not the context's to the
// other side. A window that starts inside a paragraph, or with one without strong characters,
// does not hold what decided its direction: the window is given it, with the alignment it
// implies, and ends with that paragraph.
class WindowDirection {
public:
    explicit WindowDirection(PangoLayout* layout)
        : layout_(layout),
          context_(pango_layout_get_context(layout)),
          contextDirection_(pango_context_get_base_dir(context_)),
          alignment_(pango_layout_get_alignment(layout)) {}
    ~WindowDirection() { set(std::nullopt); }
    WindowDirection(const WindowDirection&) = delete;
    WindowDirection& operator=(const WindowDirection&) = delete;

    [[nodiscard]] PangoDirection contextDirection() const { return contextDirection_; }

    // nullopt: pango finds each paragraph's direction itself.
    void set(std::optional<PangoDirection> given) {
        const PangoDirection base = given.value_or(contextDirection_);
        if (pango_context_get_base_dir(context_) != base) {
            pango_context_set_base_dir(context_, base);
            pango_layout_context_changed(layout_);
        }
        pango_layout_set_auto_dir(layout_, given ? FALSE : TRUE);
        const bool flipped = given && isRightToLeft(*given) != isRightToLeft(contextDirection_);
        pango_layout_set_alignment(layout_, flipped ? mirrored(alignment_) : alignment_);
    }

private:
    PangoLayout* layout_;
    PangoContext* context_;
    PangoDirection contextDirection_;
    PangoAlignment alignment_;
};

}  // namespace

void TextLineBreaker::forEachLine(std::string_view original, const Visit& visit) {
    const std::optional<std::string> laidOut = laidOutText(original);
    const std::string_view text = laidOut ? std::string_view(*laidOut) : original;
    WindowDirection windowDirection(layout_);
    PangoDirection previousDirection = windowDirection.contextDirection();
    bool continuesParagraph = false;
    std::size_t window = minimumWindow;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = windowEnd(text, start, window);
        const std::optional<std::size_t> firstParagraphEnd = paragraphEnd(text, start, end);
        std::optional<PangoDirection> given;
        if (continuesParagraph) {
            given = previousDirection;
        } else if (firstStrongDirection(text, start, firstParagraphEnd.value_or(end)) == PANGO_DIRECTION_NEUTRAL) {
            // No strong character in the window: one further on in the paragraph decides, else the
            // paragraph before.
            const std::size_t ends = firstParagraphEnd ? *firstParagraphEnd : paragraphEnd(text, end, text.size()).value_or(text.size());
            const PangoDirection found = firstStrongDirection(text, start, ends);
            given = found == PANGO_DIRECTION_NEUTRAL ? previousDirection : found;
        }
        if (given && firstParagraphEnd) end = *firstParagraphEnd;
        windowDirection.set(given);

        const bool last = end == text.size();
        pango_layout_set_text(layout_, text.data() + start, static_cast<int>(end - start));
        const int lineCount = pango_layout_get_line_count(layout_);
        // One line that may go on past the window: a larger window shows where it ends. At the
        // largest window it ends with the window.
        const bool forced = !last && lineCount < 2;
        if (forced && window < maximumWindow) {
            window *= 2;
            continue;
        }
        const int kept = last || forced ? lineCount : lineCount - 1;

        std::unique_ptr<PangoLayoutIter, IterDeleter> iter(pango_layout_get_iter(layout_));
        std::size_t longest = 0;
        PangoLayoutLine* line = nullptr;
        for (int index = 0; index < kept; ++index) {
            if (index > 0) pango_layout_iter_next_line(iter.get());
            PangoRectangle logical{};
            pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
            line = pango_layout_iter_get_line_readonly(iter.get());
            longest = std::max(longest, static_cast<std::size_t>(line->length));
            if (!visit(Line{line, logical.x, logical.height, pango_layout_iter_get_baseline(iter.get()) - logical.y})) return;
        }
        if (last) return;

        if (forced) {
            start = end;
            continuesParagraph = true;
        } else {
            pango_layout_iter_next_line(iter.get());
            line = pango_layout_iter_get_line_readonly(iter.get());
            start += static_cast<std::size_t>(line->start_index);
            continuesParagraph = !pango_layout_line_is_paragraph_start(line);
        }
        previousDirection = pango_layout_line_get_resolved_direction(line);
        window = std::clamp(linesPerWindow * longest, minimumWindow, maximumWindow);
    }
}

}  // namespace zentavo::platform
