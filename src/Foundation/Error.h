#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace zentavo {

// Base of every component's error type. A component's error holds its case and the
// offending values; message() is the fixed English text the user may see.
class Error : public std::exception {
public:
    ~Error() override = default;
    [[nodiscard]] virtual std::string message() const = 0;

    // Cached so what() can return a pointer that outlives the call.
    const char* what() const noexcept override {
        try {
            whatCache_ = message();
        } catch (...) {
            return "zentavo::Error";
        }
        return whatCache_.c_str();
    }

private:
    mutable std::string whatCache_;
};

// Thrown by blocking engines that take a std::stop_token when the token is triggered.
class CancellationError final : public Error {
public:
    [[nodiscard]] std::string message() const override { return "The operation was cancelled."; }
};

// The text a caught error shows the user: a component error's message, another exception's
// what(), or `unknown` for anything else.
[[nodiscard]] std::string errorMessage(const std::exception_ptr& error,
                                       std::string_view unknown = "An unknown error occurred.");

}  // namespace zentavo
