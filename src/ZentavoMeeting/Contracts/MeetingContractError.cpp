/*
 * Turns a contract error into its English sentence by visiting the variant and formatting the
 * payload of the case it holds. An InvalidTimestamp of -5, for instance, reads "Media timestamps
 * must be nonnegative; received -5 ms."
 */
#include "ZentavoMeeting/Contracts/MeetingContractError.h"

#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Overloaded.h"

namespace zentavo::meeting {

std::string MeetingContractError::message() const {
    using std::to_string;
    // Overloaded needs a handler for every alternative of Case, so adding a case without a
    // sentence fails to compile. The handlers must also agree on one return type, which is why the
    // last one wraps its literal in std::string.
    return std::visit(
        Overloaded{
            [](const InvalidTimestamp& c) {
                return "Media timestamps must be nonnegative; received " + to_string(c.milliseconds) + " ms.";
            },
            [](const InvalidTimeRange& c) {
                return "The media time range " + to_string(c.startMilliseconds) + "..." + to_string(c.endMilliseconds) +
                       " ms is invalid.";
            },
            [](const InvalidRelativePath& c) { return "The meeting bundle path '" + c.path + "' is not a safe relative path."; },
            [](const InvalidDigest& c) { return "The " + c.algorithm + " digest '" + c.value + "' is invalid."; },
            [](const InvalidDimensions& c) {
                return "Media dimensions must be positive; received " + to_string(c.width) + "x" + to_string(c.height) + ".";
            },
            [](const InvalidConfidence& c) {
                // With six fixed decimals, 1.0000001 would read as 1.000000, a value inside the
                // range it is said to break.
                return "Confidence must be between zero and one; received " + doubleDescription(c.value) + ".";
            },
            [](const UnsupportedSchema& c) {
                return "Meeting schema " + to_string(c.version.major) + "." + to_string(c.version.minor) + " is not supported.";
            },
            [](const EmptyIdentifier&) { return std::string("A persisted identifier cannot be empty."); },
        },
        case_);
}

}  // namespace zentavo::meeting
