#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11ProcessIdentity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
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

class ProcessNamerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("zentavo-names-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "applications");
        std::filesystem::create_directories(root_ / "bin");
        for (const char* program : {"vault", "browser", "helper"}) std::ofstream(root_ / "bin" / program) << "#!/bin/sh\n";
        entry("org.example.Vault", "Vault", "Exec=" + (root_ / "bin/vault").string() + " %U\n");
        // One browser behind two web applications: its executable names neither.
        entry("web-mail", "Mail", "Exec=" + (root_ / "bin/browser").string() + " --app=mail\n");
        entry("web-chat", "Chat", "Exec=" + (root_ / "bin/browser").string() + " --app=chat\n");
        index_ = std::make_unique<DesktopEntryIndex>(std::vector<std::filesystem::path>{root_ / "applications"});
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void entry(const std::string& id, const std::string& name, const std::string& body) {
        std::ofstream(root_ / "applications" / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << name << "\n" << body;
    }
    void process(std::int32_t pid, std::int32_t parent, const std::string& executable = {}, const std::string& cgroup = {},
                 std::uint32_t user = 1000) {
        records_[pid] = ProcessRecord{pid, parent, user, "p" + std::to_string(pid), executable, cgroup};
    }
    // What a process's own windows say: a class, or a dock's.
    void windowsNamed(std::int32_t pid, const std::string& id, X11ActivationPolicy policy = X11ActivationPolicy::regular) {
        X11Application application;
        application.processId = pid;
        application.bundleIdentifier = id;
        application.name = id;
        application.activationPolicy = policy;
        windows_[pid] = application;
    }
    std::string nameOf(std::int32_t pid, std::set<std::int32_t> boundaries = {}) {
        const X11ProcessNamer namer(
            [this](std::int32_t p) -> std::optional<ProcessRecord> {
                const auto found = records_.find(p);
                return found == records_.end() ? std::nullopt : std::optional(found->second);
            },
            index_.get(),
            [this](std::int32_t p) -> std::optional<X11Application> {
                const auto found = windows_.find(p);
                return found == windows_.end() ? std::nullopt : std::optional(found->second);
            },
            std::move(boundaries));
        const auto named = namer.name(pid);
        if (!named) return "(none)";
        EXPECT_EQ(named->processId, pid);
        return named->bundleIdentifier;
    }
    std::string bin(const char* program) const { return (root_ / "bin" / program).string(); }

    std::filesystem::path root_;
    std::unique_ptr<DesktopEntryIndex> index_;
    std::map<std::int32_t, ProcessRecord> records_;
    std::map<std::int32_t, X11Application> windows_;
};

TEST_F(ProcessNamerTest, NamesAProcessByItsScopeItsExecutableOrTheApplicationThatStartedIt) {
    process(100, 1);  // the session's launcher: no identity of its own
    process(200, 100, bin("vault"));
    process(201, 100, "/usr/bin/other", "0::/user.slice/app.slice/app-gnome-org.example.Vault-9.scope\n");
    process(202, 200, bin("helper"));       // a helper the protected application started
    process(203, 202, bin("helper"));       // ... and its helper's helper
    process(300, 100, "/usr/bin/terminal");
    windowsNamed(300, "terminal");
    process(301, 300, "/bin/sh");           // a shell in between is passed over
    process(302, 301, bin("helper"));
    process(400, 100, bin("browser"));      // ambiguous executable, nobody above it named
    process(500, 100, bin("helper"));       // nothing names it
    process(600, 100, "/usr/bin/panel");
    windowsNamed(600, "panel", X11ActivationPolicy::prohibited);
    process(601, 600, bin("helper"));       // started from a dock: a launcher, not an application
    process(700, 1, "/usr/bin/other", {}, 0);
    windowsNamed(700, "rootapp");
    process(701, 700, bin("helper"), {}, 1000);  // another user's process is not inherited from

    const std::pair<std::int32_t, std::string> cases[] = {
        {200, "org.example.Vault"}, {201, "org.example.Vault"}, {202, "org.example.Vault"}, {203, "org.example.Vault"},
        {302, "terminal"},          {400, "(none)"},            {500, "(none)"},            {601, "(none)"},
        {701, "(none)"},            {999, "(none)"},
    };
    for (const auto& [pid, expected] : cases) EXPECT_EQ(nameOf(pid), expected) << "process " << pid;
}

TEST_F(ProcessNamerTest, NeverInheritsFromTheSessionOrTheWindowManager) {
    // session (50) -> window manager (60); the session also started a program without names.
    process(50, 1, "/usr/bin/session");
    windowsNamed(50, "session-manager");
    process(60, 50, "/usr/bin/wm");
    windowsNamed(60, "wm");
    process(61, 60, bin("helper"));
    process(51, 50, bin("helper"));
    EXPECT_EQ(nameOf(61, {60}), "(none)");
    EXPECT_EQ(nameOf(51, {60}), "(none)");
    EXPECT_EQ(nameOf(51), "session-manager") << "without the window manager known, the session looks like any application";
}

TEST(ProcessRecords, ReadThisProcessAndItsParent) {
    const auto self = readProcessRecord(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parentId, ::getppid());
    EXPECT_EQ(self->userId, ::getuid());
    EXPECT_EQ(std::filesystem::path(self->executable), std::filesystem::canonical("/proc/self/exe"));
    EXPECT_FALSE(self->cgroup.empty());
    EXPECT_FALSE(readProcessRecord(0));
    EXPECT_FALSE(readProcessRecord(-5));
}

}  // namespace
