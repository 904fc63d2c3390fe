#pragma once

#include "Foundation/Concurrency/Actor.h"

#include <asio/any_io_executor.hpp>

namespace zentavo {

// The actor of the user interface. The application installs an executor that runs work
// on the GUI thread; tests install a DrivenLoop's executor. Install before use and not
// while operations are running: the actor is replaced, not migrated.
class MainActor {
public:
    static void install(asio::any_io_executor executor);
    static void uninstall();
    [[nodiscard]] static bool isInstalled();

    // Throws std::logic_error when nothing is installed.
    [[nodiscard]] static Actor& shared();
};

}  // namespace zentavo
