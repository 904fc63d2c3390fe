#include "ZentavoApp/Support/QtTestApplication.h"
#include "rigs/X11Rig.h"

namespace {

// The rig's display is known only when ctest started it; without it the tests skip.
class RigApplication : public zentavo::test::QtTestApplication {
public:
    RigApplication() : QtTestApplication(zentavo::test::x11RigDisplay("xvfb").value_or(":0-no-rig")) {}
    void SetUp() override {
        if (!zentavo::test::x11RigDisplay("xvfb")) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            return;
        }
        QtTestApplication::SetUp();
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new RigApplication());

}  // namespace
