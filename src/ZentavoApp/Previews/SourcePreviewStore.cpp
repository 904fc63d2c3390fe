/*
 * Turns what the settings panel asks for into one running refresh loop and publishes each batch it
 * captures. Starting, pausing or stopping raises the refresh generation, and a loop compares its
 * own number before and after each capture, so late results of an older loop are dropped. A new
 * loop first waits for its cancelled predecessor, unless it is cancelled itself. Coroutines that
 * may outlast the store hold a shared alive flag and test it after waiting, before they touch
 * members again.
 */
#include "ZentavoApp/Previews/SourcePreviewStore.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Time/ContinuousClock.h"

#include <limits>
#include <set>

namespace zentavo::app {

namespace {

// Counters wrap to 0 after their maximum; unsigned arithmetic does exactly that.
std::uint64_t advanced(std::uint64_t counter) { return counter + 1; }

// An image that converts to a null thumbnail is left out, so a lookup finds no entry instead of a
// blank picture.
std::map<std::string, QImage> thumbnails(const std::map<std::string, core::SourcePreviewImage>& images) {
    std::map<std::string, QImage> result;
    for (const auto& [key, image] : images) {
        QImage thumbnail = thumbnailImage(image);
        if (!thumbnail.isNull()) result.emplace(key, std::move(thumbnail));
    }
    return result;
}

template <typename Value>
void keepKeys(std::map<std::string, Value>& map, const std::set<std::string>& keys) {
    std::erase_if(map, [&keys](const auto& entry) { return !keys.contains(entry.first); });
}

// Selected window images alone do not count: without a display or an application there is nothing
// to run a loop for.
bool namesSources(const std::optional<core::SourcePreviewRequest>& request) {
    return request && (!request->displays.empty() || !request->applications.empty());
}

// Waits until `task` has ended or the calling task is cancelled, whichever comes first: a loop
// that has been superseded must not sit behind a pass that never returns.
asio::awaitable<void> untilFinishedOrCancelled(Task<void> task, asio::any_io_executor executor) {
    // The callback and the waiter hold copies of this completion, so whichever resolves it first
    // wakes the wait below.
    Completion<void> done;
    TaskContext::Registration registration;
    if (const auto context = co_await currentTaskContext()) registration = context->onCancel([done] { done.resolve(); });
    auto waiter = [task, done]() -> asio::awaitable<void> {
        co_await task.finished();
        done.resolve();
    };
    const auto waiting = Task<void>::spawn(std::move(waiter), executor);
    co_await done.value();
    // After a cancellation the waiter may still sit on a task that has not ended; it is no longer
    // needed.
    waiting.cancel();
}

}  // namespace

QImage thumbnailImage(const core::SourcePreviewImage& image) {
    if (image.isEmpty()) return {};
    // BGRA in memory is Qt's 32-bit RGB on a little-endian machine; the pixels are copied, so the
    // thumbnail does not keep the capture buffer alive.
    const QImage view(image.data(), image.width(), image.height(), static_cast<qsizetype>(image.stride()), QImage::Format_RGB32);
    return view.copy();
}

// Nothing is captured yet: the loop starts with a configure() call that names sources and finds
// previews allowed.
SourcePreviewStore::SourcePreviewStore(std::shared_ptr<core::SourcePreviewProviding> provider, std::chrono::nanoseconds refreshInterval,
                                       std::chrono::nanoseconds drainTimeout, asio::any_io_executor mainActor, QObject* parent)
    : QObject(parent),
      provider_(std::move(provider)),
      refreshInterval_(refreshInterval),
      drainTimeout_(drainTimeout),
      mainActor_(std::move(mainActor)) {}

// The flag falls before the cancellation, so a loop that wakes because of it already sees that the
// store is gone.
SourcePreviewStore::~SourcePreviewStore() {
    *alive_ = false;
    if (refreshTask_) refreshTask_->cancel();
}

// Keeps refreshTask_ although it is cancelled: the next restart hands it to the new loop, which
// waits for it, and suspendForSession() can still drain it.
void SourcePreviewStore::supersedeLoop() {
    refreshGeneration_ = advanced(refreshGeneration_);
    if (refreshTask_) refreshTask_->cancel();
    isLoading_ = false;
}

// The first obstacle decides: missing permission, then a session, then a hidden panel, then a
// request without sources. That order also picks the status line when several apply.
void SourcePreviewStore::configure(const core::SourcePreviewRequest& request, bool isVisible, bool permissionGranted,
                                   bool sessionActive) {
    // Both comparisons need the old values, so they come before the assignments.
    const bool requestChanged = !request_ || *request_ != request;
    const bool flagsChanged = isVisible != isVisible_ || permissionGranted != permissionGranted_ || sessionActive != sessionActive_;
    request_ = request;
    isVisible_ = isVisible;
    permissionGranted_ = permissionGranted;
    sessionActive_ = sessionActive;
    pruneImages(request);

    if (!permissionGranted) {
        displayImages_.clear();
        applicationImages_.clear();
        applicationStates_.clear();
        windows_.clear();
        windowImages_.clear();
        supersedeLoop();
        statusMessage_ = grantMessage;
    } else if (sessionActive || suspendedForSession_) {
        // Application states and the window catalog stay during a session; only the pictures go.
        // suspendedForSession_ keeps this branch in force even when the panel reports no session,
        // until resumeAfterSession() clears it.
        displayImages_.clear();
        applicationImages_.clear();
        windowImages_.clear();
        supersedeLoop();
        statusMessage_ = pausedMessage;
    } else if (!isVisible) {
        // Images stay while the panel is hidden, so it has something to show on return until the
        // next batch arrives.
        supersedeLoop();
        statusMessage_.reset();
    } else if (namesSources(request_)) {
        // An unchanged call leaves a running loop alone, or frequent calls would keep cancelling
        // its captures. A missing task means that the loop ended or was forgotten, so it is
        // started again.
        if (requestChanged || flagsChanged || !refreshTask_) restartRefreshLoop();
    } else {
        displayImages_.clear();
        applicationImages_.clear();
        applicationStates_.clear();
        windows_.clear();
        windowImages_.clear();
        supersedeLoop();
        statusMessage_.reset();
    }
    emit changed();
}

// Drops at once whatever the new request no longer names, without waiting for a batch; the rest
// stays visible meanwhile.
void SourcePreviewStore::pruneImages(const core::SourcePreviewRequest& request) {
    std::set<std::string> displayIDs;
    for (const auto& display : request.displays) displayIDs.insert(display.persistentIdentifier);
    std::set<std::string> applicationIDs;
    for (const auto& application : request.applications) applicationIDs.insert(application.identity.id());
    keepKeys(displayImages_, displayIDs);
    keepKeys(applicationImages_, request.applicationImageSelectionIDs);
    keepKeys(applicationStates_, applicationIDs);
    // The catalog is pruned before the window images, because an image is kept only if its window
    // is still listed and still selected.
    std::erase_if(windows_, [&applicationIDs](const core::SourcePreviewWindowDescriptor& window) {
        return !applicationIDs.contains(window.reference.applicationIdentity.id());
    });
    std::set<std::string> keptWindows;
    for (const auto& window : windows_) {
        if (request.windowImageSelectionIDs.contains(window.id())) keptWindows.insert(window.id());
    }
    keepKeys(windowImages_, keptWindows);
}

// The old task is cancelled and passed on, not awaited here, so the caller never blocks.
void SourcePreviewStore::restartRefreshLoop() {
    std::optional<Task<void>> previous = refreshTask_;
    if (previous) previous->cancel();
    // Raised before the spawn, because the loop receives its number by value and must match the
    // current one.
    refreshGeneration_ = advanced(refreshGeneration_);
    isLoading_ = true;
    statusMessage_.reset();
    refreshTask_ = Task<void>::spawn(refreshLoop(this, alive_, std::move(previous), refreshGeneration_, provider_, refreshInterval_),
                                     mainActor_);
}

// Asked before a capture and again after it, since any of these values can change during the wait.
// A null task context counts as not cancelled.
bool SourcePreviewStore::shouldRefresh(std::uint64_t generation, const std::shared_ptr<TaskContext>& task) const {
    return generation == refreshGeneration_ && !(task && task->isCancelled()) && isVisible_ && permissionGranted_ &&
           !sessionActive_ && !suspendedForSession_ && request_.has_value();
}

// Static, with its arguments held in the coroutine frame: the store is a plain pointer, usable
// after a wait only once `alive` has been checked.
asio::awaitable<void> SourcePreviewStore::refreshLoop(SourcePreviewStore* store, std::shared_ptr<bool> alive,
                                                      std::optional<Task<void>> previous, std::uint64_t generation,
                                                      std::shared_ptr<core::SourcePreviewProviding> provider,
                                                      std::chrono::nanoseconds interval) {
    const auto task = co_await currentTaskContext();
    if (previous) co_await untilFinishedOrCancelled(*previous, store->mainActor_);
    // Lets go of the predecessor's handle, which this frame would otherwise hold for as long as
    // the loop runs.
    previous.reset();
    try {
        while (*alive && store->shouldRefresh(generation, task)) {
            store->isLoading_ = true;
            emit store->changed();
            // A copy, because request_ can be replaced or reset during the capture, and apply()
            // must count against what was asked.
            const core::SourcePreviewRequest request = *store->request_;
            const core::SourcePreviewBatch batch = co_await provider->capture(request);
            // The alive flag is tested first, since shouldRefresh() reads the store's members.
            if (!*alive || !store->shouldRefresh(generation, task)) break;
            store->apply(batch, request);
            store->isLoading_ = false;
            emit store->changed();
            // The interval runs from the end of a pass: with a 2 s interval and a 0.5 s capture,
            // passes begin about every 2.5 s and never overlap within a loop.
            co_await sleepUntil(ContinuousClock::now() + interval);
        }
    } catch (const CancellationError&) {
        // A cancelled sleep ends the loop; nothing is reported.
    }
    // Only the current loop may clear the handle; a superseded one would erase its successor's.
    if (*alive && store->refreshGeneration_ == generation) {
        store->refreshTask_.reset();
        store->isLoading_ = false;
        emit store->changed();
    }
}

// Each batch replaces the images whole, so a source missing from it loses its earlier thumbnail.
void SourcePreviewStore::apply(const core::SourcePreviewBatch& batch, const core::SourcePreviewRequest& request) {
    displayImages_ = thumbnails(batch.displayImages);
    applicationImages_ = thumbnails(batch.applicationImages);
    applicationStates_ = batch.applicationStates;
    // Without a refreshed catalog the old list and its number stay, so observers are not told of a
    // change that did not happen.
    if (batch.windowCatalogWasRefreshed) {
        windows_ = batch.windows;
        windowCatalogGeneration_ = advanced(windowCatalogGeneration_);
        // Directly connected observers run here and see the new windows(), but still the previous
        // window images and status line.
        emit windowCatalogGenerationChanged(windowCatalogGeneration_);
    }
    windowImages_ = thumbnails(batch.windowImages);
    // With 2 displays, 1 application image and 3 window images selected, 6 are expected: 0
    // produced reports unavailable, 4 partly unavailable, 6 clears the message. Applications count
    // by selected images, not by the request's application list.
    const std::size_t expected =
        request.displays.size() + request.applicationImageSelectionIDs.size() + request.windowImageSelectionIDs.size();
    const std::size_t produced = batch.displayImages.size() + batch.applicationImages.size() + batch.windowImages.size();
    if (expected > 0 && produced == 0) {
        statusMessage_ = unavailableMessage;
    } else if (produced < expected) {
        statusMessage_ = partlyUnavailableMessage;
    } else {
        statusMessage_.reset();
    }
}

// Everything visible changes before the first wait, so the panel shows the pause at once, even if
// the drain takes its full time-out.
asio::awaitable<void> SourcePreviewStore::suspendForSession() {
    // Set before waiting, so a configure() call during the drain cannot start a new loop.
    suspendedForSession_ = true;
    sessionActive_ = true;
    const std::optional<Task<void>> previous = refreshTask_;
    refreshGeneration_ = advanced(refreshGeneration_);
    // Remembered to notice a resume or stop during the wait: the number has then moved on, and the
    // newer state must not be cleared below.
    const std::uint64_t generation = refreshGeneration_;
    if (previous) previous->cancel();
    isLoading_ = false;
    displayImages_.clear();
    applicationImages_.clear();
    windowImages_.clear();
    statusMessage_ = pausedMessage;
    emit changed();
    if (previous) {
        // Copied into the coroutine frame, because alive_ itself cannot be read once the store is
        // destroyed.
        const auto alive = alive_;
        (void)co_await waitForDrain(*previous);
        if (!*alive) co_return;
    }
    if (refreshGeneration_ == generation) {
        // Forgotten also after a time-out: a later loop must not wait on a pass that hangs.
        refreshTask_.reset();
        isLoading_ = false;
        emit changed();
    }
}

// Yields true when the task ended first and false on a time-out.
asio::awaitable<bool> SourcePreviewStore::waitForDrain(Task<void> task) {
    // A race between the old loop and the time-out. Neither side depends on the old loop
    // honouring its cancellation, so the wait ends by the time-out whatever the pass does.
    Completion<bool> first;
    auto waiter = [task, first]() -> asio::awaitable<void> {
        co_await task.finished();
        first.resolve(true);
    };
    // Copied so that the timer does not reach back into the store when it runs.
    const std::chrono::nanoseconds timeout = drainTimeout_;
    auto timer = [timeout, first]() -> asio::awaitable<void> {
        try {
            co_await sleepUntil(ContinuousClock::now() + timeout);
            first.resolve(false);
        } catch (const CancellationError&) {
        }
    };
    const auto waiting = Task<void>::spawn(std::move(waiter), mainActor_);
    const auto timing = Task<void>::spawn(std::move(timer), mainActor_);
    const bool drained = co_await first.value();
    // Whichever side lost the race is still waiting, so both are cancelled.
    waiting.cancel();
    timing.cancel();
    co_return drained;
}

// Applies configure()'s order of permission, visibility and sources to the values it last stored.
void SourcePreviewStore::resumeAfterSession() {
    const bool paused = suspendedForSession_ || sessionActive_;
    suspendedForSession_ = false;
    sessionActive_ = false;
    // A resume without a pause must not restart a healthy loop or signal a change.
    if (!paused) return;
    if (!permissionGranted_) {
        statusMessage_ = grantMessage;
    } else if (isVisible_ && namesSources(request_)) {
        restartRefreshLoop();
    } else {
        statusMessage_.reset();
    }
    emit changed();
}

// Does not wait for a pass in flight; the raised generation makes its result unusable. With the
// request and visibility gone, resumeAfterSession() cannot start a loop until configure() supplies
// them again.
void SourcePreviewStore::stop() {
    request_.reset();
    isVisible_ = false;
    suspendedForSession_ = true;
    refreshGeneration_ = advanced(refreshGeneration_);
    if (refreshTask_) refreshTask_->cancel();
    isLoading_ = false;
    refreshTask_.reset();
    displayImages_.clear();
    applicationImages_.clear();
    applicationStates_.clear();
    windows_.clear();
    windowImages_.clear();
    statusMessage_.reset();
    emit changed();
}

}  // namespace zentavo::app
