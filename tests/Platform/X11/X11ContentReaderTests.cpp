/*
 * Drives an X11ContentReader against live X servers and checks the windows, applications, displays
 * and naming evidence it reports. For each test the fixture writes one desktop entry into a folder
 * of its own, opens a connection and builds the reader on both. The tests then start
 * TestWindowProcess clients on the same display, steer them with text commands and compare what
 * the reader returns with the clients' own window ids and process ids. A client's windows are
 * addressed by index in the order they were opened, so the order of the commands decides what a
 * later index means. The last test brings up a private server instead, because it has to stop it.
 */
#include "rigs/RigRequirement.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Platform/X11/X11Log.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace zentavo::platform;
using zentavo::test::TestWindowProcess;

namespace {

// Gives each test a connection to the shared xvfb rig and a reader whose desktop entry index is
// built from a folder with known content, so that expected names such as "Gamma Studio" can be
// spelled out in the tests.
class X11ContentReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = zentavo::test::x11RigDisplay("xvfb");
        if (!found) ZENTAVO_MISSING_RIG() << "the xvfb rig is not running; run through ctest";
        display_ = *found;
        // The process id in the name keeps test processes that run side by side from sharing this
        // folder, which TearDown deletes as a whole.
        entriesFolder_ = std::filesystem::temp_directory_path() / ("zentavo-x11-apps-" + std::to_string(::getpid()));
        std::filesystem::create_directories(entriesFolder_);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the index below is given the folder. The file's stem,
        // org.example.Gamma, is the identifier the tests expect, and StartupWMClass ties the
        // window class GammaWin to it.
        std::ofstream(entriesFolder_ / "org.example.Gamma.desktop")
            << "[Desktop Entry]\nType=Application\nName=Gamma Studio\nStartupWMClass=GammaWin\n";
        connection_ = X11Connection::open(display_);
        reader_ = std::make_unique<X11ContentReader>(connection_, std::make_shared<DesktopEntryIndex>(
                                                                      std::vector<std::filesystem::path>{entriesFolder_}));
    }
    // GoogleTest calls this even when SetUp or the test body failed, so the folder is removed then
    // as well.
    void TearDown() override { std::filesystem::remove_all(entriesFolder_); }

    // Returns null for a window that is not listed. The pointer leads into the given vector, so it
    // must not be used once that vector is assigned a new reading; tests that read again look the
    // window up again.
    static const X11Window* find(const std::vector<X11Window>& windows, std::uint32_t id) {
        const auto it = std::find_if(windows.begin(), windows.end(), [id](const X11Window& w) { return w.id == id; });
        return it == windows.end() ? nullptr : &*it;
    }
    // Gives the index in the front-to-back list, where 0 is the front. An id that is not listed
    // gets the list's size, which ranks it behind all the windows present.
    static std::ptrdiff_t position(const std::vector<X11Window>& windows, std::uint32_t id) {
        return std::find_if(windows.begin(), windows.end(), [id](const X11Window& w) { return w.id == id; }) - windows.begin();
    }
    // Returns the first entry of the process, or null. One process can have several entries when
    // its windows name different applications, so this suits processes expected to have a single
    // one.
    static const X11Application* application(const X11ShareableContent& content, pid_t pid) {
        const auto it = std::find_if(content.applications.begin(), content.applications.end(),
                                     [pid](const X11Application& a) { return a.processId == pid; });
        return it == content.applications.end() ? nullptr : &*it;
    }

    std::string display_;
    std::filesystem::path entriesFolder_;
    std::shared_ptr<X11Connection> connection_;
    std::unique_ptr<X11ContentReader> reader_;
};

