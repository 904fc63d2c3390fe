/*
 * Turns each failure case into one sentence for the user by visiting the stored variant.
 */
#include "ZentavoWorkspace/WorkspaceDocumentStoreError.h"

namespace zentavo::workspace {

std::string WorkspaceDocumentStoreError::message() const {
    // std::visit needs an overload for each alternative, so a case added to the variant without a
    // text here does not compile.
    struct Describe {
        std::string operator()(const ParentDirectoryUnavailable& c) const {
            return "The workspace folder is unavailable: " + c.parent.path().string() + ".";
        }
        std::string operator()(const DestinationIsDirectory& c) const {
            return "The workspace document path is a directory: " + c.destination.path().string() + ".";
        }
        std::string operator()(const EncodingFailed& c) const {
            return "The workspace document could not be encoded: " + c.message;
        }
        std::string operator()(const ReadingFailed& c) const {
            return "The workspace document could not be read at " + c.url.path().string() + ": " + c.message;
        }
        // The reason is a fragment, so the full stop is added here: "it is larger than 64 MB" ends
        // as "is too large to open: it is larger than 64 MB."
        std::string operator()(const TooLarge& c) const {
            return "The workspace document at " + c.url.path().string() + " is too large to open: " + c.reason + ".";
        }
        std::string operator()(const DecodingFailed& c) const {
            return "The workspace document at " + c.url.path().string() + " is invalid: " + c.message;
        }
        std::string operator()(const WritingFailed& c) const {
            return "The workspace document could not be saved at " + c.url.path().string() + ": " + c.message;
        }
        // Loading raises this case as well as saving, so the wording names neither.
        std::string operator()(const DestinationMustBeFileURL&) const { return "Workspace documents must use a local file URL."; }
    };
    return std::visit(Describe{}, case_);
}

}  // namespace zentavo::workspace
