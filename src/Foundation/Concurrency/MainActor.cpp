/*
 * Keeps one process-wide actor behind a mutex, with the installing thread's id beside it in an
 * atomic. install() sets both and uninstall() clears both; isCurrent() tries the id first and asks
 * the actor only when that differs.
 */
#include "Foundation/Concurrency/MainActor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zentavo {

namespace {

std::mutex& installMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Actor>& installedActor() {
    static std::unique_ptr<Actor> actor;
    return actor;
}

// Atomic: asked from any thread while the main actor is installed or replaced.
std::atomic<std::thread::id>& mainThread() {
    static std::atomic<std::thread::id> thread;
    return thread;
}

}  // namespace

void MainActor::install(asio::any_io_executor executor) {
    std::lock_guard lock(installMutex());
    installedActor() = std::make_unique<Actor>(std::move(executor));
    mainThread().store(std::this_thread::get_id());
}

void MainActor::uninstall() {
    std::lock_guard lock(installMutex());
    installedActor().reset();
    // A default id matches no running thread, so the thread comparison in isCurrent() then fails
    // everywhere.
    mainThread().store(std::thread::id());
}

bool MainActor::isInstalled() {
    std::lock_guard lock(installMutex());
    return installedActor() != nullptr;
}

bool MainActor::isCurrent() {
    if (mainThread().load() == std::this_thread::get_id()) return true;
    std::lock_guard lock(installMutex());
    return installedActor() && installedActor()->isCurrent();
}

Actor& MainActor::shared() {
    std::lock_guard lock(installMutex());
    if (!installedActor()) {
        throw std::logic_error("The main actor has no executor installed.");
    }
    // The lock ends here but the reference lives on: a later install() or uninstall() destroys the
    // actor it points to.
    return *installedActor();
}

}  // namespace zentavo
