#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>

namespace zentavo::platform {

class X11Connection;

// Who owns a window: the process of the X client that created it, as the server itself knows
// it through X-Resource (a client's own _NET_WM_PID is its word, not the server's). The window
// list the user chooses from and the filter that decides which windows are drawn both ask
// here, so they cannot disagree about an owner.

// The process named by one X-Resource answer: its mask must say it carries the local client
// pid, and the pid must be one a process can have (1 to 2^31-1). Anything else names nobody.
[[nodiscard]] std::optional<std::int32_t> clientProcessFromResource(std::uint32_t mask, std::span<const std::uint32_t> values);

// The process of each client (keyed by client base, X11Connection::clientOf) that the server
// can name, in one request for all. Clients it cannot name are absent: their windows belong to
// no known process. Empty without X-Resource 1.2; a failed request is logged.
[[nodiscard]] std::map<std::uint32_t, std::int32_t> readClientProcesses(X11Connection& connection,
                                                                        const std::set<std::uint32_t>& clientBases);

}  // namespace zentavo::platform