TEST_F(X11ContentReaderTest, WindowsComeFrontToBackWithTheirProperties) {
    TestWindowProcess alpha(display_, {"--class", "alpha,Alpha", "--title", "Alpha · One", "--geometry", "300x200+100+120"});
    TestWindowProcess beta(display_, {"--class", "beta,Beta", "--title", "Beta", "--geometry", "200x100+500+300"});
    // Beta is activated once both windows exist, which makes the expected order and the active
    // window certain before the first reading.
    beta.command("activate 0");

    auto windows = reader_->windows();
    const auto* a = find(windows, alpha.window());
    const auto* b = find(windows, beta.window());
    // Both pointers are dereferenced below, so a missing window has to end the test here.
    ASSERT_TRUE(a && b);
    // A smaller index lies nearer the front.
    EXPECT_LT(position(windows, beta.window()), position(windows, alpha.window()));
    EXPECT_EQ(a->title, "Alpha · One");
    EXPECT_EQ(a->instanceName, "alpha");
    EXPECT_EQ(a->className, "Alpha");
    EXPECT_EQ(a->type, X11WindowType::normal);
    EXPECT_EQ(a->processId, alpha.pid());
    EXPECT_TRUE(a->isManaged);
    EXPECT_TRUE(a->isOnScreen);
    EXPECT_FALSE(a->isActive);
    EXPECT_TRUE(b->isActive);
    EXPECT_EQ(a->layer, 0);
    // The frame holds the client area and the manager's decorations around it.
    EXPECT_GE(a->frame.width, 300);
    // The frame may be larger than the 300x200 asked for, so its size is checked as a lower bound
    // and its place through two corners. The client area starts at 100,120, and its last pixel is
    // 100+300-1 = 399 across and 120+200-1 = 319 down.
    EXPECT_GE(a->frame.height, 200);
    EXPECT_TRUE(a->frame.contains(100, 120));
    EXPECT_TRUE(a->frame.contains(399, 319));

    alpha.command("activate 0");
    // This assignment replaces the elements a and b point to, so the checks from here on go by
    // window id.
    windows = reader_->windows();
    EXPECT_LT(position(windows, alpha.window()), position(windows, beta.window()));

    beta.command("raise 0");
    windows = reader_->windows();
    EXPECT_LT(position(windows, beta.window()), position(windows, alpha.window()));

    alpha.command("minimize 0");
    windows = reader_->windows();
    // A minimized window stays in the list and is merely marked as not on screen; it does not
    // vanish from the reading.
    ASSERT_TRUE(find(windows, alpha.window()));
    EXPECT_FALSE(find(windows, alpha.window())->isOnScreen);
}

TEST_F(X11ContentReaderTest, OwnerComesFromTheServerNotFromTheClientsClaim) {
    // The clients differ in what they say of themselves: liar claims process 1, which exists, gone
    // claims a number no Linux process can have, broken sets malformed properties, and legacy sets
    // its title through WM_NAME alone.
    TestWindowProcess liar(display_, {"--class", "liar,Liar", "--pid", "1"});
    TestWindowProcess gone(display_, {"--class", "gone,Gone", "--pid", "2147483647"});
    TestWindowProcess broken(display_, {"--class", "broken,Broken", "--bad-properties"});
    TestWindowProcess legacy(display_, {"--class", "legacy,Legacy", "--title", "Old Title", "--wm-name-only"});
    std::vector<std::string> faults;
    // The sink holds a reference to the local vector, so it is replaced by an empty one right
    // after the reading, before the vector can go out of scope.
    setX11FaultSink([&](const std::string& fault) { faults.push_back(fault); });
    const auto windows = reader_->windows();
    setX11FaultSink({});

    ASSERT_TRUE(find(windows, liar.window()));
    EXPECT_EQ(find(windows, liar.window())->processId, liar.pid());
    const auto* bad = find(windows, broken.window());
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->processId, broken.pid());
    // A malformed property counts as absent: the title becomes empty and the type falls back to
    // normal, while the window itself stays listed with its true owner.
    EXPECT_EQ(bad->title, "");
    EXPECT_EQ(bad->type, X11WindowType::normal);
    ASSERT_TRUE(find(windows, legacy.window()));
    EXPECT_EQ(find(windows, legacy.window())->title, "Old Title");
    const auto mentions = [&](const std::string& text) {
        return std::any_of(faults.begin(), faults.end(), [&](const std::string& f) { return f.find(text) != std::string::npos; });
    };
    // A claim counts as a fault when it names another process that exists. The claim of 2147483647
    // leads to no process, so the window still gets the server's owner and no such fault is
    // reported.
    EXPECT_TRUE(mentions("claims process 1 but belongs to process " + std::to_string(liar.pid())));
    ASSERT_TRUE(find(windows, gone.window()));
    EXPECT_EQ(find(windows, gone.window())->processId, gone.pid());
    EXPECT_FALSE(mentions("claims process 2147483647"));
    EXPECT_TRUE(mentions("_NET_WM_WINDOW_TYPE"));
}

