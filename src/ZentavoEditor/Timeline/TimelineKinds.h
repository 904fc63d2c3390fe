#pragma once

#include "Foundation/EnumTable.h"

namespace zentavo::editor {

// What a track may hold: primaryVideo takes media and inserted scenes, the others their namesake.
enum class TimelineTrackKind { primaryVideo, overlay, audio, caption };

constexpr auto enumTable(TimelineTrackKind) {
    using K = TimelineTrackKind;
    return makeEnumTable<K>("TimelineTrackKind", {
        {K::primaryVideo, "primaryVideo"},
        {K::overlay, "overlay"},
        {K::audio, "audio"},
        {K::caption, "caption"},
    });
}

enum class TrackCollisionPolicy { disallowOverlap, allowOverlap };

constexpr auto enumTable(TrackCollisionPolicy) {
    return makeEnumTable<TrackCollisionPolicy>("TrackCollisionPolicy", {
        {TrackCollisionPolicy::disallowOverlap, "disallowOverlap"},
        {TrackCollisionPolicy::allowOverlap, "allowOverlap"},
    });
}

// Carried for the user, not interpreted by the model.
enum class InsertedSceneRole { title, chapter, animation, interstitial, custom };

constexpr auto enumTable(InsertedSceneRole) {
    using R = InsertedSceneRole;
    return makeEnumTable<R>("InsertedSceneRole", {
        {R::title, "title"},
        {R::chapter, "chapter"},
        {R::animation, "animation"},
        {R::interstitial, "interstitial"},
        {R::custom, "custom"},
    });
}

enum class WipeDirection { left, right, up, down };

constexpr auto enumTable(WipeDirection) {
    return makeEnumTable<WipeDirection>("WipeDirection", {
        {WipeDirection::left, "left"},
        {WipeDirection::right, "right"},
        {WipeDirection::up, "up"},
        {WipeDirection::down, "down"},
    });
}

// Where a transition lies relative to its cut; carried, not checked.
enum class TransitionAlignment { centeredOnCut, beforeCut, afterCut };

constexpr auto enumTable(TransitionAlignment) {
    using A = TransitionAlignment;
    return makeEnumTable<A>("TransitionAlignment", {
        {A::centeredOnCut, "centeredOnCut"},
        {A::beforeCut, "beforeCut"},
        {A::afterCut, "afterCut"},
    });
}

}  // namespace zentavo::editor
