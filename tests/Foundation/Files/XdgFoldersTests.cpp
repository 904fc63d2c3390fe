/*
 * Checks how folders are worked out from the environment and from user-dirs.dirs. Each test sets
 * the variables it depends on through ScopedEnvironment, with std::nullopt standing for an unset
 * one, then compares the paths that come back. Variables holding relative paths are passed over in
 * favour of the defaults under HOME. The videos folder also depends on a file, which is looked for
 * in the config folder, so HOME and XDG_CONFIG_HOME must be set before it is asked for.
 */
#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Files/XdgFolders.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using zentavo::testing::ScopedEnvironment;
using zentavo::testing::ScratchFolder;
using zentavo::testing::writeText;

TEST(XdgFolders, VariablesWinAndRelativeOnesAreIgnored) {
    ScopedEnvironment environment;
    environment.set("HOME", "/home/tester");
    environment.set("XDG_CONFIG_HOME", "/custom/config");
    environment.set("XDG_DATA_HOME", "relative/data");
    environment.set("XDG_CACHE_HOME", std::nullopt);
    environment.set("TMPDIR", "/var/tmp/mine");
    EXPECT_EQ(zentavo::xdg::configHome(), fs::path("/custom/config"));
    // The relative value is dropped as if unset, so the default under HOME is used.
    EXPECT_EQ(zentavo::xdg::dataHome(), fs::path("/home/tester/.local/share"));
    EXPECT_EQ(zentavo::xdg::cacheHome(), fs::path("/home/tester/.cache"));
    EXPECT_EQ(zentavo::xdg::temporaryFolder(), fs::path("/var/tmp/mine"));
    environment.set("TMPDIR", std::nullopt);
    EXPECT_EQ(zentavo::xdg::temporaryFolder(), fs::path("/tmp"));
}

// A value that is relative or that comes down to the home folder gives way to Videos, and when the
// variable is assigned twice the last line wins: A then B gives B.
TEST(XdgFolders, VideosFolderComesFromUserDirsElseHomeVideos) {
    struct Case {
        const char* fileContents;  // nullptr: no user-dirs.dirs
        // A row sets exactly one of the two expectations. Joining a null pointer to the home path
        // would be undefined, so a row without an absolute path needs this one.
        const char* expectedUnderHome;
        const char* expectedAbsolute;
    };
    const Case cases[] = {
        {nullptr, "Videos", nullptr},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "Filme", nullptr},
        {"XDG_VIDEOS_DIR=\"/srv/media/videos\"\n", nullptr, "/srv/media/videos"},
        {"XDG_VIDEOS_DIR=\"$HOME/\"\n", "Videos", nullptr},            // disabled: the home folder itself
        {"XDG_VIDEOS_DIR=\"$HOME\"\n", "Videos", nullptr},
        {"XDG_VIDEOS_DIR=\"relative/path\"\n", "Videos", nullptr},
        {"  XDG_VIDEOS_DIR=\"$HOME/My \\\"Clips\\\"\"\n", "My \"Clips\"", nullptr},
        {"XDG_VIDEOS_DIR=\"$HOME/A\"\nXDG_VIDEOS_DIR=\"$HOME/B\"\n", "B", nullptr},
    };
    for (const auto& testCase : cases) {
        ScratchFolder home;
        ScopedEnvironment environment;
        environment.set("HOME", home.path().string());
        // With the variable unset the config folder falls back to .config under HOME, where the
        // file is written below.
        environment.set("XDG_CONFIG_HOME", std::nullopt);
        if (testCase.fileContents != nullptr) {
            fs::create_directories(home.path() / ".config");
            writeText(home.path() / ".config" / "user-dirs.dirs", testCase.fileContents);
        }
        const auto expected = testCase.expectedAbsolute != nullptr ? fs::path(testCase.expectedAbsolute)
                                                                   : home.path() / testCase.expectedUnderHome;
        EXPECT_EQ(zentavo::xdg::videosFolder(), expected) << (testCase.fileContents ? testCase.fileContents : "(none)");
    }
}

// The file sits in one folder while $HOME inside it still expands to the other, so the two scratch
// folders show which one each step used.
TEST(XdgFolders, UserDirsAreReadFromTheConfiguredConfigFolder) {
    ScratchFolder home;
    ScratchFolder config;
    ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_CONFIG_HOME", config.path().string());
    writeText(config.path() / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Movies\"\n");
    EXPECT_EQ(zentavo::xdg::videosFolder(), home.path() / "Movies");
}

// In the third row the relative and empty entries are skipped, "/usr/share/" and "/usr/share"
// count as one folder, and the home folder named again at the end is not repeated. That leaves
// three of the seven candidates. An empty XDG_DATA_DIRS, as in the second row, gives the same
// system folders as an unset one.
TEST(XdgFolders, DataFoldersAreTheHomeThenTheSystemsInOrderEachOnce) {
    ScopedEnvironment environment;
    environment.set("HOME", "/home/tester");
    struct Case {
        std::optional<std::string> dataHome, dataDirs;
        std::vector<fs::path> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"/home/tester/.local/share", "/usr/local/share", "/usr/share"}},
        {"/data", "", {"/data", "/usr/local/share", "/usr/share"}},
        {std::nullopt, "/opt/share:relative:/usr/share/:/usr/share::/home/tester/.local/share",
         {"/home/tester/.local/share", "/opt/share", "/usr/share"}},
    };
    for (const auto& c : cases) {
        // Both variables are set in every round, so nothing is left over from the row before.
        environment.set("XDG_DATA_HOME", c.dataHome);
        environment.set("XDG_DATA_DIRS", c.dataDirs);
        EXPECT_EQ(zentavo::xdg::dataFolders(), c.expected) << c.dataDirs.value_or("(unset)");
    }
}