TEST_F(X11ContentReaderTest, AnOwnerAWindowClaimsBesideTheServersIsEvidenceAboutIt) {
    TestWindowProcess claimed(display_, {"--class", "gamma,GammaWin"});
    // The claimed process is a real client with a window and a class of its own, so the claim can
    // be followed to an executable and to window names.
    TestWindowProcess liar(display_, {"--class", "liar,Liar", "--pid", std::to_string(claimed.pid())});
    TestWindowProcess honest(display_, {"--class", "honest,Honest"});
    TestWindowProcess nobody(display_, {"--class", "nobody,Nobody", "--pid", "2147483647"});
    // Each subject pairs a window with the process the server gives for it; the claim is not
    // passed in, so the reader has to find it on the window.
    auto evidence = reader_->evidenceFor({{liar.window(), liar.pid()}, {honest.window(), honest.pid()}, {nobody.window(), nobody.pid()}});

    ASSERT_TRUE(evidence[liar.window()].claimedOwner);
    const auto& owner = *evidence[liar.window()].claimedOwner;
    EXPECT_EQ(owner.process.processId, claimed.pid());
    // /proc/<pid>/exe is a link, and canonical resolves it to the path of the program file, the
    // form in which the evidence gives executables.
    EXPECT_EQ(owner.process.executable, std::filesystem::canonical("/proc/" + std::to_string(claimed.pid()) + "/exe").string());
    // The claimed process's own windows come along as evidence, here its single GammaWin window.
    ASSERT_EQ(owner.windows.size(), 1U);
    EXPECT_EQ(owner.windows[0].className, "GammaWin");
    // The server's owner stays the window's own process.
    ASSERT_TRUE(evidence[liar.window()].process);
    EXPECT_EQ(evidence[liar.window()].process->processId, liar.pid());
    // Without a claim that contradicts the server there is no second owner to report.
    EXPECT_FALSE(evidence[honest.window()].claimedOwner);
    EXPECT_FALSE(evidence[nobody.window()].claimedOwner) << "no such process";
}

// Only the windows of the processes a window's names may come from are read: its own (where it
// names nothing) and those that started it, managed and override-redirect alike; another
// program's never.
TEST_F(X11ContentReaderTest, AWindowsEvidenceHoldsTheNamesOfWhatStartedItAndNoOtherProgram) {
    // The launcher gets one managed window, one override-redirect menu and a child process whose
    // window has no class. The child therefore names nothing itself, and what can be said about it
    // comes from the launcher.
    TestWindowProcess launcher(display_, {"--class", "launcher,Launcher", "--geometry", "300x200+100+100"});
    launcher.command("open --override-redirect --class menu,Menu --geometry 50x50+10+10");
    launcher.command("spawn --no-class --geometry 200x100+500+100");
    // The stranger has the same two kinds of window but did not start the child, so neither of its
    // classes may turn up in the evidence.
    TestWindowProcess stranger(display_, {"--class", "stranger,Stranger", "--geometry", "200x100+500+400"});
    stranger.command("open --override-redirect --class strangermenu,StrangerMenu --geometry 50x50+30+30");
    // The child is a process of its own, so its process id and window come from the launcher's
    // record of what it spawned; at() throws if nothing was recorded.
    const auto [childPid, childWindow] = launcher.spawned().at(0);
    auto evidence = reader_->evidenceFor({{childWindow, childPid}});

    ASSERT_TRUE(evidence.contains(childWindow));
    const WindowEvidence& child = evidence[childWindow];
    ASSERT_EQ(child.ancestors.size(), 1U) << "the test process that started the launcher is the session's";
    EXPECT_EQ(child.ancestors[0].process.processId, launcher.pid());
    std::vector<std::string> classes;
    for (const auto& names : child.ancestors[0].windows) classes.push_back(names.className);
    // The order in which an ancestor's windows are listed is not part of what is tested, so the
    // classes are sorted before the comparison.
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (std::vector<std::string>{"Launcher", "Menu"}));
    EXPECT_TRUE(child.siblings.empty()) << "its own window names nothing";
}

