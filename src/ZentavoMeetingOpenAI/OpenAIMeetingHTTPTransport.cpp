/*
 * Gives requests and responses a header lookup that ignores letter case, and turns transport error
 * codes into sentences for users. Both lookups share one linear search over the ordered field
 * list. Setting a header uses the same name comparison, so a name that the lookup finds is also
 * one that gets replaced.
 */
#include "ZentavoMeetingOpenAI/OpenAIMeetingHTTPTransport.h"

#include <algorithm>
#include <cctype>

namespace zentavo::meeting::openai {

namespace {

bool sameFieldName(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal is given no end for b, so a shorter b would be
    // read past its end. The casts keep tolower defined for bytes above 127, which are negative
    // where char is signed.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> firstField(const std::vector<OpenAIHTTPHeaderField>& fields, std::string_view name) {
    for (const auto& field : fields) {
        if (sameFieldName(field.name, name)) return field.value;
    }
    return std::nullopt;
}

}  // namespace

void OpenAIHTTPRequest::setHeader(std::string_view name, std::string value) {
    // Erasing before appending leaves exactly one field of the name but moves it to the end:
    // setting "accept" on the fields Accept, Host gives Host, accept.
    std::erase_if(headerFields, [&](const OpenAIHTTPHeaderField& field) { return sameFieldName(field.name, name); });
    headerFields.push_back({std::string(name), std::move(value)});
}

std::optional<std::string> OpenAIHTTPRequest::header(std::string_view name) const { return firstField(headerFields, name); }

std::optional<std::string> OpenAIHTTPResponse::header(std::string_view name) const { return firstField(headerFields, name); }

std::string OpenAIHTTPTransportError::message() const {
    using TransportCode = Code;
    switch (code_) {
        case TransportCode::cancelled: return "The request was cancelled.";
        case TransportCode::badURL:
        case TransportCode::unsupportedURL: return "The request address is not supported.";
        case TransportCode::timedOut: return "The request timed out.";
        case TransportCode::cannotFindHost:
        case TransportCode::dnsLookupFailed: return "The server could not be found.";
        case TransportCode::cannotConnectToHost: return "Could not connect to the server.";
        case TransportCode::networkConnectionLost: return "The network connection was lost.";
        case TransportCode::notConnectedToInternet: return "The Internet connection appears to be offline.";
        case TransportCode::badServerResponse: return "The server returned a bad response.";
        case TransportCode::secureConnectionFailed:
        case TransportCode::serverCertificateUntrusted: return "A secure connection to the server could not be made.";
        // These codes share the general sentence after the switch. As there is no default label, a
        // compiler can warn when a newly added code has no case here.
        case TransportCode::internationalRoamingOff:
        case TransportCode::callIsActive:
        case TransportCode::dataNotAllowed:
        case TransportCode::resourceUnavailable:
        case TransportCode::backgroundSessionWasDisconnected:
        case TransportCode::unknown: break;
    }
    return "The network request failed.";
}

}  // namespace zentavo::meeting::openai
