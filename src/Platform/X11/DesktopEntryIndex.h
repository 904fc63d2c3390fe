#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {

// One application's desktop entry (a .desktop file of Type=Application).
struct DesktopEntry {
    std::string id;    // the desktop-file ID: path below applications/ with '/' as '-', no ".desktop"
    std::string name;  // Name=
    std::string startupWmClass;
    bool noDisplay = false;
    std::string icon;  // Icon=: a theme icon name or an absolute file path
    // The program Exec= starts (its first word, past an `env` prefix), and TryExec=; either may
    // be a bare name looked up in PATH.
    std::string program;
    std::string tryExec;
    bool operator==(const DesktopEntry&) const = default;
};

// The installed desktop entries, looked up by ID or by a window's WM_CLASS. Rescans when one of
// its folders changes, so a freshly installed application is found without a restart.
// Thread-safe.
class DesktopEntryCatalog;

class DesktopEntryIndex {
public:
    // `applicationFolders` in precedence order: an ID found in an earlier folder wins.
    explicit DesktopEntryIndex(std::vector<std::filesystem::path> applicationFolders);

    // The applications/ folders of $XDG_DATA_HOME and $XDG_DATA_DIRS, with their defaults.
    static std::vector<std::filesystem::path> standardFolders();

    // The application described by the .desktop file at `file` (its [Desktop Entry] group), under
    // the desktop-file ID `id`. Nothing when the file cannot be read as a regular file of at most
    // 1 MiB, is not of Type=Application, or is Hidden (deleted by the user or the distribution).
    [[nodiscard]] static std::optional<DesktopEntry> readEntry(const std::filesystem::path& file, std::string id);

    static std::shared_ptr<DesktopEntryIndex> shared();
    [[nodiscard]] std::shared_ptr<const DesktopEntryCatalog> current();

    [[nodiscard]] std::optional<DesktopEntry> entryWithId(const std::string& id);
    // StartupWMClass first (class, then instance), then an ID equal to the class or instance,
    // then an ID whose last dot-separated part is (org.gnome.Nautilus for "Nautilus"); all
    // compared without regard to letter case.
    [[nodiscard]] std::optional<DesktopEntry> entryForWindowClass(const std::string& instanceName,
                                                                  const std::string& className);
    // The entries whose TryExec= or Exec= program is the file `executable` (a process's
    // /proc/PID/exe), compared after links are resolved. PATH is the one this process runs with.
    [[nodiscard]] std::vector<DesktopEntry> entriesForExecutable(const std::filesystem::path& executable);

    // The program a desktop entry's Exec= value starts: its first word under the entry's
    // quoting rules, past `env` and its NAME=VALUE words; empty when there is none.
    [[nodiscard]] static std::string programOfExec(const std::string& exec);

private:
    void refreshIfChanged();
    void scan();

    std::vector<std::filesystem::path> folders_;
    std::mutex mutex_;
    std::vector<std::optional<std::filesystem::file_time_type>> scannedTimes_;
    bool scanned_ = false;
    std::map<std::string, DesktopEntry> byId_;  // key: lower-cased ID
    // Each entry's program as a resolved path, to the entries' keys; built on first use after a scan.
    std::optional<std::map<std::string, std::vector<std::string>>> byExecutable_;
    std::shared_ptr<const DesktopEntryCatalog> catalog_;
};

}  // namespace zentavo::platform
