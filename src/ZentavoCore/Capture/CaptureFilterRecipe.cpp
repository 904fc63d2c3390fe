#include "ZentavoCore/Capture/CaptureFilterRecipe.h"

#include "Foundation/Json/Json.h"
#include "ZentavoCore/Selection/HashCombiner.h"

namespace zentavo::core {

void CaptureApplicationReference::encode(json::Encoder& encoder) const {
    encoder.encode("bundleIdentifier", bundleIdentifier);
    encoder.encode("processID", processID);
}

CaptureApplicationReference CaptureApplicationReference::decode(const json::Decoder& decoder) {
    return {decoder.decodeIfPresent<std::string>("bundleIdentifier"), decoder.decodeIfPresent<std::int32_t>("processID")};
}

namespace capture_target {

void Display::encode(json::Encoder& encoder) const { encoder.encode("displayID", displayID); }
Display Display::decode(const json::Decoder& decoder) { return {decoder.decode<std::uint32_t>("displayID")}; }

void Applications::encode(json::Encoder& encoder) const {
    encoder.encode("displayID", displayID);
    encoder.encode("applications", applications);
}
Applications Applications::decode(const json::Decoder& decoder) {
    return {decoder.decode<std::uint32_t>("displayID"),
            decoder.decode<std::vector<CaptureApplicationReference>>("applications")};
}

void Windows::encode(json::Encoder& encoder) const {
    encoder.encode("displayID", displayID);
    encoder.encode("windowIDs", windowIDs);
}
Windows Windows::decode(const json::Decoder& decoder) {
    return {decoder.decodeIfPresent<std::uint32_t>("displayID"), decoder.decode<std::vector<std::uint32_t>>("windowIDs")};
}

void OwnedWindow::encode(json::Encoder& encoder) const {
    encoder.encode("application", application);
    encoder.encode("windowID", windowID);
}
OwnedWindow OwnedWindow::decode(const json::Decoder& decoder) {
    return {decoder.decode<CaptureApplicationReference>("application"), decoder.decode<std::uint32_t>("windowID")};
}

void ApplicationWindows::encode(json::Encoder& encoder) const {
    encoder.encode("displayID", displayID);
    encoder.encode("application", application);
    encoder.encode("windowIDs", windowIDs);
}
ApplicationWindows ApplicationWindows::decode(const json::Decoder& decoder) {
    return {decoder.decode<std::uint32_t>("displayID"), decoder.decode<CaptureApplicationReference>("application"),
            decoder.decode<std::vector<std::uint32_t>>("windowIDs")};
}

}  // namespace capture_target

void CaptureFilterRecipe::encode(json::Encoder& encoder) const {
    encoder.encode("target", target);
    encoder.encode("includeRecorderWindows", includeRecorderWindows);
    encoder.encode("expectedDisplayIdentity", expectedDisplayIdentity);
    encoder.encode("protectedApplications", protectedApplications);
}

CaptureFilterRecipe CaptureFilterRecipe::decode(const json::Decoder& decoder) {
    CaptureFilterRecipe recipe;
    recipe.target = decoder.decode<CaptureFilterTarget>("target");
    recipe.includeRecorderWindows = decoder.decodeIfPresent<bool>("includeRecorderWindows").value_or(false);
    recipe.expectedDisplayIdentity = decoder.decodeIfPresent<DisplayIdentity>("expectedDisplayIdentity");
    recipe.protectedApplications =
        decoder.decodeIfPresent<std::vector<ApplicationIdentity>>("protectedApplications").value_or(std::vector<ApplicationIdentity>{});
    return recipe;
}

namespace {

void addReference(HashCombiner& combiner, const CaptureApplicationReference& reference) {
    combiner.add(reference.bundleIdentifier);
    combiner.add(reference.processID);
}

void addWindows(HashCombiner& combiner, const std::vector<std::uint32_t>& windowIDs) {
    combiner.add(static_cast<std::uint64_t>(windowIDs.size()));
    for (const auto id : windowIDs) combiner.add(id);
}

void addTarget(HashCombiner& combiner, const CaptureFilterTarget& target) {
    combiner.add(static_cast<std::uint64_t>(target.index()));
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, capture_target::Display>) {
                combiner.add(value.displayID);
            } else if constexpr (std::is_same_v<T, capture_target::Applications>) {
                combiner.add(value.displayID);
                combiner.add(static_cast<std::uint64_t>(value.applications.size()));
                for (const auto& application : value.applications) addReference(combiner, application);
            } else if constexpr (std::is_same_v<T, capture_target::Windows>) {
                combiner.add(value.displayID);
                addWindows(combiner, value.windowIDs);
            } else if constexpr (std::is_same_v<T, capture_target::OwnedWindow>) {
                addReference(combiner, value.application);
                combiner.add(value.windowID);
            } else {
                combiner.add(value.displayID);
                addReference(combiner, value.application);
                addWindows(combiner, value.windowIDs);
            }
        },
        target);
}

}  // namespace

}  // namespace zentavo::core

std::size_t std::hash<zentavo::core::CaptureApplicationReference>::operator()(
    const zentavo::core::CaptureApplicationReference& reference) const noexcept {
    zentavo::core::HashCombiner combiner;
    zentavo::core::addReference(combiner, reference);
    return combiner.value();
}

std::size_t std::hash<zentavo::core::CaptureFilterTarget>::operator()(
    const zentavo::core::CaptureFilterTarget& target) const noexcept {
    zentavo::core::HashCombiner combiner;
    zentavo::core::addTarget(combiner, target);
    return combiner.value();
}

std::size_t std::hash<zentavo::core::CaptureFilterRecipe>::operator()(
    const zentavo::core::CaptureFilterRecipe& recipe) const noexcept {
    zentavo::core::HashCombiner combiner;
    zentavo::core::addTarget(combiner, recipe.target);
    combiner.add(recipe.includeRecorderWindows);
    combiner.add(recipe.expectedDisplayIdentity.has_value());
    if (recipe.expectedDisplayIdentity) {
        combiner.add(std::hash<zentavo::core::DisplayIdentity>{}(*recipe.expectedDisplayIdentity));
    }
    combiner.add(static_cast<std::uint64_t>(recipe.protectedApplications.size()));
    for (const auto& identity : recipe.protectedApplications) {
        combiner.add(std::hash<zentavo::core::ApplicationIdentity>{}(identity));
    }
    return combiner.value();
}
