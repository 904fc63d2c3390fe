#include "ZentavoEditorRender/Export/RenderMemoryWatch.h"

#include "Foundation/Concurrency/ThreadName.h"

#include <algorithm>

namespace zentavo::render {

RenderMemoryWatch::RenderMemoryWatch(RenderMemoryBudget budget, std::function<void()> onExceeded)
    : budget_(std::move(budget)), onExceeded_(std::move(onExceeded)), baseline_(budget_.residentBytes()) {
    thread_ = std::thread([this] {
        nameCurrentThread("zentavo-memwatch");
        std::unique_lock guard(lock_);
        // Sampling goes on after the watch trips, until the export has stopped and destroys it,
        // so the growth reported is the most the export reached, not the first figure over.
        while (!stopping_) {
            if (wake_.wait_for(guard, budget_.sampleInterval, [this] { return stopping_; })) break;
            guard.unlock();
            sample();
            guard.lock();
        }
    });
}

RenderMemoryWatch::~RenderMemoryWatch() {
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::optional<std::int64_t> RenderMemoryWatch::exceededBy() const {
    const std::lock_guard guard(lock_);
    return exceeded_;
}

void RenderMemoryWatch::check() { sample(); }

void RenderMemoryWatch::sample() {
    const std::int64_t growth = budget_.residentBytes() - baseline_;
    {
        const std::lock_guard guard(lock_);
        if (exceeded_) {
            exceeded_ = std::max(*exceeded_, growth);
            return;
        }
        if (growth <= budget_.bytes) return;
        exceeded_ = growth;
    }
    onExceeded_();
}

}  // namespace zentavo::render
