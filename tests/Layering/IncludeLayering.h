#pragma once

// Which layer of the source tree may include which: the rules of the layout, written down as a
// table so that an include crossing a layer the wrong way fails a test instead of waiting for a
// reviewer. A layer is a library folder under src/; Platform counts each capability apart.
// Adapters is one room above the core: the core's interfaces answered by the platform layer.

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::test::layering {

// "Platform/X11/X11Pointer.cpp" -> "Platform/X11"; "Adapters/X11/X.h" -> "Adapters";
// "ZentavoCore/Capture/X.h" -> "ZentavoCore". Paths are relative to src/.
inline std::string layerOf(std::string_view path) {
    const auto part = [&](std::size_t index) -> std::string_view {
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) {
            start = path.find('/', start);
            if (start == std::string_view::npos) return {};
            ++start;
        }
        const std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) return {};  // the file name itself is no folder
        return path.substr(start, end - start);
    };
    const std::string_view top = part(0);
    if (top != "Platform") return std::string(top);
    return "Platform/" + std::string(part(1));
}

// "Platform/*" stands for every capability of the platform layer; any other pattern is one layer.
inline bool matches(std::string_view pattern, std::string_view layer) {
    if (pattern == "Platform/*") return layer.starts_with("Platform/");
    return pattern == layer;
}

struct LayerRule {
    std::string_view layer;  // a pattern as for `matches`
    std::vector<std::string_view> mayInclude;
};

// What each layer may include of ours. Everything not listed is refused.
inline const std::vector<LayerRule>& layerRules() {
    static const std::vector<LayerRule> rules = {
        {"Foundation", {"Foundation"}},
        {"Platform/*", {"Foundation", "Platform/*"}},
        {"Adapters", {"Foundation", "Platform/*", "ZentavoCore", "Adapters"}},
        // The logic reaches the desktop (X server, sound server, terminal) only through its own
        // interfaces; the platform services it uses have no desktop behind them.
        {"ZentavoCore",
         {"Foundation", "ZentavoCore", "Platform/Capture", "Platform/Crypto", "Platform/Graphics", "Platform/Media",
          "Platform/Net", "Platform/System"}},
        {"ZentavoMeeting",
         {"Foundation", "ZentavoMeeting", "Platform/Crypto", "Platform/Graphics", "Platform/Media", "Platform/System"}},
        {"ZentavoMeetingOpenAI",
         {"Foundation", "ZentavoMeeting", "ZentavoMeetingOpenAI", "Platform/Crypto", "Platform/Net", "Platform/Secrets",
          "Platform/System"}},
        {"ZentavoWorkspace", {"Foundation", "ZentavoWorkspace"}},
        {"ZentavoEditor", {"Foundation", "ZentavoEditor", "ZentavoWorkspace", "Platform/System"}},
        // The render plan knows nothing of the editor's document types.
        {"ZentavoEditorRender", {"Foundation", "ZentavoEditorRender", "Platform/Graphics", "Platform/Media"}},
        {"ZentavoEditorIntegration",
         {"Foundation", "ZentavoEditorIntegration", "ZentavoEditor", "ZentavoEditorRender", "ZentavoWorkspace"}},
        {"ZentavoApp",
         {"Foundation", "Platform/*", "Adapters", "ZentavoCore", "ZentavoMeeting", "ZentavoMeetingOpenAI",
          "ZentavoWorkspace", "ZentavoEditor", "ZentavoEditorRender", "ZentavoEditorIntegration", "ZentavoApp"}},
    };
    return rules;
}

// A system library whose headers only some layers may name: the rest reach it through them.
struct LibraryRule {
    std::string_view library;
    std::regex header;  // matched against the whole include name
    std::vector<std::string_view> includedBy;
};

inline const std::vector<LibraryRule>& libraryRules() {
    static const std::vector<LibraryRule> rules = [] {
        std::vector<LibraryRule> list;
        list.push_back({"Qt", std::regex("Q[A-Za-z]+(/.*)?"), {"ZentavoApp"}});
        list.push_back({"xcb", std::regex("(xcb|X11)/.*"), {"Platform/X11"}});
        list.push_back({"PulseAudio", std::regex("pulse/.*"), {"Platform/Audio"}});
        list.push_back({"FFmpeg", std::regex("lib(av[a-z]*|sw[a-z]*)/.*"), {"Platform/Media"}});
        list.push_back({"libcurl", std::regex("curl/.*"), {"Platform/Net"}});
        list.push_back({"libsecret", std::regex("(libsecret/.*|glib.*|gio/.*)"), {"Platform/Secrets"}});
        list.push_back({"OpenSSL", std::regex("openssl/.*"), {"Platform/Crypto"}});
        list.push_back({"libyuv", std::regex("libyuv(\\.h|/.*)"), {"Platform/Graphics"}});
        // The meeting report draws its PDF and decodes its pictures itself, with the same
        // libraries the graphics layer wraps.
        list.push_back({"cairo and pango", std::regex("(cairo|pango).*"), {"Platform/Graphics", "ZentavoMeeting"}});
        list.push_back({"image codecs", std::regex("(turbojpeg|jpeglib|png)\\.h"), {"Platform/Graphics", "ZentavoMeeting"}});
        return list;
    }();
    return rules;
}

inline bool isOurs(std::string_view include) {
    static const std::vector<std::string_view> tops = {
        "Foundation/", "Platform/", "Adapters/", "ZentavoCore/", "ZentavoApp/", "ZentavoMeeting/", "ZentavoMeetingOpenAI/",
        "ZentavoWorkspace/", "ZentavoEditor/", "ZentavoEditorRender/", "ZentavoEditorIntegration/"};
    return std::any_of(tops.begin(), tops.end(), [&](std::string_view top) { return include.starts_with(top); });
}

// Why `include`, named in the file at `path` (both relative to src/), crosses a layer the wrong
// way; nothing when it may.
inline std::optional<std::string> violation(std::string_view path, std::string_view include) {
    const std::string from = layerOf(path);
    if (isOurs(include)) {
        const std::string to = layerOf(include);
        for (const LayerRule& rule : layerRules()) {
            if (!matches(rule.layer, from)) continue;
            const bool allowed = std::any_of(rule.mayInclude.begin(), rule.mayInclude.end(),
                                             [&](std::string_view pattern) { return matches(pattern, to); });
            if (allowed) return std::nullopt;
            return from + " may not include " + to;
        }
        return from + " is a layer without rules";
    }
    for (const LibraryRule& rule : libraryRules()) {
        if (!std::regex_match(include.begin(), include.end(), rule.header)) continue;
        const bool allowed = std::any_of(rule.includedBy.begin(), rule.includedBy.end(),
                                         [&](std::string_view layer) { return layer == from; });
        if (allowed) return std::nullopt;
        return from + " may not include " + std::string(rule.library) + " headers";
    }
    return std::nullopt;
}

// The names of the files a source text includes, in order.
inline std::vector<std::string> includesOf(std::string_view text) {
    static const std::regex directive(R"([ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"].*)");
    std::vector<std::string> names;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        std::match_results<std::string_view::const_iterator> match;
        if (std::regex_match(line.begin(), line.end(), match, directive)) names.push_back(match[1].str());
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return names;
}

}  // namespace zentavo::test::layering
