/*
 * Checks how UrlComponents::parse splits URL text into parts and which text it refuses. Parts keep
 * their spelling, except that user and host are percent-decoded and the port becomes a number. A
 * missing part is nullopt, but a missing path is an empty string.
 */
#include "Platform/Net/UrlComponents.h"

#include <gtest/gtest.h>

using zentavo::platform::UrlComponents;

TEST(UrlComponents, SplitsWithoutResolving) {
    // %65 is "e", so the user reads "user", while %20 stays encoded in the path. The port 0443
    // becomes 443, and the capitals in scheme and host survive.
    const auto full = UrlComponents::parse("HTTPS://us%65r:pw@Example.COM:0443/a/b%20c?x=1&y#frag");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (UrlComponents{"HTTPS", "user", "pw", "Example.COM", 443, "/a/b%20c", "x=1&y", "frag"}));

    const auto bare = UrlComponents::parse("https://host");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (UrlComponents{"https", std::nullopt, std::nullopt, "host", std::nullopt, "", std::nullopt,
                                    std::nullopt}));

    // A delimiter with nothing beside it gives an empty string, not nullopt; the port is the
    // exception.
    const auto emptyParts = UrlComponents::parse("https://@host:/p?#");
    ASSERT_TRUE(emptyParts);
    EXPECT_EQ(emptyParts->user, "");
    EXPECT_EQ(emptyParts->port, std::nullopt);
    EXPECT_EQ(emptyParts->query, "");
    EXPECT_EQ(emptyParts->fragment, "");

    const auto ipv6 = UrlComponents::parse("https://[::1]:8443/x");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, 8443u);

    const auto relative = UrlComponents::parse("/api/top-donor/assets/a.png");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme, std::nullopt);
    EXPECT_EQ(relative->host, std::nullopt);
    EXPECT_EQ(relative->path, "/api/top-donor/assets/a.png");

    EXPECT_EQ(UrlComponents::parse("https://%6c%6fcalhost/")->host, "localhost");
}

TEST(UrlComponents, RefusesTextOutsideTheSyntax) {
    // Among the edges: 65536 is one above the largest port, and %4 lacks its second digit.
    for (const char* text : {"", "https://exa mple.com/", "https://example.com/\n", "https://example.com/%zz",
                             "https://example.com/%4", "https://example.com:65536/", "https://example.com:12a/",
                             "https://[::1/", "https://[zz]/", "1https://example.com/", "https://exämple.com/",
                             "https://example.com/\\x", "https://example.com/a#b#c", "https://example.com/[x]"}) {
        EXPECT_FALSE(UrlComponents::parse(text)) << text;
    }
}
