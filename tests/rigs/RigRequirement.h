#pragma once

// What a test does when the X server or sound server rig it needs is not running. Started by hand,
// such a test is skipped, and a test binary whose only shortfall was a missing rig prints
// `missingRigMarker` at its end so that CTest reports it as skipped rather than passed. With CI set
// (CI=true, as CI runs) a missing rig fails the test instead: there every rig must be up.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zentavo::test {

inline constexpr std::string_view missingRigMarker = "ZENTAVO-RIG-MISSING";

inline bool rigsRequired() {
    const char* ci = std::getenv("CI");
    if (ci == nullptr || *ci == '\0') return false;
    const std::string_view value(ci);
    return value != "0" && value != "false" && value != "FALSE" && value != "False";
}

namespace detail {

// Prints the marker once the whole binary has run, unless something failed: a failure must never
// be reported as a skip.
class MissingRigReporter final : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramEnd(const ::testing::UnitTest& unitTest) override {
        if (unitTest.failed_test_count() == 0) {
            std::printf("%.*s: a rig this binary needs was not running; its tests were skipped\n",
                        static_cast<int>(missingRigMarker.size()), missingRigMarker.data());
            std::fflush(stdout);
        }
    }
};

inline void noteMissingRig() {
    static const bool registered = [] {
        // The listener list owns what it is given.
        ::testing::UnitTest::GetInstance()->listeners().Append(new MissingRigReporter);
        return true;
    }();
    (void)registered;
}

inline ::testing::TestPartResult::Type missingRigResult() {
    if (rigsRequired()) return ::testing::TestPartResult::kFatalFailure;
    noteMissingRig();
    return ::testing::TestPartResult::kSkip;
}

}  // namespace detail
}  // namespace zentavo::test

// Use as `ZENTAVO_MISSING_RIG() << "the xvfb rig is not running";` in a function returning void:
// it returns from it, skipped or (under CI) failed, with the message.
#define ZENTAVO_MISSING_RIG()                                                                           \
    return ::testing::internal::AssertHelper(::zentavo::test::detail::missingRigResult(), __FILE__, __LINE__, \
                                             ::zentavo::test::rigsRequired() ? "required rig missing (CI is set)" : "") = \
               ::testing::Message()
