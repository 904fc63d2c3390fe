/*
 * Pins the fixed text that a default-constructed CancellationError gives through what().
 */
#include "Foundation/Error.h"

#include <gtest/gtest.h>

TEST(Error, WhatReturnsTheMessage) {
    zentavo::CancellationError error;
    EXPECT_STREQ(error.what(), "The operation was cancelled.");
}
