/*
 * Forwards the application model's calls to a shared SourcePreviewStore and adds no state of its
 * own, so pausing, resuming and the window catalog follow the store's rules.
 */
#pragma once

#include "ZentavoApp/Model/SourcePreviewControlling.h"
#include "ZentavoApp/Previews/SourcePreviewStore.h"

#include <memory>

namespace zentavo::app {

// The application model's view of the one preview store of the process.
class SourcePreviewStoreControl final : public SourcePreviewControlling {
public:
    explicit SourcePreviewStoreControl(std::shared_ptr<SourcePreviewStore> store) : store_(std::move(store)) {}

    // The local copy keeps the store alive in the coroutine frame until the drain ends, even if
    // this object goes first.
    asio::awaitable<void> suspendForSession() override {
        auto store = store_;
        co_await store->suspendForSession();
    }
    void resumeAfterSession() override { store_->resumeAfterSession(); }
    void stop() override { store_->stop(); }
    [[nodiscard]] std::vector<core::SourcePreviewWindowDescriptor> windows() const override { return store_->windows(); }
    [[nodiscard]] std::uint64_t windowCatalogGeneration() const override { return store_->windowCatalogGeneration(); }
    // The store is also the connection's context, so an observer lasts as long as the store, not
    // this object. Each call adds another observer, first called at the next catalog change.
    void observeWindowCatalog(std::function<void(std::uint64_t)> observer) override {
        QObject::connect(store_.get(), &SourcePreviewStore::windowCatalogGenerationChanged, store_.get(),
                         [observer = std::move(observer)](quint64 generation) { observer(generation); });
    }

    [[nodiscard]] const std::shared_ptr<SourcePreviewStore>& store() const { return store_; }

private:
    std::shared_ptr<SourcePreviewStore> store_;
};

}  // namespace zentavo::app
