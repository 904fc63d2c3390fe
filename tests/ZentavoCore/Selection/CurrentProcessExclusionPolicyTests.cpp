/*
 * Checks when an application counts as the recorder itself and is left out of the capture. A
 * candidate matches through its process number or its bundle identifier, and either one is enough.
 * The last test checks how the current process describes itself and feeds that result back into
 * the policy.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "ZentavoCore/Selection/CurrentProcessExclusionPolicy.h"

namespace zentavo::core {
namespace {

// nullptr stands for an absent bundle identifier.
ApplicationProcessIdentity identity(const char* bundle, std::optional<std::int32_t> pid) {
    // Building a std::string from a null pointer is undefined behavior, hence the check. An empty
    // string stays present, which the EmptyBundles case relies on.
    return {bundle ? std::optional<std::string>(bundle) : std::nullopt, pid};
}

// Process 500 against 500 matches even under another bundle, and process 900 still matches through
// an equal bundle. Values that identify nothing do not match each other: two zero process numbers
// or two empty bundles leave the candidate in. Bundles are compared with case, unlike in
// ApplicationIdentity, which lower-cases them.
TEST(CurrentProcessExclusionPolicy, RecognizesTheRecorderByProcessOrBundle) {
    const struct {
        const char* name;
        const char* candidateBundle;
        std::optional<std::int32_t> candidatePID;
        const char* currentBundle;
        std::optional<std::int32_t> currentPID;
        // When true, this overrides both matches, so even the very same process is kept.
        bool includeRecorderWindows;
        bool excluded;
    } cases[] = {
        {"OwnProcessWhenAskedFor", "com.zentavo.recorder", 500, "com.zentavo.recorder", 500, true, false},
        {"SameProcessWhateverTheBundle", "org.other", 500, "com.zentavo.recorder", 500, false, true},
        {"SameProcessWithoutBundle", nullptr, 500, "com.zentavo.recorder", 500, false, true},
        {"AnotherInstanceByBundle", "com.zentavo.recorder", 900, "com.zentavo.recorder", 500, false, true},
        {"InvalidProcessIDButSameBundle", "com.zentavo.recorder", 0, "com.zentavo.recorder", 500, false, true},
        {"NegativeProcessIDButSameBundle", "com.zentavo.recorder", -1, "com.zentavo.recorder", 500, false, true},
        {"NoProcessIDButSameBundle", "com.zentavo.recorder", std::nullopt, "com.zentavo.recorder", 500, false, true},
        {"BundleInOtherCase", "COM.ZENTAVO.RECORDER", 900, "com.zentavo.recorder", 500, false, false},
        {"EmptyBundles", "", 900, "", 500, false, false},
        {"ZeroProcessIDsDoNotMatch", "a", 0, "b", 0, false, false},
        {"NothingKnown", nullptr, std::nullopt, "com.zentavo.recorder", 500, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurrentProcessExclusionPolicy::shouldExclude(
                      identity(c.candidateBundle, c.candidatePID),
                      identity(c.currentBundle, c.currentPID), c.includeRecorderWindows),
                  c.excluded)
            << c.name;
    }
}

TEST(ApplicationProcessIdentity, CurrentProcessFallsBackToTheProductIdentifier) {
    const auto current = ApplicationProcessIdentity::currentProcess(std::nullopt);
    EXPECT_EQ(current.bundleIdentifier, "com.zentavo.recorder");
    EXPECT_EQ(current.processID, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(ApplicationProcessIdentity::currentProcess("org.custom").bundleIdentifier,
              "org.custom");
    // Another instance with its own process number is recognized through the fallback identifier.
    EXPECT_TRUE(CurrentProcessExclusionPolicy::shouldExclude({"com.zentavo.recorder", 1}, current,
                                                             false));
    // The running bundle's compiled-in identifier is the product's.
    EXPECT_EQ(ApplicationProcessIdentity::currentProcess(), current);
}

}  // namespace
}  // namespace zentavo::core
