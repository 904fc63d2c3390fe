#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/FilesTestSupport.h"
#include "Foundation/Text/TextOperations.h"
#include "Platform/System/Logger.h"
#include "Platform/X11/WindowIdentity.h"
#include "Platform/X11/DesktopEntryCatalog.h"
#include "Platform/X11/DesktopEntryIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zentavo::platform;

namespace {

// The index builds on a thread of its own; a test waits for the catalog it expects, for at most
// a minute, and only fails when it never comes.
template <typename Done>
bool eventually(const DesktopEntryIndex& index, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto catalog = index.current(); catalog && done(*catalog)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What the index says in the log, gathered from its thread.
class SaidLines {
public:
    SaidLines()
        : observer_([this](const LogRecord& record) {
              if (record.category != "DesktopEntries") return;
              const std::lock_guard lock(mutex_);
              said_.push_back(record.message);
          }) {}
    // Whether one line holds every part.
    [[nodiscard]] bool mentions(const std::vector<std::string>& parts) const {
        const std::lock_guard lock(mutex_);
        return std::any_of(said_.begin(), said_.end(), [&](const std::string& line) {
            return std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return line.find(part) != std::string::npos; });
        });
    }
    [[nodiscard]] std::string all() const {
        const std::lock_guard lock(mutex_);
        return ::testing::PrintToString(said_);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> said_;
    const LogObserver observer_;  // last: stops before the lines it fills go
};

// The inotify watches this process holds, over all its instances.
std::size_t inotifyWatches() {
    std::size_t count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(fd.path());
        for (std::string line; std::getline(info, line);) count += line.starts_with("inotify wd:") ? 1 : 0;
    }
    return count;
}

std::string idOf(const DesktopEntry* entry) { return entry != nullptr ? entry->id : std::string("(none)"); }

DesktopEntry entry(std::string id, std::string startupWmClass = {}, std::string program = {}, std::string tryExec = {}) {
    DesktopEntry made;
    made.id = std::move(id);
    made.name = made.id;
    made.startupWmClass = std::move(startupWmClass);
    made.program = std::move(program);
    made.tryExec = std::move(tryExec);
    return made;
}

