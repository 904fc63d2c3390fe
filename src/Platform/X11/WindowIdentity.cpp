#include "Platform/X11/WindowIdentity.h"

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Text/TextOperations.h"
#include "Platform/X11/DesktopEntryCatalog.h"
#include "Platform/X11/RefusalMemory.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>

namespace zentavo::platform {

namespace {

std::string programName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Claims in order, each application once, with the stronger weight it was given. Found by
// identifier, not by a scan: a flood of entries may claim one class or one program.
class ClaimList {
public:
    void add(std::string bundleIdentifier, std::string name, ClaimWeight weight) {
        if (bundleIdentifier.empty()) return;
        if (const auto known = byIdentifier_.find(bundleIdentifier); known != byIdentifier_.end()) {
            known->second->weight = strongerWeight(known->second->weight, weight);
            return;
        }
        if (name.empty()) name = bundleIdentifier;
        ApplicationClaim& claim = list_.emplace_back(ApplicationClaim{std::move(bundleIdentifier), std::move(name), weight});
        byIdentifier_.emplace(claim.bundleIdentifier, &claim);  // a deque keeps its elements in place
    }
    void add(const DesktopEntry& entry, ClaimWeight weight) { add(entry.id, entry.name, weight); }
    std::vector<ApplicationClaim> take() {
        byIdentifier_.clear();
        std::vector<ApplicationClaim> taken(std::make_move_iterator(list_.begin()), std::make_move_iterator(list_.end()));
        list_.clear();
        return taken;
    }

private:
    std::deque<ApplicationClaim> list_;
    TextViewMap<ApplicationClaim*> byIdentifier_;
};

// What a window's names point at: the entry its hint names, the entries its class matches, and the
// class itself (applications without an entry are protected by their class).
void addWindowNames(ClaimList& claims, const WindowNames& names, const DesktopEntryCatalog* catalog, ClaimWeight weight) {
    if (!names.desktopHint.empty()) {
        // A hint is the application's own word for its ID: it names it without the catalog.
        const DesktopEntry* entry = catalog != nullptr ? catalog->entryWithId(names.desktopHint) : nullptr;
        claims.add(names.desktopHint, entry != nullptr ? entry->name : names.desktopHint, weight);
        if (entry != nullptr) claims.add(*entry, weight);
    }
    if (names.className.empty() && names.instanceName.empty()) return;
    const DesktopEntry* entry = catalog != nullptr ? catalog->entryForWindowClass(names.instanceName, names.className) : nullptr;
    if (catalog != nullptr) {
        // Anyone may add an entry that claims another application's class: the entry the class
        // names first names the window, and each other one may be the application it shows, so
        // keeps it out if protected (as several applications sharing one program do).
        for (const DesktopEntry* claimed : catalog->entriesForWindowClass(names.instanceName, names.className)) {
            claims.add(*claimed, claimed == entry ? weight : ClaimWeight::protects);
        }
    }
    const std::string& shown = names.className.empty() ? names.instanceName : names.className;
    // Without the catalog, or with one that a bound or a read error left short, a class no entry
    // claims cannot tell whether it is a missing protected entry's StartupWMClass.
    const bool certain = entry != nullptr || (catalog != nullptr && catalog->complete());
    claims.add(asciiLowercased(shown), shown, certain ? weight : ClaimWeight::protects);
}

// Whether a window's own names name an installed application: its hint or its class has an entry.
bool namesKnownEntry(const WindowNames& names, const DesktopEntryCatalog* catalog) {
    if (catalog == nullptr) return false;
    if (!names.desktopHint.empty() && catalog->entryWithId(names.desktopHint) != nullptr) return true;
    return (!names.className.empty() || !names.instanceName.empty()) &&
           catalog->entryForWindowClass(names.instanceName, names.className) != nullptr;
}

// What a process's executable and launcher scope point at. `ownNames`: the window names an
// installed application itself, so an executable several applications share says nothing more
// about it; a window whose names no entry knows (a web application's generated class) may be any
// of them.
void addProcessEvidence(ClaimList& claims, const ProcessEvidence& process, const DesktopEntryCatalog* catalog, bool ownNames, bool ancestor) {
    std::vector<const DesktopEntry*> byExecutable;
    if (catalog != nullptr && !process.executable.empty()) byExecutable = catalog->entriesForExecutable(process.executable);
    const auto runs = [&](const DesktopEntry* entry) {
        return std::find(byExecutable.begin(), byExecutable.end(), entry) != byExecutable.end();
    };
    const ClaimWeight own = ancestor ? ClaimWeight::protects : ClaimWeight::names;
    for (const auto& id : process.scopeIds) {
        const DesktopEntry* entry = catalog != nullptr ? catalog->entryWithId(id) : nullptr;
        if (entry == nullptr) {
            // An application without an entry may still be protected by this name.
            claims.add(id, id, ClaimWeight::protects);
        } else {
            // The scope's own program names it; anything else in the scope was started from it.
            claims.add(*entry, runs(entry) ? own : ClaimWeight::protects);
        }
    }
    if (byExecutable.size() == 1) {
        claims.add(*byExecutable.front(), own);
    } else if (!byExecutable.empty()) {
        // One program behind several applications (a browser and its web applications): the one
        // named after the program (by its ID, or its ID's last part as org.example.Vault is
        // vault's) names it, while the window itself says nothing; any of the others may be the
        // one it shows, so each keeps it out if protected. Whatever class another entry claims
        // for the window, the program's own application keeps it out if protected.
        const std::string base = asciiLowercased(programName(process.executable));
        const auto namedAfterProgram = [&](const DesktopEntry* entry) {
            const std::string id = asciiLowercased(entry->id);
            const auto dot = id.rfind('.');
            return id == base || (dot != std::string::npos && std::string_view(id).substr(dot + 1) == base);
        };
        for (const DesktopEntry* entry : byExecutable) {
            if (namedAfterProgram(entry)) {
                claims.add(*entry, ownNames ? ClaimWeight::protects : own);
            } else if (!ownNames && !ancestor) {
                claims.add(*entry, ClaimWeight::protects);
            }
        }
    }
    // An entry the user's own of its ID hides still tells whose program this is.
    if (catalog != nullptr && !process.executable.empty()) {
        for (const DesktopEntry* entry : catalog->hiddenEntriesForExecutable(process.executable)) claims.add(*entry, ClaimWeight::protects);
    }
}

// What one window's own evidence points at, its transient chain aside.
void addEvidence(ClaimList& claims, const WindowEvidence& evidence, const DesktopEntryCatalog* catalog) {
    const bool ownNames = !evidence.own.empty();
    addWindowNames(claims, evidence.own, catalog, ClaimWeight::names);
    if (evidence.process) addProcessEvidence(claims, *evidence.process, catalog, namesKnownEntry(evidence.own, catalog), false);
    // A window's class is not its process's other windows' class; only a window that names
    // nothing takes theirs, and then every one of them.
    if (!ownNames) {
        for (const auto& sibling : evidence.siblings) addWindowNames(claims, sibling, catalog, ClaimWeight::names);
    }
    // A terminal, a file manager or an IDE starts programs that are not theirs: an ancestor can
    // make a window protected (a helper of a protected application), never let it in.
    // A window may name a process other than its maker (a program that forked after it
    // connected, or one that lies): its word only counts against it.
    const auto protectingOnly = [&](const AncestorEvidence& other) {
        for (const auto& names : other.windows) addWindowNames(claims, names, catalog, ClaimWeight::protects);
        addProcessEvidence(claims, other.process, catalog, true, true);
    };
    for (const auto& ancestor : evidence.ancestors) protectingOnly(ancestor);
    if (evidence.claimedOwner) protectingOnly(*evidence.claimedOwner);
}

}  // namespace

std::vector<ApplicationClaim> claimsOf(const WindowEvidence& evidence, const DesktopEntryCatalog* catalog) {
    ClaimList claims;
    addEvidence(claims, evidence, catalog);
    // A dialog or a popup shows the application of the window it belongs to, whatever it calls
    // itself, and that window's, up the chain: each is judged by its own evidence, as it would be
    // were it shown, since a window never mapped or not judged yet has no verdict to go by. The
    // application a window on the chain is named as follows the dialog into the modes that record
    // chosen applications; any other name it carries (its process's program, a second entry of
    // its class) would there let the dialog of a refused window in, so it only protects, as its
    // ancestors' do.
    for (const auto& owner : evidence.transientChain) {
        ClaimList ownerClaims;
        addEvidence(ownerClaims, owner.evidence, catalog);
        const auto pointedAt = ownerClaims.take();
        const auto named = namedApplication(pointedAt);
        for (const auto& claim : pointedAt) {
            const bool follows = named && claim.bundleIdentifier == named->bundleIdentifier;
            claims.add(claim.bundleIdentifier, claim.name, follows ? ClaimWeight::follows : ClaimWeight::protects);
        }
    }
    return claims.take();
}

namespace {

void addNamesDrawnFrom(std::vector<std::int32_t>& from, const WindowEvidence& evidence) {
    if (evidence.own.empty() && evidence.process) from.push_back(evidence.process->processId);
    for (const auto& ancestor : evidence.ancestors) from.push_back(ancestor.process.processId);
    if (evidence.claimedOwner) from.push_back(evidence.claimedOwner->process.processId);
}

}  // namespace

std::vector<std::int32_t> namesDrawnFrom(const WindowEvidence& evidence) {
    std::vector<std::int32_t> from;
    addNamesDrawnFrom(from, evidence);
    // The names of a window on the chain are its process's names to a change.
    for (const auto& owner : evidence.transientChain) {
        if (owner.evidence.process) from.push_back(owner.evidence.process->processId);
        addNamesDrawnFrom(from, owner.evidence);
    }
    std::sort(from.begin(), from.end());
    from.erase(std::unique(from.begin(), from.end()), from.end());
    return from;
}

WindowClaims windowClaimsOf(const WindowEvidence& evidence, const DesktopEntryCatalog* catalog) {
    WindowClaims claims(claimsOf(evidence, catalog), {}, namesDrawnFrom(evidence));
    for (const auto& owner : evidence.transientChain) {
        claims.transientChain.push_back(owner.window);
        if (!owner.evidence.process) claims.namesFrom.reset();
    }
    return claims;
}

std::optional<ApplicationClaim> namedApplication(const std::vector<ApplicationClaim>& claims) {
    const auto named = std::find_if(claims.begin(), claims.end(), [](const ApplicationClaim& c) { return c.weight == ClaimWeight::names; });
    if (named == claims.end()) return std::nullopt;
    return *named;
}

WindowJudgement judgeMembership(const std::vector<ApplicationClaim>& claims, const std::vector<std::string>& chosen) {
    WindowJudgement judgement;
    const auto isChosen = [&](const ApplicationClaim& claim) {
        const std::string key = asciiLowercased(claim.bundleIdentifier);
        return std::any_of(chosen.begin(), chosen.end(), [&](const std::string& id) { return asciiLowercased(id) == key; });
    };
    // A window refused before as another application, or a dialog of another's window, is that
    // application's whatever it calls itself now: a protected program renaming its window after
    // the chosen one's class stays out. Its application is one of those claims (a window refused
    // under one identifier of an application is refused under its class too), so choosing any of
    // them lets it be judged by its name again.
    std::vector<ApplicationClaim> followed;
    std::copy_if(claims.begin(), claims.end(), std::back_inserter(followed),
                 [](const ApplicationClaim& claim) { return claim.weight == ClaimWeight::follows; });
    if (!followed.empty() && std::none_of(followed.begin(), followed.end(), isChosen)) {
        judgement.verdict = X11WindowVerdict::refused;
        judgement.application = followed.front();
        judgement.refusedClaims = std::move(followed);
        return judgement;
    }
    const auto named = namedApplication(claims);
    if (!named) {
        // The application nothing names, where it was chosen (its process is what the scope lists).
        if (std::find(chosen.begin(), chosen.end(), std::string()) != chosen.end()) judgement.verdict = X11WindowVerdict::admitted;
        return judgement;
    }
    judgement.application = named;
    const bool member = isChosen(*named);
    judgement.verdict = member ? X11WindowVerdict::admitted : X11WindowVerdict::refused;
    if (!member) judgement.refusedClaims.push_back(*named);
    return judgement;
}

WindowJudgement judge(const std::vector<ApplicationClaim>& claims, const std::function<bool(const ApplicationClaim&)>& admits) {
    WindowJudgement judgement;
    const ApplicationClaim* named = nullptr;
    for (const auto& claim : claims) {
        if (!admits(claim)) {
            judgement.refusedClaims.push_back(claim);
        } else if (named == nullptr && claim.weight == ClaimWeight::names) {
            named = &claim;
        }
    }
    if (!judgement.refusedClaims.empty()) {
        judgement.verdict = X11WindowVerdict::refused;
        judgement.application = judgement.refusedClaims.front();
    } else if (named != nullptr) {
        judgement.verdict = X11WindowVerdict::admitted;
        judgement.application = *named;
    }
    return judgement;
}

WindowVerdictCache::WindowVerdictCache(std::shared_ptr<RefusalMemory> memory)
    : memory_(memory ? std::move(memory) : std::make_shared<RefusalMemory>()) {}

void WindowVerdictCache::rememberRefusal(const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims) {
    memory_->remember(subject, claims);
}

void WindowVerdictCache::setVerdict(xcb_window_t window, Entry& entry, std::optional<X11WindowVerdict> verdict) {
    entry.verdict = verdict;
    if (verdict) {
        verdicts_[window] = *verdict;
    } else {
        verdicts_.erase(window);
    }
}

void WindowVerdictCache::keepOnly(const std::function<bool(xcb_window_t)>& living) {
    // Every verdict has its entry: one walk, and the verdicts are looked up only for the few gone.
    std::erase_if(entries_, [&](const auto& entry) {
        if (living(entry.first)) return false;
        verdicts_.erase(entry.first);
        return true;
    });
}

void WindowVerdictCache::forget(xcb_window_t window) {
    entries_.erase(window);
    verdicts_.erase(window);
}

void WindowVerdictCache::reconsiderForgotten() {
    const std::uint64_t forgettings = memory_->forgettings();
    if (forgettings == forgettingsSeen_) return;
    forgettingsSeen_ = forgettings;
    for (auto& [window, entry] : entries_) {
        if (entry.verdict == X11WindowVerdict::refused && !memory_->refuses(window)) setVerdict(window, entry, std::nullopt);
    }
}

std::vector<IdentitySubject> WindowVerdictCache::due(const std::vector<IdentitySubject>& present, const NamingChanges& changes,
                                                     TimePoint now) {
    std::set<std::int32_t> newcomers;  // processes with a window not seen before
    std::vector<const Entry*> found;  // of each of `present`, in its order
    found.reserve(present.size());
    for (const auto& subject : present) {
        auto [it, added] = entries_.try_emplace(subject.window);
        Entry& entry = it->second;
        found.push_back(&entry);
        if (!added && entry.processId != subject.processId) {
            if (entry.processId != 0 && subject.processId != 0) {
                // Another window under a used-again ID.
                entry = Entry{};
                verdicts_.erase(subject.window);
                added = true;
            } else {
                // The server could not name the owner at one reading (it is read again with every
                // change of the window): the same window, decided again with what refused it.
                entry.verdict.reset();
                verdicts_.erase(subject.window);
                // Its process is new to the window's siblings too.
                if (subject.processId != 0) newcomers.insert(subject.processId);
            }
        }
        entry.processId = subject.processId;
        if (added && subject.processId != 0) newcomers.insert(subject.processId);
    }
    markStale(changes, newcomers);
    std::vector<IdentitySubject> due;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const IdentitySubject& subject = present[i];
        const Entry& entry = *found[i];
        const bool recheck = entry.verdict == X11WindowVerdict::unidentified && now - entry.decidedAt >= entry.recheck;
        if (!entry.verdict || entry.stale || recheck) due.push_back(subject);
    }
    return due;
}

