/*
 * Holds the items of one track in canonical order and enforces the rules between them. The
 * constructor sorts first and validates second; replacingItems() and decode() both go through it,
 * so neither can return an unsorted or invalid track. Each item has already checked itself, so
 * only identifiers, content kinds and overlaps are examined here.
 */
#include "ZentavoEditor/Timeline/TimelineTrack.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Timeline/TimelineModelError.h"

#include <algorithm>
#include <unordered_set>

namespace zentavo::editor {
namespace {

// The identifier breaks ties, so the result does not depend on the order of the input: b and a,
// both starting at 0, become a, b. Only items sharing start and identifier compare equal, and
// validate() rejects those.
void sortCanonically(std::vector<TimelineItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const TimelineItem& a, const TimelineItem& b) {
        if (a.range().start() != b.range().start()) return a.range().start() < b.range().start();
        return a.id() < b.id();
    });
}

}  // namespace

TimelineTrack::TimelineTrack(TrackID id, std::string name, TimelineTrackKind kind, TrackCollisionPolicy collisionPolicy,
                             bool isMuted, bool isLocked, std::vector<TimelineItem> items)
    : id_(std::move(id)),
      name_(std::move(name)),
      kind_(kind),
      collisionPolicy_(collisionPolicy),
      isMuted_(isMuted),
      isLocked_(isLocked),
      items_(std::move(items)) {
    // validate() compares neighbours only, so it relies on this order.
    sortCanonically(items_);
    validate();
}

TimelineTrack TimelineTrack::replacingItems(std::vector<TimelineItem> items) const {
    return TimelineTrack(id_, name_, kind_, collisionPolicy_, isMuted_, isLocked_, std::move(items));
}

void TimelineTrack::validate() const {
    using E = TimelineModelError;
    std::unordered_set<TimelineItemID> seen;
    seen.reserve(items_.size());
    for (const TimelineItem& item : items_) {
        // insert() reports false in second when the identifier was already there.
        if (!seen.insert(item.id()).second) throw E(E::DuplicateItemID{item.id()});
        if (!accepts(kind_, item.content())) throw E(E::IncompatibleItem{item.id(), kind_});
    }
    if (collisionPolicy_ != TrackCollisionPolicy::disallowOverlap) return;
    // Neighbours are enough because starts ascend: an item that reaches into a later one also
    // reaches past the start of the next. With 0 to 5, 1 to 2 and 3 to 4, the first pair already
    // shows the overlap. Starting at 1 skips empty and single-item tracks.
    for (std::size_t i = 1; i < items_.size(); ++i) {
        if (items_[i - 1].range().intersects(items_[i].range())) {
            throw E(E::Overlap{id_, items_[i - 1].id(), items_[i].id()});
        }
    }
}

TimelineTime TimelineTrack::end() const {
    TimelineTime latest = TimelineTime::zero;
    // All items are looked at because the last to start need not be the last to end: where overlap
    // is allowed, 0 to 10 and 2 to 4 give 10.
    for (const TimelineItem& item : items_) latest = std::max(latest, item.range().end());
    return latest;
}

void TimelineTrack::encode(json::Encoder& encoder) const {
    encoder.encode("id", id_);
    encoder.encode("name", name_);
    encoder.encode("kind", kind_);
    encoder.encode("collisionPolicy", collisionPolicy_);
    encoder.encode("isMuted", isMuted_);
    encoder.encode("isLocked", isLocked_);
    encoder.encode("items", items_);
}

TimelineTrack TimelineTrack::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<TrackID>("id");
    auto name = decoder.decode<std::string>("name");
    const auto kind = decoder.decode<TimelineTrackKind>("kind");
    const auto policy = decoder.decodeIfPresent<TrackCollisionPolicy>("collisionPolicy");
    const auto muted = decoder.decodeIfPresent<bool>("isMuted");
    const auto locked = decoder.decodeIfPresent<bool>("isLocked");
    auto items = decoder.decodeIfPresent<std::vector<TimelineItem>>("items");
    // Stored items may come in any order, since the constructor sorts them, but a stored track
    // that breaks a rule throws instead of loading.
    return TimelineTrack(std::move(id), std::move(name), kind, policy.value_or(TrackCollisionPolicy::disallowOverlap),
                         muted.value_or(false), locked.value_or(false), items ? std::move(*items) : std::vector<TimelineItem>{});
}

}  // namespace zentavo::editor