TEST(DesktopEntryCatalog, AnswersEachQuestionByItsRules) {
    std::map<std::string, int> resolutions;
    const std::map<std::string, std::string> programs = {
        {"browser", "/opt/browser/bin/browser"},
        {"/usr/bin/browser-link", "/opt/browser/bin/browser"},  // a link to the same program
        {"vault", "/bin/vault"},
        {"vault-launcher", "/bin/vault-launcher"},
    };
    auto renamed = entry("Tool");
    renamed.name = "User Tool";
    auto shadowed = entry("tool");
    shadowed.name = "System Tool";
    const auto catalog = DesktopEntryCatalog::fromEntries(
        {
            renamed,
            shadowed,                                        // same ID but for case: the earlier one wins
            entry("org.example.Editor"),
            entry("terminal"),
            entry("org.example.Console", "Terminal"),        // claims the class "terminal"
            entry("viewer"),
            entry("org.example.Viewer"),
            entry("x", "special-instance"),
            entry("zeta", "Shared"),
            entry("alpha", "shared"),
            entry("web-mail", "", "browser"),
            entry("web-chat", "", "/usr/bin/browser-link"),
            entry("vault", "", "vault-launcher", "vault"),
            entry("same", "", "vault", "vault"),              // TryExec and Exec agree: listed once
            entry("kde4-viewer"),
        },
        [&](const std::string& program) -> std::optional<std::string> {
            ++resolutions[program];
            const auto found = programs.find(program);
            return found == programs.end() ? std::nullopt : std::optional(found->second);
        });
    EXPECT_EQ(catalog.size(), 14U);

    struct ByClass {
        std::string instance, windowClass, expected;
    };
    const ByClass classes[] = {
        {"terminal", "terminal", "org.example.Console"},  // StartupWMClass before an ID
        {"viewer", "Viewer", "viewer"},                   // an ID before a last part
        {"editor", "EDITOR", "org.example.Editor"},       // the last part of a reverse-DNS ID
        {"special-instance", "viewer", "x"},              // StartupWMClass by instance before an ID by class
        {"kde4-viewer", "Unknown", "kde4-viewer"},        // an ID by instance
        {"shared", "Shared", "alpha"},                    // several claim a class: the first ID
        {"", "", "(none)"},
        {"nobody", "Nobody", "(none)"},
        {std::string(1 << 20, 'x'), std::string(1 << 20, 'X'), "(none)"},  // longer than any key
    };
    for (const auto& c : classes) {
        EXPECT_EQ(idOf(catalog.entryForWindowClass(c.instance, c.windowClass)), c.expected) << c.windowClass.substr(0, 20);
    }

    // Every entry a class may be the window of, the one it names first.
    const std::pair<std::string, std::vector<std::string>> claimants[] = {
        {"Terminal", {"org.example.Console", "terminal"}},  // by StartupWMClass and by ID
        {"Shared", {"alpha", "zeta"}},
        {"Viewer", {"viewer", "org.example.Viewer"}},       // by ID and by last part
        {"Nobody", {}},
    };
    for (const auto& [windowClass, expected] : claimants) {
        std::vector<std::string> found;
        for (const auto* claimant : catalog.entriesForWindowClass(zentavo::asciiLowercased(windowClass), windowClass)) found.push_back(claimant->id);
        EXPECT_EQ(found, expected) << windowClass;
    }

    const std::pair<std::string, std::string> ids[] = {
        {"org.example.editor", "org.example.Editor"},
        {"ORG.EXAMPLE.EDITOR.DESKTOP", "org.example.Editor"},
        {"Kde4-Viewer.desktop", "kde4-viewer"},
        {".desktop", "(none)"},
        {"editor", "(none)"},  // the last-part rule is for classes only
        {"", "(none)"},
    };
    for (const auto& [id, expected] : ids) EXPECT_EQ(idOf(catalog.entryWithId(id)), expected) << id;
    ASSERT_NE(catalog.entryWithId("TOOL"), nullptr);
    EXPECT_EQ(catalog.entryWithId("TOOL")->name, "User Tool");

    const std::pair<std::string, std::vector<std::string>> executables[] = {
        {"/opt/browser/bin/browser", {"web-chat", "web-mail"}},  // one program behind two applications
        {"/bin/vault", {"same", "vault"}},
        {"/bin/vault-launcher", {"vault"}},
        {"/usr/bin/browser-link", {}},  // the caller gives the canonical path
        {"", {}},
    };
    for (const auto& [executable, expected] : executables) {
        std::vector<std::string> found;
        for (const auto* match : catalog.entriesForExecutable(executable)) found.push_back(match->id);
        EXPECT_EQ(found, expected) << executable;
    }
    for (const auto& [program, count] : resolutions) EXPECT_EQ(count, 1) << program << " is resolved once per catalog";

    const DesktopEntryCatalog empty;
    EXPECT_EQ(empty.size(), 0U);
    EXPECT_EQ(empty.entryWithId("tool"), nullptr);
    EXPECT_EQ(empty.entryForWindowClass("tool", "Tool"), nullptr);
    EXPECT_TRUE(empty.entriesForExecutable("/bin/vault").empty());
}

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
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "# comment\r\n[Desktop Entry]\r\nType=Application\n" << body << "[Desktop Action New]\nName=Other\n";
    }

    std::filesystem::path root_, user_, system_;
};

