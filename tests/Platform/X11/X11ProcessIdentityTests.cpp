#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11ProcessIdentity.h"

#include <gtest/gtest.h>

#include <string>

using namespace zentavo::platform;

namespace {

TEST(ApplicationScopeIds, ReadTheDesktopEntryIdFromTheLaunchersUnit) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        // A scope made by a launcher of its own, then the ID, then a random part.
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.example.Vault-4242.scope\n",
         {"org.example.Vault", "gnome-org.example.Vault"}},
        // The ID's own dashes are escaped; a service's instance part is not the ID.
        {"0::/user.slice/user@1000.service/app.slice/app-flatpak-my\\x2dnotes@12.service\n", {"my-notes", "flatpak-my-notes"}},
        {"0::/user.slice/user@1000.service/app.slice/app-org.example.Editor.slice/x.scope\n", {"org.example.Editor"}},
        // cgroup v1 lists a line per hierarchy; the path may hold colons.
        {"12:pids:/\n1:name=systemd:/user.slice/app-kde-viewer-77.scope\n", {"viewer", "kde-viewer"}},
        // Not an application's unit.
        {"0::/user.slice/user-1000.slice/session-2.scope\n", {}},
        {"0::/user.slice/user@1000.service/app.slice/dbus.service\n", {}},
        {"", {}},
    };
    for (const auto& [cgroup, expected] : cases) EXPECT_EQ(applicationScopeIds(cgroup), expected) << cgroup;
}

TEST(DesktopEntryProgram, IsTheFirstWordPastAnEnvPrefix) {
    const std::pair<std::string, std::string> cases[] = {
        {"vault %U", "vault"},
        {"/opt/vault/bin/vault --new-window %u", "/opt/vault/bin/vault"},
        {"\"/opt/My Apps/vault\" %f", "/opt/My Apps/vault"},
        {"\"/opt/a\\\"b\" x", "/opt/a\"b"},
        {"env GDK_BACKEND=x11 LANG=C vault", "vault"},
        {"   ", ""},
        {"env A=1", ""},
    };
    for (const auto& [exec, program] : cases) EXPECT_EQ(DesktopEntryIndex::programOfExec(exec), program) << exec;
}

}  // namespace
