#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo::platform {

// A URL reference split into its parts without resolving it against a base. A component that
// the text does not carry is absent; one that is written but empty ("https://host/?") is an
// empty text, so "has no query" means the text has no "?" at all.
struct UrlComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // percent-escapes decoded; an IPv6 literal keeps its brackets
    std::optional<std::uint32_t> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Absent for text that is not a URI reference: characters outside the URI syntax (white
    // space, non-ASCII, quotes, backslashes), broken percent-escapes, a port that is not a
    // number up to 65535, a malformed IP literal, or an empty text.
    [[nodiscard]] static std::optional<UrlComponents> parse(std::string_view text);

    friend bool operator==(const UrlComponents&, const UrlComponents&) = default;
};

}  // namespace zentavo::platform
