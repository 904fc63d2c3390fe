#pragma once

#include <cstddef>

#include "ZentavoMeetingOpenAI/OpenAIMeetingHTTPTransport.h"

namespace zentavo::meeting::openai {

// The production transport over the platform's HTTP client (libcurl), as ephemeral as a private
// session can be: no cookie engine, no cache, no stored or .netrc credentials, redirects not
// followed (a redirect is answered as the 3xx it is, so the bearer token never travels to
// another address), and no waiting for connectivity: an unreachable host fails at once. Each
// call is an exchange of its own, so one instance serves any number of threads.
class CurlOpenAIMeetingHTTPTransport final : public OpenAIMeetingHTTPTransport {
public:
    struct Options {
        // Plain http is refused unless this is set, and then only towards 127.0.0.1, ::1 or
        // localhost: for loopback test peers and local development.
        bool allowLoopbackHttp = false;
        // Both providers refuse any body above 10,000,000 bytes before reading it, so one more
        // byte than that is all the transport keeps: a larger answer is cut there (and the
        // transfer ended) instead of filling memory.
        std::size_t maximumResponseBytes = 10'000'001;
    };

    CurlOpenAIMeetingHTTPTransport();
    explicit CurlOpenAIMeetingHTTPTransport(Options options);

    OpenAIHTTPResponse data(const OpenAIHTTPRequest& request, std::stop_token stop) override;

private:
    Options options_;
};

}  // namespace zentavo::meeting::openai
