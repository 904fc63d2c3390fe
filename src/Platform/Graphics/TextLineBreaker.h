#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

using PangoLayout = struct _PangoLayout;
using PangoLayoutLine = struct _PangoLayoutLine;

namespace zentavo::platform {

// Breaks a text of any length into the lines a PangoLayout of a fixed width and font would
// give it, one window of the text at a time, in time proportional to the text.
//
// Pango lays a paragraph out as a whole, and costs grow faster than the text: looking for a
// word break, it walks the rest of a word that has none once per line (a word of 64 KB takes
// seconds, one of 1 MB hours), and paragraphs of a few hundred kilobytes are not broken at
// all. A window of a few lines' worth of text costs little; every line but the window's last
// is the line the whole text would give (line breaking is greedy and looks only a character
// or two ahead), so the next window starts where that last line started.
//
// Shaping a character with a run of combining marks costs time in the square of the run
// (each mark looks back over those before it): "a" and 16,000 accents take seconds. No script
// stacks more than a few marks on one character, and Unicode's stream-safe form bounds a run
// at 30; the marks (and zero-width characters) after the 30th of a run are not laid out.
class TextLineBreaker {
public:
    struct Line {
        PangoLayoutLine* line;  // valid only during the visit
        int x;                  // pango units from the left edge of the layout's width
        int height;             // pango units
        int baseline;           // pango units below the line's top
    };
    // Returns false to stop the walk.
    using Visit = std::function<bool(const Line&)>;

    // `layout` has its font, width and wrap mode set; its text is replaced.
    explicit TextLineBreaker(PangoLayout* layout) : layout_(layout) {}

    // Visits the lines of `text` from the first. Bytes that are not UTF-8, and NULs (where
    // pango would end the text), are laid out as U+FFFD.
    void forEachLine(std::string_view text, const Visit& visit);

private:
    PangoLayout* layout_;
};

}  // namespace zentavo::platform
