#include "Platform/X11/WindowIdentity.h"
#include "Platform/X11/RefusalMemory.h"
#include "Platform/X11/Capture/X11RefusalUpkeep.h"
#include "Platform/X11/DesktopEntryCatalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

// The table below gives each window only the evidence its case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zentavo::platform {
namespace {

DesktopEntry entry(std::string id, std::string name, std::string program, std::string startupWmClass = {}) {
    DesktopEntry made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.program = std::move(program);
    made.startupWmClass = std::move(startupWmClass);
    return made;
}

std::vector<DesktopEntry> installedEntries() {
    return {
        entry("org.example.Vault", "Vault", "/opt/vault/bin/vault", "vaultwin"),
        entry("org.example.Editor", "Editor", "/usr/bin/editor"),
        entry("xterm", "XTerm", "/usr/bin/xterm"),
        // One browser behind three applications.
        entry("chromium", "Chromium", "/usr/bin/chromium"),
        entry("chrome-vaultapp", "Vault Web", "/usr/bin/chromium", "crx_vaultapp"),
        entry("chrome-mail", "Mail Web", "/usr/bin/chromium", "crx_mail"),
    };
}

std::optional<std::string> asInstalled(const std::string& program) { return program; }

const DesktopEntryCatalog& installed() {
    static const DesktopEntryCatalog catalog = DesktopEntryCatalog::fromEntries(installedEntries(), asInstalled);
    return catalog;
}

// The same entries, read from folders of which a bound or an error left one out.
const DesktopEntryCatalog& installedInPart() {
    static const DesktopEntryCatalog catalog =
        DesktopEntryCatalog::fromEntries(installedEntries(), asInstalled, {"/home/user/.local/share/applications/flood"});
    return catalog;
}

// The protected applications: two installed ones and one known only by its class.
bool admits(const ApplicationClaim& claim) {
    static const std::set<std::string> protectedIds{"org.example.Vault", "chrome-vaultapp", "fcsecret"};
    return !protectedIds.contains(claim.bundleIdentifier);
}

WindowVerdictCache::Judging judging(std::function<bool(const ApplicationClaim&)> admitting) {
    return [admitting = std::move(admitting)](const std::vector<ApplicationClaim>& claims) { return judge(claims, admitting); };
}
const WindowVerdictCache::Judging protecting = judging(admits);

WindowNames hint(std::string id) { return {std::move(id), {}, {}}; }
WindowNames named(std::string className) { return {{}, className, className}; }
ProcessEvidence process(std::string executable, std::vector<std::string> scopes = {}) { return {4242, std::move(scopes), std::move(executable)}; }
AncestorEvidence ancestor(std::string executable, std::vector<WindowNames> windows = {}) {
    return {{100, {}, std::move(executable)}, std::move(windows)};
}

// The windows a dialog belongs to, each with its own evidence: the one its WM_TRANSIENT_FOR names
// first.
std::vector<TransientOwner> transientFor(std::vector<WindowEvidence> owners) {
    std::vector<TransientOwner> chain;
    xcb_window_t window = 0x4a0001;
    for (auto& owner : owners) chain.push_back({window++, std::move(owner)});
    return chain;
}

// What is known of the installed applications when a window is judged.
enum class Known { everything, part, nothing };

struct IdentityCase {
    std::string name;
    WindowEvidence evidence;
    X11WindowVerdict verdict;
    std::string shownAs;  // the application an admitted window is shown as, or the first that refused it
    Known known = Known::everything;
};

std::vector<IdentityCase> identityCases() {
    using V = X11WindowVerdict;
    const auto notes = "/usr/bin/notes";
    return {
        {"its own hint names a protected application", {hint("org.example.Vault"), process(notes)}, V::refused, "org.example.Vault"},
        {"its class is a protected entry's StartupWMClass", {named("vaultwin"), process(notes)}, V::refused, "org.example.Vault"},
        {"a class no entry knows names it", {named("Notes"), process(notes)}, V::admitted, "notes"},
        {"a protected application without an entry is known by its class", {named("FcSecret"), process(notes)}, V::refused, "fcsecret"},
        {"a hint does not hide a protected class", {{"org.example.Editor", "vaultwin", "vaultwin"}, process(notes)}, V::refused,
         "org.example.Vault"},
        {"its executable names a protected program, whatever its class", {named("Notes"), process("/opt/vault/bin/vault")}, V::refused,
         "org.example.Vault"},
        {"a window nothing names stays unnamed", {{}, process(notes)}, V::unidentified, ""},
        {"a remote client's window is named by its class alone", {named("Notes"), std::nullopt}, V::admitted, "notes"},

        // Started from a terminal: the terminal is no name of what it starts.
        {"an unnamed program started from a terminal stays unnamed", {{}, process(notes), {}, {ancestor("/usr/bin/xterm", {named("XTerm")})}},
         V::unidentified, ""},
        {"a named program started from a terminal is its own", {named("Notes"), process(notes), {}, {ancestor("/usr/bin/xterm", {named("XTerm")})}},
         V::admitted, "notes"},
        {"a protected program started from a terminal is refused by its class",
         {named("vaultwin"), process(notes), {}, {ancestor("/bin/sh"), ancestor("/usr/bin/xterm", {named("XTerm")})}}, V::refused,
         "org.example.Vault"},
        // Started by a protected application: a helper of it, whatever it calls itself.
        {"a helper of a protected application is refused however it is named",
         {named("Notes"), process(notes), {}, {ancestor("/bin/sh"), ancestor("/usr/bin/other", {named("vaultwin")})}}, V::refused,
         "org.example.Vault"},
        {"a helper of a protected program with no window yet is refused", {{}, process(notes), {}, {ancestor("/opt/vault/bin/vault")}},
         V::refused, "org.example.Vault"},

        // A window may name another owner than the one the server knows.
        {"a window claiming a protected program's process is refused, whatever the server says",
         {named("Notes"), process(notes), {}, {}, ancestor("/opt/vault/bin/vault")}, V::refused, "org.example.Vault"},
        {"a window claiming a process with a protected window is refused",
         {named("Notes"), process(notes), {}, {}, ancestor("/usr/bin/other", {named("vaultwin")})}, V::refused, "org.example.Vault"},
        {"a claimed owner never names a window", {{}, process(notes), {}, {}, ancestor("/usr/bin/editor", {hint("org.example.Editor")})},
         V::unidentified, ""},

        // One process, two applications (a browser and a web application).
        {"the web application's window is refused by its own class",
         {named("crx_vaultapp"), process("/usr/bin/chromium"), {named("Chromium")}}, V::refused, "chrome-vaultapp"},
        {"the browser's own window beside it is shown", {named("Chromium"), process("/usr/bin/chromium"), {named("crx_vaultapp")}},
         V::admitted, "chromium"},
        {"an unnamed window of the browser could be the protected web application's", {{}, process("/usr/bin/chromium")}, V::refused,
         "chrome-vaultapp"},
        {"a class no entry knows from the browser's program could be the protected web application's",
         {named("crx_unlisted"), process("/usr/bin/chromium")}, V::refused, "chrome-vaultapp"},

        // Launcher scopes: a scope holds everything started inside it.
        {"an unknown class inside a protected application's scope is refused",
         {named("Mystery"), process(notes, {"org.example.Vault"})}, V::refused, "org.example.Vault"},
        {"a protected application's scope without an entry still refuses", {named("Mystery"), process(notes, {"fcsecret"})}, V::refused,
         "fcsecret"},
        {"a named program inside a terminal's scope is its own", {named("Notes"), process(notes, {"xterm"})}, V::admitted, "notes"},
        {"an unnamed program inside a terminal's scope stays unnamed", {{}, process(notes, {"xterm"})}, V::unidentified, ""},
        {"an unnamed window of the scope's own program is named by it", {{}, process("/usr/bin/editor", {"org.example.Editor"})},
         V::admitted, "org.example.Editor"},

        // A window that names nothing (a splash, a menu) is its process's other windows'.
        {"an unnamed window takes its sibling's name", {{}, process(notes), {hint("org.example.Editor")}}, V::admitted,
         "org.example.Editor"},
        {"an unnamed window beside a protected one is refused", {{}, process(notes), {hint("org.example.Editor"), named("vaultwin")}},
         V::refused, "org.example.Vault"},

        // A dialog or a popup shows the application of the windows it belongs to, each judged by
        // its own evidence, shown or not, judged before or not; they only ever keep it out.
        {"a dialog of an ordinary window never shown, itself a dialog of a protected one",
         {named("Notes"), process(notes), {}, {}, {}, transientFor({{named("Notes"), process(notes)}, {named("vaultwin")}})}, V::refused,
         "org.example.Vault"},
        {"three windows up, the protected one last",
         {named("Notes"), process(notes), {}, {}, {}, transientFor({{named("Notes")}, {hint("org.example.Editor")}, {named("vaultwin")}})},
         V::refused, "org.example.Vault"},
        {"an owner never judged is protected by its own program",
         {named("Notes"), process(notes), {}, {}, {}, transientFor({{named("Notes"), process("/opt/vault/bin/vault")}})}, V::refused,
         "org.example.Vault"},
        {"an owner never judged is protected by what started it",
         {named("Notes"), process(notes), {}, {}, {}, transientFor({{named("Notes"), process(notes), {}, {ancestor("/opt/vault/bin/vault")}}})},
         V::refused, "org.example.Vault"},
        {"a loop, ended where it came back: windows transient for each other, one protected",
         {named("Notes"), process(notes), {}, {}, {}, transientFor({{named("vaultwin"), process(notes)}})}, V::refused, "org.example.Vault"},
        {"a loop of ordinary windows leaves each its own", {named("Notes"), process(notes), {}, {}, {}, transientFor({{named("Notes"), process(notes)}})},
         V::admitted, "notes"},
        {"an ordinary chain leaves the dialog its own name",
         {named("Notes"), process(notes), {}, {}, {}, transientFor({{hint("org.example.Editor"), process("/usr/bin/editor")}, {named("XTerm")}})},
         V::admitted, "notes"},
        {"an admitted chain names nothing: a dialog that names nothing stays unnamed",
         {{}, std::nullopt, {}, {}, {}, transientFor({{hint("org.example.Editor"), process("/usr/bin/editor")}})}, V::unidentified, ""},

        // Before the installed applications are known a class cannot be told from a protected
        // entry's StartupWMClass; a hint is the application's own word.
        {"without the catalog a class names nothing", {named("vaultwin"), process(notes)}, V::unidentified, "", Known::nothing},
        {"without the catalog a protected class still refuses", {named("FcSecret"), process(notes)}, V::refused, "fcsecret", Known::nothing},
        {"without the catalog a hint names", {hint("org.example.Editor"), process(notes)}, V::admitted, "org.example.Editor", Known::nothing},

        // A catalog a bound or an error left short may lack the entry a class is the
        // StartupWMClass of: a class nothing claims names nothing, one an entry claims still does.
        {"with part of the catalog a class no entry claims names nothing", {named("Notes")}, V::unidentified, "", Known::part},
        {"with part of the catalog a class no entry claims names nothing, from any process", {named("Notes"), process(notes)},
         V::unidentified, "", Known::part},
        {"with part of the catalog a protected entry's class refuses", {named("vaultwin"), process(notes)}, V::refused,
         "org.example.Vault", Known::part},
        {"with part of the catalog a class an entry claims names", {named("XTerm"), process(notes)}, V::admitted, "xterm", Known::part},
        {"with part of the catalog a protected class still refuses", {named("FcSecret"), process(notes)}, V::refused, "fcsecret", Known::part},
        {"with part of the catalog a hint names", {hint("org.example.Editor"), process(notes)}, V::admitted, "org.example.Editor", Known::part},
        {"with part of the catalog an unnamed window takes an unclaimed sibling class as nothing", {{}, process(notes), {named("Notes")}},
         V::unidentified, "", Known::part},
    };
}

TEST(WindowIdentity, AnyEvidenceOfAProtectedApplicationKeepsTheWindowOut) {
    for (const auto& c : identityCases()) {
        SCOPED_TRACE(c.name);
        const DesktopEntryCatalog* catalog = c.known == Known::everything ? &installed() : c.known == Known::part ? &installedInPart() : nullptr;
        const auto judgement = judge(claimsOf(c.evidence, catalog), admits);
        EXPECT_EQ(judgement.verdict, c.verdict);
        EXPECT_EQ(judgement.application ? judgement.application->bundleIdentifier : "", c.shownAs);
    }
}

// Membership of a chosen application names a window by its own evidence alone: what started it,
// the scope it inherited and the window it sits in never make it one of the chosen.
struct MembershipCase {
    std::string name;
    WindowEvidence evidence;
    std::vector<std::string> chosen;
    X11WindowVerdict verdict;
    std::string namedAs;
};

TEST(WindowIdentity, OnlyAWindowNamedAsAChosenApplicationBelongsToIt) {
    using V = X11WindowVerdict;
    const auto vaultProgram = "/opt/vault/bin/vault";
    const AncestorEvidence shellAncestor = ancestor("/bin/sh");
    const AncestorEvidence terminalAncestor = ancestor("/usr/bin/xterm", {named("XTerm")});
    const AncestorEvidence editorAncestor = ancestor("/usr/bin/editor", {hint("org.example.Editor")});
    const std::vector<MembershipCase> cases = {
        {"the chosen terminal's own window", {named("XTerm"), process("/usr/bin/xterm")}, {"xterm"}, V::admitted, "xterm"},
        {"its pop-up menu that names nothing takes its window's name", {{}, process("/usr/bin/xterm"), {named("XTerm")}}, {"xterm"},
         V::admitted, "xterm"},
        {"a program typed into the terminal, before it names itself", {{}, process("/usr/bin/notes"), {}, {shellAncestor, terminalAncestor}}, {"xterm"},
         V::unidentified, ""},
        {"the same program once it names itself", {named("vaultwin"), process("/usr/bin/notes"), {}, {shellAncestor, terminalAncestor}}, {"xterm"},
         V::refused, "org.example.Vault"},
        {"a program the chosen application forked, named by its executable", {{}, process(vaultProgram), {}, {editorAncestor}},
         {"org.example.Editor"}, V::refused, "org.example.Vault"},
        {"a program started inside the chosen application's scope is not its own", {{}, process("/usr/bin/notes", {"org.example.Editor"})},
         {"org.example.Editor"}, V::unidentified, ""},
        {"the scope's own program is", {{}, process("/usr/bin/editor", {"org.example.Editor"})}, {"org.example.Editor"}, V::admitted,
         "org.example.Editor"},
        {"an unnamed window of a shared program is the program's own application",
         {{}, process("/usr/bin/chromium"), {}, {shellAncestor, terminalAncestor}}, {"xterm"}, V::refused, "chromium"},
        {"and belongs to it when that is chosen", {{}, process("/usr/bin/chromium")}, {"chromium"}, V::admitted, "chromium"},
        {"a web application's window is not the browser's", {named("crx_mail"), process("/usr/bin/chromium")}, {"chromium"}, V::refused,
         "chrome-mail"},
        {"another client's window embedded in the chosen one is its own", {named("Notes"), process("/usr/bin/notes")}, {"xterm"},
         V::refused, "notes"},
        {"identifiers match whatever their case", {named("XTerm"), process("/usr/bin/xterm")}, {"XTerm"}, V::admitted, "xterm"},

        // A dialog is the application of the windows it belongs to, judged by their own evidence:
        // refused where one is named as an application not chosen, never admitted by them.
        {"a dialog of the chosen class, transient for a protected window never judged",
         {named("XTerm"), process("/usr/bin/xterm"), {}, {}, {}, transientFor({{named("vaultwin"), process(vaultProgram)}})}, {"xterm"},
         V::refused, "xterm"},
        {"the same dialog two windows up", {named("XTerm"), process("/usr/bin/xterm"), {}, {}, {}, transientFor({{named("XTerm")}, {named("vaultwin")}})},
         {"xterm"}, V::refused, "xterm"},
        {"the same dialog once the protected application is chosen too",
         {named("XTerm"), process("/usr/bin/xterm"), {}, {}, {}, transientFor({{named("vaultwin"), process(vaultProgram)}})},
         {"xterm", "org.example.Vault"}, V::admitted, "xterm"},
        // What else points at the protected window (the chosen terminal's program runs it) is no
        // name it is shown by: it lets no dialog of it in.
        {"a dialog of another chosen application, transient for a protected window of the terminal's program",
         {hint("org.example.Editor"), process("/usr/bin/editor"), {}, {}, {}, transientFor({{named("vaultwin"), process("/usr/bin/xterm")}})},
         {"xterm", "org.example.Editor"}, V::refused, "org.example.Editor"},
        {"what started the window it belongs to only protects: a chosen program's dialog is still chosen",
         {named("XTerm"), process("/usr/bin/xterm"), {}, {}, {},
          transientFor({{named("XTerm"), process("/usr/bin/xterm"), {}, {ancestor(vaultProgram)}}})},
         {"xterm"}, V::admitted, "xterm"},
        {"a chosen window's dialog that names nothing stays unnamed",
         {{}, std::nullopt, {}, {}, {}, transientFor({{named("XTerm"), process("/usr/bin/xterm")}})}, {"xterm"}, V::unidentified, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto claims = claimsOf(c.evidence, &installed());
        const auto judgement = judgeMembership(claims, c.chosen);
        EXPECT_EQ(judgement.verdict, c.verdict);
        const auto named = namedApplication(claims);
        EXPECT_EQ(named ? named->bundleIdentifier : "", c.namedAs);
    }
}

using Clock = WindowVerdictCache::TimePoint;
constexpr IdentitySubject protectedWindow{0x400001, 4242};

std::vector<ApplicationClaim> claimsNaming(const std::string& id) { return {{id, id, ClaimWeight::names}}; }

// The server destroyed `window`, as the memory's owner (the watch) hears it.
void destroyedOnServer(const std::shared_ptr<RefusalMemory>& memory, xcb_window_t window) {
    X11LeftBehindWatch::RefusalUpkeep(memory).forgetDestroyed(window, memory->recordings());
}

TEST(WindowVerdictCache, AWindowOnceRefusedStaysRefusedWhileItLives) {
    const auto memory = std::make_shared<RefusalMemory>();
    WindowVerdictCache cache(memory);
    const Clock t0{};
    ASSERT_EQ(cache.due({protectedWindow}, {}, t0), std::vector<IdentitySubject>{protectedWindow});
    EXPECT_EQ(cache.decide(protectedWindow, claimsNaming("org.example.Vault"), protecting, t0).verdict, X11WindowVerdict::refused);

    // It renames itself after an ordinary application.
    ASSERT_EQ(cache.due({protectedWindow}, NamingChanges::anywhere(), t0), std::vector<IdentitySubject>{protectedWindow});
    EXPECT_EQ(cache.decide(protectedWindow, claimsNaming("org.example.Editor"), protecting, t0).verdict, X11WindowVerdict::refused);
    EXPECT_EQ(cache.verdicts().at(protectedWindow.window), X11WindowVerdict::refused);

    // The user no longer protects anything: what refused it is asked again, not assumed.
    cache.reconsiderAll();
    EXPECT_TRUE(cache.verdicts().empty());
    EXPECT_EQ(cache.decide(protectedWindow, claimsNaming("org.example.Editor"), judging([](const ApplicationClaim&) { return true; }), t0).verdict,
              X11WindowVerdict::admitted);

    // Gone, and another window under the same ID: a new window.
    destroyedOnServer(memory, protectedWindow.window);
    cache.forget(protectedWindow.window);
    EXPECT_EQ(cache.decide(protectedWindow, claimsNaming("org.example.Editor"), protecting, t0).verdict, X11WindowVerdict::admitted);
    // A window of another process under a used-again ID is decided afresh, refusals dropped.
    EXPECT_EQ(cache.decide(protectedWindow, claimsNaming("org.example.Vault"), protecting, t0).verdict, X11WindowVerdict::refused);
    const IdentitySubject reused{protectedWindow.window, 777};
    ASSERT_EQ(cache.due({reused}, {}, t0), std::vector<IdentitySubject>{reused});
    EXPECT_EQ(cache.decide(reused, claimsNaming("org.example.Editor"), protecting, t0).verdict, X11WindowVerdict::admitted);
}

// Minimized inside its window manager's frame, the window is out of the layout's sight and its
// verdict goes; what refused it stays, for every composer, until the server destroys it.
TEST(WindowVerdictCache, ARefusalLastsUntilTheServerDestroysTheWindow) {
    const auto memory = std::make_shared<RefusalMemory>();
    WindowVerdictCache cache(memory);
    const Clock t0{};
    ASSERT_EQ(cache.decide(protectedWindow, claimsNaming("org.example.Vault"), protecting, t0).verdict, X11WindowVerdict::refused);
    cache.keepOnly([](xcb_window_t) { return false; });
    EXPECT_FALSE(cache.verdict(protectedWindow.window).has_value());
    EXPECT_EQ(memory->windows(), std::vector<xcb_window_t>{protectedWindow.window});

    // Restored under an ordinary application's name: refused by this composer and by one that
    // never saw it, and the same ID on another display is another window.
    WindowVerdictCache later(memory);
    WindowVerdictCache elsewhere(std::make_shared<RefusalMemory>());  // another display's record
    EXPECT_EQ(cache.decide(protectedWindow, claimsNaming("xterm"), protecting, t0).verdict, X11WindowVerdict::refused);
    EXPECT_EQ(later.decide(protectedWindow, claimsNaming("xterm"), protecting, t0).verdict, X11WindowVerdict::refused);
    EXPECT_EQ(elsewhere.decide(protectedWindow, claimsNaming("xterm"), protecting, t0).verdict, X11WindowVerdict::admitted);

    // Destroyed: forgotten everywhere, so another window under its ID is judged on its own.
    destroyedOnServer(memory, protectedWindow.window);
    cache.forget(protectedWindow.window);
    EXPECT_TRUE(memory->windows().empty());
    EXPECT_EQ(cache.decide(protectedWindow, claimsNaming("xterm"), protecting, t0).verdict, X11WindowVerdict::admitted);
    EXPECT_EQ(WindowVerdictCache(memory).decide(protectedWindow, claimsNaming("xterm"), protecting, t0).verdict,
              X11WindowVerdict::admitted);
}

// A composer saw a refused window destroyed and judged the window the server then made under its
// ID (the same program run anew) before the watch forgot the refusal: once the watch has, the
// window is judged again, on its own names.
TEST(WindowVerdictCache, AWindowJudgedWithARefusalForgottenAfterwardsIsAskedAgain) {
    const auto memory = std::make_shared<RefusalMemory>();
    WindowVerdictCache cache(memory);
    const Clock t0{};
    ASSERT_EQ(cache.decide(protectedWindow, claimsNaming("org.example.Vault"), protecting, t0).verdict, X11WindowVerdict::refused);
    cache.forget(protectedWindow.window);
    ASSERT_EQ(cache.decide(protectedWindow, claimsNaming("xterm"), protecting, t0).verdict, X11WindowVerdict::refused);
    cache.reconsiderForgotten();
    EXPECT_EQ(cache.verdict(protectedWindow.window), X11WindowVerdict::refused) << "nothing was forgotten yet";

    destroyedOnServer(memory, protectedWindow.window);
    cache.reconsiderForgotten();
    EXPECT_FALSE(cache.verdicts().contains(protectedWindow.window)) << "not drawn on the old verdict before it is asked";
    ASSERT_EQ(cache.due({protectedWindow}, {}, t0), std::vector<IdentitySubject>{protectedWindow});
    EXPECT_EQ(cache.decide(protectedWindow, claimsNaming("xterm"), protecting, t0).verdict, X11WindowVerdict::admitted);
}

TEST(WindowVerdictCache, AnOwnerTheServerCouldNotNameAtOneReadingIsNoNewWindow) {
    // The owner unread at the refusal and read later, and read at the refusal and unread later:
    // each time the window is asked again and its refusal holds through a rename.
    const IdentitySubject unread{protectedWindow.window, 0};
    for (const auto& [first, later] : {std::pair{unread, protectedWindow}, std::pair{protectedWindow, unread}}) {
        WindowVerdictCache cache;
        const Clock t0{};
        ASSERT_EQ(cache.due({first}, {}, t0), std::vector<IdentitySubject>{first});
        ASSERT_EQ(cache.decide(first, claimsNaming("org.example.Vault"), protecting, t0).verdict, X11WindowVerdict::refused);
        ASSERT_EQ(cache.due({later}, {}, t0), std::vector<IdentitySubject>{later});
        EXPECT_FALSE(cache.verdicts().contains(later.window)) << "not drawn on the old verdict before it is asked";
        EXPECT_EQ(cache.decide(later, claimsNaming("org.example.Editor"), protecting, t0).verdict, X11WindowVerdict::refused);
    }
}

TEST(WindowVerdictCache, AWindowThatCannotBeAskedAnyMoreIsDecidedFromWhatItWasLastDecidedFrom) {
    // Destroyed inside a window that may still show its last picture: nothing of it can be read,
    // and it goes on under a name of its own.
    const auto formerOf = [](const IdentitySubject& subject) { return IdentitySubject{subject.window | 0x80000000U, subject.processId}; };
    WindowVerdictCache cache;
    const Clock t0{};
    const IdentitySubject ordinary{0x500001, 4242};
    const IdentitySubject neverAsked{0x600001, 999};
    cache.decide(protectedWindow, claimsNaming("org.example.Vault"), protecting, t0);
    cache.decide(ordinary, claimsNaming("org.example.Editor"), protecting, t0);
    for (const auto& subject : {protectedWindow, ordinary, neverAsked}) cache.carryOver(formerOf(subject), subject.window);
    cache.keepOnly([](xcb_window_t window) { return (window & 0x80000000U) != 0; });
    EXPECT_EQ(cache.verdict(formerOf(protectedWindow).window), X11WindowVerdict::refused);
    EXPECT_EQ(cache.verdict(formerOf(ordinary).window), X11WindowVerdict::admitted);

    // Another process's window made under the old ID changes nothing of it.
    const IdentitySubject reused{protectedWindow.window, 777};
    cache.decide(reused, claimsNaming("org.example.Editor"), protecting, t0);
    EXPECT_EQ(cache.verdict(formerOf(protectedWindow).window), X11WindowVerdict::refused);

    cache.reconsiderAll();  // a new scope
    EXPECT_EQ(cache.recall(formerOf(protectedWindow), protecting, t0).verdict, X11WindowVerdict::refused);
    EXPECT_EQ(cache.recall(formerOf(ordinary), protecting, t0).verdict, X11WindowVerdict::admitted);
    EXPECT_EQ(cache.recall(formerOf(ordinary), judging([](const ApplicationClaim&) { return false; }), t0).verdict, X11WindowVerdict::refused)
        << "a scope that protects it now";
    EXPECT_EQ(cache.recall(formerOf(neverAsked), protecting, t0).verdict, X11WindowVerdict::unidentified);
}

TEST(WindowVerdictCache, AnUnnamedWindowIsAskedAgainLessOftenUntilANameChanges) {
    using namespace std::chrono_literals;
    WindowVerdictCache cache;
    const Clock t0{};
    const IdentitySubject named{0x500001, 4242};
    ASSERT_EQ(cache.due({protectedWindow, named}, {}, t0).size(), 2U);
    cache.decide(protectedWindow, {}, protecting, t0);
    cache.decide(named, claimsNaming("notes"), protecting, t0);

    EXPECT_TRUE(cache.due({protectedWindow, named}, {}, t0 + 249ms).empty());
    EXPECT_EQ(cache.due({protectedWindow, named}, {}, t0 + 250ms), std::vector<IdentitySubject>{protectedWindow}) << "a verdict that names holds";
    cache.decide(protectedWindow, {}, protecting, t0 + 250ms);
    EXPECT_TRUE(cache.due({protectedWindow, named}, {}, t0 + 250ms + 499ms).empty()) << "still unnamed: asked half as often";
    EXPECT_EQ(cache.due({protectedWindow, named}, {}, t0 + 750ms), std::vector<IdentitySubject>{protectedWindow});
    for (int i = 0; i < 8; ++i) cache.decide(protectedWindow, {}, protecting, t0 + 750ms);
    EXPECT_EQ(cache.due({protectedWindow, named}, {}, t0 + 750ms + WindowVerdictCache::longestRecheck), std::vector<IdentitySubject>{protectedWindow});

    // Any name set anywhere asks every window again; so does a new window of the same process.
    EXPECT_EQ(cache.due({protectedWindow, named}, NamingChanges::anywhere(), t0 + 800ms).size(), 2U);
    cache.decide(protectedWindow, {}, protecting, t0 + 800ms);
    cache.decide(named, claimsNaming("notes"), protecting, t0 + 800ms);
    const IdentitySubject sibling{0x600001, 4242};
    const IdentitySubject stranger{0x700001, 999};
    const auto due = cache.due({protectedWindow, named, sibling, stranger}, {}, t0 + 801ms);
    EXPECT_EQ(std::set<IdentitySubject>(due.begin(), due.end()), (std::set<IdentitySubject>{protectedWindow, named, sibling, stranger}));

    // A window that could not be asked about stays out and is asked again soon.
    cache.undecided(named, t0 + 900ms);
    EXPECT_EQ(cache.verdicts().at(named.window), X11WindowVerdict::unidentified);
    EXPECT_EQ(cache.admittedOthers({protectedWindow, named, sibling}, {}), std::vector<IdentitySubject>{});
}

// A name change asks again only the windows whose evidence holds it: its own window, the windows
// of its process that name nothing (they take its names), and those that drew on its process as
// an ancestor or a claimed owner; a verdict whose claims came without where they were drawn from
// is asked again on any change. One concerned while out of sight is asked when it returns.
TEST(WindowVerdictCache, ANameChangeAsksAgainOnlyTheWindowsWhoseEvidenceHoldsIt) {
    const Clock t0{};
    const IdentitySubject renamed{0x500001, 4242};
    const IdentitySubject unnamedSibling{0x500002, 4242};
    const IdentitySubject namedSibling{0x500003, 4242};
    const IdentitySubject descendant{0x600001, 5000};      // 4242 started it
    const IdentitySubject claimant{0x700001, 6000};        // names 4242 as its owner
    const IdentitySubject stranger{0x800001, 7000};
    const IdentitySubject untold{0x900001, 8000};          // claims from a screen that tells nothing more
    const std::vector<IdentitySubject> all{renamed, unnamedSibling, namedSibling, descendant, claimant, stranger, untold};
    const auto decideAll = [&](WindowVerdictCache& cache) {
        cache.decide(renamed, WindowClaims(claimsNaming("notes"), {}, {}), protecting, t0);
        cache.decide(unnamedSibling, WindowClaims(claimsNaming("notes"), {}, {4242}), protecting, t0);
        cache.decide(namedSibling, WindowClaims(claimsNaming("org.example.Editor"), {}, {}), protecting, t0);
        cache.decide(descendant, WindowClaims(claimsNaming("org.example.Editor"), {}, {100, 4242}), protecting, t0);
        cache.decide(claimant, WindowClaims(claimsNaming("org.example.Editor"), {}, {4242}), protecting, t0);
        cache.decide(stranger, WindowClaims(claimsNaming("org.example.Editor"), {}, {100}), protecting, t0);
        cache.decide(untold, claimsNaming("org.example.Editor"), protecting, t0);
    };
    const auto asSet = [](const std::vector<IdentitySubject>& subjects) { return std::set<IdentitySubject>(subjects.begin(), subjects.end()); };
    struct ChangeCase {
        std::string name;
        NamingChanges changes;
        std::vector<IdentitySubject> present;
        std::set<IdentitySubject> due;
    };
    const std::vector<ChangeCase> cases{
        {"nothing changed", {}, all, {}},
        {"a window renamed", {{renamed.window}, {4242}, false}, all, {renamed, unnamedSibling, descendant, claimant, untold}},
        {"a window of an unrelated process renamed", {{stranger.window}, {7000}, false}, all, {stranger, untold}},
        {"an ancestor's window renamed", {{}, {100}, false}, all, {descendant, stranger, untold}},
        {"where is not known", NamingChanges::anywhere(), all, asSet(all)},
        {"a new window of the process", {}, {renamed, unnamedSibling, namedSibling, descendant, claimant, stranger, untold, {0x500004, 4242}},
         {unnamedSibling, descendant, claimant, {0x500004, 4242}}},
        {"a new window of the untold one's process", {}, {stranger, untold, {0x900002, 8000}}, {untold, {0x900002, 8000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowVerdictCache cache;
        ASSERT_EQ(cache.due(all, {}, t0).size(), all.size());
        decideAll(cache);
        EXPECT_EQ(asSet(cache.due(c.present, c.changes, t0)), c.due);
    }

    // Renamed while out of sight: its sibling is asked when it is back, not before.
    WindowVerdictCache cache;
    ASSERT_EQ(cache.due(all, {}, t0).size(), all.size());
    decideAll(cache);
    EXPECT_EQ(asSet(cache.due({stranger}, {{renamed.window}, {4242}, false}, t0)), std::set<IdentitySubject>{});
    EXPECT_EQ(asSet(cache.due({stranger, unnamedSibling}, {}, t0)), std::set<IdentitySubject>{unnamedSibling});
    cache.decide(unnamedSibling, WindowClaims(claimsNaming("notes"), {}, {4242}), protecting, t0);
    EXPECT_TRUE(cache.due({stranger, unnamedSibling}, {}, t0).empty());
}

// A name set on a window a dialog belongs to, shown or not, may change what the dialog is: the
// dialog is asked again with a change of that window's process. Where that process is not known,
// any change asks it again.
TEST(WindowVerdictCache, ARenameOnTheWindowsADialogBelongsToAsksItAgain) {
    const Clock t0{};
    const IdentitySubject dialog{0x500001, 4242};
    const auto ownerOf = [](std::int32_t processId) {
        return WindowEvidence{named("Notes"), processId == 0 ? std::nullopt : std::optional(ProcessEvidence{processId, {}, "/usr/bin/notes"})};
    };
    const auto dialogOf = [](std::vector<WindowEvidence> owners) {
        return WindowEvidence{named("Notes"), process("/usr/bin/notes"), {}, {}, {}, transientFor(std::move(owners))};
    };
    struct RenameCase {
        std::string name;
        WindowEvidence evidence;
        NamingChanges changes;
        bool asked;
    };
    const std::vector<RenameCase> cases{
        {"a window of the process of the window it belongs to", dialogOf({ownerOf(5000)}), {{}, {5000}, false}, true},
        {"a window of the process two windows up", dialogOf({ownerOf(5000), ownerOf(6000)}), {{}, {6000}, false}, true},
        {"a window of an unrelated process", dialogOf({ownerOf(5000), ownerOf(6000)}), {{}, {7000}, false}, false},
        {"anywhere, where an owner's process is not known", dialogOf({ownerOf(5000), ownerOf(0)}), {{}, {7000}, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowVerdictCache cache;
        ASSERT_EQ(cache.due({dialog}, {}, t0).size(), 1U);
        const WindowClaims claims = windowClaimsOf(c.evidence, &installed());
        EXPECT_EQ(claims.transientChain.size(), c.evidence.transientChain.size());
        cache.decide(dialog, claims, protecting, t0);
        EXPECT_EQ(cache.due({dialog}, c.changes, t0).size(), c.asked ? 1U : 0U);
    }
}

// WM_TRANSIENT_FOR ties a dialog or a popup to the window it belongs to: whatever refused that
// window, in this cache or in any other of the display's, keeps the dialog out whatever it calls
// itself. It only ever protects: it names nothing, and lets nothing in.
TEST(WindowVerdictCache, ADialogOfARefusedWindowIsRefusedWhateverItCallsItself) {
    using V = X11WindowVerdict;
    const IdentitySubject owner{0x400001, 4242};
    const IdentitySubject dialog{0x400002, 4242};
    const IdentitySubject otherProcessDialog{0x500001, 777};
    struct TransientCase {
        std::string name;
        std::vector<ApplicationClaim> ownerClaims;
        bool ownerJudgedElsewhere = false;  // by another cache of the same display
        bool ownerDestroyed = false;
        IdentitySubject subject;
        std::vector<ApplicationClaim> dialogClaims;
        std::vector<xcb_window_t> transientChain;
        V verdict;
    };
    const std::vector<TransientCase> cases{
        {"an ordinary dialog of a refused window", claimsNaming("org.example.Vault"), false, false, dialog, claimsNaming("chromium"), {owner.window},
         V::refused},
        {"of another process", claimsNaming("org.example.Vault"), false, false, otherProcessDialog, claimsNaming("chromium"), {owner.window},
         V::refused},
        {"refused by another stream's composer", claimsNaming("org.example.Vault"), true, false, dialog, claimsNaming("chromium"), {owner.window},
         V::refused},
        {"a dialog that names nothing", claimsNaming("org.example.Vault"), false, false, dialog, {}, {owner.window}, V::refused},
        {"an ordinary dialog of an admitted window", claimsNaming("chromium"), false, false, dialog, claimsNaming("chromium"), {owner.window},
         V::admitted},
        {"the hint names nothing: an unnamed dialog of an admitted window", claimsNaming("chromium"), false, false, dialog, {}, {owner.window},
         V::unidentified},
        {"the hint lets nothing in: a protected dialog of an admitted window", claimsNaming("chromium"), false, false, dialog,
         claimsNaming("org.example.Vault"), {owner.window}, V::refused},
        {"the refused window was destroyed, and its ID names nothing", claimsNaming("org.example.Vault"), false, true, dialog,
         claimsNaming("chromium"), {owner.window}, V::admitted},
        {"without the hint", claimsNaming("org.example.Vault"), false, false, dialog, claimsNaming("chromium"), {}, V::admitted},
        {"refused further up the chain, past a window never judged", claimsNaming("org.example.Vault"), false, false, dialog,
         claimsNaming("chromium"), {0x400009, owner.window}, V::refused},
        {"refused by another composer, three windows up", claimsNaming("org.example.Vault"), true, false, otherProcessDialog,
         claimsNaming("chromium"), {0x400009, 0x40000a, owner.window}, V::refused},
    };
    const Clock t0{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto memory = std::make_shared<RefusalMemory>();
        WindowVerdictCache cache(memory);
        WindowVerdictCache elsewhere(memory);
        (c.ownerJudgedElsewhere ? elsewhere : cache).decide(owner, c.ownerClaims, protecting, t0);
        if (c.ownerDestroyed) {
            // The cache drops its verdict; the memory's owner (the watch) drops the refusal.
            cache.forget(owner.window);
            destroyedOnServer(memory, owner.window);
        }
        const auto judgement = cache.decide(c.subject, WindowClaims(c.dialogClaims, c.transientChain, {}), protecting, t0);
        EXPECT_EQ(judgement.verdict, c.verdict);
        if (c.verdict == V::refused) EXPECT_EQ(judgement.application->bundleIdentifier, "org.example.Vault");
    }
}

// The modes that record chosen applications read the same record: what a window was named as when
// it was refused, and what names the window it is a dialog of, keeps it out unless that
// application is chosen too, whatever the window calls itself now; what refused it only as an
// ancestor's does not, since a chosen program started from another is still chosen. A new choice
// judges again from what was remembered.
TEST(WindowVerdictCache, TheChosenModesReadEveryRefusalThatFollowsAWindow) {
    using V = X11WindowVerdict;
    const IdentitySubject window{0x400001, 4242};
    const IdentitySubject dialog{0x500001, 777};
    const auto choosing = [](std::vector<std::string> chosen) -> WindowVerdictCache::Judging {
        return [chosen = std::move(chosen)](const std::vector<ApplicationClaim>& claims) { return judgeMembership(claims, chosen); };
    };
    struct FollowCase {
        std::string name;
        // How the window was refused first: under the display modes' rule, or as a non-member.
        std::vector<ApplicationClaim> firstClaims;
        std::vector<std::string> firstChoice;  // empty: the display modes' rule
        // What is judged afterwards, under the later choice.
        IdentitySubject subject;
        std::vector<ApplicationClaim> laterClaims;
        std::vector<xcb_window_t> transientChain;
        std::vector<std::string> laterChoice;
        V verdict;
    };
    const std::vector<ApplicationClaim> startedFromVault{{"xterm", "xterm", ClaimWeight::names},
                                                        {"org.example.Vault", "Vault", ClaimWeight::protects}};
    const std::vector<FollowCase> cases{
        {"a protected window renamed after the chosen terminal", claimsNaming("org.example.Vault"), {}, window, claimsNaming("xterm"),
         {}, {"xterm"}, V::refused},
        {"refused as another chosen application's non-member, then renamed", claimsNaming("org.example.Vault"), {"xterm"}, window,
         claimsNaming("xterm"), {}, {"xterm"}, V::refused},
        {"choosing its application as well lets it be judged by its name", claimsNaming("org.example.Vault"), {"xterm"}, window,
         claimsNaming("xterm"), {}, {"xterm", "org.example.Vault"}, V::admitted},
        {"a protected application the user chooses is the user's choice", claimsNaming("org.example.Vault"), {}, window,
         claimsNaming("org.example.Vault"), {}, {"org.example.Vault"}, V::admitted},
        {"a terminal started from a protected launcher is still the terminal", startedFromVault, {}, window, startedFromVault, {},
         {"xterm"}, V::admitted},
        {"a dialog of the chosen class, transient for a protected window", claimsNaming("org.example.Vault"), {"xterm"}, dialog,
         claimsNaming("xterm"), {window.window}, {"xterm"}, V::refused},
        {"the same dialog once the protected application is chosen too", claimsNaming("org.example.Vault"), {"xterm"}, dialog,
         claimsNaming("xterm"), {window.window}, {"xterm", "org.example.Vault"}, V::admitted},
        {"a dialog of a window the terminal's own", claimsNaming("xterm"), {"chromium"}, dialog, claimsNaming("xterm"), {window.window},
         {"xterm"}, V::admitted},
    };
    const Clock t0{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto memory = std::make_shared<RefusalMemory>();
        WindowVerdictCache cache(memory);
        const auto first = cache.decide(window, c.firstClaims, c.firstChoice.empty() ? protecting : choosing(c.firstChoice), t0);
        ASSERT_EQ(first.verdict, V::refused);
        cache.reconsiderAll();  // a new choice
        const auto judgement = cache.decide(c.subject, WindowClaims(c.laterClaims, c.transientChain, {}), choosing(c.laterChoice), t0);
        EXPECT_EQ(judgement.verdict, c.verdict);
    }
}

}  // namespace
}  // namespace zentavo::platform
