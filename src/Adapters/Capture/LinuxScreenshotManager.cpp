/*
 * Takes single pictures of the X display by handing each request as a job to one worker thread,
 * which lends it the composer it keeps. captureImage() checks the size, turns the filter into a
 * scope, posts the job and waits for the result that the job resolves or fails. The queue and the
 * ending flag are shared between callers and the thread under one mutex, while the connection and
 * composer are locals of run(). Jobs posted before end() are still run, so a caller already
 * waiting gets its answer.
 */
#include "Adapters/Capture/LinuxScreenshotManager.h"

#include "Adapters/Capture/X11ApplicationScreen.h"

#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Platform/Capture/CaptureStreamError.h"
#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/X11/Capture/X11FrameComposer.h"
#include "Platform/X11/X11Connection.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

namespace zentavo::platform {

namespace {

// Larger than any side an X server drives (its coordinates are 16-bit).
constexpr std::int64_t maximumScreenshotSide = 32767;

std::string screenshotFailureMessage(X11FrameStatus status) {
    switch (status) {
        case X11FrameStatus::blank:
            return "The content shows nothing right now.";
        case X11FrameStatus::displayUnavailable:
            return "The display is no longer available.";
        case X11FrameStatus::windowUnavailable:
            return "The window is no longer available.";
        case X11FrameStatus::serverUnavailable:
            return "The connection to the X server was lost.";
        case X11FrameStatus::complete:
            break;
    }
    return {};
}

}  // namespace

// A job is called with null when no composer could be made. It must catch its own exceptions,
// since one that left run() would leave the thread function and end the process.
struct LinuxScreenshotManager::Worker {
    using Job = std::function<void(X11FrameComposer*)>;

    const LinuxCaptureEnvironment environment;
    const std::chrono::milliseconds idleRelease;

    // Guards the queue and the flag; held only to move jobs in and out.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool ending = false;
    std::thread thread;

    Worker(LinuxCaptureEnvironment e, std::chrono::milliseconds idle) : environment(std::move(e)), idleRelease(idle) {}

    void post(Job job) {
        {
            const std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    void end() {
        {
            const std::lock_guard lock(mutex);
            ending = true;
        }
        wake.notify_one();
    }

    // Only this thread touches the connection and the composer.
    void run() {
        std::shared_ptr<X11Connection> connection;
        std::unique_ptr<X11FrameComposer> composer;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // wait_for returns the condition's value, so false means that idleRelease passed
                // with nothing queued and no end asked; a spurious wake-up does not count as a
                // request.
                const bool woken = wake.wait_for(lock, idleRelease, [this] { return ending || !jobs.empty(); });
                if (ending && jobs.empty()) break;
                if (!woken) {
                    // The lock is let go while the composer and connection are torn down, so that
                    // post() does not have to wait for that. A job posted meanwhile is not missed,
                    // because the wait below tests the queue before it sleeps.
                    lock.unlock();
                    composer.reset();
                    connection.reset();
                    lock.lock();
                    wake.wait(lock, [this] { return ending || !jobs.empty(); });
                    if (ending && jobs.empty()) break;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // A connection found broken after an earlier job or an idle spell is dropped before
            // this job runs, so the job gets a new one instead of failing on the old.
            if (connection && connection->hasError()) {
                composer.reset();
                connection.reset();
            }
            if (!composer) {
                try {
                    connection = X11Connection::open(environment.x11Display);
                    composer = std::make_unique<X11FrameComposer>(connection, environment.leftBehind);
                } catch (...) {
                    // A failed attempt leaves both pointers empty: this job runs with null and
                    // reports the failure, and the next job tries to connect again.
                    composer.reset();
                    connection.reset();
                }
            }
            job(composer.get());
        }
    }
};

LinuxScreenshotManager::LinuxScreenshotManager(LinuxCaptureEnvironment environment, std::chrono::milliseconds idleRelease)
    : worker_(std::make_shared<Worker>(std::move(environment), idleRelease)) {
    worker_->thread = std::thread([worker = worker_] {
        nameCurrentThread("zentavo-shots");
        worker->run();
    });
}

LinuxScreenshotManager::~LinuxScreenshotManager() {
    worker_->end();
    // A screenshot stuck in a dead server must not hang the owner's teardown: the thread keeps
    // the worker alive on its own and ends once the call returns.
    if (worker_->thread.joinable()) worker_->thread.detach();
}

asio::awaitable<PixelBuffer> LinuxScreenshotManager::captureImage(CaptureContentFilter filter,
                                                                  CaptureStreamConfiguration configuration,
                                                                  CaptureApplicationAdmission admission) {
    // Checked before anything is queued; sides from 1 to 32767 also make the casts to int in the
    // job lossless.
    if (configuration.width < 1 || configuration.height < 1 || configuration.width > maximumScreenshotSide || configuration.height > maximumScreenshotSide) {
        throw CaptureStreamError("The screenshot size is invalid.");
    }
    Completion<PixelBuffer> result;
    const X11CaptureScope scope = captureScopeOf(filter, configuration.includeChildWindows.value_or(false));
    std::shared_ptr<X11ApplicationScreen> screen;
    if (admission || namesWindows(scope)) {
        // Without an admission nothing is protected: a scope of chosen applications only names
        // its windows, and a chosen window is let in itself.
        if (!admission) admission = [](const CaptureShownApplication&) { return true; };
        screen = std::make_shared<X11ApplicationScreen>(std::move(admission), worker_->environment.x11Display);
    }
    // The job holds copies of all it needs and no pointer to the manager, which may be destroyed
    // while the job is still queued.
    Worker::Job job = [result, scope, configuration, screen](X11FrameComposer* composer) {
        try {
            if (composer == nullptr) throw CaptureStreamError("The X server cannot be reached.");
            const X11ComposedFrame frame = composer->compose(scope, configuration.showsCursor, screen.get());
            if (frame.status != X11FrameStatus::complete || frame.pixels == nullptr) throw CaptureStreamError(screenshotFailureMessage(frame.status));
            PixelBuffer image = PixelBuffer::allocate(static_cast<int>(configuration.width), static_cast<int>(configuration.height));
            fitOnBlack(PixelSource(frame.pixels, frame.stride, frame.width, frame.height), image,
                       fittedPixelRect(frame.width, frame.height, image.width(), image.height(),
                                       configuration.preservesAspectRatio.value_or(true)));
            // Frozen before it is handed over, so the waiting caller never sees the picture while
            // it is being filled.
            image.freeze();
            result.resolve(image);
        } catch (...) {
            result.fail(std::current_exception());
        }
    };
    worker_->post(std::move(job));
    co_return co_await result.value();
}

}  // namespace zentavo::platform
