#pragma once

#include "Foundation/Concurrency/Task.h"
#include "ZentavoCore/Previews/SourcePreviewProviding.h"

#include <QImage>
#include <QObject>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::app {

// The live previews of the source pickers. The settings panel says what to preview and whether
// previews may run (configure); the store keeps one refresh loop that asks the provider for a
// batch every refresh interval and publishes thumbnails, application states, the window catalog
// and one status line. Everything runs on the main actor (the GUI thread); a loop's results are
// used only while its generation is still current. The application model pauses the store for
// a whole session: suspendForSession() waits for a pass in flight at most the drain time-out,
// so a hung screenshot never holds up a session start.
class SourcePreviewStore final : public QObject {
    Q_OBJECT

public:
    SourcePreviewStore(std::shared_ptr<core::SourcePreviewProviding> provider, std::chrono::nanoseconds refreshInterval,
                       std::chrono::nanoseconds drainTimeout, asio::any_io_executor mainActor, QObject* parent = nullptr);
    // Cancels the running loop; it ends at its next check.
    ~SourcePreviewStore() override;
    SourcePreviewStore(const SourcePreviewStore&) = delete;
    SourcePreviewStore& operator=(const SourcePreviewStore&) = delete;

    // Published state.
    [[nodiscard]] const std::map<std::string, QImage>& displayImages() const noexcept { return displayImages_; }
    [[nodiscard]] const std::map<std::string, QImage>& applicationImages() const noexcept { return applicationImages_; }
    [[nodiscard]] const std::map<std::string, core::SourcePreviewApplicationState>& applicationStates() const noexcept {
        return applicationStates_;
    }
    [[nodiscard]] const std::vector<core::SourcePreviewWindowDescriptor>& windows() const noexcept { return windows_; }
    [[nodiscard]] const std::map<std::string, QImage>& windowImages() const noexcept { return windowImages_; }
    // Advanced (wrapping) each time a refreshed catalog replaces windows(), and never otherwise.
    [[nodiscard]] std::uint64_t windowCatalogGeneration() const noexcept { return windowCatalogGeneration_; }
    [[nodiscard]] bool isLoading() const noexcept { return isLoading_; }
    [[nodiscard]] const std::optional<std::string>& statusMessage() const noexcept { return statusMessage_; }

    // The panel's one entry point; restarts the loop only when the request or a flag changed.
    void configure(const core::SourcePreviewRequest& request, bool isVisible, bool permissionGranted, bool sessionActive);
    // Pauses for a session: clears the images and waits for a running pass at most the drain
    // time-out, whatever the pass does.
    asio::awaitable<void> suspendForSession();
    void resumeAfterSession();
    void stop();

    // For tests and diagnostics: the current loop's number.
    [[nodiscard]] std::uint64_t refreshGeneration() const noexcept { return refreshGeneration_; }

    static constexpr const char* grantMessage = "Grant Screen Recording access to show live previews.";
    static constexpr const char* pausedMessage = "Source previews are paused during the active session.";
    static constexpr const char* unavailableMessage = "Live previews are unavailable for the current sources.";
    static constexpr const char* partlyUnavailableMessage = "Some live previews are unavailable.";

signals:
    // Any published property changed.
    void changed();
    void windowCatalogGenerationChanged(quint64 generation);

private:
    void restartRefreshLoop();
    [[nodiscard]] bool shouldRefresh(std::uint64_t generation, const std::shared_ptr<TaskContext>& task) const;
    void apply(const core::SourcePreviewBatch& batch, const core::SourcePreviewRequest& request);
    void pruneImages(const core::SourcePreviewRequest& request);
    void supersedeLoop();
    asio::awaitable<bool> waitForDrain(Task<void> task);
    static asio::awaitable<void> refreshLoop(SourcePreviewStore* store, std::shared_ptr<bool> alive, std::optional<Task<void>> previous,
                                             std::uint64_t generation, std::shared_ptr<core::SourcePreviewProviding> provider,
                                             std::chrono::nanoseconds interval);

    const std::shared_ptr<core::SourcePreviewProviding> provider_;
    const std::chrono::nanoseconds refreshInterval_;
    const std::chrono::nanoseconds drainTimeout_;
    const asio::any_io_executor mainActor_;
    // Lets a loop that outlives the store see that it is gone (both live on the main actor).
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::map<std::string, QImage> displayImages_;
    std::map<std::string, QImage> applicationImages_;
    std::map<std::string, core::SourcePreviewApplicationState> applicationStates_;
    std::vector<core::SourcePreviewWindowDescriptor> windows_;
    std::map<std::string, QImage> windowImages_;
    std::uint64_t windowCatalogGeneration_ = 0;
    bool isLoading_ = false;
    std::optional<std::string> statusMessage_;

    std::optional<core::SourcePreviewRequest> request_;
    bool isVisible_ = false;
    bool permissionGranted_ = false;
    bool sessionActive_ = false;
    bool suspendedForSession_ = false;
    std::uint64_t refreshGeneration_ = 0;
    std::optional<Task<void>> refreshTask_;
};

// A thumbnail of a preview image, one point per pixel.
[[nodiscard]] QImage thumbnailImage(const core::SourcePreviewImage& image);

}  // namespace zentavo::app
