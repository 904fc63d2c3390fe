#pragma once

#include "ZentavoEditorRender/Export/RenderMemoryBudget.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zentavo::render {

// Watches the process's resident memory from construction on, on a thread of its own, and
// calls `onExceeded` once, on that thread, when it has grown by more than the budget over
// where it stood at construction. Sampling goes on until the watch is destroyed.
class RenderMemoryWatch {
public:
    RenderMemoryWatch(RenderMemoryBudget budget, std::function<void()> onExceeded);
    ~RenderMemoryWatch();
    RenderMemoryWatch(const RenderMemoryWatch&) = delete;
    RenderMemoryWatch& operator=(const RenderMemoryWatch&) = delete;

    // Once the watch has tripped, the largest growth it has seen.
    [[nodiscard]] std::optional<std::int64_t> exceededBy() const;
    // Samples once more now, so growth since the last sample is not missed at the end.
    void check();

private:
    void sample();

    const RenderMemoryBudget budget_;
    const std::function<void()> onExceeded_;
    const std::int64_t baseline_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;                 // guarded by lock_
    std::optional<std::int64_t> exceeded_;  // guarded by lock_
    std::thread thread_;
};

}  // namespace zentavo::render
