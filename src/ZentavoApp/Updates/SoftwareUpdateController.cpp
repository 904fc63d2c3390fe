/*
 * Turns two text entries of an information map into an optional feed address and an optional key,
 * and sums them up in one status sentence. Both entries go through the same trimming lookup; the
 * controller only keeps the result.
 */
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include "Foundation/Text/TextOperations.h"

namespace zentavo::app {

namespace {
// A missing key and a value that is blank after trimming both give nullopt, so callers have one
// case to test.
std::optional<std::string> trimmedEntry(const std::map<std::string, std::string>& info, const char* key) {
    const auto found = info.find(key);
    if (found == info.end()) return std::nullopt;
    std::string text = trimming(found->second);
    if (text.empty()) return std::nullopt;
    return text;
}
}  // namespace

SoftwareUpdateConfiguration::SoftwareUpdateConfiguration(const std::map<std::string, std::string>& infoDictionary) {
    if (auto text = trimmedEntry(infoDictionary, feedURLKey)) {
        const auto scheme = text->find("://");
        if (scheme != std::string::npos && lowercased(text->substr(0, scheme)) == "https") {
            const std::string rest = text->substr(scheme + 3);
            const std::string host = rest.substr(0, rest.find_first_of("/?#"));
            if (!host.empty() && host.find(' ') == std::string::npos) feedURL = *text;
        }
    }
    publicKey = trimmedEntry(infoDictionary, publicKeyKey);
}

std::string SoftwareUpdateConfiguration::statusText() const {
    if (!feedURL) return "The update server is not configured yet.";
    if (!publicKey) return "The update signing key is missing.";
    return "Zentavo checks the signed update feed automatically.";
}

SoftwareUpdateController::SoftwareUpdateController(const std::map<std::string, std::string>& infoDictionary)
    : configuration_(infoDictionary) {}

}  // namespace zentavo::app
