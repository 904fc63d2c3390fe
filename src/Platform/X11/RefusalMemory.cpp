#include "Platform/X11/RefusalMemory.h"

#include <algorithm>
#include <limits>

namespace zentavo::platform {

namespace {

// The first key of `window` of `display`, under any process.
std::pair<std::string, IdentitySubject> firstKey(const std::string& display, xcb_window_t window) {
    return {display, IdentitySubject{window, std::numeric_limits<std::int32_t>::min()}};
}

}  // namespace

void RefusalMemory::remember(const std::string& display, const IdentitySubject& subject, const std::vector<ApplicationClaim>& claims) {
    if (claims.empty()) return;
    const std::lock_guard lock(mutex_);
    auto [it, added] = refused_.try_emplace({display, subject});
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
    entry.recorded = ++recordings_;
    byRecording_.emplace(entry.recorded, it->first);
}

void RefusalMemory::addTo(const std::string& display, const IdentitySubject& subject, std::vector<ApplicationClaim>& claims) const {
    const std::lock_guard lock(mutex_);
    for (auto it = refused_.lower_bound(firstKey(display, subject.window));
         it != refused_.end() && it->first.first == display && it->first.second.window == subject.window; ++it) {
        const std::int32_t rememberedProcess = it->first.second.processId;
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

bool RefusalMemory::refuses(const std::string& display, xcb_window_t window) const {
    const std::lock_guard lock(mutex_);
    const auto it = refused_.lower_bound(firstKey(display, window));
    return it != refused_.end() && it->first.first == display && it->first.second.window == window;
}

void RefusalMemory::erase(std::map<Key, Entry>::iterator entry) {
    byRecording_.erase(entry->second.recorded);
    refused_.erase(entry);
}

void RefusalMemory::forget(const std::string& display, xcb_window_t window) {
    (void)forgetRecordedUpTo(display, window, std::numeric_limits<std::uint64_t>::max());
}

bool RefusalMemory::forgetRecordedUpTo(const std::string& display, xcb_window_t window, std::uint64_t upTo) {
    const std::lock_guard lock(mutex_);
    bool forgot = false;
    bool stays = false;
    for (auto it = refused_.lower_bound(firstKey(display, window));
         it != refused_.end() && it->first.first == display && it->first.second.window == window;) {
        if (it->second.recorded <= upTo) {
            erase(it++);
            forgot = true;
        } else {
            stays = true;
            ++it;
        }
    }
    if (forgot) ++forgettings_;
    return stays;
}

std::vector<xcb_window_t> RefusalMemory::windows(const std::string& display) const {
    const std::lock_guard lock(mutex_);
    std::vector<xcb_window_t> remembered;
    for (auto it = refused_.lower_bound(firstKey(display, 0)); it != refused_.end() && it->first.first == display; ++it) {
        if (remembered.empty() || remembered.back() != it->first.second.window) remembered.push_back(it->first.second.window);
    }
    return remembered;
}

std::uint64_t RefusalMemory::recordings() const {
    const std::lock_guard lock(mutex_);
    return recordings_;
}

std::vector<xcb_window_t> RefusalMemory::recordedSince(const std::string& display, std::uint64_t after) const {
    const std::lock_guard lock(mutex_);
    std::vector<xcb_window_t> recorded;
    for (auto it = byRecording_.upper_bound(after); it != byRecording_.end(); ++it) {
        if (it->second.first == display) recorded.push_back(it->second.second.window);
    }
    return recorded;
}

std::uint64_t RefusalMemory::forgettings() const {
    const std::lock_guard lock(mutex_);
    return forgettings_;
}

}  // namespace zentavo::platform
