/*
 * Defines the error that names the failed check and carries the values that disagreed. The kind
 * says which check failed, and the variant payload holds a typed expected/actual pair or nothing.
 * The constructor is private, so new errors come from the static factories, which keep kind and
 * payload in step for message().
 */
#pragma once

#include "Foundation/Error.h"
#include "ZentavoEditorRender/Export/RenderExportSettings.h"
#include "ZentavoEditorRender/RenderPlan/RenderGeometry.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <optional>
#include <string>
#include <variant>

namespace zentavo::render {

// Why a written file is not what the export asked for.
class RenderOutputValidationError final : public Error {
public:
    // The first five kinds go with a Mismatch payload; the last four carry no values and are made
    // through plain().
    enum class Kind {
        durationMismatch,
        dimensionsMismatch,
        frameRateMismatch,
        audioPresenceMismatch,
        codecMismatch,
        unreadableOutput,
        notPlayable,
        unexpectedVideoTrack,
        missingVideoTrack,
    };

    template <typename T>
    struct Mismatch {
        T expected;
        // Empty when the file gave no value to compare, such as the size of a file with no video
        // track.
        std::optional<T> actual;
        friend bool operator==(const Mismatch&, const Mismatch&) = default;
    };
    using Payload = std::variant<std::monostate, Mismatch<RenderTime>, Mismatch<RenderSize>, Mismatch<double>,
                                 Mismatch<bool>, Mismatch<RenderVideoCodec>>;

    [[nodiscard]] static RenderOutputValidationError durationMismatch(RenderTime expected, RenderTime actual);
    [[nodiscard]] static RenderOutputValidationError dimensionsMismatch(RenderSize expected, std::optional<RenderSize> actual);
    [[nodiscard]] static RenderOutputValidationError frameRateMismatch(double expected, std::optional<double> actual);
    [[nodiscard]] static RenderOutputValidationError audioPresenceMismatch(bool expected, bool actual);
    [[nodiscard]] static RenderOutputValidationError codecMismatch(RenderVideoCodec expected,
                                                                   std::optional<RenderVideoCodec> actual);
    [[nodiscard]] static RenderOutputValidationError plain(Kind kind);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const Payload& payload() const { return payload_; }
    [[nodiscard]] std::string message() const override;

    // Both parts are compared because the kinds without values share the same std::monostate
    // payload and differ only in kind_.
    friend bool operator==(const RenderOutputValidationError& a, const RenderOutputValidationError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    // Takes any pairing unchecked, so it is private and the factories are responsible for matching
    // the payload to the kind.
    RenderOutputValidationError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

}  // namespace zentavo::render
