/*
 * Checks that a session opened from a table of asset paths gives out no asset it was not asked
 * for, and that its release callback runs a single time.
 */
#include "ZentavoEditorRender/Assets/RenderAssetResolutionError.h"
#include "ZentavoEditorRender/Assets/RenderAssetSession.h"

#include <gtest/gtest.h>

namespace zentavo::render {
namespace {

TEST(RenderAssetSessionTest, TheResolverHandsOutOnlyRequestedKnownAssets) {
    const DictionaryRenderAssetResolver resolver({{"a", "/media/a.mov"}, {"b", "/media/b.mov"}});
    try {
        // One unknown id makes the whole open fail, even though a is known.
        static_cast<void>(resolver.openSession({"a", "missing"}));
        FAIL();
    } catch (const RenderAssetResolutionError& error) {
        EXPECT_EQ(error.message(), "No source URL could be resolved for asset missing.");
    }
    const auto session = resolver.openSession({"a"});
    EXPECT_EQ(session->url("a"), "/media/a.mov");
    // The resolver knows b, but this session was opened for a alone, so the lookup throws.
    EXPECT_THROW(static_cast<void>(session->url("b")), RenderAssetResolutionError);
    // Files are not looked at: a session over files that do not exist opens.
    EXPECT_EQ(resolver.openSession({})->urlsByAssetID().size(), 0u);
    EXPECT_EQ(RenderAssetResolutionError::unreadableAsset("clip.mov").message(),
              "The source for asset clip.mov is not readable.");
}

TEST(RenderAssetSessionTest, ReleaseRunsOnceWhetherClosedOrDestroyed) {
    int released = 0;
    {
        // The callback counts by reference, so the count outlives the session: two closes and the
        // destructor leave it at 1.
        RenderAssetSession session({}, [&] { ++released; });
        session.close();
        session.close();
    }
    EXPECT_EQ(released, 1);
    { RenderAssetSession session({}, [&] { ++released; }); }
    EXPECT_EQ(released, 2);
}

}  // namespace
}  // namespace zentavo::render