// Reduces a chain to its window ids, nearest owner first, so that length and order can be checked
// in one comparison.
std::vector<xcb_window_t> windowsOn(const std::vector<TransientOwner>& chain) {
    std::vector<xcb_window_t> windows;
    for (const auto& owner : chain) windows.push_back(owner.window);
    return windows;
}

// A dialog's evidence holds the windows it belongs to, read from the server whether they were
// ever mapped or not, each with its own names and the process the server says made it, as a
// window judged on its own would have.
TEST_F(X11ContentReaderTest, ADialogsEvidenceHoldsItsTransientChainThroughWindowsNeverMapped) {
    // The links are built to run from dialogs' window 1 to its window 0, on to owner's window, and
    // from there to the helper's. The three owners are withdrawn, so a reader that followed just
    // the mapped windows would lose the chain at its first step.
    TestWindowProcess owner(display_, {"--class", "gamma,GammaWin", "--state", "withdrawn"});
    owner.command("spawn --class helper,Helper --state withdrawn");
    TestWindowProcess dialogs(display_, {"--class", "notes,Notes", "--state", "withdrawn", "--transient-for", std::to_string(owner.window())});
    dialogs.command("open --class notes,Notes --type dialog --geometry 200x100+300+300 --transient-for " + std::to_string(dialogs.window(0)));
    const auto [helperPid, helperWindow] = owner.spawned().at(0);
    // The helper is started by the owner, so its window id is not known until the owner exists;
    // this link has to be added afterwards.
    owner.command("transient 0 " + std::to_string(helperWindow));
    auto evidence = reader_->evidenceFor({{dialogs.window(1), dialogs.pid()}});

    ASSERT_TRUE(evidence.contains(dialogs.window(1)));
    const auto& chain = evidence[dialogs.window(1)].transientChain;
    // The dialog itself is not part of its chain. The length is settled here too, which the loop
    // below needs, since it indexes a fixed array of three expectations by chain position.
    ASSERT_EQ(windowsOn(chain), (std::vector<xcb_window_t>{dialogs.window(0), owner.window(), helperWindow}));
    struct Expected {
        std::string className;
        pid_t pid;
        std::size_t ancestors;
    };
    // The helper's own evidence holds what started it, as a subject's would.
    const Expected expected[] = {{"Notes", dialogs.pid(), 0}, {"GammaWin", owner.pid(), 0}, {"Helper", helperPid, 1}};
    for (std::size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE(i);
        const WindowEvidence& own = chain[i].evidence;
        EXPECT_EQ(own.own.className, expected[i].className);
        ASSERT_TRUE(own.process);
        EXPECT_EQ(own.process->processId, expected[i].pid);
        EXPECT_EQ(own.ancestors.size(), expected[i].ancestors);
        EXPECT_TRUE(own.transientChain.empty()) << "the rest of the dialog's chain is its chain";
    }
    // The helper's ancestor is the owner process, although in the chain the owner's window comes
    // before the helper's: who started whom and what is transient for what are separate relations.
    EXPECT_EQ(chain[2].evidence.ancestors.at(0).process.processId, owner.pid());
}

