/*
 * Asks the X server, through X-Resource, which local process stands behind each of a set of
 * clients. The caller's client bases become one request, each value in the answer is checked by
 * clientProcessFromResource, and what passes lands in a map keyed by client base. Clients without
 * a usable answer are simply missing from it.
 */
#include "Platform/X11/X11ClientProcesses.h"

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Log.h"

#include <xcb/res.h>

#include <limits>
#include <vector>

namespace zentavo::platform {

std::optional<std::int32_t> clientProcessFromResource(std::uint32_t mask, std::span<const std::uint32_t> values) {
    if ((mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 || values.empty()) return std::nullopt;
    const std::uint32_t pid = values.front();
    // The upper bound keeps the cast below from turning a large value negative: 2147483648 is
    // refused, 2147483647 passes.
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(pid);
}

std::map<std::uint32_t, std::int32_t> readClientProcesses(X11Connection& connection, const std::set<std::uint32_t>& clientBases) {
    std::map<std::uint32_t, std::int32_t> processes;
    if (!connection.hasResourceClientIds() || clientBases.empty()) return processes;
    std::vector<xcb_res_client_id_spec_t> specs;
    specs.reserve(clientBases.size());
    for (const auto client : clientBases) specs.push_back({client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
    xcb_connection_t* c = connection.raw();
    X11Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(
        c, xcb_res_query_client_ids(c, static_cast<std::uint32_t>(specs.size()), specs.data()), nullptr));
    if (!reply) {
        logX11Fault("the X-Resource extension did not name the window owners");
        return processes;
    }
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        const auto length = xcb_res_client_id_value_value_length(it.data);
        // A length of zero or less gives an empty span, which names nobody, rather than a huge
        // size after the cast.
        const std::span<const std::uint32_t> values(xcb_res_client_id_value_value(it.data),
                                                    length > 0 ? static_cast<std::size_t>(length) : 0U);
        if (const auto pid = clientProcessFromResource(it.data->spec.mask, values)) {
            // Masked to the client base, so that the keys match those the caller got from
            // clientOf.
            processes[connection.clientOf(it.data->spec.client)] = *pid;
        }
    }
    return processes;
}

}  // namespace zentavo::platform
