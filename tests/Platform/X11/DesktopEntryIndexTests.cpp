#include "Platform/X11/DesktopEntryIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using zentavo::platform::DesktopEntryIndex;

namespace {

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("zentavo-desktop-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        user_ = root_ / "user";
        system_ = root_ / "system";
        std::filesystem::create_directories(user_);
        std::filesystem::create_directories(system_ / "kde4");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static void write(const std::filesystem::path& file, const std::string& body) {
        std::ofstream(file) << "# comment\n[Desktop Entry]\nType=Application\n" << body << "[Desktop Action New]\nName=Other\n";
    }

    std::filesystem::path root_, user_, system_;
};

TEST_F(DesktopEntryIndexTest, FindsEntriesByIdAndWindowClass) {
    write(system_ / "org.example.Editor.desktop", "Name=Editor\nIcon=accessories-text-editor\n");
    write(system_ / "browser.desktop", "Name=Web Browser\nStartupWMClass=Navigator\n");
    write(system_ / "kde4" / "viewer.desktop", "Name=Viewer\n");
    write(system_ / "gone.desktop", "Name=Gone\nHidden=true\n");
    std::ofstream(system_ / "link.desktop") << "[Desktop Entry]\nType=Link\nName=Link\n";
    DesktopEntryIndex index({user_, system_});

    struct Case {
        std::string instance, windowClass, expectedId;
    };
    const Case cases[] = {
        {"navigator", "Navigator", "browser"},            // StartupWMClass
        {"x", "NAVIGATOR", "browser"},                    // letter case ignored
        {"editor", "Editor", "org.example.Editor"},       // last part of a reverse-DNS ID
        {"kde4-viewer", "Whatever", "kde4-viewer"},       // ID from a subfolder, by instance
        {"gone", "Gone", ""},                              // hidden entries are deleted ones
        {"link", "Link", ""},                              // not an application
        {"unknown", "Unknown", ""},
    };
    for (const auto& c : cases) {
        const auto entry = index.entryForWindowClass(c.instance, c.windowClass);
        EXPECT_EQ(entry ? entry->id : std::string(), c.expectedId) << c.windowClass;
    }
    const auto editor = index.entryWithId("org.example.editor.desktop");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "Editor");
    EXPECT_EQ(editor->icon, "accessories-text-editor");  // the main group's, not an action's
}

TEST_F(DesktopEntryIndexTest, EarlierFoldersWinAndNewFilesAreFound) {
    write(system_ / "tool.desktop", "Name=System Tool\n");
    write(user_ / "tool.desktop", "Name=My Tool\nNoDisplay=true\n");
    DesktopEntryIndex index({user_, system_});
    auto tool = index.entryWithId("tool");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->name, "My Tool");
    EXPECT_TRUE(tool->noDisplay);

    EXPECT_FALSE(index.entryWithId("late"));
    write(system_ / "late.desktop", "Name=Late\n");
    // Folder times have a coarse resolution on some file systems; make the change visible.
    std::filesystem::last_write_time(system_, std::filesystem::last_write_time(system_) + std::chrono::seconds(2));
    EXPECT_TRUE(index.entryWithId("late"));
}

TEST_F(DesktopEntryIndexTest, MissingFoldersGiveNothing) {
    DesktopEntryIndex index({root_ / "absent"});
    EXPECT_FALSE(index.entryWithId("anything"));
    EXPECT_FALSE(index.entryForWindowClass("a", "b"));
}

}  // namespace

// One parser reads every entry: the index's scan and a single look-up by file alike. A FIFO in
// an entry's place is refused at once instead of blocking the reader, an oversized file is no
// entry, and an entry linked into the folder is read through its link.
TEST_F(DesktopEntryIndexTest, ReadsOnlyRegularFilesOfBoundedSize) {
    write(system_ / "editor.desktop", "Name=Editor\nIcon=/opt/editor/icon.png\n");
    const auto editor = DesktopEntryIndex::readEntry(system_ / "editor.desktop", "editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "Editor");
    EXPECT_EQ(editor->icon, "/opt/editor/icon.png");

    std::filesystem::create_symlink(system_ / "editor.desktop", user_ / "linked.desktop");
    const auto linked = DesktopEntryIndex::readEntry(user_ / "linked.desktop", "linked");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->name, "Editor");

    ASSERT_EQ(::mkfifo((system_ / "pipe.desktop").c_str(), 0600), 0);
    EXPECT_FALSE(DesktopEntryIndex::readEntry(system_ / "pipe.desktop", "pipe"));

    write(system_ / "huge.desktop", "Name=Huge\nComment=" + std::string(2U << 20, 'x') + "\n");
    EXPECT_FALSE(DesktopEntryIndex::readEntry(system_ / "huge.desktop", "huge"));
    EXPECT_FALSE(DesktopEntryIndex::readEntry(system_ / "missing.desktop", "missing"));

    DesktopEntryIndex index({user_, system_});
    const auto indexed = index.entryWithId("linked");
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->name, "Editor");
    EXPECT_FALSE(index.entryWithId("pipe"));
}
