/*
 * Registers a QtTestApplication during static initialisation; GoogleTest then owns and deletes it.
 */
#include "ZentavoApp/Support/QtTestApplication.h"

namespace {
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new zentavo::test::QtTestApplication());
}  // namespace
