#pragma once

#include "Foundation/Error.h"

#include <string>

namespace zentavo::platform {

// Why a download produced no response.
class NetError final : public Error {
public:
    enum class Kind {
        unsupportedAddress,  // not a web address this request may use (scheme, syntax, plain http)
        responseTooLarge,    // declared or received body above the request's limit
        timedOut,
        hostNotFound,        // the name did not resolve
        connectionFailed,    // connection refused or unreachable
        connectionLost,      // the connection broke during the exchange
        secureConnectionFailed,
        tooManyRedirects,
        emptyResponse,       // the server closed the connection without answering
        noResponse,          // what came back was not a readable HTTP response
        transferFailed,      // anything else; `detail` says what
    };

    explicit NetError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& detail() const { return detail_; }
    [[nodiscard]] std::string message() const override;

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace zentavo::platform
