/*
 * Keeps, under one mutex, the claims that refused each pair of window and process, merged by
 * application. Two maps hold the state and must change together: `refused_` finds entries by
 * subject, and `byRecording_` finds the same subjects by the number of their latest recording.
 * `remember` fills both, `addTo` feeds stored claims back into a later judgement, and the
 * forgetting methods remove from both. Two counters that only grow let callers notice new
 * recordings and removals without comparing contents.
 */
#include "Platform/X11/RefusalMemory.h"

#include <algorithm>
#include <limits>

namespace zentavo::platform {

namespace {

// The first key of `window`, under any process.
IdentitySubject firstKey(xcb_window_t window) {
    // The lowest process number makes `lower_bound` land on the window's first entry, which relies
    // on keys being ordered by window before process. With entries (7, 0) and (7, 412), a scan for
    // 7 starts at the first and ends where the window changes.
    return IdentitySubject{window, std::numeric_limits<std::int32_t>::min()};
}

}  // namespace

void RefusalMemory::remember(const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims) {
    // An entry without claims would still make `refuses` answer true, since that looks at keys
    // alone.
    if (claims.empty()) return;
    const std::lock_guard lock(mutex_);
    auto [it, added] = refused_.try_emplace(subject);
    Entry& entry = it->second;
    for (const auto& claim : claims) {
        // What the window was named as, or what it followed, stays the window's own in every mode;
        // what only protected (an ancestor's) keeps only that role.
        const ClaimWeight weight = claim.weight == ClaimWeight::protects ? ClaimWeight::protects : ClaimWeight::follows;
        const auto known = std::find_if(entry.claims.begin(), entry.claims.end(),
                                        [&](const ApplicationClaim& c) { return c.bundleIdentifier == claim.bundleIdentifier; });
        if (known == entry.claims.end()) {
            entry.claims.push_back({claim.bundleIdentifier, claim.name, weight});
        } else {
            known->weight = strongerWeight(known->weight, weight);
        }
    }
    // Numbered again however often it is recorded: the reading behind it may be of a window made
    // under the same ID after the one recorded before.
    if (!added) byRecording_.erase(entry.recorded);
    // Numbers start at 1, so `recordedSince(0)` covers every entry held.
    entry.recorded = ++recordings_;
    byRecording_.emplace(entry.recorded, it->first);
}

void RefusalMemory::addTo(const IdentitySubject& subject, std::vector<ApplicationClaim>& claims) const {
    const std::lock_guard lock(mutex_);
    for (auto it = refused_.lower_bound(firstKey(subject.window));
         it != refused_.end() && it->first.window == subject.window; ++it) {
        const std::int32_t rememberedProcess = it->first.processId;
        // An entry for process 412 is skipped for process 500 but used for process 0. The scan
        // goes on, as a later key of the window may match.
        if (rememberedProcess != subject.processId && rememberedProcess != 0 && subject.processId != 0) continue;
        for (const auto& before : it->second.claims) {
            const auto known = std::find_if(claims.begin(), claims.end(),
                                            [&](const ApplicationClaim& claim) { return claim.bundleIdentifier == before.bundleIdentifier; });
            if (known == claims.end()) {
                claims.push_back(before);
            } else {
                known->weight = strongerWeight(known->weight, before.weight);
            }
        }
    }
}

bool RefusalMemory::refuses(xcb_window_t window) const {
    const std::lock_guard lock(mutex_);
    const auto it = refused_.lower_bound(firstKey(window));
    return it != refused_.end() && it->first.window == window;
}

// The caller holds `mutex_`. The index goes first because its key is read from the entry.
void RefusalMemory::erase(std::map<Key, Entry>::iterator entry) {
    byRecording_.erase(entry->second.recorded);
    refused_.erase(entry);
}

// Takes no lock here, since `forgetRecordedUpTo` locks the same non-recursive mutex.
void RefusalMemory::forget(xcb_window_t window) {
    (void)forgetRecordedUpTo(window, std::numeric_limits<std::uint64_t>::max());
}

bool RefusalMemory::forgetRecordedUpTo(xcb_window_t window, std::uint64_t upTo) {
    const std::lock_guard lock(mutex_);
    bool forgot = false;
    bool stays = false;
    for (auto it = refused_.lower_bound(firstKey(window));
         it != refused_.end() && it->first.window == window;) {
        if (it->second.recorded <= upTo) {
            // The iterator moves on before its element is erased and it becomes invalid.
            erase(it++);
            forgot = true;
        } else {
            stays = true;
            ++it;
        }
    }
    // Counts once per call, however many processes the window had entries under.
    if (forgot) ++forgettings_;
    return stays;
}

std::vector<xcb_window_t> RefusalMemory::windows() const {
    const std::lock_guard lock(mutex_);
    std::vector<xcb_window_t> remembered;
    for (const auto& [subject, entry] : refused_) {
        // Entries of one window are adjacent, so comparing with the last one added is enough to
        // drop duplicates.
        if (remembered.empty() || remembered.back() != subject.window) remembered.push_back(subject.window);
    }
    return remembered;
}

std::uint64_t RefusalMemory::recordings() const {
    const std::lock_guard lock(mutex_);
    return recordings_;
}

std::vector<xcb_window_t> RefusalMemory::recordedSince(std::uint64_t after) const {
    const std::lock_guard lock(mutex_);
    std::vector<xcb_window_t> recorded;
    // A subject recorded as 3 and again as 6 is listed only at 6. A window held under two
    // processes can appear twice.
    for (auto it = byRecording_.upper_bound(after); it != byRecording_.end(); ++it) {
        recorded.push_back(it->second.window);
    }
    return recorded;
}

std::uint64_t RefusalMemory::forgettings() const {
    const std::lock_guard lock(mutex_);
    return forgettings_;
}

}  // namespace zentavo::platform