// The chain ends at the root, at none, where it comes back to a window met before (a window
// transient for itself included), at a window that is gone, or at the bound.
TEST_F(X11ContentReaderTest, ATransientChainEndsWhereItLoopsOrLeavesTheWindows) {
    const auto id = [](xcb_window_t window) { return std::to_string(window); };
    // Indices after these commands: 0 and 1 point at each other, 2 at itself, 3 at the root, and 5
    // at 4, which is then closed. Closing does not free an index, so the next window opened is 6.
    TestWindowProcess windows(display_, {"--class", "loop,Loop", "--state", "withdrawn"});
    windows.command("open --class loop,Loop --state withdrawn --transient-for " + id(windows.window(0)));
    windows.command("transient 0 " + id(windows.window(1)));
    windows.command("open --class loop,Loop --state withdrawn");
    windows.command("transient 2 " + id(windows.window(2)));
    windows.command("open --class loop,Loop --state withdrawn --transient-for " + id(connection_->root()));
    windows.command("open --class loop,Loop --state withdrawn");
    windows.command("open --class loop,Loop --state withdrawn --transient-for " + id(windows.window(4)));
    windows.command("close 4");
    // A dialog on a chain longer than the bound: 6 is transient for nothing, 26 for 25, and so on.
    windows.command("open --class loop,Loop --state withdrawn");
    // Each round opens window i+1 transient for window i, from 7 for 6 up to 26 for 25.
    for (std::size_t i = 6; i < 26; ++i) windows.command("open --class loop,Loop --state withdrawn --transient-for " + id(windows.window(i)));
    std::vector<xcb_window_t> longChain;
    // The bound is 16 owners: from dialog 26 these are windows 25 down to 10. Without a bound the
    // chain would go on to window 6, for 20 owners.
    for (std::size_t i = 0; i < 16; ++i) longChain.push_back(windows.window(25 - i));

    struct ChainCase {
        std::string name;
        xcb_window_t dialog;
        std::vector<xcb_window_t> chain;
    };
    const std::vector<ChainCase> cases{
        {"two windows transient for each other", windows.window(1), {windows.window(0)}},
        {"the other way round", windows.window(0), {windows.window(1)}},
        {"a window transient for itself", windows.window(2), {}},
        {"transient for the root", windows.window(3), {}},
        {"transient for a window that is gone", windows.window(5), {windows.window(4)}},
        {"a chain longer than the bound", windows.window(26), longChain},
    };
    std::vector<IdentitySubject> subjects;
    // All the dialogs go into one call, although the chains of windows 0 and 1 each contain the
    // other's start. A record of windows already met must therefore be kept for each subject, or
    // one of the two chains would come out short.
    for (const auto& c : cases) subjects.push_back({c.dialog, windows.pid()});
    auto evidence = reader_->evidenceFor(subjects);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(evidence.contains(c.dialog));
        EXPECT_EQ(windowsOn(evidence[c.dialog].transientChain), c.chain);
    }
    // The closed window still counts as a link, because the dialog's property goes on naming it;
    // there is just nothing left to read from it.
    EXPECT_TRUE(evidence[windows.window(5)].transientChain.at(0).evidence.own.empty()) << "a window gone says nothing";
}

