/*
 * Splits key-file text into lines and passes its keys to a callback as views, so nothing is copied
 * while scanning. The current group is the state carried from line to line. Values go out raw, and
 * a caller that wants the text behind the escapes runs the second function on them.
 */
#include "Foundation/Files/KeyFile.h"

#include "Foundation/Text/TextOperations.h"

namespace zentavo::xdg {

void forEachKeyFileValue(std::string_view text,
                         const std::function<bool(std::string_view group, std::string_view key, std::string_view value)>& visit) {
    std::string_view group;
    bool inGroup = true;  // keys before the first header belong to the unnamed group
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // The last line may lack a newline, and npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        line = trimmedView(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inGroup = line.back() == ']';
            // "[Icon]" has 6 characters, so the 4 from index 1 give "Icon".
            group = inGroup ? line.substr(1, line.size() - 2) : std::string_view();
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string_view::npos) continue;
        const auto key = trimmedView(line.substr(0, equals));
        if (key.empty()) continue;
        if (!visit(group, key, trimmedView(line.substr(equals + 1)))) return;
    }
}

std::string unescapedValue(std::string_view raw) {
    std::string value;
    value.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has no partner and is kept.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value += raw[i];
            continue;
        }
        switch (raw[i + 1]) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        default: value.append(raw.substr(i, 2)); break;
        }
        ++i;
    }
    return value;
}

}  // namespace zentavo::xdg
