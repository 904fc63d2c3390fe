#pragma once

#include <string>

#include <asio/awaitable.hpp>

namespace zentavo::meeting {

// Where a tester's API key for the meeting AI features is kept (the system's secret store in
// the application, never a plain file). Failures throw a zentavo::Error whose message() may be
// shown; a message never contains the key.
class MeetingAITestingCredentialStoring {
public:
    virtual ~MeetingAITestingCredentialStoring() = default;
    virtual asio::awaitable<bool> hasStoredCredential() = 0;
    // Replaces any stored key.
    virtual asio::awaitable<void> saveCredential(std::string APIKey) = 0;
    // Removing an absent key succeeds.
    virtual asio::awaitable<void> removeCredential() = 0;
};

}  // namespace zentavo::meeting