void WindowVerdictCache::markStale(const NamingChanges& changes, const std::set<std::int32_t>& newcomers) {
    if (changes.empty() && newcomers.empty()) return;
    // A new window of a process tells its windows that name nothing what their siblings are
    // called, and its descendants what their ancestor's windows are called: it is a change of
    // that process's names. Windows hidden now are marked too: they are asked when they return.
    const auto concerns = [&](std::int32_t process) { return changes.processes.contains(process) || newcomers.contains(process); };
    for (auto& [window, entry] : entries_) {
        if (entry.stale) continue;
        if (changes.everywhere || changes.windows.contains(window)) {
            entry.stale = true;
        } else if (!entry.namesFrom) {
            // Not told where its claims came from: any name may have been among them.
            entry.stale = !changes.empty() || newcomers.contains(entry.processId);
        } else {
            entry.stale = std::any_of(entry.namesFrom->begin(), entry.namesFrom->end(), concerns);
        }
    }
}

std::vector<IdentitySubject> WindowVerdictCache::admittedOthers(const std::vector<IdentitySubject>& present,
                                                                const std::set<xcb_window_t>& decided) const {
    std::vector<IdentitySubject> others;
    for (const auto& subject : present) {
        if (decided.contains(subject.window)) continue;
        if (verdict(subject.window) == X11WindowVerdict::admitted) others.push_back(subject);
    }
    return others;
}