TEST_F(DesktopEntryIndexTest, FindsEntriesByIdAndWindowClass) {
    write(system_ / "org.example.Editor.desktop", "Name=Editor\nIcon=accessories-text-editor\n");
    write(system_ / "browser.desktop", "Name=Web Browser\nStartupWMClass=Navigator\n");
    write(system_ / "kde4" / "viewer.desktop", "Name=Viewer\n");
    write(system_ / "vendor" / "Sub" / "App.desktop", "Name=Deep\n");
    write(system_ / "gone.desktop", "Name=Gone\nHidden=true\n");
    write(system_ / "spaced.desktop", "Name = Spaced\\sOut  \nStartupWMClass\t=\tSpaced\n");
    std::ofstream(system_ / "link.desktop") << "[Desktop Entry]\nType=Link\nName=Link\n";
    std::ofstream(system_ / "broken.desktop") << "[Desktop Entry\nType=Application\nName=Broken\n";
    const DesktopEntryIndex index({user_, system_});

    struct Case {
        std::string instance, windowClass, expectedId;
    };
    const Case cases[] = {
        {"navigator", "Navigator", "browser"},        // StartupWMClass
        {"x", "NAVIGATOR", "browser"},                // letter case ignored
        {"editor", "Editor", "org.example.Editor"},   // last part of a reverse-DNS ID
        {"kde4-viewer", "Whatever", "kde4-viewer"},   // ID from a subfolder, by instance
        {"spaced", "SPACED", "spaced"},               // space around '=' is no part of a value
        {"gone", "Gone", ""},                         // hidden entries are deleted ones
        {"link", "Link", ""},                         // not an application
        {"broken", "Broken", ""},                     // no [Desktop Entry] group
        {"unknown", "Unknown", ""},
    };
    for (const auto& c : cases) {
        const auto found = index.entryForWindowClass(c.instance, c.windowClass);
        EXPECT_EQ(found ? found->id : std::string(), c.expectedId) << c.windowClass;
    }
    const auto editor = index.entryWithId("org.example.editor.desktop");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "Editor");
    EXPECT_EQ(editor->icon, "accessories-text-editor");  // the main group's, not an action's
    const auto deep = index.entryWithId("VENDOR-sub-app");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->id, "vendor-Sub-App");
    EXPECT_EQ(index.entryWithId("spaced")->name, "Spaced Out");
}

// An entry names its program by path or by a bare name found in PATH; either way it is matched to
// the file a process runs, links resolved.
TEST_F(DesktopEntryIndexTest, FindsEntriesByTheProgramTheyStart) {
    const auto bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "vault") << "#!/bin/sh\n";
    std::filesystem::create_symlink(bin / "vault", bin / "vault-link");
    write(system_ / "vault.desktop", "Exec=vault %U\n");
    write(system_ / "linked.desktop", "TryExec=vault-link\nExec=\"" + (root_ / "absent").string() + "\" --new\n");
    write(system_ / "direct.desktop", "Exec=" + (bin / "vault").string() + "\n");
    write(system_ / "other.desktop", "Exec=absent-program\n");
    zentavo::testing::ScopedEnvironment environment;  // set before the index's thread starts, restored after it ends
    environment.set("PATH", (root_ / "missing").string() + ":" + bin.string());
    std::vector<std::string> found;
    {
        const DesktopEntryIndex index({system_});
        for (const auto& match : index.entriesForExecutable(bin / "vault-link")) found.push_back(match.id);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"direct", "linked", "vault"}));
}

// What the index sees is what the folders hold now: entries written, replaced, moved in from a new
// subfolder or deleted, and a user folder that did not exist when the index started.
TEST_F(DesktopEntryIndexTest, FollowsTheFoldersAsTheyChange) {
    const auto later = root_ / "data-home" / "applications";  // its parent is missing too
    write(system_ / "tool.desktop", "Name=System Tool\n");
    write(system_ / "old.desktop", "Name=Old\n");
    const DesktopEntryIndex index({later, user_, system_});
    ASSERT_EQ(index.waitForCatalog()->size(), 2U);

    write(system_ / "late.desktop", "Name=Late\n");
    EXPECT_TRUE(eventually(index, [](const auto& catalog) { return catalog.entryWithId("late") != nullptr; }));

    std::filesystem::create_directories(root_ / "staging" / "vendor");
    write(root_ / "staging" / "vendor" / "new.desktop", "Name=New\n");
    std::filesystem::rename(root_ / "staging" / "vendor", system_ / "vendor");
    EXPECT_TRUE(eventually(index, [](const auto& catalog) { return catalog.entryWithId("vendor-new") != nullptr; }));
    write(system_ / "vendor" / "newer.desktop", "Name=Newer\n");  // the new subfolder is watched too
    EXPECT_TRUE(eventually(index, [](const auto& catalog) { return catalog.entryWithId("vendor-newer") != nullptr; }));

    std::filesystem::remove(system_ / "old.desktop");
    EXPECT_TRUE(eventually(index, [](const auto& catalog) { return catalog.entryWithId("old") == nullptr; }));

    write(later / "tool.desktop", "Name=My Tool\nNoDisplay=true\n");  // earlier folders win
    EXPECT_TRUE(eventually(index, [](const auto& catalog) {
        const auto* tool = catalog.entryWithId("tool");
        return tool != nullptr && tool->name == "My Tool" && tool->noDisplay;
    }));
}

