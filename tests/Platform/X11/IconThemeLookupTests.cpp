#include "Platform/X11/IconThemeLookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using zentavo::platform::IconThemeLookup;

namespace {

class IconThemeLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("zentavo-icons-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        user_ = root_ / "user";
        system_ = root_ / "system";
        pixmaps_ = root_ / "pixmaps";
        for (const auto& folder : {user_, system_, pixmaps_}) std::filesystem::create_directories(folder);
        theme(system_, "hicolor", "",
              {{"16x16/apps", "Size=16\nType=Fixed"}, {"48x48/apps", "Size=48\nType=Fixed"},
               {"scalable/apps", "Size=128\nMinSize=8\nMaxSize=512\nType=Scalable"}});
        theme(system_, "Parent", "hicolor", {{"32/apps", "Size=32"}});
        theme(system_, "Chosen", "Parent,Loop", {{"64/apps", "Size=64\nType=Fixed"}, {"../escape", "Size=64"}});
        theme(system_, "Loop", "Chosen", {});
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static void theme(const std::filesystem::path& base, const std::string& name, const std::string& inherits,
                      const std::vector<std::pair<std::string, std::string>>& directories) {
        std::filesystem::create_directories(base / name);
        std::ofstream index(base / name / "index.theme");
        index << "[Icon Theme]\nName=" << name << "\nInherits=" << inherits << "\nDirectories=";
        for (const auto& [folder, keys] : directories) index << folder << ",";
        index << "\n\n";
        for (const auto& [folder, keys] : directories) {
            index << "[" << folder << "]\n" << keys << "\n\n";
            std::filesystem::create_directories(base / name / folder);
        }
    }
    static void icon(const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    std::filesystem::path root_, user_, system_, pixmaps_;
};

TEST_F(IconThemeLookupTest, FollowsTheThemeRulesForSizeInheritanceAndFallbacks) {
    icon(system_ / "hicolor/16x16/apps/small.png");
    icon(system_ / "hicolor/48x48/apps/small.png");
    icon(system_ / "hicolor/scalable/apps/vector.svg");
    icon(system_ / "Parent/32/apps/inherited.png");
    icon(system_ / "hicolor/48x48/apps/inherited.png");
    icon(system_ / "Chosen/64/apps/exact.png");
    icon(system_ / "hicolor/48x48/apps/exact.png");
    icon(user_ / "Chosen/64/apps/added.xpm");  // a user's addition to a system theme
    icon(pixmaps_ / "loose.xpm");
    icon(system_ / "escape/outside.png");
    IconThemeLookup lookup({user_, system_}, "Chosen", {pixmaps_});

    struct Case {
        std::string name;
        int size;
        std::string expected;  // below the root; empty for nothing found
    };
    const Case cases[] = {
        {"exact", 64, "system/Chosen/64/apps/exact.png"},          // the chosen theme before hicolor
        {"added", 64, "user/Chosen/64/apps/added.xpm"},            // its folders in every base folder
        {"inherited", 64, "system/Parent/32/apps/inherited.png"},  // a parent before hicolor
        {"small", 64, "system/hicolor/48x48/apps/small.png"},      // the nearest size
        {"small", 18, "system/hicolor/16x16/apps/small.png"},
        {"vector", 64, "system/hicolor/scalable/apps/vector.svg"},  // a scalable one matches
        {"loose", 64, "pixmaps/loose.xpm"},
        {"outside", 64, ""},  // a directory that climbs out of the theme is ignored
        {"../system/hicolor/48x48/apps/small", 64, ""},
        {"missing", 64, ""},
        {"", 64, ""},
    };
    for (const auto& c : cases) {
        const auto found = lookup.find(c.name, c.size);
        EXPECT_EQ(found ? std::filesystem::relative(*found, root_).string() : std::string(), c.expected)
            << c.name << " at " << c.size;
    }
}

TEST_F(IconThemeLookupTest, AMissingThemeFallsBackToHicolor) {
    icon(system_ / "hicolor/48x48/apps/editor.png");
    IconThemeLookup lookup({user_, system_}, "NotInstalled", {});
    const auto found = lookup.find("editor", 64);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename(), "editor.png");
}

// hicolor comes last whatever the chain holds: named first among a theme's parents, it waits
// for the rest of the chain; past the chain's bound (a chain 40 deep, a theme naming 17 missing
// parents) it is still looked in, and the bound counts the user's themes only.
TEST_F(IconThemeLookupTest, HicolorIsLookedInLastWhateverTheChainHolds) {
    constexpr int depth = 40;
    for (int i = 0; i < depth; ++i) {
        const std::string next = "Deep" + std::to_string(i + 1);
        theme(system_, "Deep" + std::to_string(i), i == 0 ? "hicolor," + next : next, {{"48/apps", "Size=48"}});
    }
    std::string missing;
    for (int i = 0; i < 17; ++i) missing += "Missing" + std::to_string(i) + ",";
    theme(system_, "Orphan", missing, {});
    icon(system_ / "hicolor/48x48/apps/only-hicolor.png");
    icon(system_ / "hicolor/48x48/apps/both.png");
    icon(system_ / "Deep1/48/apps/both.png");
    icon(system_ / ("Deep" + std::to_string(depth - 1) + "/48/apps/beyond.png"));

    IconThemeLookup deep({system_}, "Deep0", {});
    const auto found = [&](IconThemeLookup& lookup, const std::string& name) {
        const auto file = lookup.find(name, 48);
        return file ? std::filesystem::relative(*file, root_).string() : std::string();
    };
    EXPECT_EQ(found(deep, "both"), "system/Deep1/48/apps/both.png");
    EXPECT_EQ(found(deep, "only-hicolor"), "system/hicolor/48x48/apps/only-hicolor.png");
    EXPECT_EQ(found(deep, "beyond"), "") << "the chain's bound holds";
    IconThemeLookup orphan({system_}, "Orphan", {});
    EXPECT_EQ(found(orphan, "only-hicolor"), "system/hicolor/48x48/apps/only-hicolor.png");
}

// A theme's index repeats what the format allows once: the first value of a key wins, and a
// group named again goes on where it left off.
TEST_F(IconThemeLookupTest, ARepeatedKeyKeepsItsFirstValueAndARepeatedGroupAddsToIt) {
    const std::filesystem::path repeats = system_ / "Repeats";
    std::filesystem::create_directories(repeats / "64/apps");
    std::ofstream(repeats / "index.theme") << "[Icon Theme]\nName=Repeats\nInherits=Parent\nInherits=Other\n"
                                            "[64/apps]\nSize=64\nType=Fixed\n"
                                            "[Icon Theme]\nDirectories=64/apps\n";
    theme(system_, "Other", "hicolor", {{"32/apps", "Size=32"}});
    icon(repeats / "64/apps/own.png");
    icon(system_ / "Parent/32/apps/inherited.png");
    icon(system_ / "Other/32/apps/inherited.png");
    IconThemeLookup lookup({system_}, "Repeats", {});
    const auto own = lookup.find("own", 64);
    ASSERT_TRUE(own) << "the directory named in the group's second part";
    EXPECT_EQ(std::filesystem::relative(*own, root_), "system/Repeats/64/apps/own.png");
    const auto inherited = lookup.find("inherited", 32);
    ASSERT_TRUE(inherited);
    EXPECT_EQ(std::filesystem::relative(*inherited, root_), "system/Parent/32/apps/inherited.png") << "the first Inherits";
}

// A user's index.theme of some 900 KiB naming 74,000 directories, behind 5,000 repeats of
// the first: each name counts once, in order, up to the 4,096 read. An icon in the 4,001st
// directory is found; one in the 5,001st is not looked for.
TEST_F(IconThemeLookupTest, AnIndexNamingTensOfThousandsOfDirectoriesIsReadUpToItsBound) {
    const std::filesystem::path theme = user_ / "Crowded";
    std::filesystem::create_directories(theme);
    {
        std::ofstream index(theme / "index.theme");
        index << "[Icon Theme]\nName=Crowded\nDirectories=";
        for (int i = 0; i < 5'000; ++i) index << "d0/apps,";
        for (int i = 0; i < 74'000; ++i) index << "d" << i << "/apps,";
        index << "\n\n[d4000/apps]\nSize=48\nType=Fixed\n\n[d5000/apps]\nSize=48\nType=Fixed\n";
    }
    ASSERT_LT(std::filesystem::file_size(theme / "index.theme"), 1024u * 1024);
    ASSERT_GT(std::filesystem::file_size(theme / "index.theme"), 850u * 1024);
    icon(theme / "d4000/apps/early.png");
    icon(theme / "d5000/apps/late.png");
    IconThemeLookup lookup({user_, system_}, "Crowded", {});
    const auto early = lookup.find("early", 48);
    ASSERT_TRUE(early);
    EXPECT_EQ(std::filesystem::relative(*early, root_), "user/Crowded/d4000/apps/early.png");
    EXPECT_FALSE(lookup.find("late", 48));
}

}  // namespace
