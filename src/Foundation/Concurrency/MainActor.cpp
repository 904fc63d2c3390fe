#include "Foundation/Concurrency/MainActor.h"

#include <memory>
#include <mutex>
#include <stdexcept>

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

}  // namespace

void MainActor::install(asio::any_io_executor executor) {
    std::lock_guard lock(installMutex());
    installedActor() = std::make_unique<Actor>(std::move(executor));
}

void MainActor::uninstall() {
    std::lock_guard lock(installMutex());
    installedActor().reset();
}

bool MainActor::isInstalled() {
    std::lock_guard lock(installMutex());
    return installedActor() != nullptr;
}

Actor& MainActor::shared() {
    std::lock_guard lock(installMutex());
    if (!installedActor()) {
        throw std::logic_error("The main actor has no executor installed.");
    }
    return *installedActor();
}

}  // namespace zentavo
