#include "Platform/Graphics/PixelBufferPool.h"

#include "Platform/Graphics/PixelBufferStorage.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace zentavo::platform {

struct PixelBufferPool::State {
    std::mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer::Storage>> free;
    std::size_t maximumRetained = 0;
    std::size_t inFlight = 0;  // handed out, some handle still holds them
};

namespace {

// Runs when the last handle of a pooled buffer goes away, possibly on any thread and possibly
// after the pool itself is gone; the weak reference decides between recycling and freeing.
struct ReturnToPool {
    std::weak_ptr<PixelBufferPool::State> pool;

    void operator()(PixelBuffer::Storage* raw) const {
        std::unique_ptr<PixelBuffer::Storage> storage(raw);
        if (auto state = pool.lock()) {
            const std::lock_guard lock(state->mutex);
            --state->inFlight;
            if (state->free.size() < state->maximumRetained) {
                state->free.push_back(std::move(storage));
            }
        }
    }
};

}  // namespace

PixelBufferPool::PixelBufferPool(int width, int height, std::size_t maximumRetained)
    : width_(width), height_(height), state_(std::make_shared<State>()) {
    state_->maximumRetained = maximumRetained;
    // Validates the size now rather than at the first acquire. Memory comes only when asked for:
    // several pools of a session are never used in most of them (the compositor's, when every
    // frame passes as captured; the privacy renderer's), and a 1080p buffer is 8 MB.
    PixelBuffer::Storage::validate(width, height);
}

PixelBufferPool::~PixelBufferPool() = default;

PixelBuffer PixelBufferPool::acquire() {
    std::unique_ptr<PixelBuffer::Storage> storage;
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->free.empty()) {
            storage = std::move(state_->free.back());
            state_->free.pop_back();
        }
    }
    if (!storage) {
        storage = PixelBuffer::Storage::make(width_, height_);
    }
    // Recycled memory starts a new writable phase.
    storage->frozen.store(false, std::memory_order_relaxed);
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->inFlight;
    }
    return PixelBuffer(std::shared_ptr<PixelBuffer::Storage>(storage.release(), ReturnToPool{state_}));
}

void PixelBufferPool::prefill(std::size_t count) {
    for (;;) {
        {
            const std::lock_guard lock(state_->mutex);
            if (state_->free.size() + state_->inFlight >= count || state_->free.size() >= state_->maximumRetained) return;
        }
        auto storage = PixelBuffer::Storage::make(width_, height_);
        std::memset(storage->bytes.get(), 0, storage->stride * static_cast<std::size_t>(storage->height));
        const std::lock_guard lock(state_->mutex);
        if (state_->free.size() >= state_->maximumRetained) return;
        state_->free.push_back(std::move(storage));
    }
}

std::size_t PixelBufferPool::inFlightCount() const {
    const std::lock_guard lock(state_->mutex);
    return state_->inFlight;
}

std::size_t PixelBufferPool::retainedCount() const {
    const std::lock_guard lock(state_->mutex);
    return state_->free.size();
}

}  // namespace zentavo::platform