TEST_F(X11ContentReaderTest, TypesGiveLayersAndOverrideRedirectWindowsLieInFront) {
    // The first window has index 0, and the three opened next get 1 to 3, which the cases below
    // use.
    TestWindowProcess normal(display_, {"--class", "layers,Layers"});
    normal.command("open --class layers,Layers --type utility --geometry 100x100+600+50");
    normal.command("open --class layers,Layers --type dock --geometry 1920x30+0+0");
    normal.command("open --class layers,Layers --type tooltip --override-redirect --geometry 80x20+10+10");
    const auto windows = reader_->windows();
    const auto* tooltip = find(windows, normal.window(3));
    ASSERT_TRUE(tooltip);
    EXPECT_FALSE(tooltip->isManaged);
    EXPECT_EQ(tooltip->type, X11WindowType::tooltip);
    // The window manager does not decorate an override-redirect window, so its frame can be
    // compared exactly, unlike that of a managed one.
    EXPECT_EQ(tooltip->frame, (X11Rect{10, 10, 80, 20}));
    EXPECT_LT(position(windows, normal.window(3)), position(windows, normal.window(0)));
    struct Case {
        std::size_t index;
        X11WindowType type;
        std::int32_t layer;
    };
    // The layer follows from the window type, and the tooltip gets the highest of the four.
    for (const auto& c : {Case{0, X11WindowType::normal, 0}, Case{1, X11WindowType::utility, 3},
                          Case{2, X11WindowType::dock, 20}, Case{3, X11WindowType::tooltip, 102}}) {
        const auto* window = find(windows, normal.window(c.index));
        ASSERT_TRUE(window) << c.index;
        EXPECT_EQ(window->type, c.type) << c.index;
        EXPECT_EQ(window->layer, c.layer) << c.index;
    }
}

TEST_F(X11ContentReaderTest, ApplicationsAreNamedByDesktopEntryOrClass) {
    // The clients cover the ways to a name. Delta-App matches no entry, so its class is the name
    // and, in lower case, the identifier; the instance name delta is not used. The second client
    // reaches the Gamma entry by its application id, the third by its class.
    TestWindowProcess plain(display_, {"--class", "delta,Delta-App"});
    TestWindowProcess gtk(display_, {"--class", "gtkapp,GtkApp", "--gtk-app-id", "org.example.Gamma"});
    TestWindowProcess matched(display_, {"--class", "gammawin,GammaWin"});
    TestWindowProcess panel(display_, {"--class", "panel,Panel", "--type", "dock", "--geometry", "1920x20+0+1060"});
    TestWindowProcess helper(display_, {"--class", "tool,Tool", "--type", "utility"});
    const auto content = reader_->read();
    const auto policies = reader_->activationPolicies();

    struct Case {
        pid_t pid;
        std::string name, bundleIdentifier;
        X11ActivationPolicy policy;
    };
    // The policy follows from the types of the windows shown: a normal window makes the process
    // regular, a lone dock prohibited, and a lone utility window accessory.
    const Case cases[] = {
        {plain.pid(), "Delta-App", "delta-app", X11ActivationPolicy::regular},
        {gtk.pid(), "Gamma Studio", "org.example.Gamma", X11ActivationPolicy::regular},
        {matched.pid(), "Gamma Studio", "org.example.Gamma", X11ActivationPolicy::regular},
        {panel.pid(), "Panel", "panel", X11ActivationPolicy::prohibited},
        {helper.pid(), "Tool", "tool", X11ActivationPolicy::accessory},
    };
    for (const auto& c : cases) {
        const auto* app = application(content, c.pid);
        ASSERT_TRUE(app) << c.name;
        EXPECT_EQ(app->name, c.name);
        EXPECT_EQ(app->bundleIdentifier, c.bundleIdentifier);
        EXPECT_EQ(app->activationPolicy, c.policy) << c.name;
        // The lighter policy read agrees with the full one.
        ASSERT_TRUE(policies.contains(c.pid)) << c.name;
        EXPECT_EQ(policies.at(c.pid), c.policy) << c.name;
    }
    ASSERT_FALSE(content.displays.empty());
}

