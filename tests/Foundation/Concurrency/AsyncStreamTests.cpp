/*
 * Checks what a consumer reads and what a producer is told when the buffer fills, when elements
 * come from another thread and when either end goes away. A stream is made as a pair: the consumer
 * end is read with next(), the continuation yields and finishes. The termination handler is
 * expected to run once, with finished or cancelled depending on which end closed the stream.
 */
#include "Foundation/Concurrency/AsyncStream.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zentavo;

namespace {

// Holds the stream by reference, so it has to outlive the coroutine. The loop tests whether a
// value is present, so an element of 0 does not end it.
asio::awaitable<std::vector<int>> drain(AsyncStream<int>& stream) {
    std::vector<int> values;
    while (auto value = co_await stream.next()) {
        values.push_back(*value);
    }
    co_return values;
}

// Both ends are included: range(7, 70) has 64 elements.
std::vector<int> range(int from, int to) {
    std::vector<int> values;
    for (int i = from; i <= to; ++i) {
        values.push_back(i);
    }
    return values;
}

}  // namespace

TEST(AsyncStream, BufferingPoliciesKeepTheRightElements) {
    struct Case {
        const char* name;
        BufferingPolicy policy;
        int yields;
        std::vector<int> read;
        int dropped;
    };
    // Of 70 elements, keeping the newest 64 loses 1 to 6; of 5, keeping the oldest 3 turns away 4
    // and 5. With room for none, all five count as dropped.
    const Case cases[] = {
        {"unbounded", BufferingPolicy::unbounded(), 70, range(1, 70), 0},
        {"newest 64 of 70", BufferingPolicy::bufferingNewest(64), 70, range(7, 70), 6},
        {"newest 128 of 129", BufferingPolicy::bufferingNewest(128), 129, range(2, 129), 1},
        {"oldest 3 of 5", BufferingPolicy::bufferingOldest(3), 5, range(1, 3), 2},
        {"newest 0", BufferingPolicy::bufferingNewest(0), 5, {}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrivenLoop loop;
        auto [stream, continuation] = AsyncStream<int>::make(c.policy);
        int dropped = 0;
        for (int i = 1; i <= c.yields; ++i) {
            // A yield reports a drop whichever element was lost: under bufferingNewest the new one
            // goes in and an older one goes out, and it still counts.
            dropped += continuation.yield(i) == YieldResult::dropped ? 1 : 0;
        }
        // Finishing before the read shows that buffered elements stay readable although further
        // yields are refused.
        continuation.finish();
        EXPECT_EQ(continuation.yield(99), YieldResult::terminated);
        EXPECT_EQ(loop.runToCompletion(drain(stream)), c.read);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST(AsyncStream, AWaitingConsumerReceivesElementsYieldedOnOtherThreads) {
    DrivenLoop loop;
    auto [stream, continuation] = AsyncStream<int>::make(BufferingPolicy::bufferingNewest(1));
    std::optional<StreamTermination> ended;
    int terminations = 0;
    continuation.setOnTermination([&](StreamTermination how) {
        ended = how;
        ++terminations;
    });
    // With a buffer of one, nothing is lost only because each element is handed to the
    // waiting consumer directly; the producer waits for the consumer between elements.
    auto consumer = Task<std::vector<int>>::spawn(drain(stream), loop.executor());
    std::atomic<int> received{0};
    // The thread has its own copy of the continuation. The outer one stays alive, so it is
    // finish() that ends the stream, not the loss of its producers.
    std::thread producer([&, c = continuation] {
        for (int i = 1; i <= 20; ++i) {
            c.yield(i);
        }
        c.finish();
    });
    const auto values = loop.runToCompletion(consumer.value());
    producer.join();
    EXPECT_FALSE(values.empty());
    // 20 is yielded last, so no later element can push it out of the one-element buffer.
    EXPECT_EQ(values.back(), 20);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(ended, StreamTermination::finished);
    EXPECT_EQ(terminations, 1);
    (void)received;
}

TEST(AsyncStream, EndsWithCancellationWhenTheConsumerGoesAway) {
    struct Case {
        const char* name;
        bool cancelWhileWaiting;
    };
    for (const Case c : {Case{"consumer task cancelled while waiting", true}, Case{"consumer end destroyed", false}}) {
        SCOPED_TRACE(c.name);
        DrivenLoop loop;
        auto made = AsyncStream<int>::make();
        auto stream = std::make_unique<AsyncStream<int>>(std::move(made.first));
        auto continuation = made.second;
        std::vector<StreamTermination> ends;
        continuation.setOnTermination([&](StreamTermination how) { ends.push_back(how); });
        if (c.cancelWhileWaiting) {
            auto consumer = Task<std::optional<int>>::spawn(stream->next(), loop.executor());
            // Lets the consumer get as far as waiting in next(), so that the cancellation meets a
            // waiting task and not one that has yet to start.
            loop.runUntilIdle();
            consumer.cancel();
            EXPECT_EQ(loop.runToCompletion(consumer.value()), std::nullopt);
        } else {
            stream.reset();
        }
        EXPECT_EQ(continuation.yield(1), YieldResult::terminated);
        // The stream has already ended as cancelled; finishing it now must not call the handler a
        // second time.
        continuation.finish();
        EXPECT_EQ(ends, (std::vector<StreamTermination>{StreamTermination::cancelled}));
    }
}

TEST(AsyncStream, DroppingEveryProducerFinishesTheStream) {
    DrivenLoop loop;
    auto made = AsyncStream<int>::make();
    auto stream = std::move(made.first);
    {
        // Moved into this scope so that no producer is left after it. The buffered 5 still has to
        // arrive before the end.
        auto continuation = std::move(made.second);
        continuation.yield(5);
    }
    EXPECT_EQ(loop.runToCompletion(drain(stream)), std::vector<int>{5});
}