// A catalog is swapped in whole: a reader sees none, or all of the entries, never some.
TEST_F(DesktopEntryIndexTest, CurrentIsNothingOrAWholeCatalog) {
    constexpr std::size_t count = 400;
    for (std::size_t i = 0; i < count; ++i) write(system_ / ("app" + std::to_string(i) + ".desktop"), "Name=App\n");
    for (int round = 0; round < 3; ++round) {
        const DesktopEntryIndex index({user_, system_});
        std::shared_ptr<const DesktopEntryCatalog> seen;
        while (!(seen = index.current())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(seen->size(), count);
        EXPECT_EQ(index.waitForCatalog()->size(), count);
    }
    // An index let go in the middle of a build stops it and joins its thread.
    for (int round = 0; round < 3; ++round) {
        const DesktopEntryIndex index({user_, system_});
        const auto early = index.current();
        EXPECT_TRUE(early == nullptr || early->size() == count);
    }
}

// Whatever a file holds, a build stays bounded: an oversized value costs only that key, an
// oversized file only that entry, and past the cap on entries nothing more is read below that
// applications folder. An applications folder's own entries are read whatever its subfolders
// hold, and the next folder has the cap to itself. Each stop is named in the log, and the catalog
// says what it lacks.
TEST_F(DesktopEntryIndexTest, BoundsWhatItReadsAndSaysWhatItLeftOut) {
    const SaidLines said;
    const std::string huge(DesktopEntryLimits().maximumValueBytes + 1, 'x');
    write(user_ / "claims.desktop", "Name=Claims\nStartupWMClass=" + huge + "\nExec=" + huge + " %U\nIcon=claims\n");
    write(user_ / "mine.desktop", "Name=Mine\n");
    write(user_ / "big.desktop", "Name=Big\nComment=" + std::string(2U << 20, 'x') + "\n");
    for (int i = 0; i < 3; ++i) write(user_ / "sub" / ("u" + std::to_string(i) + ".desktop"), "Name=U\n");
    for (int i = 0; i < 5; ++i) write(system_ / ("s" + std::to_string(i) + ".desktop"), "Name=S\n");

    DesktopEntryLimits limits;
    limits.maximumEntries = 4;
    const DesktopEntryIndex index({user_, system_}, limits);
    const auto catalog = index.waitForCatalog();
    EXPECT_EQ(catalog->size(), 8U) << "the user's three files, one of them too large, one from its subfolder, and all five of the system's own";
    const auto* claims = catalog->entryWithId("claims");
    ASSERT_NE(claims, nullptr);
    EXPECT_EQ(claims->startupWmClass, "");
    EXPECT_EQ(claims->program, "");
    EXPECT_EQ(claims->icon, "claims");
    EXPECT_NE(catalog->entryWithId("mine"), nullptr);
    EXPECT_EQ(catalog->entryWithId("big"), nullptr);
    EXPECT_NE(catalog->entryWithId("s4"), nullptr);
    EXPECT_EQ(catalog->entryForWindowClass(huge, huge), nullptr);
    EXPECT_FALSE(catalog->complete());
    const auto& leftOut = catalog->leftOut();
    EXPECT_NE(std::find(leftOut.begin(), leftOut.end(), user_ / "big.desktop"), leftOut.end());
    EXPECT_EQ(std::count_if(leftOut.begin(), leftOut.end(), [&](const auto& path) { return path.parent_path() == user_ / "sub"; }), 1);

    EXPECT_TRUE(said.mentions({"values longer than 4096 bytes", "claims.desktop"})) << said.all();
    EXPECT_TRUE(said.mentions({"larger than 1048576 bytes", "big.desktop"})) << said.all();
    EXPECT_TRUE(said.mentions({"stopped at 4 entry files in " + user_.string() + "; " + (user_ / "sub").string()})) << said.all();
    EXPECT_TRUE(said.mentions({"incomplete", "kept out as unidentified"})) << said.all();
}

// The folders watched are bounded, in count and in depth, below each applications folder: a
// folder flooded with subfolders takes no more of the user's inotify watches than the bound, its
// own entries and the next folder's are read, and each stop is named in the log.
TEST_F(DesktopEntryIndexTest, BoundsTheFoldersItWatches) {
    const SaidLines said;
    write(user_ / "mine.desktop", "Name=Mine\n");
    for (int i = 0; i < 40; ++i) std::filesystem::create_directories(user_ / ("empty" + std::to_string(i)));
    write(system_ / "theirs.desktop", "Name=Theirs\n");
    std::filesystem::remove(system_ / "kde4");
    {
        DesktopEntryLimits limits;
        limits.maximumWatchedFolders = 4;
        const std::size_t before = inotifyWatches();
        const DesktopEntryIndex index({user_, system_}, limits);
        const auto catalog = index.waitForCatalog();
        EXPECT_NE(catalog->entryWithId("mine"), nullptr);
        EXPECT_NE(catalog->entryWithId("theirs"), nullptr);
        EXPECT_FALSE(catalog->complete());
        EXPECT_EQ(catalog->leftOut(), std::vector{user_ / "empty11"}) << "the first in name order past the bound";
        EXPECT_LE(inotifyWatches() - before, 4U + 1U) << "four in the user's folder, one in the system's";
        EXPECT_TRUE(said.mentions({"watching stopped at 4 folders in " + user_.string() + "; " + (user_ / "empty11").string()}))
            << said.all();
    }
    {
        DesktopEntryLimits limits;
        limits.maximumWatchedFolders = 41;
        const DesktopEntryIndex index({user_, system_}, limits);
        EXPECT_TRUE(index.waitForCatalog()->complete()) << "every folder within the bound";
    }

    write(system_ / "a" / "near.desktop", "Name=Near\n");
    write(system_ / "a" / "b" / "far.desktop", "Name=Far\n");
    DesktopEntryLimits limits;
    limits.maximumFolderDepth = 1;
    const DesktopEntryIndex index({system_}, limits);
    const auto catalog = index.waitForCatalog();
    EXPECT_NE(catalog->entryWithId("a-near"), nullptr);
    EXPECT_EQ(catalog->entryWithId("a-b-far"), nullptr);
    EXPECT_EQ(catalog->leftOut(), std::vector{system_ / "a" / "b"});
    EXPECT_TRUE(said.mentions({"more than 1 deep are not watched or indexed, from " + (system_ / "a" / "b").string()}))
        << said.all();
}

// What any program of the user can put in the user's folder never takes protection away: the
// system's entry that names a protected application by its window class is read whatever floods
// the user's folder, and while a flood leaves the catalog short, a class no entry claims is kept
// out. Judged as the capture path judges a window.
TEST_F(DesktopEntryIndexTest, AFloodedUserFolderNeverAdmitsAProtectedWindow) {
    write(system_ / "org.example.Vault.desktop", "Name=Vault\nStartupWMClass=VaultWin\n");
    const auto verdictFor = [](const DesktopEntryCatalog& catalog, const std::string& windowClass) {
        WindowEvidence evidence;
        evidence.own = {{}, zentavo::asciiLowercased(windowClass), windowClass};
        return judge(claimsOf(evidence, &catalog), [](const ApplicationClaim& claim) { return claim.bundleIdentifier != "org.example.Vault"; })
            .verdict;
    };
    struct Flood {
        std::string name;
        int emptyFolders = 0;
        int ownEntries = 0;
        int nestedEntries = 0;
        X11WindowVerdict unknownClass;  // a class no entry claims
    };
    const DesktopEntryLimits limits;
    const auto folderBound = static_cast<int>(limits.maximumWatchedFolders);
    const auto entryBound = static_cast<int>(limits.maximumEntries);
    const Flood floods[] = {
        {"empty folders up to the bound", folderBound - 1, 0, 0, X11WindowVerdict::admitted},
        {"empty folders past the bound", 300, 0, 0, X11WindowVerdict::unidentified},
        {"as many entries of its own as the cap", 0, entryBound, 0, X11WindowVerdict::admitted},
        {"more entries in a subfolder than the cap", 0, 0, entryBound + 1, X11WindowVerdict::unidentified},
    };
    for (const auto& flood : floods) {
        SCOPED_TRACE(flood.name);
        std::filesystem::remove_all(user_);
        std::filesystem::create_directories(user_);
        for (int i = 0; i < flood.emptyFolders; ++i) std::filesystem::create_directory(user_ / ("empty" + std::to_string(i)));
        for (int i = 0; i < flood.ownEntries; ++i) std::ofstream(user_ / ("own" + std::to_string(i) + ".desktop")) << "[Desktop Entry]\nType=Application\n";
        if (flood.nestedEntries > 0) std::filesystem::create_directory(user_ / "nested");
        for (int i = 0; i < flood.nestedEntries; ++i) {
            std::ofstream(user_ / "nested" / ("n" + std::to_string(i) + ".desktop")) << "[Desktop Entry]\nType=Application\n";
        }
        const DesktopEntryIndex index({user_, system_}, limits);
        const auto catalog = index.waitForCatalog();
        EXPECT_EQ(verdictFor(*catalog, "VaultWin"), X11WindowVerdict::refused);
        EXPECT_EQ(verdictFor(*catalog, "Mystery"), flood.unknownClass);
        EXPECT_EQ(catalog->complete(), flood.unknownClass == X11WindowVerdict::admitted);
    }
}

// Entries anyone may put in the user's folder that claim a protected application's window: by its
// class (in any case, from a subfolder, sorting before or after it, by a rule that outranks the
// protected entry's), with its program too, or by its own ID, hiding the system's entry. Every
// entry a class or a program points at counts, so the protected one among them keeps the window
// out; the entry that names the window for membership stays the one the class names first, and
// the log names the entries that collide. Read from the folders the recorder reads, and judged as
// the capture path judges a window.
TEST_F(DesktopEntryIndexTest, EntriesThatClaimAProtectedWindowNeverAdmitIt) {
    zentavo::testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (root_ / "data-home").string());
    environment.set("XDG_DATA_DIRS", (root_ / "data").string());
    const auto userApplications = root_ / "data-home" / "applications";
    const auto systemApplications = root_ / "data" / "applications";
    const auto bin = root_ / "bin";
    std::filesystem::create_directories(bin);
    for (const auto* program : {"vault", "xterm", "notes", "other"}) std::ofstream(bin / program) << "#!/bin/sh\n";
    const auto exec = [&](const std::string& program) { return "Exec=" + (bin / program).string() + " %U\n"; };
    write(systemApplications / "org.example.Vault.desktop", "Name=Vault\nStartupWMClass=SecretWindow\n" + exec("vault"));
    write(systemApplications / "xterm.desktop", "Name=XTerm\n" + exec("xterm"));
    const auto admits = [](const ApplicationClaim& claim) { return claim.bundleIdentifier != "org.example.Vault"; };

    using V = X11WindowVerdict;
    struct Collision {
        std::string name;
        std::vector<std::pair<std::string, std::string>> userFiles;  // below the user's applications folder
        std::string windowClass;
        std::string program;  // what the window's process runs
        V verdict;
        std::string shownAs;  // the application an admitted window is shown as, or the first that refused it
        std::string namedAs;  // the application membership names it as
        std::vector<std::string> said;  // one line of the log holds these
    };
    const Collision cases[] = {
        {"a decoy that sorts first with the class", {{"aaa-decoy.desktop", "Name=Decoy\nStartupWMClass=SecretWindow\n"}}, "SecretWindow",
         "other", V::refused, "org.example.Vault", "aaa-decoy", {"secretwindow (aaa-decoy, org.example.Vault)"}},
        {"a decoy with the class in another case", {{"aaa-decoy.desktop", "Name=Decoy\nStartupWMClass=SECRETWINDOW\n"}}, "SecretWindow",
         "other", V::refused, "org.example.Vault", "aaa-decoy", {}},
        {"a decoy in a subfolder", {{"kde4/aaa.desktop", "Name=Decoy\nStartupWMClass=secretwindow\n"}}, "SecretWindow", "other",
         V::refused, "org.example.Vault", "kde4-aaa", {"kde4-aaa"}},
        {"a decoy with the class and the protected program",
         {{"aaa-decoy.desktop", "Name=Decoy\nStartupWMClass=SecretWindow\n" + exec("vault")}}, "SecretWindow", "vault", V::refused,
         "org.example.Vault", "aaa-decoy", {}},
        {"a decoy with a class the protected entry does not claim and the protected program",
         {{"aaa-decoy.desktop", "Name=Decoy\nStartupWMClass=VaultMain\n" + exec("vault")}}, "VaultMain", "vault", V::refused,
         "org.example.Vault", "aaa-decoy", {}},
        {"a decoy that sorts after", {{"zzz-decoy.desktop", "Name=Decoy\nStartupWMClass=SecretWindow\n"}}, "SecretWindow", "other",
         V::refused, "org.example.Vault", "org.example.Vault", {}},
        {"a decoy whose class outranks the protected ID's last part", {{"aaa-decoy.desktop", "Name=Decoy\nStartupWMClass=Vault\n"}},
         "Vault", "other", V::refused, "org.example.Vault", "aaa-decoy", {"vault (aaa-decoy, org.example.Vault)"}},
        {"a user entry of the protected ID without its class", {{"org.example.Vault.desktop", "Name=My Vault\n" + exec("notes")}},
         "SecretWindow", "other", V::refused, "org.example.Vault", "secretwindow", {"hidden", "org.example.Vault"}},
        {"a user entry of the protected ID without its program", {{"org.example.Vault.desktop", "Name=My Vault\n" + exec("notes")}},
         "Mystery", "vault", V::refused, "org.example.Vault", "mystery", {}},
        {"a class two ordinary entries share",
         {{"aaa-one.desktop", "StartupWMClass=Shared\n"}, {"zzz-two.desktop", "Name=Two\nStartupWMClass=shared\n"}}, "Shared",
         "other", V::admitted, "aaa-one", "aaa-one", {"shared (aaa-one, zzz-two)"}},
        {"an ordinary class", {}, "XTerm", "xterm", V::admitted, "xterm", "xterm", {}},
        {"an ordinary class whose entry the user copied", {{"xterm.desktop", "Name=My XTerm\n" + exec("xterm")}}, "XTerm", "xterm",
         V::admitted, "xterm", "xterm", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(userApplications);
        std::filesystem::create_directories(userApplications);
        for (const auto& [file, body] : c.userFiles) write(userApplications / file, body);
        const SaidLines said;
        const DesktopEntryIndex index(DesktopEntryIndex::standardFolders());
        const auto catalog = index.waitForCatalog();
        WindowEvidence evidence;
        evidence.own = {{}, zentavo::asciiLowercased(c.windowClass), c.windowClass};
        evidence.process = ProcessEvidence{4242, {}, std::filesystem::canonical(bin / c.program).string()};
        const auto claims = claimsOf(evidence, catalog.get());
        const auto judgement = judge(claims, admits);
        EXPECT_EQ(judgement.verdict, c.verdict);
        EXPECT_EQ(judgement.application ? judgement.application->bundleIdentifier : "", c.shownAs);
        const auto named = namedApplication(claims);
        EXPECT_EQ(named ? named->bundleIdentifier : "", c.namedAs);
        EXPECT_FALSE(named && named->name.empty()) << "an entry without a Name is shown by its ID";
        EXPECT_EQ(judgeMembership(claims, {"xterm"}).verdict, c.namedAs == "xterm" ? V::admitted : V::refused);
        // Said before the catalog is published.
        if (!c.said.empty()) EXPECT_TRUE(said.mentions(c.said)) << said.all();
    }
}

// Subfolders made and removed without pause beside entries that never change: every catalog
// published holds all of those entries, and an entry added meanwhile shows.
TEST_F(DesktopEntryIndexTest, AChurningFolderTakesNoUnchangedEntryAway) {
    constexpr int stable = 100;
    for (int i = 0; i < stable; ++i) write(system_ / ("group" + std::to_string(i % 10)) / ("app" + std::to_string(i) + ".desktop"), "Name=App\n");
    const DesktopEntryIndex index({user_, system_});
    ASSERT_EQ(index.waitForCatalog()->size(), static_cast<std::size_t>(stable));

    std::atomic<bool> churning{true};
    std::thread churn([&] {
        while (churning) {
            for (int i = 0; i < 50; ++i) std::filesystem::create_directory(system_ / ("churn" + std::to_string(i)));
            std::error_code ignored;
            for (int i = 0; i < 50; ++i) std::filesystem::remove(system_ / ("churn" + std::to_string(i)), ignored);
        }
    });
    std::size_t fewest = stable;
    bool written = false;
    bool added = false;
    const auto start = std::chrono::steady_clock::now();
    // A few seconds of churn, and at most a minute for the late entry to show.
    for (auto now = start; now - start < std::chrono::seconds(4) || (!added && now - start < std::chrono::minutes(1));
         now = std::chrono::steady_clock::now()) {
        if (!written && now - start > std::chrono::seconds(1)) {
            write(system_ / "late.desktop", "Name=Late\n");
            written = true;
        }
        const auto catalog = index.current();
        std::size_t unchanged = 0;
        for (int i = 0; i < stable; ++i) {
            unchanged += catalog->entryWithId("group" + std::to_string(i % 10) + "-app" + std::to_string(i)) != nullptr ? 1 : 0;
        }
        fewest = std::min(fewest, unchanged);
        added = added || catalog->entryWithId("late") != nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    churning = false;
    churn.join();
    EXPECT_EQ(fewest, static_cast<std::size_t>(stable));
    EXPECT_TRUE(added);
}

// A folder that cannot be listed (here: no descriptor left to open it with) keeps the entries
// read from it before, says the catalog is short, and is read again without waiting for a change.
TEST_F(DesktopEntryIndexTest, AFolderThatCannotBeReadKeepsWhatItHeld) {
    write(system_ / "top.desktop", "Name=Top\n");
    write(system_ / "vendor" / "kept.desktop", "Name=Kept\n");
    const SaidLines said;
    const DesktopEntryIndex index({system_});
    ASSERT_TRUE(index.waitForCatalog()->complete());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // A change that takes no descriptor to make.
    std::filesystem::create_directory(system_ / "trigger");
    const bool shortSeen = eventually(index, [](const auto& catalog) { return !catalog.complete(); });
    const auto shortened = index.current();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    ASSERT_TRUE(shortSeen);
    EXPECT_NE(shortened->entryWithId("top"), nullptr);
    EXPECT_NE(shortened->entryWithId("vendor-kept"), nullptr);
    EXPECT_EQ(shortened->leftOut(), std::vector{system_});
    EXPECT_TRUE(said.mentions({system_.string() + " could not be read"})) << said.all();
    EXPECT_TRUE(eventually(index, [](const auto& catalog) { return catalog.complete() && catalog.entryWithId("vendor-kept") != nullptr; }))
        << "read again with nothing changed since";
}

// A build reads again only what changed, and a file rewritten in place is among it even when
// its size and modification time are put back.
TEST_F(DesktopEntryIndexTest, AnEntryRewrittenInPlaceIsReadAgain) {
    write(system_ / "tool.desktop", "Name=Tool One\n");
    write(system_ / "other.desktop", "Name=Other\n");
    const DesktopEntryIndex index({system_});
    ASSERT_EQ(index.waitForCatalog()->entryWithId("tool")->name, "Tool One");
    const auto modified = std::filesystem::last_write_time(system_ / "tool.desktop");
    write(system_ / "tool.desktop", "Name=Tool Two\n");
    std::filesystem::last_write_time(system_ / "tool.desktop", modified);
    EXPECT_TRUE(eventually(index, [](const auto& catalog) {
        const auto* tool = catalog.entryWithId("tool");
        return tool != nullptr && tool->name == "Tool Two" && catalog.entryWithId("other") != nullptr;
    }));
}

// One parser reads every entry: the index's build and a single read by file alike. A FIFO in an
// entry's place is refused at once instead of blocking the reader, an oversized file is no entry,
// and an entry linked into the folder is read through its link.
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

    const DesktopEntryIndex index({user_, system_});
    const auto indexed = index.entryWithId("linked");
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->name, "Editor");
    EXPECT_FALSE(index.entryWithId("pipe"));
}

TEST_F(DesktopEntryIndexTest, MissingFoldersGiveAnEmptyCatalog) {
    const DesktopEntryIndex index({root_ / "absent"});
    EXPECT_EQ(index.waitForCatalog()->size(), 0U);
    EXPECT_FALSE(index.entryForWindowClass("a", "b"));
}

TEST(DesktopEntryIndexDeathTest, WaitingForTheCatalogOnTheGuiThreadStopsTheProcess) {
    if (!zentavo::blockingChecksEnabled()) GTEST_SKIP() << "release builds let the call pass";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            const DesktopEntryIndex index(std::vector<std::filesystem::path>{});
            zentavo::disallowBlockingOnThisThread("GUI thread");
            (void)index.waitForCatalog();
        },
        "blocking work \\(wait for the desktop entries\\) started on the GUI thread");
}

}  // namespace
