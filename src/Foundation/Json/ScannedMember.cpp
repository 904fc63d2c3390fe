#include "Foundation/Json/ScannedMember.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace zentavo::json {
namespace {

constexpr std::size_t none = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    std::size_t skipSpace(std::size_t at) const {
        while (at < text_.size() && isSpace(text_[at])) ++at;
        return at;
    }

    // `at` is on an opening quote: just past the closing one, or none when the text ends first.
    // Whatever the string holds is stepped over; only an escaped quote does not close it.
    std::size_t skipString(std::size_t at) const {
        for (std::size_t i = at + 1; i < text_.size(); ++i) {
            if (text_[i] == '\\') {
                ++i;
            } else if (text_[i] == '"') {
                return i + 1;
            }
        }
        return none;
    }

    // Just past the value starting at `at`, or none when the text ends inside it. A bracket
    // closes only the bracket of its kind that is open, so a stray one inside a value is junk
    // there and not the value's end; a bare token (a number, a literal, or junk) runs to the
    // next delimiter.
    std::size_t skipValue(std::size_t at) const {
        const char first = text_[at];
        if (first == '"') return skipString(at);
        if (first == '[' || first == '{') {
            // The kinds of the brackets open, innermost last (true: a brace).
            std::vector<bool> open;
            for (std::size_t i = at; i < text_.size();) {
                const char c = text_[i];
                if (c == '"') {
                    i = skipString(i);
                    if (i == none) return none;
                    continue;
                }
                if (c == '[' || c == '{') {
                    open.push_back(c == '{');
                } else if ((c == ']' || c == '}') && open.back() == (c == '}')) {
                    open.pop_back();
                    if (open.empty()) return i + 1;
                }
                ++i;
            }
            return none;
        }
        std::size_t i = at;
        while (i < text_.size() && !isDelimiter(text_[i])) ++i;
        return i == text_.size() ? none : i;
    }

    // From junk where a member should be: the next comma or closing brace of the top level
    // (none when the text ends first). Values in between are stepped over whole.
    std::size_t resynchronize(std::size_t at) const {
        std::size_t i = at;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == ',' || c == '}') return i;
            if (c == '"' || c == '[' || c == '{') {
                i = skipValue(i);
                if (i == none) return none;
            } else {
                ++i;
            }
        }
        return none;
    }

    // Whether the quoted key at [begin, end) stands for `key`.
    bool keyIs(std::size_t begin, std::size_t end, std::string_view key) const {
        const std::string_view quoted = text_.substr(begin, end - begin);
        const std::string_view inner = quoted.substr(1, quoted.size() - 2);
        if (inner.find('\\') == std::string_view::npos) return inner == key;
        const auto decoded = nlohmann::json::parse(quoted, nullptr, false);
        return decoded.is_string() && decoded.get_ref<const std::string&>() == key;
    }

private:
    static bool isDelimiter(char c) {
        return isSpace(c) || c == ',' || c == ':' || c == '"' || c == '[' || c == ']' || c == '{' || c == '}';
    }

    std::string_view text_;
};

}  // namespace

ScannedMember scanTopLevelMember(std::string_view document, std::string_view key) {
    const Scanner scanner(document);
    ScannedMember found;
    std::size_t at = 0;
    if (document.starts_with("\xEF\xBB\xBF")) at = 3;  // a byte order mark, as JSON readers allow
    at = scanner.skipSpace(at);
    if (at >= document.size() || document[at] != '{') return found;
    ++at;
    while (true) {
        at = scanner.skipSpace(at);
        if (at >= document.size() || document[at] == '}') return found;
        if (document[at] == ',') {
            ++at;
            continue;
        }
        if (document[at] != '"') {
            at = scanner.resynchronize(at);
            if (at == none) return found;
            continue;
        }
        const std::size_t keyBegin = at;
        const std::size_t keyEnd = scanner.skipString(at);
        if (keyEnd == none) return found;
        at = scanner.skipSpace(keyEnd);
        if (at >= document.size()) return found;
        if (document[at] != ':') {
            at = scanner.resynchronize(at);
            if (at == none) return found;
            continue;
        }
        at = scanner.skipSpace(at + 1);
        const bool wanted = scanner.keyIs(keyBegin, keyEnd, key);
        if (at >= document.size()) {
            if (wanted) found = {ScannedMember::Outcome::cutOff, document.substr(document.size())};
            return found;
        }
        const std::size_t valueEnd = scanner.skipValue(at);
        if (valueEnd == none) {
            if (wanted) found = {ScannedMember::Outcome::cutOff, document.substr(at)};
            return found;
        }
        // A member without a value: a comma or the closing brace ends it as ever; a stray
        // closing bracket or colon is junk up to the next comma.
        if (valueEnd == at) {
            if (document[at] == ',' || document[at] == '}') continue;
            at = scanner.resynchronize(at + 1);
            if (at == none) return found;
            continue;
        }
        // The reader keeps the last value of a repeated key; so does the scan.
        if (wanted) found = {ScannedMember::Outcome::complete, document.substr(at, valueEnd - at)};
        at = valueEnd;
    }
}

}  // namespace zentavo::json