WindowJudgement WindowVerdictCache::decide(const IdentitySubject& subject, WindowClaims claims, const Judging& judging, TimePoint now) {
    Entry& entry = entries_[subject.window];
    entry.processId = subject.processId;
    memory_->addTo(subject, claims.claims);
    // A dialog or a popup of a refused window shows that window's application, whatever it calls
    // itself, and so does one of a window on the way to it; under any process, since the hint may
    // name another client's window.
    for (const auto owner : claims.transientChain) {
        if (owner != subject.window) memory_->addTo({owner, 0}, claims.claims);
    }
    WindowJudgement judgement = judging(claims.claims);
    entry.lastClaims = std::move(claims.claims);
    entry.namesFrom = std::move(claims.namesFrom);
    entry.stale = false;
    const bool stillUnnamed = entry.verdict == X11WindowVerdict::unidentified && judgement.verdict == X11WindowVerdict::unidentified;
    entry.recheck = stillUnnamed ? std::min(entry.recheck * 2, longestRecheck) : firstRecheck;
    setVerdict(subject.window, entry, judgement.verdict);
    entry.decidedAt = now;
    memory_->remember(subject, judgement.refusedClaims);
    return judgement;
}

void WindowVerdictCache::carryOver(const IdentitySubject& former, xcb_window_t original) {
    if (entries_.contains(former.window)) return;
    const auto found = entries_.find(original);
    if (found == entries_.end()) return;
    const Entry& entry = found->second;
    if (entry.processId != former.processId && entry.processId != 0 && former.processId != 0) return;
    Entry& carried = entries_[former.window] = entry;
    carried.processId = former.processId;
    setVerdict(former.window, carried, carried.verdict);
    std::vector<ApplicationClaim> refusedBefore;
    memory_->addTo({original, entry.processId}, refusedBefore);
    memory_->remember(former, refusedBefore);
}

WindowJudgement WindowVerdictCache::recall(const IdentitySubject& subject, const Judging& judging, TimePoint now) {
    WindowClaims claims;
    if (const auto found = entries_.find(subject.window); found != entries_.end()) {
        claims.claims = found->second.lastClaims;
        claims.namesFrom = found->second.namesFrom;
    }
    return decide(subject, std::move(claims), judging, now);
}

void WindowVerdictCache::undecided(const IdentitySubject& subject, TimePoint now) {
    Entry& entry = entries_[subject.window];
    entry.processId = subject.processId;
    setVerdict(subject.window, entry, X11WindowVerdict::unidentified);
    entry.decidedAt = now;
    entry.recheck = firstRecheck;
    entry.stale = false;  // asked again soon anyway
}

std::optional<X11WindowVerdict> WindowVerdictCache::verdict(xcb_window_t window) const {
    const auto found = entries_.find(window);
    if (found == entries_.end()) return std::nullopt;
    return found->second.verdict;
}

void WindowVerdictCache::reconsiderAll() {
    for (auto& [window, entry] : entries_) entry.verdict.reset();
    verdicts_.clear();
}

}  // namespace zentavo::platform
