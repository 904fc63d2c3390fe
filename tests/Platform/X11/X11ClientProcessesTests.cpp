#include "Platform/X11/X11ClientProcesses.h"

#include <xcb/res.h>

#include <gtest/gtest.h>

#include <vector>

namespace zentavo::platform {
namespace {

// The window list and the capture filter both take a window's owner from this answer; a
// window it names nobody for must never pass as a permitted application's.
TEST(X11ClientProcesses, OnlyAWellFormedLocalPidNamesAnOwner) {
    constexpr std::uint32_t pidMask = XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID;
    struct Case {
        const char* name;
        std::uint32_t mask;
        std::vector<std::uint32_t> values;
        std::optional<std::int32_t> owner;
    };
    const std::vector<Case> cases{
        {"an ordinary pid", pidMask, {4242}, 4242},
        {"the largest pid a process can have", pidMask, {0x7fffffffU}, 0x7fffffff},
        {"no value at all", pidMask, {}, std::nullopt},
        {"pid zero", pidMask, {0}, std::nullopt},
        {"a pid beyond the signed range", pidMask, {0x80000000U}, std::nullopt},
        {"all bits set (would read as -1)", pidMask, {0xffffffffU}, std::nullopt},
        {"an answer for another kind of id", XCB_RES_CLIENT_ID_MASK_CLIENT_XID, {4242}, std::nullopt},
        {"no mask", 0, {4242}, std::nullopt},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(clientProcessFromResource(entry.mask, entry.values), entry.owner);
    }
}

}  // namespace
}  // namespace zentavo::platform
