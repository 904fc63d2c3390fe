#include "ZentavoWorkspace/DocumentURL.h"

#include "Foundation/Text/TextOperations.h"

#include <cctype>

namespace zentavo::workspace {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%20" → " "; a "%" without two hexadecimal digits stays as written.
std::string percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            // "%00" stays as written: a NUL would cut the path short at the system call.
            if (high >= 0 && low >= 0 && (high != 0 || low != 0)) {
                result += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// The scheme of "scheme:rest": a letter followed by letters, digits, "+", "-" or ".".
std::string_view schemeOf(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return {};
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return text.substr(0, colon);
}

}  // namespace

DocumentURL DocumentURL::fileURL(const std::filesystem::path& path) {
    // An empty path names no file (and has no absolute form): it stays empty, which is not a
    // local file, so the store refuses it with its own error instead of anything throwing here.
    if (path.empty()) return DocumentURL("file", "", std::filesystem::path());
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;  // no current folder to resolve against: kept as given
    return DocumentURL("file", "", absolute.lexically_normal());
}

DocumentURL DocumentURL::parse(std::string_view text) {
    const std::string_view scheme = schemeOf(text);
    if (scheme.empty()) return fileURL(std::filesystem::path(std::string(text)));
    std::string_view rest = text.substr(scheme.size() + 1);
    std::string_view authority;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    const std::size_t queryOrFragment = rest.find_first_of("?#");
    const std::string path = percentDecoded(rest.substr(0, queryOrFragment));
    DocumentURL url(asciiLowercased(scheme), asciiLowercased(authority), std::filesystem::path(path));
    if (url.isFileURL()) return fileURL(path.empty() ? std::filesystem::path("/") : std::filesystem::path(path));
    return url;
}

bool DocumentURL::isFileURL() const {
    return scheme_ == "file" && (host_.empty() || host_ == "localhost") && !path_.empty() &&
           path_.native().find('\0') == std::string::npos;
}

DocumentURL DocumentURL::deletingLastPathComponent() const {
    std::filesystem::path trimmed = path_;
    if (trimmed.has_relative_path() && !trimmed.has_filename()) trimmed = trimmed.parent_path();  // "a/b/" → "a/b"
    return DocumentURL(scheme_, host_, trimmed.parent_path());
}

}  // namespace zentavo::workspace
