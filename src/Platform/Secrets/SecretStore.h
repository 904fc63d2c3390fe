#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::platform {

// One generic-password item, named by its service and account.
struct SecretItemQuery {
    std::string service;
    std::string account;
    friend bool operator==(const SecretItemQuery&, const SecretItemQuery&) = default;
};

// Who may read a stored item: only while the user's session is unlocked, and only on this
// machine (never synchronized or exported with a backup).
enum class SecretAccessibility { whenUnlockedThisDeviceOnly };

// Status codes of the secret store: 0 is success and -25300 is "no such item" (the values that
// failure texts and earlier reports already carry); every other value is a failure the store
// could not recover from.
namespace SecretStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
}  // namespace SecretStatus

struct SecretReadResult {
    std::int32_t status = SecretStatus::itemNotFound;
    std::optional<std::vector<std::uint8_t>> data;  // with success: the item's bytes
};

// The system's secret store, item by item. Each call is one synchronous store operation that
// reports a status instead of throwing.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Replaces the data of an existing item; itemNotFound when there is none.
    virtual std::int32_t update(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) = 0;
    // Creates the item with that data and accessibility.
    virtual std::int32_t add(const SecretItemQuery& query, const std::vector<std::uint8_t>& data,
                             SecretAccessibility accessibility) = 0;
    virtual std::int32_t remove(const SecretItemQuery& query) = 0;
    // Whether the item exists, without reading its data.
    virtual std::int32_t lookup(const SecretItemQuery& query) = 0;
    virtual SecretReadResult read(const SecretItemQuery& query) = 0;
};

}  // namespace zentavo::platform
