/*
 * Builds the error values that describe a failed check of a rendered file and turns them into
 * text. Each mismatch factory pairs one Kind with the Mismatch type that holds its expected and
 * actual values, while plain() stores a kind with no values. message() switches on the kind and
 * reads the payload with std::get, so the two must agree: a kind paired with another payload type
 * would make std::get throw std::bad_variant_access.
 */
#include "ZentavoEditorRender/Validation/RenderOutputValidationError.h"

#include "Foundation/Formatting/DoubleDescription.h"

namespace zentavo::render {

namespace {

// Gives expected and actual sizes the same wording inside message().
std::string sizeText(RenderSize size) {
    return "RenderSize(width: " + std::to_string(size.width) + ", height: " + std::to_string(size.height) + ")";
}

}  // namespace

// Both times are required here; actual is wrapped into the optional of Mismatch, so the zero
// fallback in message() is not reached for errors made by this factory.
RenderOutputValidationError RenderOutputValidationError::durationMismatch(RenderTime expected, RenderTime actual) {
    return {Kind::durationMismatch, Mismatch<RenderTime>{expected, actual}};
}

// An empty actual means that no size was measured, as for a file without video; message() then
// prints nil.
RenderOutputValidationError RenderOutputValidationError::dimensionsMismatch(RenderSize expected,
                                                                            std::optional<RenderSize> actual) {
    return {Kind::dimensionsMismatch, Mismatch<RenderSize>{expected, actual}};
}

RenderOutputValidationError RenderOutputValidationError::frameRateMismatch(double expected, std::optional<double> actual) {
    return {Kind::frameRateMismatch, Mismatch<double>{expected, actual}};
}

RenderOutputValidationError RenderOutputValidationError::audioPresenceMismatch(bool expected, bool actual) {
    return {Kind::audioPresenceMismatch, Mismatch<bool>{expected, actual}};
}

RenderOutputValidationError RenderOutputValidationError::codecMismatch(RenderVideoCodec expected,
                                                                       std::optional<RenderVideoCodec> actual) {
    return {Kind::codecMismatch, Mismatch<RenderVideoCodec>{expected, actual}};
}

// Meant for the four kinds that message() answers with a fixed sentence. A mismatch kind passed
// here would carry std::monostate, and message() would throw on it.
RenderOutputValidationError RenderOutputValidationError::plain(Kind kind) { return {kind, std::monostate{}}; }

std::string RenderOutputValidationError::message() const {
    switch (kind_) {
        case Kind::durationMismatch: {
            const auto& m = std::get<Mismatch<RenderTime>>(payload_);
            return "Duration mismatch: expected " + doubleDescription(m.expected.seconds()) + "s, got " +
                   doubleDescription(m.actual.value_or(RenderTime::zero()).seconds()) + "s.";
        }
        case Kind::dimensionsMismatch: {
            const auto& m = std::get<Mismatch<RenderSize>>(payload_);
            // A present size is printed inside an Optional(...) wrapper with a module prefix, an
            // absent one as nil. The expected size is not optional and is printed bare, so the two
            // halves of the sentence differ in form even for similar sizes.
            const std::string actual =
                m.actual ? "Optional(ZentavoEditorRender." + sizeText(*m.actual) + ")" : std::string("nil");
            return "Dimensions mismatch: expected " + sizeText(m.expected) + ", got " + actual + ".";
        }
        case Kind::frameRateMismatch: {
            const auto& m = std::get<Mismatch<double>>(payload_);
            const std::string actual = m.actual ? "Optional(" + doubleDescription(*m.actual) + ")" : std::string("nil");
            return "Frame-rate mismatch: expected " + doubleDescription(m.expected) + ", got " + actual + ".";
        }
        case Kind::audioPresenceMismatch: {
            const auto& m = std::get<Mismatch<bool>>(payload_);
            const auto text = [](bool value) { return value ? "true" : "false"; };
            // The sentence starts from a std::string because a literal and the const char*
            // returned by text cannot be joined with +.
            return std::string("Audio presence mismatch: expected ") + text(m.expected) + ", got " +
                   text(m.actual.value_or(false)) + ".";
        }
        case Kind::codecMismatch: {
            const auto& m = std::get<Mismatch<RenderVideoCodec>>(payload_);
            // Unlike size and frame rate, a missing codec reads as unknown, and a present one is
            // printed by its stored value without an Optional wrapper.
            return "Codec mismatch: expected " + std::string(storedValue(m.expected)) + ", got " +
                   (m.actual ? std::string(storedValue(*m.actual)) : std::string("unknown")) + ".";
        }
        case Kind::unreadableOutput: return "The staged output cannot be read.";
        case Kind::notPlayable: return "The staged output is not playable.";
        case Kind::unexpectedVideoTrack: return "Audio-only output contains a video track.";
        case Kind::missingVideoTrack: return "Video output contains no video track.";
    }
    // Reached only if kind_ holds none of the listed values, since each case returns. With no
    // default label, compilers that check switches can point out a new Kind that has no text yet.
    return {};
}

}  // namespace zentavo::render
