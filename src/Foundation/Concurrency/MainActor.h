#pragma once

#include "Foundation/Concurrency/Actor.h"

#include <asio/any_io_executor.hpp>

namespace zentavo {

// The actor of the user interface. The application installs an executor that runs work
// on the GUI thread; tests install a DrivenLoop's executor. Install before use and not
// while operations are running: the actor is replaced, not migrated. Install from the thread
// that runs the executor's work (the GUI thread, a test's driving thread): that thread is the
// main actor's for isCurrent().
class MainActor {
public:
    static void install(asio::any_io_executor executor);
    static void uninstall();
    [[nodiscard]] static bool isInstalled();

    // True on the main actor's thread, or inside one of its operations. The GUI thread counts as
    // a whole, not only the actor's strand: a view's slot calls the model's commands directly,
    // and tasks spawned onto the main executor run on strands of their own over it. Code written
    // for the main actor opens with ZENTAVO_ASSERT_ON_ACTOR(MainActor()).
    [[nodiscard]] static bool isCurrent();

    // Throws std::logic_error when nothing is installed.
    [[nodiscard]] static Actor& shared();
};

}  // namespace zentavo
