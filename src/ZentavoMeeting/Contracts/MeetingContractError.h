/*
 * Carries the failures of the meeting primitives as one throwable type, with a variant saying
 * which rule was broken and by what input. Code that finds a bad value calls the matching static
 * factory and throws the result; a handler reads the sentence from message() or inspects the
 * payload through errorCase(). Two errors are equal when they hold the same case with equal
 * payloads, so a test can compare a caught error with one it builds itself.
 */
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "Foundation/Error.h"
#include "ZentavoMeeting/Contracts/MeetingSchemaVersion.h"

namespace zentavo::meeting {

// The failure of every construction and decoding rule of the meeting primitives. Payloads
// carry the offending input as given (before trimming or rounding).
class MeetingContractError final : public Error {
public:
    struct InvalidTimestamp { std::int64_t milliseconds; bool operator==(const InvalidTimestamp&) const = default; };
    // Both ends are kept as given, so a reversed range such as 5000 to 3000 is reported in that
    // order.
    struct InvalidTimeRange {
        std::int64_t startMilliseconds;
        std::int64_t endMilliseconds;
        bool operator==(const InvalidTimeRange&) const = default;
    };
    struct InvalidRelativePath { std::string path; bool operator==(const InvalidRelativePath&) const = default; };
    struct InvalidDigest {
        std::string algorithm;
        std::string value;
        bool operator==(const InvalidDigest&) const = default;
    };
    struct InvalidDimensions {
        std::int64_t width;
        std::int64_t height;
        bool operator==(const InvalidDimensions&) const = default;
    };
    // Compared as a double, so two errors holding NaN are unequal even though both came from the
    // same input.
    struct InvalidConfidence { double value; bool operator==(const InvalidConfidence&) const = default; };
    struct UnsupportedSchema { MeetingSchemaVersion version; bool operator==(const UnsupportedSchema&) const = default; };
    // Has no payload, so two of these are always equal.
    struct EmptyIdentifier { bool operator==(const EmptyIdentifier&) const = default; };

    using Case = std::variant<InvalidTimestamp, InvalidTimeRange, InvalidRelativePath, InvalidDigest,
                              InvalidDimensions, InvalidConfidence, UnsupportedSchema, EmptyIdentifier>;

    // Explicit, so a bare payload does not silently become an error; the factories below name the
    // case instead.
    explicit MeetingContractError(Case value) : case_(std::move(value)) {}

    static MeetingContractError invalidTimestamp(std::int64_t milliseconds) { return MeetingContractError(InvalidTimestamp{milliseconds}); }
    // Both arguments have the same type, so swapping them compiles and misreports the range.
    static MeetingContractError invalidTimeRange(std::int64_t start, std::int64_t end) { return MeetingContractError(InvalidTimeRange{start, end}); }
    static MeetingContractError invalidRelativePath(std::string path) { return MeetingContractError(InvalidRelativePath{std::move(path)}); }
    static MeetingContractError invalidDigest(std::string algorithm, std::string value) {
        return MeetingContractError(InvalidDigest{std::move(algorithm), std::move(value)});
    }
    static MeetingContractError invalidDimensions(std::int64_t width, std::int64_t height) { return MeetingContractError(InvalidDimensions{width, height}); }
    static MeetingContractError invalidConfidence(double value) { return MeetingContractError(InvalidConfidence{value}); }
    static MeetingContractError unsupportedSchema(MeetingSchemaVersion version) { return MeetingContractError(UnsupportedSchema{version}); }
    static MeetingContractError emptyIdentifier() { return MeetingContractError(EmptyIdentifier{}); }

    // The reference points into this error and lasts no longer than it does.
    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const MeetingContractError& a, const MeetingContractError& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace zentavo::meeting
