#pragma once

// Which layer of the source tree may include which: the rules of the layout, written down as a
// table so that an include crossing a layer the wrong way fails a test instead of waiting for a
// reviewer. A layer is a library folder under src/; Platform counts each capability apart.
// Adapters is one room above the core: the core's interfaces answered by the platform layer.

#include "Foundation/Files/FilesTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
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

// What each layer may include of ours; the first rule whose layer matches applies. Everything
// not listed is refused.
inline const std::vector<LayerRule>& layerRules() {
    static const std::vector<LayerRule> rules = [] {
        // The platform services with no desktop behind them (values, files, HTTPS): the only part
        // of the platform layer the core may use, so none of them may reach the desktop either,
        // or the core would reach it through them.
        const std::vector<std::string_view> desktopFree = {"Platform/Capture", "Platform/Crypto", "Platform/Graphics",
                                                           "Platform/Media",   "Platform/Net",    "Platform/System"};
        const auto andDesktopFree = [&](std::vector<std::string_view> layers) {
            layers.insert(layers.end(), desktopFree.begin(), desktopFree.end());
            return layers;
        };
        std::vector<LayerRule> list;
        list.push_back({"Foundation", {"Foundation"}});
        for (std::string_view capability : desktopFree) list.push_back({capability, andDesktopFree({"Foundation"})});
        // The platform layer sits below the core: nothing of the core, the adapters or above.
        list.push_back({"Platform/*", {"Foundation", "Platform/*"}});
        // The adapters answer the core's interfaces with the platform layer; nothing above the core.
        list.push_back({"Adapters", {"Foundation", "Platform/*", "ZentavoCore", "Adapters"}});
        // The logic reaches the desktop (X server, sound server, terminal, keyring) only through its
        // own interfaces, which the adapters answer.
        list.push_back({"ZentavoCore", andDesktopFree({"Foundation", "ZentavoCore"})});
        list.push_back({"ZentavoMeeting",
                        {"Foundation", "ZentavoMeeting", "Platform/Crypto", "Platform/Graphics", "Platform/Media",
                         "Platform/System"}});
        list.push_back({"ZentavoMeetingOpenAI",
                        {"Foundation", "ZentavoMeeting", "ZentavoMeetingOpenAI", "Platform/Crypto", "Platform/Net",
                         "Platform/Secrets", "Platform/System"}});
        list.push_back({"ZentavoWorkspace", {"Foundation", "ZentavoWorkspace"}});
        list.push_back({"ZentavoEditor", {"Foundation", "ZentavoEditor", "ZentavoWorkspace", "Platform/System"}});
        // The render plan knows nothing of the editor's document types.
        list.push_back({"ZentavoEditorRender", {"Foundation", "ZentavoEditorRender", "Platform/Graphics", "Platform/Media"}});
        list.push_back({"ZentavoEditorIntegration",
                        {"Foundation", "ZentavoEditorIntegration", "ZentavoEditor", "ZentavoEditorRender",
                         "ZentavoWorkspace"}});
        list.push_back({"ZentavoApp",
                        {"Foundation", "Platform/*", "Adapters", "ZentavoCore", "ZentavoMeeting", "ZentavoMeetingOpenAI",
                         "ZentavoWorkspace", "ZentavoEditor", "ZentavoEditorRender", "ZentavoEditorIntegration",
                         "ZentavoApp"}});
        return list;
    }();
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

// An include of one of the layers the rules name ("Adapters/X11/X.h"), read from the table so
// that a layer added there is never mistaken for a system header.
inline bool isOurs(std::string_view include) {
    static const std::set<std::string, std::less<>> tops = [] {
        std::set<std::string, std::less<>> names;
        for (const LayerRule& rule : layerRules()) names.insert(std::string(rule.layer.substr(0, rule.layer.find('/'))) + "/");
        return names;
    }();
    const std::size_t slash = include.find('/');
    return slash != std::string_view::npos && tops.contains(include.substr(0, slash + 1));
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

// One include that crosses a layer the wrong way, with the file that names it (relative to src/).
struct Crossing {
    std::string path;
    std::string include;
    std::string why;
    bool operator==(const Crossing&) const = default;
};

struct TreeScan {
    std::size_t files = 0;
    std::set<std::string> layers;
    std::vector<Crossing> crossings;
};

// Reads every C and C++ source under `root` (a src/ folder) and collects the includes that cross
// a layer the wrong way, in the order of the paths.
inline TreeScan scanTree(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp" || extension == ".c")) {
            sources.push_back(entry.path());
        }
    }
    std::sort(sources.begin(), sources.end());
    TreeScan scan;
    for (const std::filesystem::path& source : sources) {
        const std::string path = source.lexically_relative(root).generic_string();
        ++scan.files;
        scan.layers.insert(layerOf(path));
        for (const std::string& include : includesOf(testing::readText(source))) {
            if (auto why = violation(path, include)) scan.crossings.push_back({path, include, std::move(*why)});
        }
    }
    return scan;
}

}  // namespace zentavo::test::layering
