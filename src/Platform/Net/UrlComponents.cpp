/*
 * Splits a URL reference into its components, working on views of the text. The whole text is
 * first checked for permitted characters and complete percent-escapes, and the later steps rely on
 * that when they decode. Scheme and authority are then taken off the front, fragment and query off
 * the back, and what remains is the path. User, password and a host without brackets are decoded;
 * the other text parts stay as written. A broken rule at any step gives no result instead of a
 * partial one.
 */
#include "Platform/Net/UrlComponents.h"

#include <algorithm>

namespace zentavo::platform {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every character a URI reference may contain, percent sign included.
bool isUriCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=%";
    return others.find(c) != std::string_view::npos;
}

bool hasValidEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Both digits must lie inside the text: "%4" ends too early and fails, while "%41" passes
        // with its last digit at i + 2.
        if (i + 2 >= text.size()) return false;
        if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
        i += 2;
    }
    return true;
}

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Reads two digits after each percent sign without a bounds check, so the text must have passed
// hasValidEscapes. Pieces cut from a checked text qualify, because the delimiters parse cuts at
// are not hex digits and cannot split an escape.
std::string percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            result.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

bool containsBrackets(std::string_view text) { return text.find_first_of("[]") != std::string_view::npos; }

bool isIpLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    return std::all_of(inside.begin(), inside.end(),
                       [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

}  // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), isUriCharacter) || !hasValidEscapes(text)) {
        return std::nullopt;
    }
    UrlComponents result;
    std::string_view rest = text;

    // Only a colon that comes before any slash, question mark or hash ends a scheme: "a/b:c" is
    // all path, while "localhost:80" has the scheme "localhost" and the path "80".
    const std::size_t schemeEnd = rest.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && rest[schemeEnd] == ':') {
        const std::string_view scheme = rest.substr(0, schemeEnd);
        const bool valid = !scheme.empty() && isAlpha(scheme.front()) &&
                           std::all_of(scheme.begin(), scheme.end(), [](char c) {
                               return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
                           });
        // A colon in the first segment of a relative reference is not allowed either.
        if (!valid) return std::nullopt;
        result.scheme = std::string(scheme);
        rest.remove_prefix(schemeEnd + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // When the authority runs to the end of the text, the search gives npos, which min turns
        // into the remaining length.
        const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, authorityEnd);
        rest.remove_prefix(authorityEnd);

        // The last @ starts the host, so "a@b@host" has the user "a@b". Inside the user
        // information the first colon splits, so a password may contain colons.
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            if (containsBrackets(userInfo)) return std::nullopt;
            const std::size_t colon = userInfo.find(':');
            result.user = percentDecoded(userInfo.substr(0, colon));
            if (colon != std::string_view::npos) result.password = percentDecoded(userInfo.substr(colon + 1));
            authority.remove_prefix(at + 1);
        }

        std::string_view portText;
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos || !isIpLiteral(authority.substr(1, close - 1))) return std::nullopt;
            result.host = std::string(authority.substr(0, close + 1));
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                portText = after.substr(1);
            }
        } else {
            const std::size_t colon = authority.find(':');
            const std::string_view host = authority.substr(0, colon);
            if (containsBrackets(host)) return std::nullopt;
            result.host = percentDecoded(host);
            if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        }
        // An empty port, as in "host:", leaves the port absent. At most five digits keep the sum
        // within 99999, so it cannot overflow before the range check; "00080" gives 80 and
        // "000080" is refused.
        if (!portText.empty()) {
            if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), isDigit)) return std::nullopt;
            std::uint32_t port = 0;
            for (const char c : portText) port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535) return std::nullopt;
            result.port = port;
        }
    }

    if (containsBrackets(rest)) return std::nullopt;
    // The fragment is cut off first because it may contain a question mark: "a#b?c" has the
    // fragment "b?c" and no query.
    const std::size_t fragmentStart = rest.find('#');
    if (fragmentStart != std::string_view::npos) {
        const std::string_view fragment = rest.substr(fragmentStart + 1);
        if (fragment.find('#') != std::string_view::npos) return std::nullopt;
        result.fragment = std::string(fragment);
        rest = rest.substr(0, fragmentStart);
    }
    const std::size_t queryStart = rest.find('?');
    if (queryStart != std::string_view::npos) {
        result.query = std::string(rest.substr(queryStart + 1));
        rest = rest.substr(0, queryStart);
    }
    result.path = std::string(rest);
    return result;
}

}  // namespace zentavo::platform
