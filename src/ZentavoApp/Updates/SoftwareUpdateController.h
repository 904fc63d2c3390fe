#pragma once

#include <map>
#include <optional>
#include <string>

namespace zentavo::app {

// The update feed and signing key read from the bundle's information entries.
struct SoftwareUpdateConfiguration {
    static constexpr const char* feedURLKey = "ZentavoUpdateFeedURL";
    static constexpr const char* publicKeyKey = "ZentavoUpdatePublicEDKey";

    std::optional<std::string> feedURL;  // only an https address with a host
    std::optional<std::string> publicKey;

    explicit SoftwareUpdateConfiguration(const std::map<std::string, std::string>& infoDictionary);
    [[nodiscard]] std::string statusText() const;
};

// There is no updater on Linux: the controller exists in its unconfigured state, checks stay
// unavailable and nothing reaches the network. With a complete configuration it still has no
// updater to drive, so checking remains off.
class SoftwareUpdateController {
public:
    explicit SoftwareUpdateController(const std::map<std::string, std::string>& infoDictionary = {});

    [[nodiscard]] const SoftwareUpdateConfiguration& configuration() const { return configuration_; }
    [[nodiscard]] bool canCheckForUpdates() const { return false; }
    void checkForUpdates() {}

private:
    SoftwareUpdateConfiguration configuration_;
};

}  // namespace zentavo::app
