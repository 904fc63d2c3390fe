/*
 * Finds the icon of a desktop application and decodes it to a small image. The entry's id leads to
 * an icon name through the application index, the name leads to a file through the theme lookup,
 * and the file is then checked, decoded and fitted. An icon given as an absolute path skips the
 * theme lookup. Any step that fails gives an empty result, never an exception from the file
 * checks. Reading waits for the catalog and touches the disk, so it can block its thread.
 */
#include "ZentavoApp/Shell/ApplicationIconReader.h"

#include "Foundation/Concurrency/BlockingCall.h"
#include "ZentavoApp/Surfaces/SystemSymbol.h"

#include <QIcon>
#include <QImageReader>

#include <string_view>
#include <system_error>

namespace zentavo::app {

namespace {

// Compared with the size on disk, 8,388,608 bytes at most, before the file is opened for decoding.
constexpr std::uintmax_t kMaximumIconFileBytes = 8 * 1024 * 1024;
constexpr int kMaximumRasterEdge = 4096;

std::vector<std::filesystem::path> paths(const QStringList& folders) {
    std::vector<std::filesystem::path> result;
    for (const QString& folder : folders) result.emplace_back(folder.toStdString());
    return result;
}

}  // namespace

std::optional<QImage> readIconFile(const std::filesystem::path& file, int edge) {
    // With an error code these calls report failure instead of throwing; a missing file simply is
    // not a regular one.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto bytes = std::filesystem::file_size(file, error);
    if (error || bytes == 0 || bytes > kMaximumIconFileBytes) return std::nullopt;
    QImageReader reader(QString::fromStdString(file.string()));
    // Asks for the dimensions ahead of decoding, so an oversized picture is refused before its
    // pixels take memory.
    const QSize natural = reader.size();
    const bool vector = reader.format() == "svg" || reader.format() == "svgz";
    // A raster image that does not state its size is refused, since it could not be bounded in
    // advance. 4096 by 4096 still passes, while 4097 by 10 does not.
    if (!vector && (!natural.isValid() || natural.width() > kMaximumRasterEdge || natural.height() > kMaximumRasterEdge)) {
        return std::nullopt;
    }
    // A 100 by 50 drawing wanted at 64 is rendered at 64 by 32. One without a usable size is
    // rendered as the reader chooses and shrunk below if too large.
    if (vector && natural.isValid() && !natural.isEmpty()) {
        // Drawn at the size wanted rather than drawn large and shrunk.
        reader.setScaledSize(natural.scaled(edge, edge, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Only shrinks: with an edge of 64, a 256 by 128 image becomes 64 by 32, and a 32 by 32 one is
    // returned as it is.
    if (image.width() > edge || image.height() > edge) {
        image = image.scaled(edge, edge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

ApplicationIconReader::ApplicationIconReader(std::shared_ptr<platform::DesktopEntryIndex> applications,
                                             std::vector<std::filesystem::path> iconFolders, std::string themeName,
                                             std::vector<std::filesystem::path> fallbackFolders)
    : applications_(std::move(applications)),
      themes_(std::move(iconFolders), std::move(themeName), std::move(fallbackFolders)) {}

std::shared_ptr<ApplicationIconReader> ApplicationIconReader::forThisDesktop() {
    // Comes first because the theme name and search paths read below depend on the icon theme
    // being set up.
    SystemSymbol::ensureIconTheme();
    QString theme = QIcon::themeName();
    if (theme.isEmpty()) theme = QIcon::fallbackThemeName();
    std::vector<std::filesystem::path> fallbacks = paths(QIcon::fallbackSearchPaths());
    fallbacks.emplace_back("/usr/share/pixmaps");
    return std::make_shared<ApplicationIconReader>(platform::DesktopEntryIndex::shared(), paths(QIcon::themeSearchPaths()),
                                                   theme.toStdString(), std::move(fallbacks));
}

std::optional<QImage> ApplicationIconReader::read(const std::string& desktopEntryId) {
    ScopedBlockingCall blocking("application icon read");
    // An id is a bare name; only the icon value of an entry may give a path.
    if (desktopEntryId.empty() || desktopEntryId.find('/') != std::string::npos) return std::nullopt;
    std::string name = desktopEntryId;
    const auto applications = applications_->waitForCatalog();  // held while its entry is read
    // An id the catalog does not know is itself tried as the icon name, while a known entry
    // without an icon ends the search.
    if (const auto* entry = applications->entryWithId(desktopEntryId)) {
        if (entry->icon.empty()) return std::nullopt;
        name = entry->icon;
    }
    // The name cannot be empty here, as both the id and the entry's icon were checked, so front()
    // is valid.
    if (name.front() == '/') return readIconFile(name, pixels);
    // Older entries name the theme icon with its file's extension.
    for (const std::string_view extension : {".png", ".svg", ".xpm"}) {
        // "viewer.png" becomes "viewer", whereas a name that is nothing but ".png" is kept, so the
        // result is never empty.
        if (name.size() > extension.size() && name.ends_with(extension)) name.resize(name.size() - extension.size());
    }
    const auto file = themes_.find(name, pixels);
    if (!file) return std::nullopt;
    return readIconFile(*file, pixels);
}

}  // namespace zentavo::app
