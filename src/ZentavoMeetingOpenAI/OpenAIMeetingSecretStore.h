#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::meeting::openai {

// One generic-password item, named by its service and account.
struct OpenAIMeetingSecretItemQuery {
    std::string service;
    std::string account;
    friend bool operator==(const OpenAIMeetingSecretItemQuery&, const OpenAIMeetingSecretItemQuery&) = default;
};

// Who may read a stored item: only while the user's session is unlocked, and only on this
// machine (never synchronized or exported with a backup).
enum class OpenAIMeetingSecretAccessibility { whenUnlockedThisDeviceOnly };

// Status codes of the secret store: 0 is success and -25300 is "no such item" (the values that
// failure texts and earlier reports already carry); every other value is a failure the store
// could not recover from.
namespace OpenAIMeetingSecretStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
}  // namespace OpenAIMeetingSecretStatus

struct OpenAIMeetingSecretReadResult {
    std::int32_t status = OpenAIMeetingSecretStatus::itemNotFound;
    std::optional<std::vector<std::uint8_t>> data;  // with success: the item's bytes
};

// The system's secret store, item by item. Each call is one synchronous store operation that
// reports a status instead of throwing.
class OpenAIMeetingSecretStore {
public:
    virtual ~OpenAIMeetingSecretStore() = default;
    // Replaces the data of an existing item; itemNotFound when there is none.
    virtual std::int32_t update(const OpenAIMeetingSecretItemQuery& query, const std::vector<std::uint8_t>& data) = 0;
    // Creates the item with that data and accessibility.
    virtual std::int32_t add(const OpenAIMeetingSecretItemQuery& query, const std::vector<std::uint8_t>& data,
                             OpenAIMeetingSecretAccessibility accessibility) = 0;
    virtual std::int32_t remove(const OpenAIMeetingSecretItemQuery& query) = 0;
    // Whether the item exists, without reading its data.
    virtual std::int32_t lookup(const OpenAIMeetingSecretItemQuery& query) = 0;
    virtual OpenAIMeetingSecretReadResult read(const OpenAIMeetingSecretItemQuery& query) = 0;
};

}  // namespace zentavo::meeting::openai
