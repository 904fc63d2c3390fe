#pragma once

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/MainActor.h"

#include <gtest/gtest.h>

namespace zentavo::core::testing {

// A test's main actor runs on a loop the test drives.
class MainActorTest : public ::testing::Test {
protected:
    void SetUp() override { MainActor::install(loop.executor()); }
    void TearDown() override { MainActor::uninstall(); }

    template <typename T>
    T run(asio::awaitable<T> work) {
        return loop.runToCompletion(std::move(work));
    }

    DrivenLoop loop;
};

}  // namespace zentavo::core::testing
