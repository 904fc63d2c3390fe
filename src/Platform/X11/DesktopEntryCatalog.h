#pragma once

#include "Platform/X11/DesktopEntryIndex.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentavo::platform {

// The installed applications as read at one moment: immutable, and every lookup is a map lookup.
class DesktopEntryCatalog {
public:
    DesktopEntryCatalog() = default;
    static DesktopEntryCatalog fromEntries(std::vector<DesktopEntry> entries,
                                           std::function<std::optional<std::string>(const std::string&)> resolveProgram = {});

    [[nodiscard]] const DesktopEntry* entryWithId(std::string_view id) const;
    [[nodiscard]] const DesktopEntry* entryForWindowClass(std::string_view instanceName, std::string_view className) const;
    [[nodiscard]] std::vector<const DesktopEntry*> entriesForExecutable(std::string_view executable) const;
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
    std::vector<DesktopEntry> entries_;
    std::map<std::string, std::size_t, std::less<>> byId_;
    std::map<std::string, std::size_t, std::less<>> byWmClass_;
    std::map<std::string, std::size_t, std::less<>> byLastIdPart_;
    std::map<std::string, std::vector<std::size_t>, std::less<>> byExecutable_;
};

}  // namespace zentavo::platform
