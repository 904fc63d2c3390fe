/*
 * Checks the reading of key files, text with [group] headers and key=value lines, and the
 * unescaping of their values. The reader hands each entry to a visitor in file order, and the
 * tables compare the whole sequence, so an extra, missing or misplaced entry fails. Unescaping is
 * a separate step, tested on raw values.
 */
#include "Foundation/Files/KeyFile.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace zentavo::xdg;

namespace {

using Line = std::tuple<std::string, std::string, std::string>;  // group, key, value

// Copies each view into strings of its own, and returns true so that the reading goes on to the
// end.
std::vector<Line> linesOf(std::string_view text) {
    std::vector<Line> lines;
    forEachKeyFileValue(text, [&lines](std::string_view group, std::string_view key, std::string_view value) {
        lines.emplace_back(group, key, value);
        return true;
    });
    return lines;
}

}  // namespace

TEST(KeyFile, ReadsGroupsKeysAndValuesAsTheFormatWritesThem) {
    const std::pair<std::string, std::vector<Line>> cases[] = {
        {"[Desktop Entry]\nName=Editor\nExec=editor %U\n", {{"Desktop Entry", "Name", "Editor"}, {"Desktop Entry", "Exec", "editor %U"}}},
        {"[A]\r\nKey=Value\r\n", {{"A", "Key", "Value"}}},                      // CR LF lines
        {"# comment\n\n   \n[A]\n#Key=No\nKey=Yes", {{"A", "Key", "Yes"}}},     // comments, blanks, no final newline
        {"  [A]  \n\tKey \t=  spaced value \t\n", {{"A", "Key", "spaced value"}}},
        {"Early=1\n[A]\nLate=2\n", {{"", "Early", "1"}, {"A", "Late", "2"}}},    // before any header
        {"[A]\nName=Editor\nName[de]=Bearbeiter\n", {{"A", "Name", "Editor"}, {"A", "Name[de]", "Bearbeiter"}}},
        {"[A]\nKey=a=b\n=orphan\nno equals sign\n", {{"A", "Key", "a=b"}}},
        {"[A]\nKey=\n", {{"A", "Key", ""}}},
        // A broken header ends its group: what follows is not the group before's.
        {"[A]\nOne=1\n[B\nTwo=2\n[C]\nThree=3\n", {{"A", "One", "1"}, {"C", "Three", "3"}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(linesOf(text), expected) << text;

    int visited = 0;
    // The first entry makes `visited` 1 and 1 < 2 continues; the second makes it 2 and returns
    // false, so `c` is never visited.
    forEachKeyFileValue("[A]\na=1\nb=2\nc=3\n", [&visited](auto, auto, auto) { return ++visited < 2; });
    EXPECT_EQ(visited, 2) << "the visitor stops the reading";
}

TEST(KeyFile, UnescapesStringValues) {
    // Escapes are read from left to right: in `\\s` the first two characters become one backslash
    // and the `s` stays a letter, not a space. An unknown escape and a lone backslash at the end
    // are kept as written.
    const std::pair<std::string, std::string> cases[] = {
        {R"(a\sb)", "a b"},    {R"(a\nb\tc\rd)", "a\nb\tc\rd"}, {R"(C:\\path)", R"(C:\path)"},
        {R"(\q kept)", R"(\q kept)"}, {R"(trailing\)", R"(trailing\)"}, {R"(\\s)", R"(\s)"},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(unescapedValue(raw), expected) << raw;
}
