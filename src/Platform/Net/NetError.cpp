/*
 * Turns the kind of a NetError into an English sentence. Only the catch-all kind adds the stored
 * detail to its text; for the other kinds the detail is left out and stays readable through
 * detail().
 */
#include "Platform/Net/NetError.h"

namespace zentavo::platform {

std::string NetError::message() const {
    switch (kind_) {
        case Kind::unsupportedAddress: return "The address is not a supported secure web address.";
        case Kind::responseTooLarge: return "The response exceeds its size limit.";
        case Kind::timedOut: return "The request timed out.";
        case Kind::hostNotFound: return "The server could not be found.";
        case Kind::connectionFailed: return "Could not connect to the server.";
        case Kind::connectionLost: return "The network connection was lost.";
        case Kind::secureConnectionFailed: return "A secure connection to the server could not be made.";
        case Kind::tooManyRedirects: return "The server redirected too many times.";
        case Kind::emptyResponse: return "The server closed the connection without a response.";
        case Kind::noResponse: return "The server did not return an HTTP response.";
        case Kind::transferFailed: break;
    }
    // Reached for transferFailed: a detail of "disk full" gives "The download failed: disk full",
    // an empty one the plain sentence.
    return detail_.empty() ? "The download failed." : "The download failed: " + detail_;
}

}  // namespace zentavo::platform