// Each window is named on its own: what started its process never names it, and one process may
// show two applications.
TEST_F(X11ContentReaderTest, EachWindowIsNamedByItsOwnEvidenceNeverByWhatStartedIt) {
    TestWindowProcess terminal(display_, {"--class", "xterm,XTerm", "--geometry", "300x200+100+100"});
    // The spawned window belongs to another process and has no class, while the window opened next
    // belongs to the terminal's own process and has a different class.
    terminal.command("spawn --no-class --geometry 200x100+500+100");
    terminal.command("open --class other,Other --geometry 200x100+500+400");
    const auto [childPid, childWindow] = terminal.spawned().at(0);
    const auto content = reader_->read();

    const auto* own = find(content.windows, terminal.window(0));
    const auto* typed = find(content.windows, childWindow);
    const auto* other = find(content.windows, terminal.window(1));
    ASSERT_TRUE(own && typed && other);
    EXPECT_EQ(own->applicationID, "xterm");
    EXPECT_EQ(typed->applicationID, "") << "a program started from a terminal is not the terminal";
    EXPECT_EQ(other->applicationID, "other");
    // Counts entries by process and identifier together, since the same process is expected to
    // appear once for each application it shows.
    const auto listed = [&](pid_t pid, const std::string& id) {
        return std::count_if(content.applications.begin(), content.applications.end(),
                             [&](const X11Application& a) { return a.processId == pid && a.bundleIdentifier == id; });
    };
    EXPECT_EQ(listed(terminal.pid(), "xterm"), 1);
    EXPECT_EQ(listed(terminal.pid(), "other"), 1);
    // A process whose window names nothing is still listed, with an empty identifier.
    EXPECT_EQ(listed(childPid, ""), 1);
    EXPECT_EQ(listed(childPid, "xterm"), 0);
}

TEST_F(X11ContentReaderTest, WindowsClosingDuringAReadAreDroppedNotMisread) {
    TestWindowProcess churn(display_, {"--class", "churn,Churn"});
    // Shared by the reading loop and the closing thread, hence atomic.
    std::atomic<bool> done = false;
    std::thread closer([&] {
        // Index 0 is the client's first window, so the windows opened here are 1 to 40, and each
        // is closed by the number of the round that opened it.
        for (int i = 1; i <= 40; ++i) {
            churn.command("open --class churn,Churn --override-redirect --geometry 50x50+" + std::to_string(i * 10) + "+10");
            churn.command("close " + std::to_string(i));
        }
        done = true;
    });
    // Whatever the interleaving, every window read is complete and owned by its client.
    while (!done) {
        for (const auto& window : reader_->read().windows) {
            // Other clients may have windows on the shared rig, so just those of this class are
            // judged.
            if (window.className != "Churn") continue;
            // These checks do not end the test on failure. A fatal one would return before the
            // join, and destroying a thread that is still joinable terminates the program.
            EXPECT_EQ(window.processId, churn.pid());
            EXPECT_GT(window.frame.width, 0);
        }
    }
    closer.join();
}

TEST_F(X11ContentReaderTest, ABrokenConnectionGivesEmptyContent) {
    // A private server that the test stops, so the reader sees its server go away.
    const std::string fdFile = std::filesystem::temp_directory_path() / ("zentavo-x11-gone-" + std::to_string(::getpid()));
    // The child puts the file on descriptor 3 and becomes Xvfb, which picks a free display number
    // and writes it there. Should exec fail, _exit ends the child without running the test
    // program's exit handlers.
    const pid_t server = ::fork();
    if (server == 0) {
        const int fd = ::open(fdFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 3);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr);
        ::_exit(127);
    }
    std::string number;
    for (int i = 0; i < 3000 && number.empty(); ++i) {
        // Reading leaves the string empty while the file is absent or still has no content, and
        // the loop tries again. The sleeps add up to 3000 times 10 ms, about 30 seconds, before
        // the test gives up.
        std::ifstream(fdFile) >> number;
        if (number.empty()) ::usleep(10000);
    }
    ASSERT_FALSE(number.empty()) << "private Xvfb did not start";
    auto connection = X11Connection::open(":" + number);
    // The reader gets no desktop entry index here and has to work without one.
    X11ContentReader reader(connection, nullptr);
    // A first successful reading shows that the server answers, so the empty content further down
    // comes from losing it.
    EXPECT_EQ(reader.read().displays.size(), 1u);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    std::filesystem::remove(fdFile);

    // The server was stopped and waited for above, so it is certainly gone when this reading
    // starts.
    const auto content = reader.read();
    EXPECT_TRUE(content.windows.empty());
    EXPECT_TRUE(content.displays.empty());
    EXPECT_TRUE(connection->hasError());
}

}  // namespace
