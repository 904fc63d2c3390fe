/*
 * Runs the live output window: events from the pipeline thread enter a mailbox, and a queued drain
 * on the GUI thread turns them into pictures or slates. The session methods share one pattern:
 * stop frames in the mailbox, change the session marks, commit a slate, and only then accept
 * frames again where the session goes on. A frame must pass both the mailbox's check and the
 * controller's own epoch and live marks. When the renderer is full, the drain parks its frame and
 * resumes through the readiness callback. The sink reaches the controller through a shared, locked
 * pointer, so it can outlive it.
 */
#include "ZentavoApp/LiveOutput/LiveOutputWindowController.h"

#include "Platform/Graphics/GraphicsError.h"
#include "ZentavoApp/LiveOutput/LiveOutputContentView.h"
#include "ZentavoApp/LiveOutput/LiveOutputSurfaceSizing.h"
#include "ZentavoApp/Surfaces/X11WindowHints.h"
#include "ZentavoCore/Settings/ProductInfo.h"

#include "Foundation/Concurrency/MainActor.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

namespace zentavo::app {

namespace {
constexpr const char* renderFailureMessage = "Zentavo could not render the live video output.";
constexpr const char* continueRenderingFailureMessage = "Zentavo could not continue rendering the live video output.";
// Takes both arguments by value so that they live in the coroutine frame. The coroutine is spawned
// detached, and references to the caller's variables could dangle once it suspends.
asio::awaitable<void> callFailureHandler(std::function<asio::awaitable<void>(std::string)> handler,
                                         std::string message) {
    co_await handler(std::move(message));
}

}  // namespace

// ----- window

LiveOutputWindow::LiveOutputWindow(QSize contentSize, std::function<bool()> shouldClose)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), shouldClose_(std::move(shouldClose)) {
    const QString identifier = QString::fromUtf8(core::ProductInfo::liveOutputWindowIdentifier.data(),
                                                 static_cast<qsizetype>(core::ProductInfo::liveOutputWindowIdentifier.size()));
    // The title is the name meeting applications list in their window pickers.
    setWindowTitle(QStringLiteral("Zentavo Live"));
    setObjectName(identifier);
    setWindowRole(identifier);
    setAccessibleName(QStringLiteral("Zentavo Live sharing output"));
    // The controller owns the window through a unique_ptr, so closing must hide it and not delete
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content_ = new LiveOutputContentView(this, contentSize);
    layout->addWidget(content_);
    setMinimumSize(640, 360);
    resize(contentSize);
    if (const QScreen* shown = screen()) {
        move(shown->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void LiveOutputWindow::closeEvent(QCloseEvent* event) {
    // The controller passes a callback that answers whether the session is over, so a close
    // request during a live session is ignored.
    if (shouldClose_ && !shouldClose_()) {
        event->ignore();
        return;
    }
    event->accept();
}

void LiveOutputWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyWindowClass();
    // Before the window maps: whatever it has not painted yet is black to anyone who captures
    // it, never what the screen showed there before.
    X11WindowHints::setBlackBackground(*this);
}

void LiveOutputWindow::mousePressEvent(QMouseEvent* event) {
    // Without a title bar the whole window is the handle to move it by.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void LiveOutputWindow::applyWindowClass() {
    // Qt names every window of the process after the executable; the live window gets its own
    // WM_CLASS instance so that window pickers and window rules can tell it apart.
    X11WindowHints::setWindowClass(*this, core::ProductInfo::liveOutputWindowIdentifier, "Zentavo");
}

// ----- sink

struct LiveOutputWindowController::SinkShared {
    // Guards the controller pointer. It is held during scheduleDrain(), so the destructor, which
    // takes the same mutex, cannot finish while another thread is still using the controller.
    std::mutex mutex;
    LiveOutputWindowController* controller = nullptr;  // cleared when the controller goes away
    std::shared_ptr<LiveOutputFrameMailbox> mailbox;

    void receive(const core::LiveOutputEvent& event) {
        // The mailbox has its own lock, so the offer is made outside this one. False means that no
        // new drain has to be scheduled for this event.
        if (!mailbox->offer(event)) return;
        std::lock_guard lock(mutex);
        if (controller != nullptr) controller->scheduleDrain();
    }
};

class LiveOutputWindowController::Sink final : public core::LiveOutputSink {
public:
    // Shares ownership of the mutex and mailbox, which keeps receive() valid for a pipeline that
    // holds the sink after the controller is destroyed.
    explicit Sink(std::shared_ptr<SinkShared> shared) : shared_(std::move(shared)) {}
    void receive(const core::LiveOutputEvent& event) override { shared_->receive(event); }

private:
    std::shared_ptr<SinkShared> shared_;
};

// ----- controller

LiveOutputWindowController::LiveOutputWindowController(QSize initialContentSize, FramePreparer framePreparer)
    : mailbox_(std::make_shared<LiveOutputFrameMailbox>()),
      framePreparer_(std::move(framePreparer)),
      sinkShared_(std::make_shared<SinkShared>()) {
    window_ = std::make_unique<LiveOutputWindow>(initialContentSize, [this] { return !isLive_; });
    window_->content().setReadinessHandler([this] { rendererBecameReady(); });
    // Both fields are filled before the sink exists, so nothing can receive through a half-built
    // state and no lock is needed here.
    sinkShared_->controller = this;
    sinkShared_->mailbox = mailbox_;
    sink_ = std::make_shared<Sink>(sinkShared_);
}

LiveOutputWindowController::~LiveOutputWindowController() {
    {
        std::lock_guard lock(sinkShared_->mutex);
        sinkShared_->controller = nullptr;
    }
    // The application's controller lives as long as the process and may outlast the Qt
    // application object at exit; a window can no longer be destroyed then, the process ends.
    if (QCoreApplication::instance() == nullptr) (void)window_.release();
}

void LiveOutputWindowController::defaultFramePreparer(const core::LiveCompositedFrame& frame) {
    if (frame.pixelBuffer.isEmpty() || frame.pixelBuffer.width() <= 0 || frame.pixelBuffer.height() <= 0) {
        throw platform::GraphicsError("The live frame holds no picture.");
    }
}

void LiveOutputWindowController::receive(const core::LiveOutputEvent& event) { sinkShared_->receive(event); }

void LiveOutputWindowController::scheduleDrain() {
    // Any thread. A queued call to a QObject is dropped by Qt when the object is destroyed first.
    QMetaObject::invokeMethod(this, [this] { drainMailbox(); }, Qt::QueuedConnection);
}

void LiveOutputWindowController::showWindow() {
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// An asio awaitable starts suspended: the work of this and the following methods runs when the
// result is awaited, not when the method is called.
asio::awaitable<void> LiveOutputWindowController::beginSession(std::uint64_t epoch) {
    openSession(epoch);
    co_return;
}

asio::awaitable<void> LiveOutputWindowController::presentPaused() {
    showPaused();
    co_return;
}

asio::awaitable<void> LiveOutputWindowController::presentResuming(RationalTime notBefore) {
    showResuming(notBefore);
    co_return;
}

asio::awaitable<void> LiveOutputWindowController::presentEnded() {
    showEnded();
    co_return;
}

asio::awaitable<void> LiveOutputWindowController::presentFailure(std::string message) {
    showFailure(message);
    co_return;
}

void LiveOutputWindowController::hideWindow() { window_->hide(); }

// Covers the picture first and removes it second, so the old image is not uncovered in between.
// Callers stop frames in the mailbox beforehand; otherwise a new one could hide the slate again.
// The signal comes last, when state and screen agree. Its listeners may run at once and change the
// session, which is why some callers check the epoch again afterwards.
void LiveOutputWindowController::commitSlate(LiveOutputPresentationState state) {
    presentationState_ = std::move(state);
    auto& slate = window_->content().slateView();
    slate.setContent(SlateContent(presentationState_));
    slate.show();
    slate.raise();
    // Painted now, so the slate is on screen before anything goes on.
    slate.repaint();
    window_->content().flushAndRemoveDisplayedImage();
    emit presentationStateChanged();
}

void LiveOutputWindowController::openSession(std::uint64_t epoch) {
    cancelRendererReadinessRequest();
    // The first frame of the session sizes the window again.
    configuredSurfacePixelSize_.reset();
    configuredBackingScaleFactor_.reset();
    configuredMaximumPointSize_.reset();
    mailbox_->beginSession(epoch);
    currentEpoch_ = epoch;
    // Set before the window appears, so a close request is refused from the moment it is visible.
    isLive_ = true;
    showWindow();
    commitSlate(LiveOutputPresentationState::ready());
    // Frames offered before this point were refused, so none is shown before the ready slate.
    mailbox_->acceptFrames(epoch, std::nullopt);
}

void LiveOutputWindowController::showPaused() {
    cancelRendererReadinessRequest();
    // Without a session there is no epoch to name, so the mailbox is blocked as a whole. The live
    // mark is left alone: a paused session still refuses to close and can be resumed.
    if (currentEpoch_) {
        mailbox_->blockFrames(*currentEpoch_);
    } else {
        mailbox_->blockAllFrames();
    }
    commitSlate(LiveOutputPresentationState::paused());
}

void LiveOutputWindowController::showResuming(RationalTime notBefore) {
    // After an end or a failure the resume is ignored, and the slate already shown stays.
    if (!currentEpoch_ || !isLive_) return;
    const std::uint64_t epoch = *currentEpoch_;
    cancelRendererReadinessRequest();
    mailbox_->blockFrames(epoch);
    commitSlate(LiveOutputPresentationState::resuming());
    // The resuming slate stays up until the first frame from `notBefore` on is shown.
    if (currentEpoch_ == epoch && isLive_) mailbox_->acceptFrames(epoch, notBefore);
}

void LiveOutputWindowController::showEnded() {
    // The epoch is closed and the live mark cleared before the error check below, so the window
    // becomes closable even when the error slate stays.
    if (currentEpoch_) mailbox_->endSession(*currentEpoch_);
    cancelRendererReadinessRequest();
    isLive_ = false;
    // An error slate is never replaced by the ended slate.
    if (presentationState_.isError()) return;
    commitSlate(LiveOutputPresentationState::ended());
}

// Unlike handleInternalRenderFailure(), this needs no live session and does not call the failure
// handler, since the failure was reported from outside.
void LiveOutputWindowController::showFailure(const std::string& message) {
    if (currentEpoch_) mailbox_->endSession(*currentEpoch_);
    cancelRendererReadinessRequest();
    isLive_ = false;
    commitSlate(LiveOutputPresentationState::error(message));
}

bool LiveOutputWindowController::mayShow(const core::LiveCompositedFrame& frame) const {
    // An empty current epoch compares unequal to the frame's epoch, so nothing is shown before the
    // first session.
    return mailbox_->admits(frame) && currentEpoch_ == frame.epoch && isLive_;
}

// Loops until the mailbox is empty, so events that arrive meanwhile are handled without another
// drain. The other ways out are a full renderer, where readiness schedules the next drain, and a
// render failure, which ends the session.
void LiveOutputWindowController::drainMailbox() {
    for (;;) {
        auto taken = mailbox_->takeNext();
        if (taken.endEpoch) {
            // A late marker for an older epoch is skipped: with epoch 4 open, an end marker for 3
            // changes nothing.
            if (currentEpoch_ == *taken.endEpoch) showEnded();
            continue;
        }
        if (!taken.frame) return;  // empty: the drain mark is cleared
        core::LiveCompositedFrame frame = std::move(*taken.frame);
        if (!mayShow(frame)) continue;
        configureWindowSurface(frame.pixelBuffer.width(), frame.pixelBuffer.height());
        try {
            framePreparer_(frame);
        } catch (const std::exception&) {
            // The failure closes the epoch; the drain mark is cleared by the next session.
            handleInternalRenderFailure(renderFailureMessage);
            return;
        }
        auto& content = window_->content();
        // The frame goes back to the mailbox and the drain stops instead of waiting, which keeps
        // the GUI thread free. rendererBecameReady() picks the work up again.
        if (!content.isReadyForMoreMediaData()) {
            mailbox_->deferUntilRendererReady(std::move(frame));
            requestRendererReadiness();
            return;
        }
        // Resizing the window and preparing the frame took place since the first check, so the
        // session may have moved on.
        if (!mayShow(frame)) continue;
        try {
            content.enqueue(frame);
        } catch (const std::exception&) {
            // While live, a failed frame ends the session with an error. Otherwise a slate still
            // covers the view, so the frame is skipped and the next one gets its chance.
            if (presentationState_.kind == LiveOutputPresentationState::Kind::live) {
                handleInternalRenderFailure(continueRenderingFailureMessage);
                return;
            }
            continue;
        }
        // Hidden only after the frame was enqueued without an exception; after a failure the slate
        // stays in place.
        content.slateView().hide();
        // Compared before the state is overwritten, so the state signal is sent on the change to
        // live and not again for each further frame.
        const bool changed = presentationState_.kind != LiveOutputPresentationState::Kind::live;
        presentationState_ = LiveOutputPresentationState::live();
        ++renderedFrameCount_;
        lastRenderedPresentationTime_ = frame.presentationTime;
        if (changed) emit presentationStateChanged();
        emit frameRendered();
    }
}

void LiveOutputWindowController::configureWindowSurface(int pixelWidth, int pixelHeight) {
    const QSize pixelSize(pixelWidth, pixelHeight);
    // With no screen to ask, scale 1 and the frame's own size as limit apply: 1280x720 stays
    // 1280x720.
    double scale = 1;
    QSizeF maximum(pixelWidth, pixelHeight);
    const QScreen* screen = window_->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        scale = screen->devicePixelRatio();
        maximum = QSizeF(screen->availableGeometry().size());
    }
    // Resizing and centring happen only when the frame size, scale or available area changed.
    // Doing it for each frame would undo the user's dragging of the window.
    if (configuredSurfacePixelSize_ == pixelSize && configuredBackingScaleFactor_ == scale &&
        configuredMaximumPointSize_ == maximum) {
        return;
    }
    configuredSurfacePixelSize_ = pixelSize;
    configuredBackingScaleFactor_ = scale;
    configuredMaximumPointSize_ = maximum;
    const auto size = LiveOutputSurfaceSizing::contentSize(QSizeF(pixelSize), scale, maximum);
    // A frame without width or height leaves the window as it is; the default preparer, called
    // next in the drain, refuses such a frame.
    if (!size) return;
    // For example, a 640x360 frame at scale 2 yields 320x180, which the minimum raises to 640x360.
    const QSize content = size->toSize();
    // Never below the window's minimum: a small frame is letterboxed instead.
    window_->resize(content.expandedTo(window_->minimumSize()));
    if (screen != nullptr) {
        window_->move(screen->availableGeometry().center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
}

void LiveOutputWindowController::cancelRendererReadinessRequest() {
    if (rendererReadinessRequestActive_) {
        window_->content().stopRequestingMediaData();
        rendererReadinessRequestActive_ = false;
    }
    // Done even without an active request, so the mailbox's waiting mark does not survive into the
    // next state.
    mailbox_->stopWaitingForRenderer();
}

void LiveOutputWindowController::requestRendererReadiness() {
    if (rendererReadinessRequestActive_) return;
    // Set before the request, because rendererBecameReady() ignores calls while the mark is clear.
    rendererReadinessRequestActive_ = true;
    window_->content().requestMediaDataWhenReady();
}

void LiveOutputWindowController::rendererBecameReady() {
    // Drops callbacks that come after a cancel or while the renderer is still full; in the second
    // case the request stays active.
    if (!rendererReadinessRequestActive_ || !window_->content().isReadyForMoreMediaData()) return;
    window_->content().stopRequestingMediaData();
    rendererReadinessRequestActive_ = false;
    // The request is withdrawn first, so a drain that finds the renderer full again can make a new
    // one.
    if (mailbox_->rendererBecameReady()) scheduleDrain();
}

void LiveOutputWindowController::handleInternalRenderFailure(const std::string& message) {
    // Acts once per session: the live mark is cleared below, so a second failure returns here.
    if (!currentEpoch_ || !isLive_) return;
    const std::uint64_t epoch = *currentEpoch_;
    mailbox_->endSession(epoch);
    cancelRendererReadinessRequest();
    isLive_ = false;
    commitSlate(LiveOutputPresentationState::error(message));
    // Listeners of the state signal may already have opened another session or shown another
    // state. The handler is told only if this very error, message included, still stands. It runs
    // detached on the main actor, so the drain does not wait for it.
    if (currentEpoch_ == epoch && !isLive_ && presentationState_ == LiveOutputPresentationState::error(message) &&
        failureHandler && MainActor::isInstalled()) {
        asio::co_spawn(MainActor::shared().executor(), callFailureHandler(failureHandler, message), asio::detached);
    }
}

}  // namespace zentavo::app
