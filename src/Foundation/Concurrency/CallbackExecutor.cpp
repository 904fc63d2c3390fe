#include "Foundation/Concurrency/CallbackExecutor.h"

#include <asio/detail/scheduler.hpp>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>

namespace zentavo {

namespace {

// States whose ending was handed to a thread of its own. Process exit waits for them: a state
// ended while static objects are being destroyed could reach into them (through the poster or a
// handler still queued in the context).
class Endings {
public:
    static Endings& shared() {
        // Never destroyed: an ending thread still inside `finished` must not find it gone.
        static auto* const endings = new Endings;
        // Made after the first hand-over, so destroyed at exit before the statics in use by then.
        static const WaitAtExit waiter{endings};
        return *endings;
    }
    void started() {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    void finished() {
        std::lock_guard lock(mutex_);
        if (--pending_ == 0) idle_.notify_all();
    }

private:
    struct WaitAtExit {
        Endings* endings;
        ~WaitAtExit() {
            std::unique_lock lock(endings->mutex_);
            endings->idle_.wait(lock, [this] { return endings->pending_ == 0; });
        }
    };
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t pending_ = 0;
};

// Whether the calling thread is the helper thread of `context`. The helper thread exists only
// once the context's scheduler does (timers and I/O objects create it), and it is the only
// thread that ever runs that scheduler: nothing outside asio can run a bare execution_context.
// The scheduler knows the threads inside its run loop (a thread-local call stack), which is what
// `can_dispatch` answers.
bool onHelperThread(asio::execution_context& context) {
    return asio::has_service<asio::detail::scheduler>(context) &&
           asio::use_service<asio::detail::scheduler>(context).can_dispatch();
}

}  // namespace

CallbackExecutor::CallbackExecutor(Poster poster) : state_(new State(std::move(poster)), &CallbackExecutor::release) {}

void CallbackExecutor::release(State* state) {
    // The last copy can be dropped on the helper thread (a handler, or the wrapper of a work item
    // that ran there, held it). Ending the context there would join that thread from itself and
    // free the scheduler it is still running in, so another thread ends it; that one waits in
    // the context's destructor until the helper thread has left its handler and stopped.
    if (onHelperThread(state->context)) {
        auto& endings = Endings::shared();
        endings.started();
        try {
            std::thread([state, &endings] {
                delete state;
                endings.finished();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: leaving the state alive is the only safe choice left.
            endings.finished();
        }
        return;
    }
    delete state;
}

}  // namespace zentavo
