#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zentavo::workspace {

// Where a workspace document lives, as a caller received it: a local file, or an address of
// another kind (which the document store refuses).
class DocumentURL {
public:
    // A local file; a relative path is taken from the current folder. An empty path gives an
    // address with an empty path, which is not a local file. Never throws.
    [[nodiscard]] static DocumentURL fileURL(const std::filesystem::path& path);
    // "file:///folder/a%20b.json" and plain paths are local files; any other scheme
    // ("https://host/doc.json") is kept as an address that is not a file.
    [[nodiscard]] static DocumentURL parse(std::string_view text);

    // A file URL that names another host is not a local file, nor is an empty path or a path
    // holding a NUL character, which the system would read only up to that character.
    [[nodiscard]] bool isFileURL() const;
    [[nodiscard]] const std::string& scheme() const { return scheme_; }
    [[nodiscard]] const std::string& host() const { return host_; }
    // The path of the address; for a file, the file's absolute path.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The same address without its last path component.
    [[nodiscard]] DocumentURL deletingLastPathComponent() const;

    friend bool operator==(const DocumentURL&, const DocumentURL&) = default;

private:
    DocumentURL(std::string scheme, std::string host, std::filesystem::path path)
        : scheme_(std::move(scheme)), host_(std::move(host)), path_(std::move(path)) {}
    std::string scheme_;
    std::string host_;
    std::filesystem::path path_;
};

}  // namespace zentavo::workspace
